#pragma once

#include "Printers.h"
#include "uKorvanWifiConfiguration.h"

namespace tessaro::test {

// What a freshly set-up module might report; every field differs from the
// form's start state so that a load visibly fills it.
inline TKorvanWifiConfiguration SampleConfiguration()
{
    return {
        .SSID = "HomeNet",
        .Password = "secret12",
        .Security = 5,
        .DHCP = false,
        .IP = {192, 168, 1, 20},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
    };
}

} // namespace tessaro::test
