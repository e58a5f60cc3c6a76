#pragma once

// The colours that machine-learning models see: linear RGB with sRGB primaries
// and the D65 white, against the working space, linear Rec.2020. Models read
// and write pictures in that space; their results are stored back as changes in
// planar half-float Rec.2020.
//
// The two matrices are built once per process, on the first call, under
// thread-safe one-time initialisation, and never change; the references stay
// valid for the life of the process. Every function may be called from any
// thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "palomir/color/matrix.hpp"

namespace palomir::operators::detail {

// Linear Rec.2020 to linear RGB with sRGB primaries: (sRGB to XYZ)⁻¹ · (Rec.2020
// to XYZ).
const color::Matrix3& rec2020_to_srgb_primaries();

// The inverse of rec2020_to_srgb_primaries.
const color::Matrix3& srgb_primaries_to_rec2020();

// Converts `rgb`, linear with sRGB primaries, to Rec.2020 in double precision and
// writes the three results, each rounded once to a half float, at `index`,
// `index + stride` and `index + 2·stride` of `planes` (the red, green and blue
// planes of a planar image, as IEEE half-float bit patterns). The three
// positions must lie inside `planes` (contract); nothing else is written.
void store_rec2020_half(std::span<std::uint16_t> planes, std::size_t stride, std::size_t index,
                        color::Vector3 rgb);

}  // namespace palomir::operators::detail
