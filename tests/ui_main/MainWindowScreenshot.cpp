// Draws the main window as the demo shows it into a PNG file: run inside the
// emulated-device testbed, over the real hidraw layer, it presses Scan and
// focuses the first module, which loads it:
//   tessaro-demo -- ui_main_screenshot docs/screenshots/main.png [LANGUAGE]
// (offscreen), in English or in LANGUAGE (cs, de). The committed
// docs/screenshots/main*.png come from the target tessaro_main_screenshot.
// With --compare before the file, file.png is the committed picture, which
// must show exactly what the window renders now.
#include "SanitizerSupport.h"
#include "ScreenshotCompare.h"
#include "uApplication.h"
#include "uHidrawController.h"
#include "uTranslations.h"
#include "ufMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    tessaro::test::PrepareQtForThreadSanitizer();
    const bool compare = argc >= 2 && std::strcmp(argv[1], "--compare") == 0;
    if (compare) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: tessaro-demo -- %s [--compare] <file.png> [language]\n", argv[0]);
        return 2;
    }
    // English unless asked, whatever the language of whoever takes the picture.
    tessaro::TTranslations translations({QString::fromLocal8Bit(argc == 3 ? argv[2] : "C")});
    translations.Install();
    tessaro::SetUpApplication();
    tessaro::TfrmMain window(
        [](QObject* owner) -> tessaro::THidController* { return new tessaro::THidrawController(owner); });
    // Any message means the picture would not show a loaded module.
    int messages = 0;
    window.SetMessageSink([&messages](tessaro::TMessageKind, const QString& text) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    auto* scan = window.findChild<QPushButton*>(QStringLiteral("btnScan"));
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
    if (scan == nullptr || list == nullptr) {
        std::fprintf(stderr, "no Scan button or device list\n");
        return 1;
    }
    QTest::mouseClick(scan, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (list->topLevelItemCount() == 0 || list->topLevelItem(0)->isHidden()) {
        std::fprintf(stderr, "no module listed: is this running inside tessaro-demo?\n");
        return 1;
    }
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QCoreApplication::processEvents();
    if (messages != 0) {
        return 1;
    }

    const QString file = QString::fromLocal8Bit(argv[1]);
    if (compare) {
        return tessaro::test::CompareWithCommitted(window.grab().toImage(), file,
                                                   QFileInfo(file).completeBaseName() + QStringLiteral("-now.png"));
    }
    if (!tessaro::test::SaveScreenshot(window.grab().toImage(), file)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
