#pragma once

#include <QUrl>

namespace tessaro {

// Hands a web address to the desktop's web browser: on Windows through the
// shell's default action for it. False when nothing could be started.
[[nodiscard]] bool OpenAddress(const QUrl& address);

} // namespace tessaro
