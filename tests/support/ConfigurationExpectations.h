#pragma once

#include "Printers.h"
#include "uKorvanWifiConfiguration.h"

#include <gtest/gtest.h>

namespace tessaro::test {

// Field by field, so that a failure names the field. The MAC is read only and
// never written, so a configuration written to a device keeps the device's own.
inline void ExpectSameSettings(const TKorvanWifiConfiguration& actual, const TKorvanWifiConfiguration& expected)
{
    EXPECT_EQ(actual.SSID, expected.SSID);
    EXPECT_EQ(actual.Password, expected.Password);
    EXPECT_EQ(actual.Security, expected.Security);
    EXPECT_EQ(actual.DHCP, expected.DHCP);
    EXPECT_EQ(actual.IP, expected.IP);
    EXPECT_EQ(actual.Mask, expected.Mask);
}

// Every field, the MAC included.
inline void ExpectSameFields(const TKorvanWifiConfiguration& actual, const TKorvanWifiConfiguration& expected)
{
    ExpectSameSettings(actual, expected);
    EXPECT_EQ(actual.MAC, expected.MAC);
}

} // namespace tessaro::test
