// Draws the main window with one loaded emulated device into a PNG file:
//   QT_QPA_PLATFORM=offscreen ui_main_screenshot docs/screenshots/main.png
#include "SampleConfiguration.h"
#include "SanitizerSupport.h"
#include "uEmulatedHidController.h"
#include "ufMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    tessaro::test::PrepareQtForThreadSanitizer();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    tessaro::TEmulatedHidController* controller = nullptr;
    tessaro::TfrmMain window([&controller](QObject* owner) {
        controller = new tessaro::TEmulatedHidController(owner);
        return controller;
    });
    // Any message means the load did not fill the form: no picture of that.
    int messages = 0;
    window.SetMessageSink([&messages](tessaro::TMessageKind, const QString& text) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    });
    window.show();

    tessaro::TEmulatedHidDevice::TIdentity first;
    first.SerialNumber = "KV-2047-0001";
    tessaro::TEmulatedHidDevice::TIdentity second = first;
    second.SerialNumber = "KV-2047-0002";
    controller->PlugIn(first, tessaro::TEmulatedHidDevice::kDefaultCaps, tessaro::test::SampleConfiguration());
    controller->PlugIn(second, tessaro::TEmulatedHidDevice::kDefaultCaps, tessaro::test::SampleConfiguration());
    QCoreApplication::processEvents(); // the list is rebuilt from the event loop

    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
    if (list == nullptr || list->topLevelItemCount() == 0) {
        std::fprintf(stderr, "no device listed\n");
        return 1;
    }
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QCoreApplication::processEvents();
    if (messages != 0) {
        return 1;
    }

    if (!window.grab().toImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
