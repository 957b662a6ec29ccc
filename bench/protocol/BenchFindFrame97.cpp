// The finder runs over everything collected from the input queue (128 reports of 62 payload
// bytes); it should scan noise at close to memchr speed and stay linear on hostile buffers.
#include "uOrvix97.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace {

using tessaro::TByteString;
using tessaro::TByteView;

constexpr std::size_t kCollected = 128 * 62;

TByteString Noise(std::size_t size, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    TByteString noise;
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(byte(random));
        // No marker pair may arise by chance.
        if (c == 0x61 && !noise.empty() && noise.back() == 0x2A) {
            c = 0x62;
        }
        noise.push_back(c);
    }
    return noise;
}

TByteString ReadReply()
{
    return tessaro::BuildFrame97(0x31, 0x00, 0x00, TByteString(76, 'r'));
}

// (a) no marker at all.
TByteString PlainNoise(std::size_t size)
{
    std::mt19937 random(1);
    return Noise(size, random);
}

// (b) a false marker every 8 bytes with random lengths, the real reply at the very end.
TByteString FalseMarkers(std::size_t size)
{
    std::mt19937 random(2);
    const TByteString reply = ReadReply();
    TByteString buffer = Noise(size - reply.size(), random);
    for (std::size_t p = 0; p + 4 <= buffer.size(); p += 8) {
        buffer[p] = 0x2A;
        buffer[p + 1] = 0x61;
    }
    return buffer + reply;
}

// (c) a marker every 8 bytes, each with a length that fits, a CR where the candidate ends and
// a wrong checksum: every candidate passes all cheap tests and needs its checksum.
TByteString Hostile(std::size_t size)
{
    std::size_t length = (size / 2) & ~std::size_t{7};
    length = std::min<std::size_t>(length, 0xFFF8) - 4; // frame size L + 4 is a multiple of 8
    TByteString buffer;
    while (buffer.size() < size) {
        buffer += TByteString{0x2A, 0x61, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0x31, 0x00,
                              0x01, 0x0D};
    }
    return buffer;
}

// The straightforward finder: every candidate's checksum is summed byte by byte.
std::optional<tessaro::TOrvixFormat97> PlainFind(TByteView buffer)
{
    for (std::size_t p = buffer.find("\x2A\x61"); p != TByteView::npos; p = buffer.find("\x2A\x61", p + 1)) {
        if (buffer.size() <= p + 3) {
            return std::nullopt;
        }
        const std::size_t length = (std::size_t{tessaro::ByteAt(buffer, p + 2)} << 8) | tessaro::ByteAt(buffer, p + 3);
        const TByteView candidate = buffer.substr(p, length + 4);
        if (tessaro::CheckFrame97(candidate) == 0) {
            return tessaro::DecodeFrame97(candidate);
        }
    }
    return std::nullopt;
}

template <TByteString (*Make)(std::size_t), bool kExpectFound>
void BM_FindFrame97(benchmark::State& state)
{
    const TByteString buffer = Make(static_cast<std::size_t>(state.range(0)));
    if (tessaro::FindFrame97(buffer).has_value() != kExpectFound) {
        state.SkipWithError("buffer does not hold what the case needs");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessaro::FindFrame97(buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

template <TByteString (*Make)(std::size_t)>
void BM_PlainFind(benchmark::State& state)
{
    const TByteString buffer = Make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainFind(buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// Baseline: visit every 0x2A of the same buffer with memchr, as the finder's scan does.
template <TByteString (*Make)(std::size_t)>
void BM_Memchr(benchmark::State& state)
{
    const TByteString buffer = Make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t hits = 0;
        const char* at = buffer.data();
        const char* const end = buffer.data() + buffer.size();
        while (const void* hit = std::memchr(at, 0x2A, static_cast<std::size_t>(end - at))) {
            ++hits;
            at = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

BENCHMARK(BM_Memchr<PlainNoise>)->Arg(kCollected);
BENCHMARK(BM_FindFrame97<PlainNoise, false>)->Arg(kCollected);
BENCHMARK(BM_Memchr<FalseMarkers>)->Arg(kCollected);
BENCHMARK(BM_FindFrame97<FalseMarkers, true>)->Arg(kCollected);
BENCHMARK(BM_Memchr<Hostile>)->Arg(kCollected)->Arg(4 * kCollected)->Arg(16 * kCollected);
BENCHMARK(BM_FindFrame97<Hostile, false>)->Arg(kCollected)->Arg(4 * kCollected)->Arg(16 * kCollected);
BENCHMARK(BM_PlainFind<Hostile>)->Arg(kCollected)->Arg(4 * kCollected)->Arg(16 * kCollected);

} // namespace
