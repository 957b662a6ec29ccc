#include "QtTestMain.h"

#include <gtest/gtest.h>

#if defined(TESSARO_TEST_WIDGETS)
#include "SanitizerSupport.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

namespace tessaro::test {

int RunQtTests(int argc, char** argv)
{
#if defined(TESSARO_TEST_WIDGETS)
    // Listing the tests (test discovery at build time) needs no display;
    // running them needs the application object.
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    // The windows' pictures are scaled on Qt's pool.
    PrepareQtForThreadSanitizer();
#else
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#endif
    return RUN_ALL_TESTS();
}

} // namespace tessaro::test
