#include "uWinErrors.h"

#include <windows.h>

namespace tessaro {

THidOpenError OpenErrorFromWinError(unsigned long error) noexcept
{
    switch (error) {
    case ERROR_SUCCESS:
        return THidOpenError::None;
    case ERROR_ACCESS_DENIED:
        return THidOpenError::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return THidOpenError::InUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
        return THidOpenError::Gone;
    default:
        return THidOpenError::Failed;
    }
}

bool IsGoneWinError(unsigned long error) noexcept
{
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
    case ERROR_OPERATION_ABORTED:
        return true;
    default:
        return false;
    }
}

} // namespace tessaro
