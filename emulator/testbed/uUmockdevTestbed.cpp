#include "uUmockdevTestbed.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaro {

namespace {

// hidraw's major number is dynamic; any free one will do in the test bed.
constexpr int kHidrawMajor = 240;
// While no one has the node open, the pseudo terminal's master reports a hang
// up without end; look again after this long.
constexpr int kIdlePollMs = 5;
constexpr int kWriteWaitMs = 2000;

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string LowerHex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// A test bed that cannot be built is a broken test set-up; umockdev itself
// aborts in the same situations.
[[noreturn]] void Fatal(const std::string& message)
{
    std::fprintf(stderr, "tessaro test bed: %s\n", message.c_str());
    std::abort();
}

std::string WithoutSysPrefix(const std::string& syspath)
{
    return syspath.rfind("/sys", 0) == 0 ? syspath.substr(4) : syspath;
}

class TGFree {
public:
    explicit TGFree(gchar* text)
        : Text_(text)
    {
    }
    ~TGFree() { g_free(Text_); }
    TGFree(const TGFree&) = delete;
    TGFree& operator=(const TGFree&) = delete;
    [[nodiscard]] std::string String() const { return Text_ != nullptr ? std::string(Text_) : std::string(); }

private:
    gchar* Text_;
};

// Waits until fd is ready for events or stop is signalled; false on stop.
bool WaitFor(int fd, short events, int stop, int timeoutMs, short& revents)
{
    pollfd watched[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (watched[1].revents != 0) {
            return false;
        }
        revents = ready > 0 ? watched[0].revents : 0;
        return true;
    }
}

// The master end of a fresh pseudo terminal whose slave the host opens at
// nodePath (a link to it, replacing whatever was there in one step). Raw mode
// both ways: the terminal line discipline would otherwise turn 0x0D (which
// ends every frame) into 0x0A, raise a signal on 0x03, echo and buffer lines.
// MIN = one whole input report, so the host's poll() wakes only when a report
// is complete and its read() stays aligned. Set on the master, this changes
// the slave side the host opens.
int OpenNodeTerminal(const std::string& nodePath, std::size_t nodeInputLength)
{
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        Fatal("no pseudo terminal for " + nodePath + ": " + std::strerror(errno));
    }
    ::close(slave);
    termios mode{};
    ::tcgetattr(master, &mode);
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = static_cast<cc_t>(std::clamp<std::size_t>(nodeInputLength, 1, 255));
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(master, TCSANOW, &mode);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    const std::string staged = nodePath + ".new";
    ::unlink(staged.c_str());
    if (::symlink(slaveName, staged.c_str()) != 0 || ::rename(staged.c_str(), nodePath.c_str()) != 0) {
        Fatal("cannot link " + nodePath + " to " + slaveName + ": " + std::strerror(errno));
    }
    return master;
}

} // namespace

TEmulatedHidDescription OtherKindDescription()
{
    TEmulatedHidDescription device;
    device.VendorID = 0x04D8;
    device.ProductID = 0x000A;
    device.Manufacturer = "Generic Controls";
    device.Product = "USB Keypad";
    device.SerialNumber = "GC-7781";
    device.Served = false;
    return device;
}

std::vector<std::uint8_t> VendorReportDescriptor(std::size_t reportLength, bool withReportId)
{
    // The ID byte is counted in reportLength also for a device without IDs,
    // the way the platform's capabilities count it.
    const std::size_t dataBytes = reportLength > 1 ? reportLength - 1 : 0;
    const auto count = static_cast<std::uint16_t>(dataBytes);
    // Appended byte by byte: GCC 12 takes a range insert into the short vector
    // for an overflow and says so under -Warray-bounds (-O2 and up).
    std::vector<std::uint8_t> descriptor;
    const auto append = [&descriptor](std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            descriptor.push_back(byte);
        }
    };
    append({0x06, 0x00, 0xFF}); // Usage Page (vendor defined 0xFF00)
    append({0x09, 0x01});       // Usage (1)
    append({0xA1, 0x01});       // Collection (Application)
    if (withReportId) {
        append({0x85, 0x3F}); // Report ID (0x3F)
    }
    append({0x15, 0x00});       // Logical Minimum (0)
    append({0x26, 0xFF, 0x00}); // Logical Maximum (255)
    append({0x75, 0x08});       // Report Size (8)
    append({0x96, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}); // Report Count
    append({0x09, 0x01});                                                                           // Usage (1)
    append({0x81, 0x02}); // Input (Data, Variable, Absolute)
    append({0x09, 0x01}); // Usage (1)
    append({0x91, 0x02}); // Output (Data, Variable, Absolute)
    append({0xC0});       // End Collection
    return descriptor;
}

// ---------------------------------------------------------------------------

// The far end of one node: reads what the host writes, one output report at a
// time, and answers with the emulator's replies after their delays.
struct TEmulatedHidNode::TServer {
    TServer(TEmulatedHidNode& owner, int nodeFd)
        : Owner(owner)
        , NodeFd(nodeFd)
        , Emulator(owner.Description_.ReportLength, owner.Description_.Configuration)
        , OutputLength(owner.Description_.ReportLength)
        , InputLength(owner.Description_.UsesReportIds ? owner.Description_.ReportLength
                                                       : owner.Description_.ReportLength - 1)
    {
        Stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (Stop < 0) {
            // Without it the serving thread could never be told to stop.
            Fatal(std::string("no eventfd for a serving thread: ") + std::strerror(errno));
        }
    }

    ~TServer()
    {
        Halt();
        CloseNode();
        if (Stop >= 0) {
            ::close(Stop);
        }
    }

    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    void Start()
    {
        Thread = std::thread([this] { Serve(); });
    }

    void Halt()
    {
        if (Thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto ignored = ::write(Stop, &one, sizeof one);
            Thread.join();
            // Reset, so that a thread started again does not stop at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(Stop, &count, sizeof count);
        }
    }

    // The host's open node then fails (EIO, hang-up) as a node does whose
    // device is gone. Not while the serving thread runs, except from it.
    void CloseNode()
    {
        const std::lock_guard lock(WriteMutex);
        if (NodeFd >= 0) {
            ::close(NodeFd);
            NodeFd = -1;
        }
    }

    void ReplaceNode(int nodeFd)
    {
        CloseNode();
        const std::lock_guard lock(WriteMutex);
        NodeFd = nodeFd;
    }

    void Serve()
    {
        std::vector<std::uint8_t> report(OutputLength);
        std::size_t filled = 0;
        for (;;) {
            short revents = 0;
            if (!WaitFor(NodeFd, POLLIN, Stop, -1, revents)) {
                return;
            }
            if ((revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR)) != 0) {
                // The host has not opened the node (or closed it): a pseudo
                // terminal's master keeps saying so until it is opened again.
                filled = 0;
                if (!WaitFor(Stop, POLLIN, Stop, kIdlePollMs, revents)) {
                    return;
                }
                continue;
            }
            // The node is a byte stream: gather exactly one report.
            const ssize_t count = ::read(NodeFd, report.data() + filled, OutputLength - filled);
            if (count <= 0) {
                continue;
            }
            filled += static_cast<std::size_t>(count);
            if (filled < OutputLength) {
                continue;
            }
            filled = 0;
            {
                const std::lock_guard lock(EmulatorMutex);
                LastReport = report;
            }
            ++Received;
            if (UnplugNext.exchange(false)) {
                Owner.Testbed_.Unplug(Owner, true);
                CloseNode();
                return;
            }
            std::vector<TDeviceEmulator::TReply> replies;
            {
                const std::lock_guard lock(EmulatorMutex);
                replies = Emulator.HandleOutputReport(report);
            }
            for (const TDeviceEmulator::TReply& reply : replies) {
                if (reply.Delay.count() > 0
                    && !WaitFor(Stop, POLLIN, Stop, static_cast<int>(reply.Delay.count()), revents)) {
                    return;
                }
                for (const TByteString& input : reply.Reports) {
                    std::vector<std::uint8_t> bytes(input.begin(), input.end());
                    if (!WriteInput(bytes)) {
                        break;
                    }
                }
            }
        }
    }

    // One input report in host form (ID first); false when it could not go out.
    bool WriteInput(std::span<const std::uint8_t> report)
    {
        if (report.empty()) {
            return false;
        }
        // A device without report IDs sends bare data; the host layer adds the
        // zero ID byte back.
        std::span<const std::uint8_t> wire = Owner.Description_.UsesReportIds ? report : report.subspan(1);
        wire = wire.first(std::min(wire.size(), InputLength));
        const std::lock_guard lock(WriteMutex);
        if (NodeFd < 0) {
            return false;
        }
        std::size_t sent = 0;
        while (sent < wire.size()) {
            const ssize_t count = ::write(NodeFd, wire.data() + sent, wire.size() - sent);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                short revents = 0;
                if (!WaitFor(NodeFd, POLLOUT, Stop, kWriteWaitMs, revents) || (revents & POLLOUT) == 0) {
                    return false;
                }
                continue;
            }
            return false;
        }
        return true;
    }

    TEmulatedHidNode& Owner;
    // Owned; changed under WriteMutex, and only while the serving thread is
    // stopped or by that thread itself.
    int NodeFd;
    int Stop = -1;
    std::thread Thread;
    std::mutex EmulatorMutex;
    std::mutex WriteMutex;
    TDeviceEmulator Emulator;
    std::size_t OutputLength;
    std::size_t InputLength;
    std::vector<std::uint8_t> LastReport; // under EmulatorMutex
    std::atomic<std::size_t> Received{0};
    std::atomic<bool> UnplugNext{false};
};

TEmulatedHidNode::TEmulatedHidNode(TUmockdevTestbed& testbed, TEmulatedHidDescription description, std::string syspath,
                                   std::string devnode, std::vector<std::string> sysfsChain, int nodeFd)
    : Testbed_(testbed)
    , Description_(std::move(description))
    , Syspath_(std::move(syspath))
    , Devnode_(std::move(devnode))
    , SysfsChain_(std::move(sysfsChain))
    , Server_(std::make_unique<TServer>(*this, nodeFd))
{
}

TEmulatedHidNode::~TEmulatedHidNode() = default;

TKorvanWifiConfiguration TEmulatedHidNode::Configuration() const
{
    const std::lock_guard lock(Server_->EmulatorMutex);
    return Server_->Emulator.Configuration();
}

void TEmulatedHidNode::WithEmulator(const std::function<void(TDeviceEmulator&)>& action)
{
    const std::lock_guard lock(Server_->EmulatorMutex);
    action(Server_->Emulator);
}

std::size_t TEmulatedHidNode::OutputReportsReceived() const
{
    return Server_->Received;
}

std::vector<std::uint8_t> TEmulatedHidNode::LastOutputReport() const
{
    const std::lock_guard lock(Server_->EmulatorMutex);
    return Server_->LastReport;
}

bool TEmulatedHidNode::SendInputReport(std::span<const std::uint8_t> report)
{
    return Server_->WriteInput(report);
}

void TEmulatedHidNode::UnplugOnNextRequest()
{
    Server_->UnplugNext = true;
}

void TEmulatedHidNode::HangUp()
{
    Server_->Halt();
    const std::size_t nodeInput =
        Description_.UsesReportIds ? Description_.ReportLength : Description_.ReportLength - 1;
    Server_->ReplaceNode(OpenNodeTerminal(Testbed_.RootDirectory() + Devnode_, nodeInput));
    if (Description_.Served) {
        Server_->Start();
    }
}

// ---------------------------------------------------------------------------

struct TUmockdevTestbed::TImpl {
    UMockdevTestbed* Testbed = nullptr;
    mutable std::mutex Mutex;
    std::vector<std::unique_ptr<TEmulatedHidNode>> Nodes;
    // Names are never reused: umockdev aborts when a node is added twice.
    unsigned NextIndex = 0;
    // Devices unplugged by their own serving thread: gone from sysfs, but the
    // node object lives on until RemoveDevice or the end of the test bed.
    std::vector<const TEmulatedHidNode*> Unplugged;
};

TUmockdevTestbed::TUmockdevTestbed()
    : Impl_(std::make_unique<TImpl>())
{
    // Sets UMOCKDEV_DIR for this process, which the preload library follows.
    Impl_->Testbed = umockdev_testbed_new();
}

TUmockdevTestbed::~TUmockdevTestbed()
{
    // Serving threads first: they use the nodes umockdev closes below.
    for (auto& node : Impl_->Nodes) {
        node->Server_->Halt();
    }
    Impl_->Nodes.clear();
    if (Impl_->Testbed != nullptr) {
        g_object_unref(Impl_->Testbed);
    }
}

bool TUmockdevTestbed::IsPreloaded()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

TEmulatedHidNode& TUmockdevTestbed::AddDevice(const TEmulatedHidDescription& description, bool announce)
{
    const std::lock_guard lock(Impl_->Mutex);
    UMockdevTestbed* testbed = Impl_->Testbed;
    const unsigned index = Impl_->NextIndex++;
    const std::string number = std::to_string(index + 1);

    std::vector<std::string> chain;
    std::string parent;
    if (description.Bus == TEmulatedBus::Usb) {
        const TGFree usb(umockdev_testbed_add_device(testbed, "usb", ("1-" + number).c_str(), nullptr,        //
                                                     "idVendor", LowerHex(description.VendorID, 4).c_str(),   //
                                                     "idProduct", LowerHex(description.ProductID, 4).c_str(), //
                                                     "manufacturer", description.Manufacturer.c_str(),        //
                                                     "product", description.Product.c_str(),                  //
                                                     "serial", description.SerialNumber.c_str(),              //
                                                     "busnum", "1", "devnum", number.c_str(), nullptr,        //
                                                     "DEVTYPE", "usb_device", "BUSNUM", "001", nullptr));
        const TGFree interface(umockdev_testbed_add_device(testbed, "usb", ("1-" + number + ":1.0").c_str(),
                                                           usb.String().c_str(), "bInterfaceClass", "03", nullptr,
                                                           "DEVTYPE", "usb_interface", nullptr));
        chain.push_back(interface.String());
        chain.push_back(usb.String());
        parent = interface.String();
    } else {
        const TGFree link(umockdev_testbed_add_device(testbed, "bluetooth", ("hci0:" + number).c_str(), nullptr,
                                                      nullptr, "DEVTYPE", "link", nullptr));
        chain.push_back(link.String());
        parent = link.String();
    }

    const std::string bus = Hex(static_cast<unsigned>(description.Bus), 4);
    const std::string hidName =
        bus + ":" + Hex(description.VendorID, 4) + ":" + Hex(description.ProductID, 4) + "." + Hex(index + 1, 4);
    const std::string hidId = bus + ":" + Hex(description.VendorID, 8) + ":" + Hex(description.ProductID, 8);
    std::string name = description.Manufacturer;
    if (!name.empty() && !description.Product.empty()) {
        name += ' ';
    }
    name += description.Product;
    const TGFree hid(umockdev_testbed_add_device(testbed, "hid", hidName.c_str(), parent.c_str(), nullptr, //
                                                 "DRIVER", "hid-generic", "HID_ID", hidId.c_str(),         //
                                                 "HID_NAME", name.c_str(),                                 //
                                                 "HID_UNIQ", description.SerialNumber.c_str(), nullptr));
    std::vector<std::uint8_t> descriptor =
        description.ReportDescriptor.empty()
            ? VendorReportDescriptor(description.ReportLength, description.UsesReportIds)
            : description.ReportDescriptor;
    umockdev_testbed_set_attribute_binary(testbed, hid.String().c_str(), "report_descriptor", descriptor.data(),
                                          static_cast<gint>(descriptor.size()));
    chain.insert(chain.begin(), hid.String());

    // The node is a link to a pseudo terminal of our own, in place before the
    // record is added: umockdev sends an "add" uevent of its own while adding
    // it, and a host that opens the node at once must find the device there.
    // So the record has no "N:" line, which would make umockdev create the
    // node itself: as a plain file, or as a terminal whose master end it
    // closes only with the whole test bed, one left behind per removed device.
    const std::string nodeName = "hidraw" + std::to_string(index);
    const std::string syspath = hid.String() + "/hidraw/" + nodeName;
    const std::string devnode = "/dev/" + nodeName;
    const std::size_t nodeInput = description.UsesReportIds ? description.ReportLength : description.ReportLength - 1;
    const std::string root = TGFree(umockdev_testbed_get_root_dir(testbed)).String();
    ::mkdir((root + "/dev").c_str(), 0755);
    const int nodeFd = OpenNodeTerminal(root + devnode, nodeInput);
    const std::string minor = std::to_string(index);
    const std::string record = "P: " + WithoutSysPrefix(syspath) + "\n"            //
                               + "E: SUBSYSTEM=hidraw\n"                           //
                               + "E: DEVNAME=" + devnode + "\n"                    //
                               + "E: MAJOR=" + std::to_string(kHidrawMajor) + "\n" //
                               + "E: MINOR=" + minor + "\n"                        //
                               + "A: dev=" + std::to_string(kHidrawMajor) + ":" + minor + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error)) {
        ::close(nodeFd);
        Fatal("umockdev cannot add " + nodeName + ": " + (error != nullptr ? error->message : "unknown error"));
    }
    chain.insert(chain.begin(), syspath);

    auto node = std::unique_ptr<TEmulatedHidNode>(
        new TEmulatedHidNode(*this, description, syspath, devnode, std::move(chain), nodeFd));
    if (description.Served) {
        node->Server_->Start();
    }
    if (announce) {
        umockdev_testbed_uevent(testbed, syspath.c_str(), "add");
    }
    Impl_->Nodes.push_back(std::move(node));
    return *Impl_->Nodes.back();
}

void TUmockdevTestbed::Unplug(TEmulatedHidNode& node, bool announce)
{
    const std::lock_guard lock(Impl_->Mutex);
    if (std::find(Impl_->Unplugged.begin(), Impl_->Unplugged.end(), &node) != Impl_->Unplugged.end()) {
        return;
    }
    // The uevent is built from sysfs, so it goes out before the device leaves.
    if (announce) {
        umockdev_testbed_uevent(Impl_->Testbed, node.Syspath_.c_str(), "remove");
    }
    for (const std::string& syspath : node.SysfsChain_) {
        umockdev_testbed_remove_device(Impl_->Testbed, syspath.c_str());
    }
    Impl_->Unplugged.push_back(&node);
}

void TUmockdevTestbed::RemoveDevice(TEmulatedHidNode& node, bool announce)
{
    // Not under the mutex: the serving thread may be in Unplug right now.
    node.Server_->Halt();
    Unplug(node, announce);
    std::unique_ptr<TEmulatedHidNode> removed;
    {
        const std::lock_guard lock(Impl_->Mutex);
        std::erase(Impl_->Unplugged, &node);
        const auto found = std::find_if(Impl_->Nodes.begin(), Impl_->Nodes.end(),
                                        [&node](const auto& present) { return present.get() == &node; });
        if (found != Impl_->Nodes.end()) {
            removed = std::move(*found);
            Impl_->Nodes.erase(found);
        }
    }
    // Its node closes here, after the device left sysfs: a host that still
    // has it open sees the hang-up of a vanished device.
}

std::size_t TUmockdevTestbed::DeviceCount() const
{
    const std::lock_guard lock(Impl_->Mutex);
    return Impl_->Nodes.size() - Impl_->Unplugged.size();
}

std::string TUmockdevTestbed::RootDirectory() const
{
    const std::lock_guard lock(Impl_->Mutex);
    return TGFree(umockdev_testbed_get_root_dir(Impl_->Testbed)).String();
}

} // namespace tessaro
