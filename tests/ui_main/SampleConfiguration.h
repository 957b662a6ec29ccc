#pragma once

#include "uKorvanWifiConfiguration.h"

namespace tessaro::test {

// What a freshly set-up module might report; every field differs from the
// form's start state so that a load visibly fills it.
inline TKorvanWifiConfiguration SampleConfiguration()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "HomeNet";
    configuration.Password = "secret12";
    configuration.Security = 5;
    configuration.DHCP = false;
    configuration.IP = {192, 168, 1, 20};
    configuration.Mask = {255, 255, 255, 0};
    configuration.MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    return configuration;
}

} // namespace tessaro::test
