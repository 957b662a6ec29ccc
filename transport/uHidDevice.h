#pragma once

#include "uByteString.h"
#include "uHidPlatformDevice.h"
#include "uSynchronizer.h"

namespace tessaro {

// Sends a byte string as a run of HID output reports (report ID, length byte,
// slice) and joins the slices of the input reports already queued.
// Does not own the platform device.
class THidDevice {
public:
    THidDevice();
    ~THidDevice();
    THidDevice(const THidDevice&) = delete;
    THidDevice& operator=(const THidDevice&) = delete;

    void SetDevice(THidPlatformDevice* device);
    [[nodiscard]] THidPlatformDevice* GetDevice();

    bool WriteData(TByteView data);
    [[nodiscard]] TByteString ReadData();

private:
    bool WriteReport(THidPlatformDevice& device, TByteView slice, std::size_t reportLength);
    TByteString ReadReport(THidPlatformDevice& device, std::size_t reportLength);

    THidPlatformDevice* Device_ = nullptr;
    TMultiReadExclusiveWriteSynchronizerExtended Lock_;
};

} // namespace tessaro
