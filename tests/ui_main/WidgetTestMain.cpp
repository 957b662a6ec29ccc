#include "SanitizerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

// Listing the tests (test discovery at build time) needs no display; running
// them needs the application object.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    tessaro::test::PrepareQtForThreadSanitizer();
    return RUN_ALL_TESTS();
}
