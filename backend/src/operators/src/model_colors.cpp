/*
 * Converts colours between the Rec. 2020 and sRGB primaries and stores pixels as planar half
 * floats in Rec. 2020. The matrices are built on first use and then shared; the second is the
 * inverse of the first, so a round trip returns the colour up to rounding.
 */
#include "palomir/operators/model_colors.hpp"

#include <optional>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/half_float.hpp"

namespace palomir::operators::detail {

const color::Matrix3& rec2020_to_srgb_primaries() {
    static const color::Matrix3 matrix = [] {
        const std::optional<color::Matrix3> xyz_to_srgb = color::inverse(color::srgb_to_xyz());
        PALOMIR_CHECK(xyz_to_srgb.has_value(), "sRGB's primaries form an RGB space");
        // The right-hand factor acts first: Rec. 2020 to XYZ, then XYZ to sRGB.
        return *xyz_to_srgb * color::rec2020_to_xyz();
    }();
    return matrix;
}

const color::Matrix3& srgb_primaries_to_rec2020() {
    static const color::Matrix3 matrix = [] {
        const std::optional<color::Matrix3> inverse = color::inverse(rec2020_to_srgb_primaries());
        PALOMIR_CHECK(inverse.has_value(), "the conversion to sRGB's primaries is invertible");
        return *inverse;
    }();
    return matrix;
}

// Channels lie stride values apart: index 1 with stride 4 writes elements 1, 5 and 9, so the span
// needs at least 10.
void store_rec2020_half(std::span<std::uint16_t> planes, std::size_t stride, std::size_t index,
                        color::Vector3 rgb) {
    // Written so that index + 2·stride cannot wrap around.
    PALOMIR_CHECK(index < planes.size() && stride <= (planes.size() - 1 - index) / 2,
                  "the planes hold the pixel's three values");
    const color::Vector3 rec2020 = srgb_primaries_to_rec2020() * rgb;
    planes[index] = half_from_double(rec2020[0]);
    planes[index + stride] = half_from_double(rec2020[1]);
    planes[index + 2 * stride] = half_from_double(rec2020[2]);
}

}  // namespace palomir::operators::detail
