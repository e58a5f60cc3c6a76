#pragma once

// The transfer curves of the LUT encodings: encoding takes linear values to
// code values, decoding is its exact inverse. Curves are evaluated in single
// precision, as the lookup-table kernels evaluate them, so that the CPU path
// and the GPU path agree.
//
// Pure functions, callable from any thread. The span forms run one curve over
// many values (they are what per-pixel code calls); input and output may be the
// same span.

#include <span>

#include "palomir/color/lut_encoding.hpp"

namespace palomir::color {

// Contract for all four: `transfer` is one of the enumeration's values.
float encode_lut_transfer(LutTransfer transfer, float linear);
float decode_lut_transfer(LutTransfer transfer, float code);

// Contract: both spans have the same length.
void encode_lut_transfer(LutTransfer transfer, std::span<const float> linear,
                         std::span<float> codes);
void decode_lut_transfer(LutTransfer transfer, std::span<const float> codes,
                         std::span<float> linear);

}  // namespace palomir::color
