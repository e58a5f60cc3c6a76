#pragma once

// Stores that go past the caches, for results that only later passes read,
// after far more than the caches hold has been written: a plain store reads
// each line in first and keeps it, which only costs memory traffic and pushes
// out the lines the pass still reads. The thread fences such stores
// (streamed::fence) before other threads read its results.
//
// Pure functions; any thread.

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace palomir::kernels::streamed {

using EightFloats = float __attribute__((vector_size(32)));
using SixteenFloats = float __attribute__((vector_size(64)));

#if defined(__x86_64__)
__attribute__((target("avx512f"))) inline void stream_register(float* out, const SixteenFloats& v) {
    __m512 m;
    std::memcpy(&m, &v, sizeof m);
    _mm512_stream_ps(out, m);
}

__attribute__((target("avx"))) inline void stream_register(float* out, const EightFloats& v) {
    __m256 m;
    std::memcpy(&m, &v, sizeof m);
    _mm256_stream_ps(out, m);
}
#endif

// Writes one register at `out`: past the caches where `out` is on a boundary
// of the register's size (eight or sixteen floats, code built for AVX or
// AVX-512), else as a plain store. Returns whether it went past them.
template <typename Lanes>
inline bool store(float* out, const Lanes& v) {
#if defined(__x86_64__)
    if constexpr (sizeof(Lanes) == sizeof(SixteenFloats) || sizeof(Lanes) == sizeof(EightFloats)) {
        if ((reinterpret_cast<std::uintptr_t>(out) & (sizeof(Lanes) - 1)) == 0) {
            stream_register(out, v);
            return true;
        }
    }
#endif
    std::memcpy(out, &v, sizeof v);
    return false;
}

// Orders the stores this thread made past the caches before its later stores
// (the dispatch's end, which other threads wait for).
inline void fence() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace palomir::kernels::streamed
