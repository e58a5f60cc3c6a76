#include "picture/half_float.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace palomir::io::detail {

float float_from_half(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // A subnormal half is a normal float: shift until the leading one
        // reaches the implicit bit.
        std::uint32_t shift = 0;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        bits = sign | ((113 - shift) << 23) | ((mantissa & 0x3FFu) << 13);
    } else {
        bits = sign;
    }
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint16_t half_from_float(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) {  // infinity or NaN
        return static_cast<std::uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0));
    }
    if (magnitude >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // overflows
    if (magnitude < 0x38800000u) {
        // Subnormal half or zero: add a float whose exponent aligns the
        // mantissa, so that the addition itself rounds to nearest even.
        float shifted = 0.0f;
        std::uint32_t shifted_bits = magnitude;
        std::memcpy(&shifted, &shifted_bits, sizeof shifted);
        shifted += 0.5f;
        std::memcpy(&shifted_bits, &shifted, sizeof shifted_bits);
        return static_cast<std::uint16_t>(sign | (shifted_bits - 0x3F000000u));
    }
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    const std::uint32_t rounded = magnitude + 0xC8000FFFu + odd;  // rebias and round
    return static_cast<std::uint16_t>(sign | (rounded >> 13));
}

namespace {

void halves_portable(const float* from, std::uint16_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = half_from_float(from[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx,f16c"))) void halves_f16c(const float* from, std::uint16_t* to,
                                                     std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 values = _mm256_loadu_ps(from + i);
        const __m128i halves = _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), halves);
    }
    halves_portable(from + i, to + i, count - i);
}
// F16C and AVX, with the operating system saving the AVX registers.
bool has_f16c() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool f16c = (ecx & (1u << 29)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    const bool saved = (ecx & (1u << 27)) != 0;
    if (!f16c || !avx || !saved) return false;
    unsigned int low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6u) == 0x6u;
}
#endif

}  // namespace

void halves_from_floats(const float* from, std::uint16_t* to, std::size_t count) {
#if defined(__x86_64__)
    static const bool vectorised = has_f16c();
    if (vectorised) {
        halves_f16c(from, to, count);
        return;
    }
#endif
    halves_portable(from, to, count);
}

}  // namespace palomir::io::detail
