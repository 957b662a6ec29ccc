#include "SanitizerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

// Listing the tests (discovery at build time) needs no display; running them
// needs the application object.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    // The About pictures are scaled on Qt's pool, as the main window's are.
    tessaro::test::PrepareQtForThreadSanitizer();
    return RUN_ALL_TESTS();
}
