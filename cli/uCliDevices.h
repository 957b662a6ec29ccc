#pragma once

#include "uCliProblem.h"
#include "uHidPlatformDevice.h"

#include "uHidController.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaro {

// One present device as listing found it (nothing opened).
struct TCliDevice {
    // Path: the node (/dev/hidraw3).
    THidDeviceInfo Identity;
    // The controller that listed it, which opens it for a job.
    THidController* Source = nullptr;
    // 1-based place among the matching devices in list order; 0 for a device
    // of another kind.
    int Position = 0;

    [[nodiscard]] bool IsMatching() const noexcept { return Position > 0; }
};

// The devices a controller holds, ordered by node (hidraw2 before hidraw10),
// so that positions stay put from one run to the next.
[[nodiscard]] std::vector<TCliDevice> ListDevices(THidController& controller);

// The devices a command works on (never none), or why there are none (exit
// code 3): NoDevice, UnknownDevice (also a device of another kind) or
// AmbiguousDevice (also several and none named).
using TDeviceChoice = TCliResult<std::vector<const TCliDevice*>>;

// DEVICE names a matching device by serial number, node path or position;
// without one the only matching device is taken. Unknown or ambiguous names
// and a choice among several fail with the candidates in the problem.
[[nodiscard]] TDeviceChoice ChooseDevice(const std::vector<TCliDevice>& devices, const std::optional<QString>& name);
// Every matching device; none present is a problem.
[[nodiscard]] TDeviceChoice ChooseAll(const std::vector<TCliDevice>& devices);

// "2  /dev/hidraw1  KV-20472", one line per device, as problems name them.
[[nodiscard]] QString CandidateLines(const std::vector<const TCliDevice*>& devices);

// A device name for messages: the serial number, or the node when there is none.
[[nodiscard]] QString DeviceLabel(const TCliDevice& device);

} // namespace tessaro
