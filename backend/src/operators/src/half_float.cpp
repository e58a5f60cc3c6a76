#include "palomir/operators/half_float.hpp"

#include <algorithm>
#include <bit>

namespace palomir::operators::detail {
namespace {

constexpr int k_double_fraction_bits = 52;
constexpr int k_half_fraction_bits = 10;
constexpr int k_half_bias = 15;
constexpr std::uint16_t k_half_largest = 0x7BFF;  // 65504
constexpr std::uint16_t k_half_quiet_nan = 0x7E00;

// Drops the low `shift` bits of `significand`, rounding to nearest with ties to
// even. `shift` lies in 1 to 63.
std::uint64_t round_shift(std::uint64_t significand, int shift) {
    const std::uint64_t kept = significand >> shift;
    const std::uint64_t dropped = significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t halfway = std::uint64_t{1} << (shift - 1);
    const bool up = dropped > halfway || (dropped == halfway && (kept & 1) != 0);
    return kept + (up ? 1 : 0);
}

}  // namespace

std::uint16_t half_from_double(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000);
    const int biased = static_cast<int>((bits >> k_double_fraction_bits) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << k_double_fraction_bits) - 1);

    if (biased == 0x7FF && fraction != 0)
        return static_cast<std::uint16_t>(sign | k_half_quiet_nan);
    if (biased == 0) return sign;  // zero or a double subnormal, far below half's smallest

    // Infinities included: the largest finite half, whose sign is kept.
    const int exponent = biased - 1023;
    if (exponent > k_half_bias) return static_cast<std::uint16_t>(sign | k_half_largest);

    const std::uint64_t significand = fraction | (std::uint64_t{1} << k_double_fraction_bits);
    if (exponent >= 1 - k_half_bias) {
        // Normal half. A carry out of the fraction steps the exponent; from the
        // largest finite value it would step onto infinity, which stays out.
        const std::uint64_t rounded =
            round_shift(significand, k_double_fraction_bits - k_half_fraction_bits);
        const std::uint64_t encoded =
            (static_cast<std::uint64_t>(exponent + k_half_bias) << k_half_fraction_bits) +
            (rounded - (std::uint64_t{1} << k_half_fraction_bits));
        return static_cast<std::uint16_t>(sign | std::min<std::uint64_t>(encoded, k_half_largest));
    }

    // Subnormal half: a count of units of 2^-24. Rounding up from the largest
    // subnormal gives the smallest normal's pattern, as it should.
    const int shift = k_double_fraction_bits - (exponent + 24);
    if (shift > 63) return sign;
    return static_cast<std::uint16_t>(sign | round_shift(significand, shift));
}

}  // namespace palomir::operators::detail
