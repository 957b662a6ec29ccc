#include "uUmockdevTestbed.h"

#include "uHidrawEndpoint.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaro {

namespace {

// hidraw's major number is dynamic; any free one will do in the test bed.
constexpr int kHidrawMajor = 240;
// Output reports kept for a device nobody serves (or that is slow to answer).
constexpr std::size_t kPendingLimit = 1024;
// The stand-in for an adapter's address, which Bluetooth devices show as phys.
constexpr const char* kBluetoothAdapter = "00:1b:dc:0f:4e:01";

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

// The far end of one node: takes the output reports programs write, one at a
// time, and answers with the emulator's replies after their delays.
struct TEmulatedHidNode::TServer {
    struct TWork {
        std::vector<std::uint8_t> Report;
        bool Unplug = false;
    };

    TServer(TEmulatedHidNode& owner, THidrawEndpoint& endpoint)
        : Owner(owner)
        , Endpoint(endpoint)
        , Emulator(owner.Description_.ReportLength, owner.Description_.Configuration)
    {
        Endpoint.SetOutputSink([this](std::vector<std::uint8_t> report) { Take(std::move(report)); });
    }

    ~TServer()
    {
        Halt();
        Endpoint.SetOutputSink({});
    }

    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    void Start()
    {
        Thread = std::thread([this] { Serve(); });
    }

    void Halt()
    {
        if (!Thread.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(WorkMutex);
            Stopping = true;
        }
        WorkChanged.notify_all();
        Thread.join();
        // Reset, so that a thread started again does not stop at once.
        const std::lock_guard lock(WorkMutex);
        Stopping = false;
    }

    // Requests that went to a node that hung up are lost with it.
    void DropPending()
    {
        const std::lock_guard lock(WorkMutex);
        Pending.clear();
    }

    // On umockdev's thread, for each write that reached the node.
    void Take(std::vector<std::uint8_t> report)
    {
        {
            const std::lock_guard lock(EmulatorMutex);
            LastReport = report;
        }
        const bool unplug = UnplugNext.exchange(false);
        {
            const std::lock_guard lock(WorkMutex);
            if (Pending.size() < kPendingLimit) {
                Pending.push_back(TWork{std::move(report), unplug});
            }
        }
        WorkChanged.notify_all();
        ++Received;
    }

    // False when told to stop meanwhile.
    bool Pause(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(WorkMutex);
        return !WorkChanged.wait_for(lock, delay, [this] { return Stopping; });
    }

    void Serve()
    {
        for (;;) {
            TWork work;
            {
                std::unique_lock lock(WorkMutex);
                WorkChanged.wait(lock, [this] { return Stopping || !Pending.empty(); });
                if (Stopping) {
                    return;
                }
                work = std::move(Pending.front());
                Pending.pop_front();
            }
            if (work.Unplug) {
                Owner.Testbed_.Unplug(Owner, true);
                Endpoint.Vanish();
                return;
            }
            std::vector<TDeviceEmulator::TReply> replies;
            {
                const std::lock_guard lock(EmulatorMutex);
                replies = Emulator.HandleOutputReport(work.Report);
            }
            for (const TDeviceEmulator::TReply& reply : replies) {
                if (reply.Delay.count() > 0 && !Pause(reply.Delay)) {
                    return;
                }
                for (const TByteString& input : reply.Reports) {
                    const std::vector<std::uint8_t> bytes(input.begin(), input.end());
                    if (!Endpoint.Deliver(bytes, false)) {
                        break;
                    }
                }
            }
        }
    }

    TEmulatedHidNode& Owner;
    THidrawEndpoint& Endpoint;
    std::thread Thread;
    std::mutex EmulatorMutex;
    TDeviceEmulator Emulator;
    std::vector<std::uint8_t> LastReport; // under EmulatorMutex
    std::atomic<std::size_t> Received{0};
    std::atomic<bool> UnplugNext{false};
    std::mutex WorkMutex;
    std::condition_variable WorkChanged;
    std::deque<TWork> Pending; // under WorkMutex
    bool Stopping = false;     // under WorkMutex
};

TEmulatedHidNode::TEmulatedHidNode(TUmockdevTestbed& testbed, TEmulatedHidDescription description, std::string syspath,
                                   std::string devnode, std::vector<std::string> sysfsChain, THidrawEndpoint& endpoint)
    : Testbed_(testbed)
    , Description_(std::move(description))
    , Syspath_(std::move(syspath))
    , Devnode_(std::move(devnode))
    , SysfsChain_(std::move(sysfsChain))
    , Endpoint_(endpoint)
    , Server_(std::make_unique<TServer>(*this, endpoint))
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
    return Endpoint_.Deliver(report, true);
}

void TEmulatedHidNode::UnplugOnNextRequest()
{
    Server_->UnplugNext = true;
}

void TEmulatedHidNode::HangUp()
{
    Server_->Halt();
    Server_->DropPending();
    Endpoint_.HangUp(Testbed_.RootDirectory() + Devnode_);
    if (Description_.Served) {
        Server_->Start();
    }
}

// ---------------------------------------------------------------------------

struct TUmockdevTestbed::TImpl {
    UMockdevTestbed* Testbed = nullptr;
    mutable std::mutex Mutex;
    std::vector<std::unique_ptr<TEmulatedHidNode>> Nodes;
    // One per node ever added, kept to the end (see THidrawEndpoint).
    std::vector<std::unique_ptr<THidrawEndpoint>> Endpoints;
    // Names are never reused: umockdev aborts when a node is added twice.
    unsigned NextIndex = 0;
    // Devices unplugged by their own serving thread: gone from sysfs, but the
    // node object lives on until RemoveDevice or the end of the test bed.
    std::vector<const TEmulatedHidNode*> Unplugged;
};

namespace {

// The USB device and its interface, or the Bluetooth link, that the HID
// device hangs from; the nearest first.
std::vector<std::string> AddParentDevices(UMockdevTestbed* testbed, const TEmulatedHidDescription& description,
                                          const std::string& number)
{
    if (description.Bus != TEmulatedBus::Usb) {
        const TGFree link(umockdev_testbed_add_device(testbed, "bluetooth", ("hci0:" + number).c_str(), nullptr,
                                                      nullptr, "DEVTYPE", "link", nullptr));
        return {link.String()};
    }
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
    return {interface.String(), usb.String()};
}

// What the kernel's HID core would know of the device: the raw name is made
// of the manufacturer's and the product's strings.
TNodeIdentity IdentityOf(const TEmulatedHidDescription& description, const std::string& number)
{
    TNodeIdentity identity;
    identity.Bus = static_cast<std::uint32_t>(description.Bus);
    identity.VendorID = description.VendorID;
    identity.ProductID = description.ProductID;
    identity.Name = description.Manufacturer;
    if (!identity.Name.empty() && !description.Product.empty()) {
        identity.Name += ' ';
    }
    identity.Name += description.Product;
    identity.Phys = description.Bus == TEmulatedBus::Usb ? "usb-0000:00:14.0-" + number + "/input0" : kBluetoothAdapter;
    identity.Uniq = description.SerialNumber;
    identity.ReportDescriptor = description.ReportDescriptor.empty()
                                    ? VendorReportDescriptor(description.ReportLength, description.UsesReportIds)
                                    : description.ReportDescriptor;
    return identity;
}

// The HID device under parent, with its uevent properties and descriptor.
std::string AddHidDevice(UMockdevTestbed* testbed, const TNodeIdentity& identity, const std::string& parent,
                         unsigned sequence)
{
    const std::string bus = Hex(identity.Bus, 4);
    const std::string hidName =
        bus + ":" + Hex(identity.VendorID, 4) + ":" + Hex(identity.ProductID, 4) + "." + Hex(sequence, 4);
    const std::string hidId = bus + ":" + Hex(identity.VendorID, 8) + ":" + Hex(identity.ProductID, 8);
    const TGFree hid(umockdev_testbed_add_device(testbed, "hid", hidName.c_str(), parent.c_str(), nullptr, //
                                                 "DRIVER", "hid-generic", "HID_ID", hidId.c_str(),         //
                                                 "HID_NAME", identity.Name.c_str(),                        //
                                                 "HID_PHYS", identity.Phys.c_str(),                        //
                                                 "HID_UNIQ", identity.Uniq.c_str(), nullptr));
    // umockdev takes the bytes without const, and copies them.
    std::vector<std::uint8_t> descriptor = identity.ReportDescriptor;
    umockdev_testbed_set_attribute_binary(testbed, hid.String().c_str(), "report_descriptor", descriptor.data(),
                                          static_cast<gint>(identity.ReportDescriptor.size()));
    return hid.String();
}

// The hidraw device's record: no "N:" line, which would make umockdev create
// the node itself (as a plain file, or as a terminal whose leading end it
// closes only with the whole test bed, one left behind per removed device).
std::string HidrawRecord(const std::string& syspath, const std::string& devnode, unsigned minor)
{
    const std::string number = std::to_string(minor);
    return "P: " + WithoutSysPrefix(syspath) + "\n"            //
           + "E: SUBSYSTEM=hidraw\n"                           //
           + "E: DEVNAME=" + devnode + "\n"                    //
           + "E: MAJOR=" + std::to_string(kHidrawMajor) + "\n" //
           + "E: MINOR=" + number + "\n"                       //
           + "A: dev=" + std::to_string(kHidrawMajor) + ":" + number + "\n";
}

} // namespace

TUmockdevTestbed::TUmockdevTestbed()
    : Impl_(std::make_unique<TImpl>())
{
    // Sets UMOCKDEV_DIR for this process, which the preload library follows.
    Impl_->Testbed = umockdev_testbed_new();
    // Programs started from here open nodes from several threads at once.
    if (IsPreloaded() && !IsOpenLocked()) {
        const std::string preload = std::string(OpenLockLibrary()) + ":" + std::getenv("LD_PRELOAD");
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
    }
}

TUmockdevTestbed::~TUmockdevTestbed()
{
    // Serving threads first: they deliver to the endpoints.
    for (auto& node : Impl_->Nodes) {
        node->Server_->Halt();
    }
    Impl_->Nodes.clear();
    for (auto& endpoint : Impl_->Endpoints) {
        endpoint->Detach(Impl_->Testbed);
    }
    // The endpoints outlive umockdev's worker thread, which calls them.
    if (Impl_->Testbed != nullptr) {
        g_object_unref(Impl_->Testbed);
    }
    Impl_->Endpoints.clear();
}

bool TUmockdevTestbed::IsPreloaded()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

const char* TUmockdevTestbed::OpenLockLibrary() noexcept
{
    return TESSARO_OPEN_LOCK_LIBRARY;
}

bool TUmockdevTestbed::IsOpenLocked()
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr) {
        return false;
    }
    const char* lock = std::strstr(preload, OpenLockLibrary());
    const char* umockdev = std::strstr(preload, "libumockdev-preload");
    return lock != nullptr && (umockdev == nullptr || lock < umockdev);
}

void TUmockdevTestbed::AllowPreloadAheadOfSanitizer()
{
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer != nullptr && *sanitizer != '\0'
                                    ? std::string(sanitizer) + ":verify_asan_link_order=0"
                                    : std::string("verify_asan_link_order=0");
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

std::string TUmockdevTestbed::OwnExecutable()
{
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        return {};
    }
    self.resize(static_cast<std::size_t>(length));
    return self;
}

TEmulatedHidNode& TUmockdevTestbed::AddDevice(const TEmulatedHidDescription& description, bool announce)
{
    const std::lock_guard lock(Impl_->Mutex);
    UMockdevTestbed* testbed = Impl_->Testbed;
    const unsigned index = Impl_->NextIndex++;
    const std::string number = std::to_string(index + 1);

    std::vector<std::string> chain = AddParentDevices(testbed, description, number);
    TNodeIdentity identity = IdentityOf(description, number);
    chain.insert(chain.begin(), AddHidDevice(testbed, identity, chain.front(), index + 1));

    const std::string nodeName = "hidraw" + std::to_string(index);
    const std::string syspath = chain.front() + "/hidraw/" + nodeName;
    const std::string devnode = "/dev/" + nodeName;
    const std::string root = TGFree(umockdev_testbed_get_root_dir(testbed)).String();
    ::mkdir((root + "/dev").c_str(), 0755);
    const std::size_t nodeInput = description.UsesReportIds ? description.ReportLength : description.ReportLength - 1;
    auto& endpoint = *Impl_->Endpoints.emplace_back(
        std::make_unique<THidrawEndpoint>(std::move(identity), description.UsesReportIds, nodeInput));
    chain.insert(chain.begin(), syspath);

    // The device takes output reports before its node can be opened, and the
    // node is served before the record is added: a host that finds the device
    // (in sysfs, or by an "add" uevent) and writes to it at once must reach
    // it, as it would on hidraw. A write that came earlier was swallowed.
    auto node = std::unique_ptr<TEmulatedHidNode>(
        new TEmulatedHidNode(*this, description, syspath, devnode, std::move(chain), endpoint));
    if (description.Served) {
        node->Server_->Start();
    }
    endpoint.Attach(testbed, devnode, root + devnode);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, HidrawRecord(syspath, devnode, index).c_str(), &error)) {
        FailTestbed("umockdev cannot add " + nodeName + ": " + (error != nullptr ? error->message : "unknown error"));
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
    // After the device left sysfs: a host that still has the node open sees
    // the hang-up of a vanished device.
    node.Endpoint_.Vanish();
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
