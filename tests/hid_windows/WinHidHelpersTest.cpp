// The pure helpers of the Windows backend: how a Win32 error is worded, how
// a device's lock is named, and the UTF-8 edge.
#include "uWinDeviceLock.h"
#include "uWinErrors.h"
#include "uWinText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace tessaro {
namespace {

struct TErrorCase {
    unsigned long Error;
    THidOpenError Open;
    bool Gone;
};

// The errors both programs word specially: access denied is the permission
// hint, a sharing violation "in use", a removed device "gone". A handle whose
// device was removed answers "access denied" as well, but only after it was
// opened: then it means gone.
TEST(WinErrors, MapsTheErrorsBothProgramsWordSpecially)
{
    const TErrorCase cases[] = {
        {ERROR_SUCCESS, THidOpenError::None, false},
        {ERROR_ACCESS_DENIED, THidOpenError::PermissionDenied, true},
        {ERROR_SHARING_VIOLATION, THidOpenError::InUse, false},
        {ERROR_FILE_NOT_FOUND, THidOpenError::Gone, true},
        {ERROR_DEVICE_NOT_CONNECTED, THidOpenError::Gone, true},
        {ERROR_OPERATION_ABORTED, THidOpenError::Failed, true},
        {ERROR_INVALID_PARAMETER, THidOpenError::Failed, false},
        {ERROR_NOT_ENOUGH_MEMORY, THidOpenError::Failed, false},
    };
    for (const TErrorCase& row : cases) {
        EXPECT_EQ(OpenErrorFromWinError(row.Error), row.Open) << "Win32 error " << row.Error;
        EXPECT_EQ(IsGoneWinError(row.Error), row.Gone) << "Win32 error " << row.Error;
    }
}

// Object names take a backslash as the namespace separator: one left in the
// name makes CreateMutexW fail, and two programs spelling an instance ID in
// different case must still meet on one mutex.
TEST(WinDeviceLock, NameIsOneObjectInTheSessionNamespaceWhateverTheCase)
{
    const std::wstring upper = DeviceLockName(L"HID\\VID_2047&PID_0301\\7&1A2B3C&0&0000");
    EXPECT_EQ(upper, L"Local\\tessaro-device-HID#VID_2047&PID_0301#7&1A2B3C&0&0000");
    EXPECT_EQ(DeviceLockName(L"hid\\vid_2047&pid_0301\\7&1a2b3c&0&0000"), upper);
    const TWinHandle mutex(::CreateMutexW(nullptr, FALSE, upper.c_str()));
    EXPECT_TRUE(mutex.IsOpen()) << ::GetLastError();
}

TEST(WinText, ConvertsAtTheEdgeAndReplacesWhatIsIllFormed)
{
    const std::string text = "K\xC3\xB6rvan \xE2\x82\xAC \xF0\x9F\x93\xB6"; // ö, €, a symbol beyond the BMP
    const std::wstring wide = WideFromUtf8(text);
    EXPECT_EQ(wide, std::wstring(L"K\u00F6rvan \u20AC \U0001F4F6"));
    EXPECT_EQ(Utf8FromWide(wide), text);
    EXPECT_EQ(WideFromUtf8(""), L"");
    // A lone surrogate from a device string must not end the text.
    const wchar_t lone[] = {L'A', static_cast<wchar_t>(0xD800), L'B', 0};
    EXPECT_EQ(Utf8FromWide(lone), "A\xEF\xBF\xBD"
                                  "B");
}

} // namespace
} // namespace tessaro
