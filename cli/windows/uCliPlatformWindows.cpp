#include "uCliPlatform.h"

#include "uWinText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QWinEventNotifier>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <io.h>
#include <mutex>
#include <random>
#include <vector>
#include <windows.h>

// Resources of a static library are linked in only when named.
static void InitManualResource()
{
    Q_INIT_RESOURCE(tessaro_cli_manual);
}

namespace tessaro {

namespace {

// The exit status of a console program that Ctrl+C ends (STATUS_CONTROL_C_EXIT).
constexpr UINT kControlCExit = 0xC000013AU;

std::string WinErrorText(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(error);
    }
    return Utf8FromWide(text);
}

std::wstring NativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE OsHandleOf(std::FILE* stream)
{
    const int fd = stream != nullptr ? ::_fileno(stream) : -1;
    // The C run time hands out the handle as an integer.
    return fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) // NOLINT(performance-no-int-to-ptr)
                   : INVALID_HANDLE_VALUE;
}

// Stop requests arrive on a thread the console starts for them. Released:
// the console's own handling ends the program. Held: the first is kept for
// ReleaseStopRequests. Listening: each sets the stop event of TStopRequests.
enum class TStopState { Released, Held, Listening };

struct TStopShared {
    std::mutex Mutex;
    TStopState State = TStopState::Released;
    bool Installed = false;
    int HeldRequest = 0;
    HANDLE Event = nullptr;
    int Request = 0;
    DWORD Kind = CTRL_C_EVENT;
    // The console's input mode while echo is off, for the handler to restore.
    HANDLE EchoConsole = nullptr;
    DWORD EchoMode = 0;
};

TStopShared& Shared()
{
    static TStopShared shared;
    return shared;
}

BOOL WINAPI OnConsoleControl(DWORD kind)
{
    TStopShared& shared = Shared();
    const int request = kind == CTRL_C_EVENT ? SIGINT : SIGTERM;
    std::unique_lock lock(shared.Mutex);
    if (shared.EchoConsole != nullptr) {
        // At the pass phrase prompt: the console as it was, and the end at
        // once, so that no partly read line is taken for the pass phrase.
        ::SetConsoleMode(shared.EchoConsole, shared.EchoMode);
        ::ExitProcess(kControlCExit);
    }
    switch (shared.State) {
    case TStopState::Released:
        return FALSE;
    case TStopState::Held:
        if (shared.HeldRequest == 0) {
            shared.HeldRequest = request;
        }
        return TRUE;
    case TStopState::Listening:
        break;
    }
    if (shared.Request == 0) {
        shared.Request = request;
        shared.Kind = kind;
    }
    ::SetEvent(shared.Event);
    lock.unlock();
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process when this returns: the writes in progress
        // get the time it allows (five seconds after a close) to finish, and
        // the program's own end comes first when they do.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

// Under the mutex.
void InstallHandler(TStopShared& shared)
{
    if (!shared.Installed) {
        shared.Installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
    }
}

void SetState(TStopState state)
{
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    if (state != TStopState::Released) {
        InstallHandler(shared);
    }
    shared.State = state;
    // A request held until now ends the program as it would have then.
    if (state == TStopState::Released && shared.HeldRequest != 0) {
        ::ExitProcess(kControlCExit);
    }
}

} // namespace

void HoldStopRequests()
{
    SetState(TStopState::Held);
}

void ReleaseStopRequests()
{
    SetState(TStopState::Released);
}

struct TStopHoldScope::TSaved {
    TStopState State = TStopState::Released;
};

TStopHoldScope::TStopHoldScope()
    : Saved_(std::make_unique<TSaved>())
{
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    Saved_->State = shared.State == TStopState::Listening ? TStopState::Held : shared.State;
}

TStopHoldScope::~TStopHoldScope()
{
    SetState(Saved_->State);
}

TStopRequests::TStopRequests()
{
    // Manual reset: it stays ready once a request came, as a signal waits in
    // its descriptor.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        ErrorText_ = WinErrorText(::GetLastError());
        return;
    }
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    InstallHandler(shared);
    if (!shared.Installed) {
        ErrorText_ = WinErrorText(::GetLastError());
        ::CloseHandle(event);
        return;
    }
    shared.Event = event;
    shared.Request = 0;
    shared.State = TStopState::Listening;
    Handle_ = event;
}

TStopRequests::~TStopRequests()
{
    if (Handle_ == kNoWaitHandle) {
        return;
    }
    TStopShared& shared = Shared();
    {
        const std::lock_guard lock(shared.Mutex);
        // Held still, as a blocked signal stays blocked.
        shared.State = TStopState::Held;
        shared.Event = nullptr;
    }
    ::CloseHandle(Handle_);
}

int TakeStopRequest(TWaitHandle stop)
{
    if (stop == kNoWaitHandle || ::WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
        return 0;
    }
    ::ResetEvent(stop);
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    return shared.Request;
}

QString StopRequestText(int request)
{
    if (request == SIGINT) {
        return QStringLiteral("stopped by Ctrl+C");
    }
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    switch (shared.Kind) {
    case CTRL_BREAK_EVENT:
        return QStringLiteral("stopped by Ctrl+Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("stopped: the console window was closed");
    default:
        return QStringLiteral("stopped: Windows ends the session");
    }
}

TWakeUp::TWakeUp()
    : Handle_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

TWakeUp::~TWakeUp()
{
    if (Handle_ != kNoWaitHandle) {
        ::CloseHandle(Handle_);
    }
}

void TWakeUp::Give() const
{
    ::SetEvent(Handle_);
}

void TWakeUp::Take() const
{
    ::ResetEvent(Handle_);
}

TReady WaitForWakeUpOrStop(const TWakeUp& wakeUp, TWaitHandle stop)
{
    const HANDLE handles[2] = {wakeUp.Handle(), stop};
    const DWORD count = stop != kNoWaitHandle ? 2 : 1;
    const DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    TReady ready;
    // The wake-up resets itself as the wait takes it.
    ready.WakeUp = waited == WAIT_OBJECT_0;
    ready.Stop = IsReady(stop);
    return ready;
}

bool IsReady(TWaitHandle stop)
{
    return stop != kNoWaitHandle && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

THandleNotifier::THandleNotifier(TWaitHandle handle, QObject* context, std::function<void()> ready)
{
    auto notifier = std::make_unique<QWinEventNotifier>(handle);
    QObject::connect(notifier.get(), &QWinEventNotifier::activated, context,
                     [ready = std::move(ready)](HANDLE) { ready(); });
    Notifier_ = std::move(notifier);
}

void THandleNotifier::Disable()
{
    static_cast<QWinEventNotifier*>(Notifier_.get())->setEnabled(false);
}

bool IsTerminal(std::FILE* stream)
{
    // A console; _isatty() also takes NUL and every other character device.
    DWORD mode = 0;
    const HANDLE handle = OsHandleOf(stream);
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

TEchoOff::TEchoOff(std::FILE* stream)
{
    const HANDLE console = OsHandleOf(stream);
    DWORD mode = 0;
    if (stream != stdin || console == INVALID_HANDLE_VALUE || ::GetConsoleMode(console, &mode) == FALSE) {
        return;
    }
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    InstallHandler(shared);
    shared.EchoConsole = console;
    shared.EchoMode = mode;
    Active_ = ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != FALSE;
}

TEchoOff::~TEchoOff()
{
    TStopShared& shared = Shared();
    const std::lock_guard lock(shared.Mutex);
    if (shared.EchoConsole == nullptr) {
        return;
    }
    if (Active_) {
        ::SetConsoleMode(shared.EchoConsole, shared.EchoMode);
    }
    shared.EchoConsole = nullptr;
}

bool TakeClosedStandardStream(int number)
{
    // Windows never gives a file opened later a standard stream's place: a
    // missing one is only told.
    const DWORD which = number == 0 ? STD_INPUT_HANDLE : number == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

TTargetStatus TargetStatus(const QString& path)
{
    TTargetStatus target;
    // The entry itself, not what a link there leads to.
    const HANDLE file = ::CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            target.Kind = TTargetStatus::TKind::Error;
            target.ErrorText = WinErrorText(error);
        }
        return target;
    }
    const DWORD type = ::GetFileType(file);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information) != FALSE;
    ::CloseHandle(file);
    if (type == FILE_TYPE_CHAR) {
        target.Kind = TTargetStatus::TKind::Other;
        target.What = "a device";
    } else if (type == FILE_TYPE_PIPE) {
        target.Kind = TTargetStatus::TKind::Other;
        target.What = "a pipe";
    } else if (!known) {
        target.Kind = TTargetStatus::TKind::Other;
        target.What = "not a regular file";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        target.Kind = TTargetStatus::TKind::Other;
        target.What = "a symbolic link";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        target.Kind = TTargetStatus::TKind::Directory;
    } else {
        target.Kind = TTargetStatus::TKind::Regular;
        target.Writable = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    }
    return target;
}

TDirectoryStatus DirectoryStatus(const QString& directory)
{
    TDirectoryStatus result;
    const DWORD attributes = ::GetFileAttributesW(NativePath(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        result.Kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TDirectoryStatus::TKind::Missing
                                                                                     : TDirectoryStatus::TKind::Error;
        result.ErrorText = WinErrorText(error);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        result.Kind = TDirectoryStatus::TKind::NotDirectory;
    }
    // Whether the folder's access list lets a file be made shows only in
    // making it; that failure is told then.
    return result;
}

namespace {

// A security descriptor whose protected access list grants the current user
// alone: nothing is inherited from the folder.
class TOwnerOnlySecurity {
public:
    TOwnerOnlySecurity()
    {
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
            Error_ = ::GetLastError();
            return;
        }
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        User_.resize(size);
        const bool got = size != 0 && ::GetTokenInformation(token, TokenUser, User_.data(), size, &size) != FALSE;
        Error_ = got ? ERROR_SUCCESS : ::GetLastError();
        ::CloseHandle(token);
        if (!got) {
            return;
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(User_.data())->User.Sid;
        Acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(Acl_.data());
        if (::InitializeAcl(acl, static_cast<DWORD>(Acl_.size()), ACL_REVISION) == FALSE
            || ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == FALSE
            || ::InitializeSecurityDescriptor(&Descriptor_, SECURITY_DESCRIPTOR_REVISION) == FALSE
            || ::SetSecurityDescriptorDacl(&Descriptor_, TRUE, acl, FALSE) == FALSE
            || ::SetSecurityDescriptorControl(&Descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == FALSE) {
            Error_ = ::GetLastError();
            return;
        }
        Attributes_.nLength = sizeof Attributes_;
        Attributes_.lpSecurityDescriptor = &Descriptor_;
        Attributes_.bInheritHandle = FALSE;
    }
    TOwnerOnlySecurity(const TOwnerOnlySecurity&) = delete;
    TOwnerOnlySecurity& operator=(const TOwnerOnlySecurity&) = delete;

    [[nodiscard]] DWORD Error() const noexcept { return Error_; }
    [[nodiscard]] SECURITY_ATTRIBUTES* Attributes() noexcept { return &Attributes_; }

private:
    DWORD Error_ = ERROR_SUCCESS;
    std::vector<std::uint8_t> User_;
    std::vector<std::uint8_t> Acl_;
    SECURITY_DESCRIPTOR Descriptor_{};
    SECURITY_ATTRIBUTES Attributes_{};
};

} // namespace

TOwnerOnlyWrite WriteOwnerOnlyFile(const QString& finalPath, TByteView bytes)
{
    const QFileInfo target(finalPath);
    const std::wstring destination = NativePath(target.absoluteFilePath());
    const std::wstring stem = NativePath(target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.');

    TOwnerOnlyWrite result;
    TOwnerOnlySecurity security;
    if (security.Error() != ERROR_SUCCESS) {
        result.ErrorText = WinErrorText(security.Error());
        return result;
    }
    std::random_device random;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    // CREATE_NEW: a name another program took first is never written through.
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        wchar_t suffix[9];
        ::swprintf(suffix, 9, L"%08x", static_cast<unsigned>(random()));
        temporary = stem + suffix;
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        result.ErrorText = WinErrorText(error);
        return result;
    }
    result.Created = true;
    error = ERROR_SUCCESS;
    for (std::size_t written = 0; error == ERROR_SUCCESS && written < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1U << 20));
        DWORD count = 0;
        if (::WriteFile(file, bytes.data() + written, chunk, &count, nullptr) == FALSE || count == 0) {
            error = ::GetLastError();
            break;
        }
        written += count;
    }
    if (error == ERROR_SUCCESS && ::FlushFileBuffers(file) == FALSE) {
        error = ::GetLastError();
    }
    if (::CloseHandle(file) == FALSE && error == ERROR_SUCCESS) {
        error = ::GetLastError();
    }
    if (error == ERROR_SUCCESS) {
        // A read-only file is refused before unless --force: then it is
        // replaced, as rename() would, although Windows will not move over it.
        const DWORD attributes = ::GetFileAttributesW(destination.c_str());
        const bool madeWritable =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0
            && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
            && ::SetFileAttributesW(destination.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                   != FALSE;
        // Replaces a link at the target, never what it leads to.
        if (::MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            == FALSE) {
            error = ::GetLastError();
            // The old file stays, read-only as it was.
            if (madeWritable) {
                ::SetFileAttributesW(destination.c_str(), attributes);
            }
        }
    }
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        result.ErrorText = WinErrorText(error);
    }
    return result;
}

bool SameDeviceNode(const std::string& given, const std::string& node)
{
    // Device interface paths are one name in any case.
    return QString::fromStdString(given).compare(QString::fromStdString(node), Qt::CaseInsensitive) == 0;
}

QString ManualText()
{
    InitManualResource();
    QFile manual(QStringLiteral(":/tessaro-cli/tessaro-cli.txt"));
    if (!manual.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(manual.readAll());
}

const char* PlatformPermissionHint() noexcept
{
    return "The device cannot be opened: access denied. Another program may hold it open for itself alone; "
           "close that program and try again.";
}

} // namespace tessaro
