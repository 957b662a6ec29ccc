#pragma once

// One emulated hidraw node as the programs that open it see it: reads,
// writes, poll() and the hidraw ioctls, served through umockdev's ioctl
// emulation. The test bed's own part; not for the tests.

#include <umockdev.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaro {

// What the node's ioctls answer, taken from the device at the start.
struct TNodeIdentity {
    std::uint32_t Bus = 0;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::string Name;
    std::string Phys;
    std::string Uniq;
    std::vector<std::uint8_t> ReportDescriptor;
};

// A test bed that cannot be built is a broken test set-up; umockdev itself
// aborts in the same situations.
[[noreturn]] void FailTestbed(const std::string& message);

// One node as the programs that open it see it. umockdev passes every read,
// write and ioctl on the node to this handler, on its own worker thread, with
// one client per open file: each client gets its own copy of every input
// report, as hidraw gives each open file. Lives as long as the test bed:
// umockdev may call in for a node whose device is gone.
class THidrawEndpoint {
public:
    using TOutputSink = std::function<void(std::vector<std::uint8_t>)>;

    THidrawEndpoint(TNodeIdentity identity, bool usesReportIds, std::size_t inputLength);
    ~THidrawEndpoint();
    THidrawEndpoint(const THidrawEndpoint&) = delete;
    THidrawEndpoint& operator=(const THidrawEndpoint&) = delete;

    // Before umockdev learns of the device: a program that opens the node at
    // its "add" uevent must find it served. nodePath: the node in the test
    // bed's directory.
    void Attach(UMockdevTestbed* testbed, const std::string& devnode, const std::string& nodePath);
    void Detach(UMockdevTestbed* testbed);
    // Who takes the output reports programs write (called on umockdev's
    // thread); an empty sink drops them. Returns once no call is under way.
    void SetOutputSink(TOutputSink sink);
    // One input report in host form (ID first) into the queue of every open
    // file; false when the node is gone. awaitOpeners: the report comes from
    // this process, which may just have opened the node itself.
    bool Deliver(std::span<const std::uint8_t> report, bool awaitOpeners);
    // Every file open now fails (EIO, hang-up); opening the node again gives
    // a working one.
    void HangUp(const std::string& nodePath);
    // The device is gone: every open file sees a hang-up, reads fail EIO and
    // writes and ioctls ENODEV, as hidraw answers for a vanished device.
    void Vanish();

private:
    class TImpl;
    std::unique_ptr<TImpl> Impl_;
};

} // namespace tessaro
