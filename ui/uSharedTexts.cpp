// Texts the window shows that layers below it write: those know nothing of
// Qt's translation, so lupdate finds the texts here for the catalogues.
#include "uSharedTexts.h"

#include "uConfigurationChange.h"
#include "uDeviceAccess.h"

#include <QCoreApplication>

#include <string_view>

namespace tessaro {

namespace {

constexpr const char* kPermissionDeniedHintSource = QT_TRANSLATE_NOOP(
    "tessaro", "The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the person at the "
               "seat access (see man tessaro).");
// A changed hint needs its translations changed with it.
static_assert(std::string_view(kPermissionDeniedHintSource) == std::string_view(kPermissionDeniedHint));

// The window's context, where the text has always been translated.
constexpr const char* kDeviceInUseSource =
    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "The device is in use by another program.");
static_assert(std::string_view(kDeviceInUseSource) == std::string_view(kDeviceInUseText));

// The security list's items, translated in the window's context: the list is
// filled from the names the configuration layer keeps, which lupdate cannot
// read there.
constexpr const char* kSecurityItemSources[] = {
    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "Open"),          QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WEP  (Open)"),
    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WEP  (Shared)"), QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WPA  (TKIP)"),
    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WPA  (AES)"),    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WPA2 (AES)"),
    QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WPA2 (TKIP)"),   QT_TRANSLATE_NOOP("tessaro::TfrmMain", "WPA2 (MIXED)"),
};

// Only a mirror for lupdate: the names themselves are kSecurityNames.
static_assert([] {
    if (std::size(kSecurityItemSources) != kSecurityNames.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kSecurityNames.size(); ++i) {
        if (std::string_view(kSecurityItemSources[i]) != kSecurityNames[i]) {
            return false;
        }
    }
    return true;
}());

} // namespace

QString PermissionDeniedHintText()
{
    return QCoreApplication::translate("tessaro", kPermissionDeniedHint);
}

QString DeviceInUseText()
{
    return QCoreApplication::translate("tessaro::TfrmMain", kDeviceInUseText);
}

} // namespace tessaro
