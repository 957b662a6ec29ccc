#include "uUmockdevTestbed.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <mutex>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaro {

namespace {

// hidraw's major number is dynamic; any free one will do in the test bed.
constexpr int kHidrawMajor = 240;
// hidraw keeps a ring of 64 reports for each open file, one slot of which
// always stays free; a report that finds it full is dropped.
constexpr std::size_t kClientQueueDepth = 63;
// What hidraw takes in one write: the report number and at least one byte, at
// most HID_MAX_BUFFER_SIZE.
constexpr std::size_t kShortestWrite = 2;
constexpr std::size_t kLongestWrite = 16384;
// HID_MAX_DESCRIPTOR_SIZE: HIDIOCGRDESC refuses to be asked for more.
constexpr std::size_t kLongestDescriptor = 4096;
// Output reports kept for a device nobody serves (or that is slow to answer).
constexpr std::size_t kPendingLimit = 1024;
// umockdev learns of an open file a little after open() returned in the
// program; a report sent from this process waits this long at most for the
// files this process has open to be known.
constexpr std::chrono::milliseconds kOpenerWait{2000};
// A device cannot outpace a program that keeps reading (the bus paces it), so
// a report waits for room in a full queue while its reader keeps reading; a
// reader that has not read for this long is stalled, and its queue drops new
// reports as hidraw's does.
constexpr std::chrono::milliseconds kStalledReader{500};
constexpr std::chrono::milliseconds kRoomLook{20};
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

// Client memory that a handler resolved; synced back by the completion, so it
// is released only after it.
class TResolvedData {
public:
    TResolvedData() = default;
    ~TResolvedData()
    {
        for (UMockdevIoctlData* data : Data_) {
            g_object_unref(data);
        }
    }
    TResolvedData(const TResolvedData&) = delete;
    TResolvedData& operator=(const TResolvedData&) = delete;

    // length bytes of the client's memory that arg points to; nullptr when
    // they cannot be read (EFAULT).
    std::uint8_t* Resolve(UMockdevIoctlData* arg, std::size_t length)
    {
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, length, &error);
        if (data == nullptr) {
            g_clear_error(&error);
            return nullptr;
        }
        Data_.push_back(data);
        return data->data;
    }

private:
    std::vector<UMockdevIoctlData*> Data_;
};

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

// The file behind the node: a pseudo terminal, whose follower end every opener
// of the node holds. umockdev hands reads, writes and ioctls to our handler
// but leaves flock(2) and poll(2) to that file: flock works unchanged, and a
// byte waiting on the follower is what wakes a poll() for input (VMIN = 1).
// Closing the leading end hangs every opener up.
class TNodeTerminal {
public:
    TNodeTerminal() = default;
    ~TNodeTerminal() { Close(); }
    TNodeTerminal(const TNodeTerminal&) = delete;
    TNodeTerminal& operator=(const TNodeTerminal&) = delete;

    // A fresh terminal, linked at nodePath in place of whatever was there (in
    // one step). Raw mode: the line discipline must neither echo nor signal.
    void Open(const std::string& nodePath)
    {
        Close();
        int leader = -1;
        int follower = -1;
        char followerName[256] = {};
        if (::openpty(&leader, &follower, followerName, nullptr, nullptr) != 0) {
            Fatal("no pseudo terminal for " + nodePath + ": " + std::strerror(errno));
        }
        ::close(follower);
        termios mode{};
        ::tcgetattr(leader, &mode);
        ::cfmakeraw(&mode);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(leader, TCSANOW, &mode);
        ::fcntl(leader, F_SETFL, ::fcntl(leader, F_GETFL) | O_NONBLOCK);
        ::fcntl(leader, F_SETFD, FD_CLOEXEC);
        const std::string staged = nodePath + ".new";
        ::unlink(staged.c_str());
        if (::symlink(followerName, staged.c_str()) != 0 || ::rename(staged.c_str(), nodePath.c_str()) != 0) {
            Fatal("cannot link " + nodePath + " to " + followerName + ": " + std::strerror(errno));
        }
        Leader_ = leader;
        FollowerName_ = followerName;
        Signalled_ = false;
    }

    void Close()
    {
        if (Leader_ >= 0) {
            ::close(Leader_);
            Leader_ = -1;
        }
        Signalled_ = false;
    }

    // Readiness is one for the whole node: a poll() of every opener wakes.
    void Signal()
    {
        if (Signalled_ || Leader_ < 0) {
            return;
        }
        const char ready = 1;
        Signalled_ = ::write(Leader_, &ready, 1) == 1;
    }

    // Also when not signalled: a byte may still have been on its way through
    // the terminal when the last drain ran.
    void Drain()
    {
        Signalled_ = false;
        if (Leader_ < 0) {
            return;
        }
        const int follower = ::open(FollowerName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (follower >= 0) {
            ::tcflush(follower, TCIFLUSH);
            ::close(follower);
        }
    }

    [[nodiscard]] bool IsSignalled() const noexcept { return Signalled_; }

    // Descriptors of this process open on the follower end.
    [[nodiscard]] std::size_t OpenedHere() const
    {
        if (Leader_ < 0) {
            return 0;
        }
        DIR* directory = ::opendir("/proc/self/fd");
        if (directory == nullptr) {
            return 0;
        }
        std::size_t count = 0;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[256];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0
                && FollowerName_.compare(0, std::string::npos, target, static_cast<std::size_t>(length)) == 0) {
                ++count;
            }
        }
        ::closedir(directory);
        return count;
    }

private:
    int Leader_ = -1;
    std::string FollowerName_;
    bool Signalled_ = false;
};

} // namespace

// One node as the programs that open it see it. umockdev passes every read,
// write and ioctl on the node to this handler, on its own worker thread, with
// one client per open file: each client gets its own copy of every input
// report, as hidraw gives each open file. Lives as long as the test bed:
// umockdev may call in for a node whose device is gone.
class THidrawEndpoint {
public:
    using TOutputSink = std::function<void(std::vector<std::uint8_t>)>;

    THidrawEndpoint(TNodeIdentity identity, bool usesReportIds, std::size_t inputLength)
        : Identity_(std::move(identity))
        , UsesReportIds_(usesReportIds)
        , InputLength_(inputLength)
    {
    }

    ~THidrawEndpoint()
    {
        if (Handler_ != nullptr) {
            g_signal_handlers_disconnect_by_data(Handler_, this);
            g_object_unref(Handler_);
        }
        for (TClient& client : Clients_) {
            g_object_unref(client.Handle);
        }
    }

    THidrawEndpoint(const THidrawEndpoint&) = delete;
    THidrawEndpoint& operator=(const THidrawEndpoint&) = delete;

    // Before umockdev learns of the device: a program that opens the node at
    // its "add" uevent must find it served.
    void Attach(UMockdevTestbed* testbed, const std::string& devnode, const std::string& nodePath)
    {
        {
            const std::lock_guard lock(Mutex_);
            Terminal_.Open(nodePath);
        }
        Devnode_ = devnode;
        Handler_ = umockdev_ioctl_base_new();
        g_signal_connect(Handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
        g_signal_connect(Handler_, "handle-read", G_CALLBACK(OnRead), this);
        g_signal_connect(Handler_, "handle-write", G_CALLBACK(OnWrite), this);
        g_signal_connect(Handler_, "client-connected", G_CALLBACK(OnConnected), this);
        g_signal_connect(Handler_, "client-vanished", G_CALLBACK(OnVanished), this);
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, devnode.c_str(), Handler_, &error)) {
            Fatal("umockdev cannot serve " + devnode + ": " + (error != nullptr ? error->message : "unknown error"));
        }
    }

    void Detach(UMockdevTestbed* testbed)
    {
        if (Handler_ != nullptr) {
            umockdev_testbed_detach_ioctl(testbed, Devnode_.c_str(), nullptr);
        }
    }

    // Who takes the output reports programs write (called on umockdev's
    // thread); an empty sink drops them. Returns once no call is under way.
    void SetOutputSink(TOutputSink sink)
    {
        const std::lock_guard lock(SinkMutex_);
        Sink_ = std::move(sink);
    }

    // One input report in host form (ID first) into the queue of every open
    // file; false when the node is gone. awaitOpeners: the report comes from
    // this process, which may just have opened the node itself.
    bool Deliver(std::span<const std::uint8_t> report, bool awaitOpeners)
    {
        if (report.empty()) {
            return false;
        }
        // A device without report IDs sends bare data; the host layer adds the
        // zero ID byte back.
        std::span<const std::uint8_t> wire = UsesReportIds_ ? report : report.subspan(1);
        wire = wire.first(std::min(wire.size(), InputLength_));
        std::unique_lock lock(Mutex_);
        if (awaitOpeners) {
            Changed_.wait_for(lock, kOpenerWait, [this] {
                ForgetClosedLocked();
                return Gone_ || OpenClientsLocked() >= Terminal_.OpenedHere();
            });
        }
        while (!Gone_ && AnyReaderFullLocked()) {
            Changed_.wait_for(lock, kRoomLook);
        }
        if (Gone_) {
            return false;
        }
        ForgetClosedLocked();
        for (TClient& client : Clients_) {
            if (!client.HungUp && client.Queue.size() < kClientQueueDepth) {
                client.Queue.emplace_back(wire.begin(), wire.end());
            }
        }
        UpdateReadinessLocked(false);
        return true;
    }

    // Every file open now fails (EIO, hang-up); opening the node again gives
    // a working one.
    void HangUp(const std::string& nodePath)
    {
        const std::lock_guard lock(Mutex_);
        for (TClient& client : Clients_) {
            client.HungUp = true;
            client.Queue.clear();
        }
        Terminal_.Open(nodePath);
    }

    // The device is gone: every open file sees a hang-up, reads fail EIO and
    // writes and ioctls ENODEV, as hidraw answers for a vanished device.
    void Vanish()
    {
        const std::lock_guard lock(Mutex_);
        Gone_ = true;
        for (TClient& client : Clients_) {
            client.Queue.clear();
        }
        Terminal_.Close();
        Changed_.notify_all();
    }

private:
    struct TClient {
        UMockdevIoctlClient* Handle = nullptr; // a reference of ours
        std::deque<std::vector<std::uint8_t>> Queue;
        bool HungUp = false;
        std::chrono::steady_clock::time_point LastRead = std::chrono::steady_clock::now();
    };

    static gboolean OnIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<THidrawEndpoint*>(self)->Control(client);
        return TRUE;
    }

    static gboolean OnRead(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<THidrawEndpoint*>(self)->Read(client);
        return TRUE;
    }

    static gboolean OnWrite(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<THidrawEndpoint*>(self)->Write(client);
        return TRUE;
    }

    static void OnConnected(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        auto& endpoint = *static_cast<THidrawEndpoint*>(self);
        const std::lock_guard lock(endpoint.Mutex_);
        endpoint.ClientLocked(client);
    }

    static void OnVanished(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        auto& endpoint = *static_cast<THidrawEndpoint*>(self);
        const std::lock_guard lock(endpoint.Mutex_);
        const auto found = std::find_if(endpoint.Clients_.begin(), endpoint.Clients_.end(),
                                        [client](const TClient& known) { return known.Handle == client; });
        if (found != endpoint.Clients_.end()) {
            g_object_unref(found->Handle);
            endpoint.Clients_.erase(found);
            endpoint.UpdateReadinessLocked(false);
        }
    }

    // A client umockdev did not announce is taken on at its first call.
    TClient& ClientLocked(UMockdevIoctlClient* client)
    {
        const auto found = std::find_if(Clients_.begin(), Clients_.end(),
                                        [client](const TClient& known) { return known.Handle == client; });
        if (found != Clients_.end()) {
            return *found;
        }
        Clients_.push_back(TClient{
            static_cast<UMockdevIoctlClient*>(g_object_ref(client)), {}, false, std::chrono::steady_clock::now()});
        Changed_.notify_all();
        return Clients_.back();
    }

    [[nodiscard]] std::size_t OpenClientsLocked() const
    {
        return static_cast<std::size_t>(
            std::count_if(Clients_.begin(), Clients_.end(), [](const TClient& client) { return !client.HungUp; }));
    }

    // A full queue whose reader is still reading.
    [[nodiscard]] bool AnyReaderFullLocked() const
    {
        const auto stalled = std::chrono::steady_clock::now() - kStalledReader;
        return std::any_of(Clients_.begin(), Clients_.end(), [stalled](const TClient& client) {
            return client.Queue.size() >= kClientQueueDepth && client.LastRead > stalled
                   && umockdev_ioctl_client_get_connected(client.Handle);
        });
    }

    // umockdev does not always tell of a close; a queue nobody reads any more
    // would keep the node ready for everyone else.
    void ForgetClosedLocked()
    {
        std::erase_if(Clients_, [](const TClient& client) {
            if (umockdev_ioctl_client_get_connected(client.Handle)) {
                return false;
            }
            g_object_unref(client.Handle);
            return true;
        });
    }

    void UpdateReadinessLocked(bool drainAnyway)
    {
        const bool queued =
            std::any_of(Clients_.begin(), Clients_.end(), [](const TClient& client) { return !client.Queue.empty(); });
        if (queued) {
            Terminal_.Signal();
        } else if (drainAnyway || Terminal_.IsSignalled()) {
            Terminal_.Drain();
        }
    }

    // Never left pending: umockdev holds the open file for the whole call, so
    // a read that waited would hold up a write from another thread.
    void Read(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        glong result = -1;
        int error = 0;
        {
            const std::lock_guard lock(Mutex_);
            ForgetClosedLocked();
            TClient& reader = ClientLocked(client);
            reader.LastRead = std::chrono::steady_clock::now();
            if (Gone_ || reader.HungUp) {
                error = EIO;
            } else if (reader.Queue.empty()) {
                error = EAGAIN;
            } else {
                // hidraw hands out one report per read, cut to the buffer.
                const std::vector<std::uint8_t>& report = reader.Queue.front();
                const std::size_t length =
                    std::min(report.size(), static_cast<std::size_t>(std::max(arg->data_len, 0)));
                std::memcpy(arg->data, report.data(), length);
                result = static_cast<glong>(length);
                reader.Queue.pop_front();
            }
            UpdateReadinessLocked(error == EAGAIN);
        }
        Changed_.notify_all();
        umockdev_ioctl_client_complete(client, result, error);
    }

    void Write(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const auto length = static_cast<std::size_t>(std::max(arg->data_len, 0));
        int error = 0;
        {
            const std::lock_guard lock(Mutex_);
            if (Gone_) {
                error = ENODEV;
            } else if (ClientLocked(client).HungUp) {
                error = EIO;
            } else if (length < kShortestWrite || length > kLongestWrite) {
                error = EINVAL;
            }
        }
        if (error == 0) {
            const std::lock_guard lock(SinkMutex_);
            if (Sink_) {
                Sink_(std::vector<std::uint8_t>(arg->data, arg->data + length));
            }
        }
        umockdev_ioctl_client_complete(client, error == 0 ? static_cast<glong>(length) : -1, error);
    }

    void Control(UMockdevIoctlClient* client)
    {
        TResolvedData resolved;
        glong result = -1;
        int error = 0;
        bool hungUp = false;
        {
            const std::lock_guard lock(Mutex_);
            hungUp = ClientLocked(client).HungUp;
            if (Gone_) {
                error = ENODEV;
            }
        }
        if (error == 0 && hungUp) {
            error = EIO;
        }
        if (error == 0) {
            result = Answer(umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client), resolved,
                            error);
        }
        umockdev_ioctl_client_complete(client, result, error);
    }

    // The hidraw ioctls that ask about the device; feature and input reports
    // on request are not emulated.
    glong Answer(gulong request, UMockdevIoctlData* arg, TResolvedData& resolved, int& error) const
    {
        const auto copyOut = [&](const void* bytes, std::size_t length) -> bool {
            std::uint8_t* target = resolved.Resolve(arg, length);
            if (target == nullptr) {
                error = EFAULT;
                return false;
            }
            std::memcpy(target, bytes, length);
            return true;
        };
        if (request == HIDIOCGRDESCSIZE) {
            const int size = static_cast<int>(Identity_.ReportDescriptor.size());
            return copyOut(&size, sizeof size) ? 0 : -1;
        }
        if (request == HIDIOCGRDESC) {
            return AnswerDescriptor(arg, resolved, error);
        }
        if (request == HIDIOCGRAWINFO) {
            hidraw_devinfo info{};
            info.bustype = Identity_.Bus;
            info.vendor = static_cast<__s16>(Identity_.VendorID);
            info.product = static_cast<__s16>(Identity_.ProductID);
            return copyOut(&info, sizeof info) ? 0 : -1;
        }
        if (_IOC_TYPE(request) != 'H') {
            // hidraw's answer to a request of another driver (a terminal's, say).
            error = EINVAL;
            return -1;
        }
        const std::string* text = nullptr;
        if (_IOC_DIR(request) == _IOC_READ) {
            switch (_IOC_NR(request)) {
            case _IOC_NR(HIDIOCGRAWNAME(0)):
                text = &Identity_.Name;
                break;
            case _IOC_NR(HIDIOCGRAWPHYS(0)):
                text = &Identity_.Phys;
                break;
            case _IOC_NR(HIDIOCGRAWUNIQ(0)):
                text = &Identity_.Uniq;
                break;
            default:
                break;
            }
        }
        if (text == nullptr) {
            error = ENOTTY;
            return -1;
        }
        // The terminating zero included, all cut to the caller's size; the
        // result is the number of bytes copied.
        const std::size_t length = std::min(text->size() + 1, static_cast<std::size_t>(_IOC_SIZE(request)));
        if (length == 0) {
            return 0;
        }
        return copyOut(text->c_str(), length) ? static_cast<glong>(length) : -1;
    }

    // The caller says in the structure how much it wants; more than the
    // largest descriptor is refused, as hidraw does.
    glong AnswerDescriptor(UMockdevIoctlData* arg, TResolvedData& resolved, int& error) const
    {
        std::uint8_t* target = resolved.Resolve(arg, sizeof(hidraw_report_descriptor));
        if (target == nullptr) {
            error = EFAULT;
            return -1;
        }
        std::uint32_t wanted = 0;
        std::memcpy(&wanted, target + offsetof(hidraw_report_descriptor, size), sizeof wanted);
        if (wanted > kLongestDescriptor - 1) {
            error = EINVAL;
            return -1;
        }
        const std::size_t length = std::min<std::size_t>(wanted, Identity_.ReportDescriptor.size());
        std::memcpy(target + offsetof(hidraw_report_descriptor, value), Identity_.ReportDescriptor.data(), length);
        return 0;
    }

    const TNodeIdentity Identity_;
    const bool UsesReportIds_;
    const std::size_t InputLength_;
    std::string Devnode_;
    UMockdevIoctlBase* Handler_ = nullptr;
    std::mutex Mutex_;
    // Told of new clients and of reads.
    std::condition_variable Changed_;
    std::vector<TClient> Clients_; // under Mutex_
    TNodeTerminal Terminal_;       // under Mutex_
    bool Gone_ = false;            // under Mutex_
    std::mutex SinkMutex_;
    TOutputSink Sink_; // under SinkMutex_
};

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

TEmulatedHidNode& TUmockdevTestbed::AddDevice(const TEmulatedHidDescription& description, bool announce)
{
    const std::lock_guard lock(Impl_->Mutex);
    UMockdevTestbed* testbed = Impl_->Testbed;
    const unsigned index = Impl_->NextIndex++;
    const std::string number = std::to_string(index + 1);

    std::vector<std::string> chain = AddParentDevices(testbed, description, number);
    TNodeIdentity identity = IdentityOf(description, number);
    chain.insert(chain.begin(), AddHidDevice(testbed, identity, chain.front(), index + 1));

    // The node is served before the record is added: umockdev sends an "add"
    // uevent of its own while adding it, and a host that opens the node at
    // once must find the device there.
    const std::string nodeName = "hidraw" + std::to_string(index);
    const std::string syspath = chain.front() + "/hidraw/" + nodeName;
    const std::string devnode = "/dev/" + nodeName;
    const std::string root = TGFree(umockdev_testbed_get_root_dir(testbed)).String();
    ::mkdir((root + "/dev").c_str(), 0755);
    const std::size_t nodeInput = description.UsesReportIds ? description.ReportLength : description.ReportLength - 1;
    auto& endpoint = *Impl_->Endpoints.emplace_back(
        std::make_unique<THidrawEndpoint>(std::move(identity), description.UsesReportIds, nodeInput));
    endpoint.Attach(testbed, devnode, root + devnode);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, HidrawRecord(syspath, devnode, index).c_str(), &error)) {
        Fatal("umockdev cannot add " + nodeName + ": " + (error != nullptr ? error->message : "unknown error"));
    }
    chain.insert(chain.begin(), syspath);

    auto node = std::unique_ptr<TEmulatedHidNode>(
        new TEmulatedHidNode(*this, description, syspath, devnode, std::move(chain), endpoint));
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
