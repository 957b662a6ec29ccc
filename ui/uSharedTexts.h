#pragma once

#include <QString>

namespace tessaro {

// The permission hint that both programs add to a failure, in the window's
// language (tessaro-cli prints it as written).
[[nodiscard]] QString PermissionDeniedHintText();

// "The device is in use by another program.", which tessaro-cli prints as
// written, in the window's language.
[[nodiscard]] QString DeviceInUseText();

} // namespace tessaro
