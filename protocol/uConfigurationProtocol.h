#pragma once

#include <chrono>
#include <cstdint>

namespace tessaro {

// The fixed facts of the configuration exchange, shared by the commands and by
// the device's side in the emulator.
inline constexpr std::uint8_t kDeviceAddress = 0x31;
inline constexpr std::uint8_t kRequestTag = 0x00;
inline constexpr std::uint8_t kReadInstruction = 0xD1;
inline constexpr std::uint8_t kWriteInstruction = 0xD0;
inline constexpr std::uint8_t kAcceptedResult = 0x00;
inline constexpr std::chrono::milliseconds kReplyWait{200};
// A reply still incomplete after kReplyWait is waited for until this long
// after the request: on a loaded host it may come a few milliseconds late.
inline constexpr std::chrono::milliseconds kReplyDeadline{1000};

} // namespace tessaro
