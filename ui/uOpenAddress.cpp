#include "uOpenAddress.h"

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#else
#include <QDesktopServices>
#endif

namespace tessaro {

bool OpenAddress(const QUrl& address)
{
#if defined(_WIN32)
    // No verb: the default action. Shown normally, not hidden: a browser
    // started by the call would otherwise stay invisible.
    const std::wstring text = address.toString(QUrl::FullyEncoded).toStdWString();
    const auto result = ShellExecuteW(nullptr, nullptr, text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success, as the function's documentation has it.
    return reinterpret_cast<INT_PTR>(result) > 32;
#else
    // False when no web browser could be started at all; one that starts and
    // then fails shows its own message.
    return QDesktopServices::openUrl(address);
#endif
}

} // namespace tessaro
