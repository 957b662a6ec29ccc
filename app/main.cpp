#include "uHidrawController.h"
#include "ufMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    // Lets the desktop match the window to its desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("com.example.Tessaro"));

    tessaro::TfrmMain frmMain(
        [](QObject* owner) -> tessaro::THidController* { return new tessaro::THidrawController(owner); });
    frmMain.show();
    return QApplication::exec();
}
