/*
 * Applies a LUT transfer curve, or its inverse, to one float or to a span of floats. Each function
 * selects the curve once and then hands the whole run of values to the same kernel, whose boolean
 * template argument is true for encoding and false for decoding. A single value is simply a run of
 * length 1.
 */
#include "palomir/color/lut_transfer.hpp"

#include <cstddef>
#include <cstdint>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/lut_transfer.hpp"

namespace palomir::color {
namespace {

// Calls `use` with the curve of `transfer`, so that loops over values are
// compiled once per curve with the curve inlined.
template <typename Use>
void with_curve(LutTransfer transfer, Use&& use) {
    // This bound takes davinci_intermediate as the largest value, so an enumerator added after it
    // is rejected until the bound moves too.
    PALOMIR_CHECK(transfer <= LutTransfer::davinci_intermediate,
                  "every LutTransfer value has a curve");
    // The curve is chosen by number, so the enumeration and the kernel must agree on the
    // numbering.
    kernels::with_lut_transfer(static_cast<std::uint32_t>(transfer), use);
}

void check_lengths(std::size_t inputs, std::size_t outputs) {
    // The kernel receives bare pointers and one count, so a shorter output would be written past
    // its end without this check.
    PALOMIR_CHECK(inputs == outputs, "a curve writes one output per input");
}

}  // namespace

float encode_lut_transfer(LutTransfer transfer, float linear) {
    float code = 0.0f;
    with_curve(transfer, [&](auto curve) {
        kernels::lut_transfer::apply<decltype(curve), true>(&linear, &code, 1);
    });
    return code;
}

float decode_lut_transfer(LutTransfer transfer, float code) {
    float linear = 0.0f;
    with_curve(transfer, [&](auto curve) {
        kernels::lut_transfer::apply<decltype(curve), false>(&code, &linear, 1);
    });
    return linear;
}

void encode_lut_transfer(LutTransfer transfer, std::span<const float> linear,
                         std::span<float> codes) {
    check_lengths(linear.size(), codes.size());
    with_curve(transfer, [&](auto curve) {
        kernels::lut_transfer::apply<decltype(curve), true>(linear.data(), codes.data(),
                                                            linear.size());
    });
}

void decode_lut_transfer(LutTransfer transfer, std::span<const float> codes,
                         std::span<float> linear) {
    check_lengths(codes.size(), linear.size());
    with_curve(transfer, [&](auto curve) {
        kernels::lut_transfer::apply<decltype(curve), false>(codes.data(), linear.data(),
                                                             codes.size());
    });
}

}  // namespace palomir::color
