#pragma once

#include <QIcon>
#include <QString>

#include <functional>

namespace tessaro {

class TTranslations;

// The desktop id: the desktop entry's name, the icon's name and the window's
// application id, so that docks group the window with its launcher.
inline constexpr const char* kDesktopId = "com.example.Tessaro";

// The one line tessaro prints when no graphical session is there to reach, or
// an empty text when one may be. getEnvironment reads one variable (empty when
// unset).
[[nodiscard]] QString MissingSessionLine(const std::function<QString(const char* name)>& getEnvironment,
                                         const TTranslations& translations);

// Held while the application object is built: a display that cannot be
// reached then ends the process with one line on standard error and exit
// code 1 instead of Qt's abort. Qt's other messages of that moment are held
// back and passed on when the guard ends. translations must outlive it.
class TGuardedStart {
public:
    explicit TGuardedStart(const TTranslations& translations);
    ~TGuardedStart();
    TGuardedStart(const TGuardedStart&) = delete;
    TGuardedStart& operator=(const TGuardedStart&) = delete;
};

// The application icon: raster renderings made at build time, so that no image
// plugin is needed to show it, each read when first asked for.
[[nodiscard]] QIcon ApplicationIcon();

// Names the program and its desktop entry, and gives every window the
// application icon once the first window has shown its first frame. Needs the
// application object.
void SetUpApplication();

} // namespace tessaro
