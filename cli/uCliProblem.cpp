/*
 * Turns a TCliErrorCode into the word programs read and into the exit code of the process. The two
 * switches are independent and keep no state, so a new code needs a place in both: NoReply, for
 * example, gives "no_reply" and exit code 1.
 */
#include "uCliProblem.h"

namespace tessaro {

// The result is a string literal, so it stays valid for the whole run and the caller must not free
// it.
const char* ErrorWord(TCliErrorCode code) noexcept
{
    // No default label, so that compilers which check switches over enums can warn about an
    // enumerator left out.
    switch (code) {
    case TCliErrorCode::Usage:
        return "usage";
    case TCliErrorCode::InvalidValue:
        return "invalid_value";
    case TCliErrorCode::File:
        return "file";
    case TCliErrorCode::StaticAddress:
        return "static_address";
    case TCliErrorCode::NoDevice:
        return "no_device";
    case TCliErrorCode::UnknownDevice:
        return "unknown_device";
    case TCliErrorCode::AmbiguousDevice:
        return "ambiguous_device";
    case TCliErrorCode::PermissionDenied:
        return "permission_denied";
    case TCliErrorCode::Gone:
        return "gone";
    case TCliErrorCode::InUse:
        return "in_use";
    case TCliErrorCode::OpenFailed:
        return "open_failed";
    case TCliErrorCode::NotSent:
        return "not_sent";
    case TCliErrorCode::NoReply:
        return "no_reply";
    case TCliErrorCode::Refused:
        return "refused";
    case TCliErrorCode::UnexpectedReply:
        return "unexpected_reply";
    case TCliErrorCode::MalformedReply:
        return "malformed_reply";
    case TCliErrorCode::NotKept:
        return "not_kept";
    case TCliErrorCode::Stopped:
        return "stopped";
    case TCliErrorCode::NoAddress:
        return "no_address";
    case TCliErrorCode::SharedSerial:
        return "shared_serial";
    case TCliErrorCode::Internal:
        break;
    }
    // Reached for Internal and for a value outside the enum, so the result is never null.
    return "internal";
}

int ExitCodeFor(TCliErrorCode code) noexcept
{
    switch (code) {
    case TCliErrorCode::Usage:
    case TCliErrorCode::InvalidValue:
    case TCliErrorCode::File:
    // CheckSharedAddress finds this before any job runs, hence the code of a usage error.
    case TCliErrorCode::StaticAddress:
        return kExitUsage;
    case TCliErrorCode::NoDevice:
    case TCliErrorCode::UnknownDevice:
    case TCliErrorCode::AmbiguousDevice:
        return kExitNoDevice;
    case TCliErrorCode::PermissionDenied:
        return kExitPermission;
    case TCliErrorCode::Gone:
    case TCliErrorCode::InUse:
    case TCliErrorCode::OpenFailed:
    case TCliErrorCode::NotSent:
    case TCliErrorCode::NoReply:
    case TCliErrorCode::Refused:
    case TCliErrorCode::UnexpectedReply:
    case TCliErrorCode::MalformedReply:
    case TCliErrorCode::NotKept:
    // A run cut short by a stop request ends differently: ExitCodeOf then returns 128 plus the
    // signal, 130 for SIGINT.
    case TCliErrorCode::Stopped:
    case TCliErrorCode::NoAddress:
    case TCliErrorCode::SharedSerial:
    case TCliErrorCode::Internal:
        break;
    }
    return kExitDeviceFailed;
}

} // namespace tessaro
