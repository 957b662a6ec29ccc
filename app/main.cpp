#include "uApplication.h"
#include "uHidController.h"
#include "uStartOptions.h"
#include "uTranslations.h"
#include "ufMain.h"

#include <QApplication>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    // The user's language, for every text from the first one on.
    tessaro::TTranslations translations;

    // Answered before anything needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    }
    const tessaro::TStartOptions options = tessaro::ParseStartOptions(arguments);
    if (options.Help || options.Version) {
        const QString text = options.Help ? tessaro::StartHelpText(translations) : tessaro::StartVersionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }

    // A platform asked for on the command line needs no session, as one asked
    // for in QT_QPA_PLATFORM does not; Qt says so if it cannot be had.
    const QString missingSession =
        options.Platform.isEmpty()
            ? tessaro::MissingSessionLine([](const char* name) { return qEnvironmentVariable(name); }, translations)
            : QString();
    if (!missingSession.isEmpty()) {
        std::fprintf(stderr, "%s\n", missingSession.toLocal8Bit().constData());
        return 1;
    }
    std::optional<tessaro::TGuardedStart> guardedStart(std::in_place, translations);
    QApplication application(argc, argv);
    guardedStart.reset();
    // Before any window is built, so that both windows take the icon and the language.
    translations.Install();
    tessaro::SetUpApplication();

    tessaro::TfrmMain frmMain([](QObject* owner) { return tessaro::CreatePlatformHidController(owner).release(); });
    frmMain.show();
    return QApplication::exec();
}
