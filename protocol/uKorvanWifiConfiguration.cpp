/*
 * Converts the configuration record from and to the device's fixed byte layout. Both directions
 * step through the same order: SSID, password, security, DHCP, IP, mask; only the read data goes
 * on with the MAC. A change to a field's place or width has to be made in both functions and in
 * the size constants.
 */
#include "uKorvanWifiConfiguration.h"

#include "uStrBin.h"

namespace tessaro {

namespace {

// The device right-aligns its text fields; everything up to and including the space
// (control bytes and NULs too) in front is filler, bytes at the end belong to the value.
[[nodiscard]] TByteString StripLeadingFiller(TByteView field)
{
    std::size_t start = 0;
    // ByteAt matters here: with a signed char, bytes from 0x80 up would compare as negative and be
    // stripped as filler. A field of filler alone gives an empty text.
    while (start < field.size() && ByteAt(field, start) <= 0x20) {
        ++start;
    }
    return TByteString(field.substr(start));
}

} // namespace

std::optional<TKorvanWifiConfiguration> DecodeConfiguration(TByteView data)
{
    // This one test covers every read below: 30 + 30 + 1 + 1 + 4 + 4 + 6 = 76.
    if (data.size() != kConfigurationReadSize) {
        return std::nullopt;
    }
    TKorvanWifiConfiguration configuration;
    std::size_t position = 0;
    configuration.SSID = StripLeadingFiller(data.substr(position, kConfigurationTextField));
    position += kConfigurationTextField;
    configuration.Password = StripLeadingFiller(data.substr(position, kConfigurationTextField));
    position += kConfigurationTextField;
    configuration.Security = ByteAt(data, position++);
    // Any nonzero byte counts as on; encoding writes exactly 1.
    configuration.DHCP = ByteAt(data, position++) != 0;
    for (auto& byte : configuration.IP) {
        byte = ByteAt(data, position++);
    }
    for (auto& byte : configuration.Mask) {
        byte = ByteAt(data, position++);
    }
    for (auto& byte : configuration.MAC) {
        byte = ByteAt(data, position++);
    }
    return configuration;
}

TByteString EncodeConfiguration(const TKorvanWifiConfiguration& configuration)
{
    constexpr int kWidth = static_cast<int>(kConfigurationTextField);
    TByteString data;
    data.reserve(kConfigurationWriteSize);
    // With cut set, the result is exactly 30 bytes, which keeps the later fields at their offsets.
    data.append(PadLeft(configuration.SSID, ' ', kWidth, true));
    data.append(PadLeft(configuration.Password, ' ', kWidth, true));
    data.push_back(ToChar(configuration.Security));
    data.push_back(ToChar(configuration.DHCP ? 1 : 0));
    for (const std::uint8_t byte : configuration.IP) {
        data.push_back(ToChar(byte));
    }
    for (const std::uint8_t byte : configuration.Mask) {
        data.push_back(ToChar(byte));
    }
    return data;
}

} // namespace tessaro
