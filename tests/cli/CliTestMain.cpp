#include <QCoreApplication>

#include <gtest/gtest.h>

// The command-line program runs with an application object (its controller's
// udev monitor needs the event dispatcher), and so do its tests.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
