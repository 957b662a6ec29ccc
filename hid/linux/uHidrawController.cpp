#include "uHidrawController.h"

#include "uHidrawDevice.h"
#include "uHidrawSysfs.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

constexpr const char* kSubsystem = "hidraw";
// Enough for a burst of events while the UI thread is busy in an exchange; the
// kernel caps it at net.core.rmem_max for a user without CAP_NET_ADMIN.
constexpr int kMonitorBufferBytes = 8 * 1024 * 1024;

std::vector<std::string> PresentSyspaths(udev& context)
{
    std::vector<std::string> syspaths;
    const TUdevEnumerate enumerate(udev_enumerate_new(&context));
    if (!enumerate) {
        return syspaths;
    }
    udev_enumerate_add_match_subsystem(enumerate.get(), kSubsystem);
    // No match on "initialized": udev's database may not know a device yet
    // (and never does in an emulated sysfs); sysfs alone describes it.
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return syspaths;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        syspaths.emplace_back(udev_list_entry_get_name(entry));
    }
    return syspaths;
}

const THidrawIdentity& IdentityOf(const THidPlatformDevice& device)
{
    // Every device of this controller is one of ours.
    return static_cast<const THidrawDevice&>(device).Identity();
}

} // namespace

THidrawController::THidrawController(QObject* owner)
    : THidSystemController(owner)
    , Udev_(udev_new())
{
    if (!Udev_) {
        return;
    }
    // Monitor first, then enumerate: a device plugged in between is then seen
    // twice at worst (and added once), never missed.
    StartMonitor();
    std::vector<std::unique_ptr<THidPlatformDevice>> devices;
    for (const std::string& syspath : PresentSyspaths(*Udev_)) {
        if (auto device = MakeDevice(syspath)) {
            devices.push_back(std::move(device));
        }
    }
    AddDevices(std::move(devices));
}

THidrawController::~THidrawController() = default;

std::unique_ptr<THidController> CreatePlatformHidController(QObject* owner)
{
    return std::make_unique<THidrawController>(owner);
}

void THidrawController::Forget(const THidPlatformDevice& device)
{
    const THidrawIdentity& identity = IdentityOf(device);
    // A node name is handed on: a device plugged in since may have it already.
    Identities_.Forget(identity.Devnode,
                       [&](const THidrawIdentity& known) { return known.Syspath == identity.Syspath; });
}

std::unique_ptr<THidSystemDevice> THidrawController::MakeApart(const THidDeviceInfo& info)
{
    std::optional<THidrawIdentity> identity = Identities_.Find(info.Path);
    if (!identity) {
        return nullptr;
    }
    return std::make_unique<THidrawDevice>(std::move(*identity));
}

void THidrawController::StartMonitor()
{
    // The "udev" source, not "kernel": udev forwards an event only after its
    // rules ran, so the node's access rights are in place before we open it.
    Monitor_.reset(udev_monitor_new_from_netlink(Udev_.get(), "udev"));
    if (!Monitor_) {
        return;
    }
    // Failure here (no privilege to exceed rmem_max) leaves the default size;
    // an overflow is still caught below and answered with a rescan.
    udev_monitor_set_receive_buffer_size(Monitor_.get(), kMonitorBufferBytes);
    if (udev_monitor_filter_add_match_subsystem_devtype(Monitor_.get(), kSubsystem, nullptr) < 0
        || udev_monitor_enable_receiving(Monitor_.get()) < 0) {
        Monitor_.reset();
        return;
    }
    const int fd = udev_monitor_get_fd(Monitor_.get());
    if (fd < 0) {
        Monitor_.reset();
        return;
    }
    MonitorNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(MonitorNotifier_.get(), &QSocketNotifier::activated, this, [this] { OnMonitorReadable(); });
}

void THidrawController::OnMonitorReadable()
{
    // The monitor socket is non-blocking: drain it, then wait for the next
    // notification (level-triggered, so nothing left behind is lost).
    for (;;) {
        errno = 0;
        const TUdevDevice device(udev_monitor_receive_device(Monitor_.get()));
        if (!device) {
            if (errno == ENOBUFS) {
                // Events were dropped: the set we hold may be stale.
                Rescan();
            }
            return;
        }
        HandleEvent(*device);
    }
}

void THidrawController::HandleEvent(udev_device& device)
{
    const char* action = udev_device_get_action(&device);
    if (action == nullptr) {
        return;
    }
    if (std::strcmp(action, "add") == 0 || std::strcmp(action, "bind") == 0) {
        AddIfNew(device);
    } else if (std::strcmp(action, "remove") == 0) {
        RemoveByPath(udev_device_get_syspath(&device), udev_device_get_devnode(&device));
    } else if (std::strcmp(action, "unbind") == 0) {
        NotifyDeviceChange();
    }
}

void THidrawController::AddIfNew(udev_device& device)
{
    const char* syspath = udev_device_get_syspath(&device);
    if (syspath == nullptr) {
        return;
    }
    if (IsPresent(syspath)) {
        // Already known: found by the first enumeration while its event was on
        // the way, or the same event delivered twice (the emulated netlink of
        // the test bed does that). Nothing changed.
        return;
    }
    // Read sysfs afresh: the event's own device carries the properties of the
    // event, not necessarily the parents' attributes.
    std::vector<std::unique_ptr<THidPlatformDevice>> devices;
    if (auto made = MakeDevice(syspath)) {
        devices.push_back(std::move(made));
    }
    AddDevices(std::move(devices));
}

void THidrawController::RemoveByPath(const char* syspath, const char* devnode)
{
    // The device's attributes are gone by now: match what enumeration kept.
    for (const auto& present : Devices()) {
        const THidrawIdentity& identity = IdentityOf(*present);
        if ((syspath != nullptr && identity.Syspath == syspath)
            || (devnode != nullptr && identity.Devnode == devnode)) {
            Withdraw(*present);
            return;
        }
    }
}

bool THidrawController::IsPresent(const std::string& syspath) const
{
    for (const auto& present : Devices()) {
        if (IdentityOf(*present).Syspath == syspath) {
            return true;
        }
    }
    return false;
}

void THidrawController::Rescan()
{
    if (!Udev_) {
        return;
    }
    Reconcile(
        PresentSyspaths(*Udev_),
        [](const THidPlatformDevice& device, const std::string& syspath) {
            return IdentityOf(device).Syspath == syspath;
        },
        [this](const std::string& syspath) { return MakeDevice(syspath); });
}

std::unique_ptr<THidPlatformDevice> THidrawController::MakeDevice(const std::string& syspath)
{
    const TUdevDevice device(udev_device_new_from_syspath(Udev_.get(), syspath.c_str()));
    if (!device) {
        return nullptr;
    }
    std::optional<THidrawIdentity> identity = DescribeHidraw(*device);
    if (!identity) {
        return nullptr;
    }
    Identities_.Remember(identity->Devnode, *identity);
    auto made = std::make_unique<THidrawDevice>(std::move(*identity));
    CheckWhenItFails(*made, [this, syspath] { CheckStillPresent(syspath); });
    return made;
}

void THidrawController::CheckStillPresent(const std::string& syspath)
{
    for (const auto& present : Devices()) {
        if (IdentityOf(*present).Syspath != syspath) {
            continue;
        }
        // The node failed without a remove event so far: a hang-up or an I/O
        // error of a device that is still there, or one whose event is late or
        // was lost. sysfs tells which.
        const TUdevDevice device(udev_device_new_from_syspath(Udev_.get(), syspath.c_str()));
        if (!device) {
            Withdraw(*present);
        }
        return;
    }
}

} // namespace tessaro
