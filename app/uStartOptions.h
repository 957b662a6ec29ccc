#pragma once

#include <QString>
#include <QStringList>

namespace tessaro {

class TTranslations;

// What the command line asks of the window program before it needs a
// display. Everything else on it (Qt's own options: -platform, -style,
// -reverse, ...) is left for Qt.
struct TStartOptions {
    bool Help = false;
    bool Version = false;
    // The platform asked of Qt by -platform NAME, or empty.
    QString Platform;
};

// arguments as the program got them, its own name first.
[[nodiscard]] TStartOptions ParseStartOptions(const QStringList& arguments);

// The text of --help, in the language of translations.
[[nodiscard]] QString StartHelpText(const TTranslations& translations);

// The text of --version.
[[nodiscard]] QString StartVersionText();

} // namespace tessaro
