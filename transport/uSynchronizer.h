#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tessaro {

class EMultiReadExclusiveWriteSynchronizerExtendedException : public std::runtime_error {
public:
    EMultiReadExclusiveWriteSynchronizerExtendedException(const std::string& message, std::string name, int errorCode);
    [[nodiscard]] const std::string& Name() const noexcept { return Name_; }
    [[nodiscard]] int ErrorCode() const noexcept { return ErrorCode_; }

private:
    std::string Name_;
    int ErrorCode_;
};

// A many-readers / one-writer lock with usage counters and misuse checks.
// (implementation details are the transport layer's; see uSynchronizer.cpp)
class TMultiReadExclusiveWriteSynchronizerExtended {
public:
    explicit TMultiReadExclusiveWriteSynchronizerExtended(std::string name);
    ~TMultiReadExclusiveWriteSynchronizerExtended();
    TMultiReadExclusiveWriteSynchronizerExtended(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;
    TMultiReadExclusiveWriteSynchronizerExtended& operator=(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite(bool raiseWhenReadLocked);
    void EndWrite();

    [[nodiscard]] const std::string& Name() const noexcept;
    [[nodiscard]] std::int32_t ReadCount() const noexcept;
    [[nodiscard]] std::int32_t WriteCount() const noexcept;
    [[nodiscard]] std::uint32_t RevisionLevel() const noexcept;

    // (private members are chosen by the implementation)
};

} // namespace tessaro
