// Throughput of content hashing over a 64 MiB buffer: the Hasher fed at once
// and in 1 MiB chunks, and hash_bytes, against the library's one-shot XXH3-128
// on the same buffer. The wrappers should run at the library's speed.

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/hash.hpp"

namespace {

constexpr std::size_t k_buffer_bytes = std::size_t{64} << 20;
constexpr std::size_t k_chunk_bytes = std::size_t{1} << 20;

// Filled once with varied bytes so every run hashes the same data.
const std::vector<std::byte>& buffer() {
    static const std::vector<std::byte> bytes = [] {
        std::vector<std::byte> filled(k_buffer_bytes);
        std::uint64_t x = 0x9e3779b97f4a7c15;
        for (std::byte& b : filled) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<std::byte>(x);
        }
        return filled;
    }();
    return bytes;
}

void BM_HashBaselineXxh3OneShot(benchmark::State& state) {
    const std::vector<std::byte>& bytes = buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_128bits(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_HashBaselineXxh3OneShot)->Unit(benchmark::kMillisecond);

void BM_HasherWholeBuffer(benchmark::State& state) {
    const std::vector<std::byte>& bytes = buffer();
    for (auto _ : state) {
        palomir::Hasher hasher;
        hasher.add_bytes(bytes);
        benchmark::DoNotOptimize(hasher.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_HasherWholeBuffer)->Unit(benchmark::kMillisecond);

void BM_Hasher1MiBChunks(benchmark::State& state) {
    const std::span<const std::byte> bytes(buffer());
    for (auto _ : state) {
        palomir::Hasher hasher;
        for (std::size_t at = 0; at < bytes.size(); at += k_chunk_bytes) {
            hasher.add_bytes(bytes.subspan(at, k_chunk_bytes));
        }
        benchmark::DoNotOptimize(hasher.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Hasher1MiBChunks)->Unit(benchmark::kMillisecond);

void BM_HashBytes(benchmark::State& state) {
    const std::vector<std::byte>& bytes = buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(palomir::hash_bytes(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_HashBytes)->Unit(benchmark::kMillisecond);

}  // namespace
