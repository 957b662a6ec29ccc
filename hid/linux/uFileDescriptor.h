#pragma once

#include <unistd.h>

#include <utility>

namespace tessaro {

// Owns one file descriptor and closes it once.
class TFileDescriptor {
public:
    TFileDescriptor() noexcept = default;
    explicit TFileDescriptor(int fd) noexcept
        : Fd_(fd)
    {
    }
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    TFileDescriptor(TFileDescriptor&& other) noexcept
        : Fd_(std::exchange(other.Fd_, -1))
    {
    }
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset(std::exchange(other.Fd_, -1));
        }
        return *this;
    }

    [[nodiscard]] int Get() const noexcept { return Fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return Fd_ >= 0; }
    explicit operator bool() const noexcept { return IsOpen(); }

    void Reset(int fd = -1) noexcept
    {
        if (Fd_ >= 0) {
            // close() releases the descriptor even when it reports EINTR on Linux;
            // retrying could close a descriptor another thread has just opened.
            ::close(Fd_);
        }
        Fd_ = fd;
    }

private:
    int Fd_ = -1;
};

} // namespace tessaro
