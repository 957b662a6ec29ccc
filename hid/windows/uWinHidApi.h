#pragma once

// The HID class's user-mode API. MinGW-w64's hidsdi.h and hidpi.h declare C
// functions without extern "C" of their own.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
}
