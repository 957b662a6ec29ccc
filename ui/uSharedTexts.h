#pragma once

#include <QString>

namespace tessaro {

// The permission hint that both programs add to a failure, in the window's
// language (tessaro-cli prints it as written).
[[nodiscard]] QString PermissionDeniedHintText();

} // namespace tessaro
