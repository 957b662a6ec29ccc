#include "uStartOptions.h"

#include "uTranslations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace tessaro {

TStartOptions ParseStartOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform, -reverse): read as words,
    // not as bundled letters, so that none of them is mistaken for ours.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    // Qt's, read here only to know that no session is needed for it.
    const QCommandLineOption platform(QStringLiteral("platform"), QString(), QStringLiteral("name"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(platform);
    // Options it does not know are Qt's, and no error here: Qt takes them
    // when the application object is built.
    static_cast<void>(parser.parse(arguments));
    TStartOptions options;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    options.Platform = parser.value(platform);
    return options;
}

QString StartHelpText(const TTranslations& translations)
{
    return translations.Translate(
        "tessaro",
        QT_TRANSLATE_NOOP("tessaro", "Usage: tessaro [OPTIONS]\n"
                                     "\n"
                                     "Reads and changes the WiFi settings of USB HID WiFi modules (2047/0301) in a\n"
                                     "window; tessaro-cli does the same from a shell.\n"
                                     "\n"
                                     "Options:\n"
                                     "  -h, --help  Show this help.\n"
                                     "  --version   Show the version.\n"
                                     "\n"
                                     "Qt's own options, such as -platform NAME, -style NAME or -reverse, are passed\n"
                                     "on to Qt. In the window, Ctrl+Shift+A lists every HID device until the next\n"
                                     "Scan. 'man tessaro' tells the rest.\n"));
}

QString StartVersionText()
{
    return QStringLiteral("tessaro " TESSARO_VERSION "\n");
}

} // namespace tessaro
