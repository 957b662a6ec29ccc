#include "uApplication.h"
#include "uHidrawController.h"
#include "ufMain.h"

#include <QApplication>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    const QString missingSession
        = tessaro::MissingSessionLine([](const char* name) { return qEnvironmentVariable(name); });
    if (!missingSession.isEmpty()) {
        std::fprintf(stderr, "%s\n", missingSession.toLocal8Bit().constData());
        return 1;
    }
    std::optional<tessaro::TGuardedStart> guardedStart(std::in_place);
    QApplication application(argc, argv);
    guardedStart.reset();
    // Before any window is built, so that both windows take the icon.
    tessaro::SetUpApplication();

    tessaro::TfrmMain frmMain(
        [](QObject* owner) -> tessaro::THidController* { return new tessaro::THidrawController(owner); });
    frmMain.show();
    return QApplication::exec();
}
