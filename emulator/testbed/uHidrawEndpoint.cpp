#include "uHidrawEndpoint.h"

#include <algorithm>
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
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tessaro {

namespace {

// hidraw keeps a ring of 64 reports for each open file, one slot of which
// always stays free; a report that finds it full is dropped.
constexpr std::size_t kClientQueueDepth = 63;
// What hidraw takes in one write: the report number and at least one byte, at
// most HID_MAX_BUFFER_SIZE.
constexpr std::size_t kShortestWrite = 2;
constexpr std::size_t kLongestWrite = 16384;
// HID_MAX_DESCRIPTOR_SIZE: HIDIOCGRDESC refuses to be asked for more.
constexpr std::size_t kLongestDescriptor = 4096;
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
            FailTestbed("no pseudo terminal for " + nodePath + ": " + std::strerror(errno));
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
            FailTestbed("cannot link " + nodePath + " to " + followerName + ": " + std::strerror(errno));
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

void FailTestbed(const std::string& message)
{
    std::fprintf(stderr, "tessaro test bed: %s\n", message.c_str());
    std::abort();
}

class THidrawEndpoint::TImpl {
public:
    TImpl(TNodeIdentity identity, bool usesReportIds, std::size_t inputLength)
        : Identity_(std::move(identity))
        , UsesReportIds_(usesReportIds)
        , InputLength_(inputLength)
    {
    }

    ~TImpl()
    {
        if (Handler_ != nullptr) {
            g_signal_handlers_disconnect_by_data(Handler_, this);
            g_object_unref(Handler_);
        }
        for (TClient& client : Clients_) {
            g_object_unref(client.Handle);
        }
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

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
            FailTestbed("umockdev cannot serve " + devnode + ": "
                        + (error != nullptr ? error->message : "unknown error"));
        }
    }

    void Detach(UMockdevTestbed* testbed)
    {
        if (Handler_ != nullptr) {
            umockdev_testbed_detach_ioctl(testbed, Devnode_.c_str(), nullptr);
        }
    }

    void SetOutputSink(TOutputSink sink)
    {
        const std::lock_guard lock(SinkMutex_);
        Sink_ = std::move(sink);
    }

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
            if (client.HungUp || client.Queue.size() >= kClientQueueDepth) {
                continue;
            }
            if (client.Queue.empty()) {
                client.Fed = std::chrono::steady_clock::now();
            }
            client.Queue.emplace_back(wire.begin(), wire.end());
        }
        UpdateReadinessLocked(false);
        return true;
    }

    void HangUp(const std::string& nodePath)
    {
        const std::lock_guard lock(Mutex_);
        for (TClient& client : Clients_) {
            client.HungUp = true;
            client.Queue.clear();
        }
        Terminal_.Open(nodePath);
    }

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
        // When its queue last stopped being empty.
        std::chrono::steady_clock::time_point Fed;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<TImpl*>(self)->Control(client);
        return TRUE;
    }

    static gboolean OnRead(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<TImpl*>(self)->Read(client);
        return TRUE;
    }

    static gboolean OnWrite(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<TImpl*>(self)->Write(client);
        return TRUE;
    }

    static void OnConnected(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        auto& endpoint = *static_cast<TImpl*>(self);
        const std::lock_guard lock(endpoint.Mutex_);
        endpoint.ClientLocked(client);
    }

    static void OnVanished(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer self)
    {
        auto& endpoint = *static_cast<TImpl*>(self);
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
            static_cast<UMockdevIoctlClient*>(g_object_ref(client)), {}, false, std::chrono::steady_clock::now(), {}});
        Changed_.notify_all();
        return Clients_.back();
    }

    [[nodiscard]] std::size_t OpenClientsLocked() const
    {
        return static_cast<std::size_t>(
            std::count_if(Clients_.begin(), Clients_.end(), [](const TClient& client) { return !client.HungUp; }));
    }

    // A full queue whose reader is still reading, or has not yet had the time
    // to wake for what came since it last read.
    [[nodiscard]] bool AnyReaderFullLocked() const
    {
        const auto stalled = std::chrono::steady_clock::now() - kStalledReader;
        return std::any_of(Clients_.begin(), Clients_.end(), [stalled](const TClient& client) {
            return client.Queue.size() >= kClientQueueDepth && std::max(client.LastRead, client.Fed) > stalled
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

THidrawEndpoint::THidrawEndpoint(TNodeIdentity identity, bool usesReportIds, std::size_t inputLength)
    : Impl_(std::make_unique<TImpl>(std::move(identity), usesReportIds, inputLength))
{
}

THidrawEndpoint::~THidrawEndpoint() = default;

void THidrawEndpoint::Attach(UMockdevTestbed* testbed, const std::string& devnode, const std::string& nodePath)
{
    Impl_->Attach(testbed, devnode, nodePath);
}

void THidrawEndpoint::Detach(UMockdevTestbed* testbed)
{
    Impl_->Detach(testbed);
}

void THidrawEndpoint::SetOutputSink(TOutputSink sink)
{
    Impl_->SetOutputSink(std::move(sink));
}

bool THidrawEndpoint::Deliver(std::span<const std::uint8_t> report, bool awaitOpeners)
{
    return Impl_->Deliver(report, awaitOpeners);
}

void THidrawEndpoint::HangUp(const std::string& nodePath)
{
    Impl_->HangUp(nodePath);
}

void THidrawEndpoint::Vanish()
{
    Impl_->Vanish();
}

} // namespace tessaro
