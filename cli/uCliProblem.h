#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tessaro {

// The exit codes every command keeps to.
enum TCliExit : int {
    kExitDone = 0,
    kExitDeviceFailed = 1, // unconfirmed and "in use" too
    kExitUsage = 2,        // and invalid values, refused files and targets: nothing was sent
    kExitNoDevice = 3,
    kExitPermission = 4,
    kExitLocalOutput = 5,  // the device work was done; standard output or the export file failed
    kExitSignalBase = 128, // plus the stop signal: 130 after SIGINT, 143 after SIGTERM
};

// What went wrong, as programs tell it apart. The words (ErrorWord) are the
// error_code of --json output; the collection and scripts match on them, so a
// word never changes once shipped.
enum class TCliErrorCode {
    // The command line or its input: nothing was sent to any device (exit 2).
    Usage,
    InvalidValue,
    File,
    StaticAddress,
    // Which device (exit 3).
    NoDevice,
    UnknownDevice,
    AmbiguousDevice,
    // A node that may not be opened (exit 4).
    PermissionDenied,
    // One device's failure (exit 1).
    Gone,
    InUse,
    OpenFailed,
    NotSent,
    NoReply,
    Refused,
    UnexpectedReply,
    MalformedReply,
    NotKept,
    Stopped,
    NoAddress,
    SharedSerial,
    Internal, // the last
};

// "usage", "invalid_value", "no_reply", ...
[[nodiscard]] const char* ErrorWord(TCliErrorCode code) noexcept;

// The exit code a problem of this kind ends the program with: 2, 3, 4 or 1.
[[nodiscard]] int ExitCodeFor(TCliErrorCode code) noexcept;

// A problem in a sentence for people (UTF-8, escaped for a terminal where it
// quotes outside bytes, never a setting's value) and its code for programs.
struct TCliProblem {
    TCliErrorCode Code = TCliErrorCode::Usage;
    std::string Text;

    friend bool operator==(const TCliProblem&, const TCliProblem&) = default;
};

// A file that cannot be read, written or understood: nothing was sent (exit 2).
[[nodiscard]] inline TCliProblem FileProblem(std::string text)
{
    return {TCliErrorCode::File, std::move(text)};
}

// A value, or the problem that kept it from being had.
template <typename T>
class [[nodiscard]] TCliResult {
public:
    TCliResult(T value)
        : State_(std::in_place_index<0>, std::move(value))
    {
    }
    TCliResult(TCliProblem problem)
        : State_(std::in_place_index<1>, std::move(problem))
    {
    }

    [[nodiscard]] bool HasValue() const noexcept { return State_.index() == 0; }
    explicit operator bool() const noexcept { return HasValue(); }

    [[nodiscard]] const T& Value() const&
    {
        assert(HasValue());
        return *std::get_if<0>(&State_);
    }
    [[nodiscard]] T& Value() &
    {
        assert(HasValue());
        return *std::get_if<0>(&State_);
    }
    [[nodiscard]] T&& Value() &&
    {
        assert(HasValue());
        return std::move(*std::get_if<0>(&State_));
    }
    const T& operator*() const& { return Value(); }
    T& operator*() & { return Value(); }
    T&& operator*() && { return std::move(*this).Value(); }
    const T* operator->() const { return &Value(); }
    T* operator->() { return &Value(); }

    // The problem; null when there is a value.
    [[nodiscard]] const TCliProblem* Problem() const noexcept { return std::get_if<1>(&State_); }
    // Its text, empty when there is a value: for a message that shows either.
    [[nodiscard]] std::string ProblemText() const { return HasValue() ? std::string() : Problem()->Text; }

private:
    std::variant<T, TCliProblem> State_;
};

// Done, or the problem: for steps that make nothing but may fail.
template <>
class [[nodiscard]] TCliResult<void> {
public:
    TCliResult() = default;
    TCliResult(TCliProblem problem)
        : Problem_(std::move(problem))
        , Failed_(true)
    {
    }

    [[nodiscard]] bool HasValue() const noexcept { return !Failed_; }
    explicit operator bool() const noexcept { return HasValue(); }
    [[nodiscard]] const TCliProblem* Problem() const noexcept { return Failed_ ? &Problem_ : nullptr; }
    [[nodiscard]] std::string ProblemText() const { return Failed_ ? Problem_.Text : std::string(); }

private:
    TCliProblem Problem_;
    bool Failed_ = false;
};

using TCliStatus = TCliResult<void>;

} // namespace tessaro
