#pragma once

#include "uDeviceAccess.h"
#include "uDeviceEmulator.h"
#include "uKorvanWifiConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaro {

// Bus numbers as the kernel writes them into HID_ID.
enum class TEmulatedBus : std::uint16_t {
    Usb = 0x0003,
    Bluetooth = 0x0005,
};

// One emulated hidraw device as sysfs shows it, and how its far end behaves.
struct TEmulatedHidDescription {
    TEmulatedBus Bus = TEmulatedBus::Usb;
    std::uint16_t VendorID = kModuleVendorID;
    std::uint16_t ProductID = kModuleProductID;
    std::string Manufacturer = "Korvan Systems";
    std::string Product = "WiFi Module";
    std::string SerialNumber = "KV-0001";
    // Report length as the host sees it (report-ID byte included).
    std::size_t ReportLength = 64;
    // False: the descriptor declares no report IDs, so the node carries reports
    // without the ID byte (one byte shorter).
    bool UsesReportIds = true;
    // Empty: a vendor-defined descriptor built from ReportLength and
    // UsesReportIds (report ID 0x3F). Otherwise these bytes are published as
    // they are, e.g. a truncated descriptor.
    std::vector<std::uint8_t> ReportDescriptor;
    // False: nobody answers on the node (a device of another kind).
    bool Served = true;
    TKorvanWifiConfiguration Configuration;
};

// A device of another kind (a keypad, 04D8:000A) that nobody answers on: it
// must be listed, hidden and never opened.
[[nodiscard]] TEmulatedHidDescription OtherKindDescription();

// The descriptor of a vendor-defined device with one input and one output
// report of reportLength bytes (ID byte included): report ID 0x3F when
// withReportId, none otherwise.
[[nodiscard]] std::vector<std::uint8_t> VendorReportDescriptor(std::size_t reportLength, bool withReportId);

class TUmockdevTestbed;

class THidrawEndpoint;

// One device of the testbed: a hidraw node whose other end a TDeviceEmulator
// serves report by report on a thread of its own. Owned by the testbed; valid
// until it is removed or the testbed is destroyed.
//
// The node behaves as hidraw does: every open file gets its own copy of each
// input report sent after it opened (63 queued at most, later ones dropped), a
// read takes one whole report or fails EAGAIN when none is queued, poll()
// wakes for input, flock(2) works, and the hidraw ioctls (descriptor, raw
// info, name, phys, uniq) answer from the description. Readiness is one for
// the whole node: an opener with nothing queued may wake and read EAGAIN.
// Terminal requests (tcgetattr, isatty) reach the pseudo terminal behind it.
// umockdev's preload keeps at most 50 emulated files open in one process.
class TEmulatedHidNode {
public:
    ~TEmulatedHidNode();
    TEmulatedHidNode(const TEmulatedHidNode&) = delete;
    TEmulatedHidNode& operator=(const TEmulatedHidNode&) = delete;

    // sysfs path of the hidraw device ("/sys/devices/.../hidraw/hidrawN").
    [[nodiscard]] const std::string& Syspath() const noexcept { return Syspath_; }
    // Device node ("/dev/hidrawN").
    [[nodiscard]] const std::string& Devnode() const noexcept { return Devnode_; }
    [[nodiscard]] const TEmulatedHidDescription& Description() const noexcept { return Description_; }

    // The emulator's stored configuration (what a write left behind).
    [[nodiscard]] TKorvanWifiConfiguration Configuration() const;
    // Runs action on the emulator while the serving thread keeps off it
    // (switch faults, replace the configuration).
    void WithEmulator(const std::function<void(TDeviceEmulator&)>& action);
    // Output reports that arrived on the node so far, and the last of them
    // exactly as the node carried it.
    [[nodiscard]] std::size_t OutputReportsReceived() const;
    [[nodiscard]] std::vector<std::uint8_t> LastOutputReport() const;
    // Sends one unsolicited input report as the host will read it (report ID
    // first, ReportLength bytes); the ID byte is dropped on the wire for a
    // device without report IDs. It reaches every file open at the time, and
    // first waits (2 s at most) until umockdev knows of the files this
    // process opened, and for room while a full queue's reader keeps reading.
    // False when the device is gone.
    bool SendInputReport(std::span<const std::uint8_t> report);
    // Makes the device vanish as soon as its next output report arrives, before
    // any answer: an unplug in the middle of an exchange.
    void UnplugOnNextRequest();
    // The node hangs up while the device stays: a host that has it open sees
    // EIO and a hang-up; opening it again gives a working node. (A transfer
    // error or a reset of a device that is still plugged in.)
    void HangUp();

private:
    friend class TUmockdevTestbed;
    struct TServer;

    TEmulatedHidNode(TUmockdevTestbed& testbed, TEmulatedHidDescription description, std::string syspath,
                     std::string devnode, std::vector<std::string> sysfsChain, THidrawEndpoint& endpoint);

    TUmockdevTestbed& Testbed_;
    TEmulatedHidDescription Description_;
    std::string Syspath_;
    std::string Devnode_;
    // Every sysfs device made for this node, the hidraw device first.
    std::vector<std::string> SysfsChain_;
    // What programs that open the node talk to; owned by the testbed.
    THidrawEndpoint& Endpoint_;
    std::unique_ptr<TServer> Server_;
};

// A umockdev test bed: a private sysfs and /dev that libudev and open() see
// instead of the real ones. Works only in a process started under the
// umockdev preload library (umockdev-wrapper); see IsPreloaded. Needs no root
// and no kernel feature beyond pseudo terminals.
//
// Create the test bed before anything that asks libudev (a controller), so
// that it finds the private sysfs. All members may be called from any thread.
class TUmockdevTestbed {
public:
    TUmockdevTestbed();
    ~TUmockdevTestbed();
    TUmockdevTestbed(const TUmockdevTestbed&) = delete;
    TUmockdevTestbed& operator=(const TUmockdevTestbed&) = delete;

    // True when this process runs under the umockdev preload library.
    [[nodiscard]] static bool IsPreloaded();
    // The library that has to come before umockdev's in LD_PRELOAD of a
    // program whose threads open nodes at the same time (see uOpenLock.c);
    // programs started from a test bed get it on their own.
    [[nodiscard]] static const char* OpenLockLibrary() noexcept;
    // True when the open lock comes before the umockdev preload library.
    [[nodiscard]] static bool IsOpenLocked();
    // For a program that starts itself again under the preload library:
    // AddressSanitizer refuses a library loaded ahead of its runtime unless
    // told the order is fine (other builds ignore it; what runs inside
    // inherits it too).
    static void AllowPreloadAheadOfSanitizer();
    // This program's real path, "" with errno set when it cannot be read;
    // argv[0] may name something else once a wrapper has started it.
    [[nodiscard]] static std::string OwnExecutable();

    // Adds a device under a node name never used before in this test bed
    // (umockdev cannot add a node twice under one name) and, when announce,
    // sends its "add" uevent. Devices present before a controller exists are
    // found by its enumeration and need no announcement.
    TEmulatedHidNode& AddDevice(const TEmulatedHidDescription& description, bool announce = true);
    // Stops serving the device, sends its "remove" uevent (umockdev sends none
    // of its own) unless told not to (an event that is lost), removes it from
    // sysfs and /dev and closes its node. node is invalid afterwards.
    void RemoveDevice(TEmulatedHidNode& node, bool announce = true);

    [[nodiscard]] std::size_t DeviceCount() const;
    // Root directory of the private sysfs and /dev.
    [[nodiscard]] std::string RootDirectory() const;

private:
    friend class TEmulatedHidNode;
    struct TImpl;
    // The part of RemoveDevice that a node's own serving thread may run.
    void Unplug(TEmulatedHidNode& node, bool announce);

    std::unique_ptr<TImpl> Impl_;
};

} // namespace tessaro
