// Reply data from an untrusted device, and records with arbitrary texts on the way out.
#include "uKorvanWifiConfiguration.h"
#include "uStrBin.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using tessaro::TByteString;
using tessaro::TByteView;
using tessaro::TKorvanWifiConfiguration;

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TByteView input(reinterpret_cast<const char*>(data), size);

    const std::optional<TKorvanWifiConfiguration> decoded = tessaro::DecodeConfiguration(input);
    Require(decoded.has_value() == (size == tessaro::kConfigurationReadSize));
    if (decoded) {
        // Decoded texts carry no leading filler, so writing and reading back loses nothing.
        const TByteString written = tessaro::EncodeConfiguration(*decoded);
        Require(written.size() == tessaro::kConfigurationWriteSize);
        const std::optional<TKorvanWifiConfiguration> back =
            tessaro::DecodeConfiguration(written + TByteString(input.substr(tessaro::kConfigurationWriteSize)));
        Require(back.has_value() && *back == *decoded);
    }

    // Arbitrary record: first byte picks where SSID ends, the rest is the pass phrase.
    if (size > 0) {
        const std::size_t split = std::min<std::size_t>(data[0], size - 1);
        TKorvanWifiConfiguration record;
        record.SSID = TByteString(input.substr(1, split));
        record.Password = TByteString(input.substr(1 + split));
        record.Security = data[0];
        record.DHCP = (data[0] & 1u) != 0;
        const TByteString written = tessaro::EncodeConfiguration(record);
        Require(written.size() == tessaro::kConfigurationWriteSize);
        Require(written.substr(0, 30) == tessaro::PadLeft(record.SSID, ' ', 30, true));
        Require(written.substr(30, 30) == tessaro::PadLeft(record.Password, ' ', 30, true));
        Require(tessaro::ByteAt(written, 61) == (record.DHCP ? 1 : 0));
    }
    return 0;
}
