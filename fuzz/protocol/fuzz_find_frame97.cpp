// Frames from an untrusted device: the finder must agree with the plain algorithm, and
// every frame it accepts must rebuild to exactly the bytes it came from.
#include "uOrvix97.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using tessaro::TByteString;
using tessaro::TByteView;
using tessaro::TOrvixFormat97;

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

struct TOutcome {
    bool Thrown = false;
    std::optional<TOrvixFormat97> Frame;
    friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

template <typename TFind>
TOutcome Outcome(TFind find, TByteView buffer)
{
    TOutcome outcome;
    try {
        outcome.Frame = find(buffer);
    } catch (const tessaro::EOrvixFormat97Error&) {
        outcome.Thrown = true;
    }
    return outcome;
}

std::optional<TOrvixFormat97> PlainFind(TByteView buffer)
{
    for (std::size_t p = buffer.find("\x2A\x61"); p != TByteView::npos; p = buffer.find("\x2A\x61", p + 1)) {
        if (buffer.size() <= p + 3) {
            return std::nullopt;
        }
        const std::size_t length = (std::size_t{tessaro::ByteAt(buffer, p + 2)} << 8) | tessaro::ByteAt(buffer, p + 3);
        const TByteString candidate(buffer.substr(p, length + 4));
        if (tessaro::CheckFrame97(candidate) == 0) {
            return tessaro::DecodeFrame97(candidate);
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TByteView buffer(reinterpret_cast<const char*>(data), size);

    const TOutcome fast = Outcome(tessaro::FindFrame97, buffer);
    // The plain finder is quadratic; compare on inputs small enough to keep the fuzzer fast.
    if (size <= 4096) {
        Require(fast == Outcome(PlainFind, buffer));
    }
    if (fast.Frame) {
        const TOrvixFormat97& frame = *fast.Frame;
        Require(frame.Length == frame.Data.size() + 5);
        const TByteString rebuilt = tessaro::BuildFrame97(frame.Address, frame.Tag, frame.Code, frame.Data);
        Require(buffer.find(rebuilt) != TByteView::npos);
    }

    // The whole input as one candidate: accepted and long enough means it decodes and rebuilds.
    if (tessaro::CheckFrame97(buffer) == 0) {
        try {
            const TOrvixFormat97 frame = tessaro::DecodeFrame97(buffer);
            Require(tessaro::BuildFrame97(frame.Address, frame.Tag, frame.Code, frame.Data) == buffer);
        } catch (const tessaro::EOrvixFormat97Error&) {
            Require(size == 8);
        }
    }
    return 0;
}
