// bench_ui_start: the program's start as main.cpp does it, with the
// platform's controller and the same libraries as tessaro, writing one byte
// to standard output once the main window has shown its first frame. A
// program of its own, so that the benchmark's libraries do not add to its
// load costs.
#include "uApplication.h"
#include "uFirstFrameProbe.h"
#include "uHidController.h"
#include "uTranslations.h"
#include "ufMain.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv)
{
    tessaro::TTranslations translations;
    std::optional<tessaro::TGuardedStart> guardedStart(std::in_place, translations);
    QApplication application(argc, argv);
    guardedStart.reset();
    translations.Install();
    tessaro::SetUpApplication();
    tessaro::TfrmMain window([](QObject* owner) { return tessaro::CreatePlatformHidController(owner).release(); });
    window.SetMessageSink([](tessaro::TMessageKind, const QString&) {});
    return tessaro::bench::ShowUntilFirstFrame(window);
}
