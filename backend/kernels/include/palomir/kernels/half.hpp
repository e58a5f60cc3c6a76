#pragma once

// Half-float conversion for kernels and their reference paths: round to
// nearest even, and values beyond the half range (infinities included)
// saturate to +-65504 instead of becoming infinities that turn into NaN in
// later arithmetic. NaN stays NaN. Rows convert with the CPU's F16C
// instructions where it has them and with the portable path otherwise; both
// give the same bits.
//
// Pure functions; any thread.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace palomir::kernels {

inline constexpr float k_half_max = 65504.0f;

inline float saturate_to_half_range(float value) {
    // NaN fails both comparisons and passes through.
    if (value > k_half_max) return k_half_max;
    if (value < -k_half_max) return -k_half_max;
    return value;
}

// The portable conversion.
inline std::uint16_t float_to_half(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(saturate_to_half_range(value));
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    bits &= 0x7fffffffu;
    if (bits > 0x7f800000u) return sign | 0x7e00u;  // NaN, quiet
    if (bits < 0x38800000u) {
        // Below the smallest normal half (2^-14): adding 0.5 puts the half's
        // subnormal mantissa in the float's low bits, rounded by the float
        // addition itself, which rounds to nearest even.
        const float shifted = std::bit_cast<float>(bits) + 0.5f;
        return sign | static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(shifted) -
                                                 std::bit_cast<std::uint32_t>(0.5f));
    }
    // Normal: rebias the exponent (127 to 15) and round the 13 dropped mantissa
    // bits to nearest even. Saturation keeps the sum below the infinity code.
    const std::uint32_t odd = (bits >> 13) & 1u;
    bits += 0xc8000fffu + odd;  // -(112 << 23) + 0xfff, modulo 2^32
    return sign | static_cast<std::uint16_t>(bits >> 13);
}

inline float half_to_float(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa * 2^-24, exact in a float.
        const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

namespace detail {

inline void floats_to_halves_portable(const float* in, std::uint16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = float_to_half(in[i]);
}

inline void halves_to_floats_portable(const std::uint16_t* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = half_to_float(in[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx,f16c"))) inline void floats_to_halves_f16c(const float* in,
                                                                      std::uint16_t* out,
                                                                      std::size_t count) {
    const __m256 high = _mm256_set1_ps(k_half_max);
    const __m256 low = _mm256_set1_ps(-k_half_max);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // min and max return their second operand when either is NaN: with
        // the value second, NaN passes through.
        const __m256 value = _mm256_max_ps(low, _mm256_min_ps(high, _mm256_loadu_ps(in + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(value, _MM_FROUND_TO_NEAREST_INT));
    }
    floats_to_halves_portable(in + i, out + i, count - i);
}

__attribute__((target("avx,f16c"))) inline void halves_to_floats_f16c(const std::uint16_t* in,
                                                                      float* out,
                                                                      std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(
            out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    }
    halves_to_floats_portable(in + i, out + i, count - i);
}

// Read from CPUID rather than __builtin_cpu_supports, whose list of names
// differs between compilers (clang 16 does not know "f16c"). AVX registers
// also need the system's consent, which XGETBV reports.
inline bool cpu_has_f16c() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
        if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0 || (c & bit_F16C) == 0) return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 0x6u) == 0x6u;
    }();
    return has;
}
#else
inline bool cpu_has_f16c() { return false; }
#endif

}  // namespace detail

// `count` values, in and out not overlapping.
inline void floats_to_halves(const float* in, std::uint16_t* out, std::size_t count) {
#if defined(__x86_64__)
    if (detail::cpu_has_f16c()) return detail::floats_to_halves_f16c(in, out, count);
#endif
    detail::floats_to_halves_portable(in, out, count);
}

inline void halves_to_floats(const std::uint16_t* in, float* out, std::size_t count) {
#if defined(__x86_64__)
    if (detail::cpu_has_f16c()) return detail::halves_to_floats_f16c(in, out, count);
#endif
    detail::halves_to_floats_portable(in, out, count);
}

}  // namespace palomir::kernels
