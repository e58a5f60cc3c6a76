/*
 * Turns an illuminant's chromaticity into a linear Rec.2020 matrix that adapts it to D65, and
 * wraps that matrix in a pipeline node. Bad input comes back as an error from the data function,
 * while the node's constructor treats a matrix that is not finite as a broken precondition.
 */
#include "palomir/operators/chromatic_adaptation.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

// The same descriptor out as in.
constexpr detail::ColorMatrixStep k_adaptation{"chromatic_adaptation", 1, detail::k_linear_rec2020,
                                               pipeline::PixelEncoding::scene_linear};

Error unadaptable(std::string reason) {
    return invalid_argument("illuminant", std::move(reason), "the illuminant cannot be adapted");
}

}  // namespace

Result<ChromaticAdaptationData> chromatic_adaptation_data(const color::Chromaticity& illuminant) {
    const double x = illuminant.x;
    const double y = illuminant.y;
    if (!(std::isfinite(x) && x > 0.0 && std::isfinite(y) && y > 0.0 && x + y < 1.0)) {
        return unadaptable("a chromaticity has x > 0, y > 0, and x + y < 1");
    }
    const std::optional<color::Matrix3> adaptation = color::adaptation_matrix(
        color::k_cat16, color::xyz_of(illuminant), color::xyz_of(color::k_d65_white));
    // The range check above does not rule this out: x = y = 0.01 passes it, but X:Y:Z is then
    // 1:1:98 and the first CAT16 response is negative.
    if (!adaptation) return unadaptable("its CAT16 cone responses are not positive");
    // The product below would not give the identity back exactly.
    if (*adaptation == color::Matrix3::identity()) return ChromaticAdaptationData{*adaptation};
    // Applied from right to left: Rec.2020 to XYZ, adaptation in XYZ, then back to Rec.2020.
    return ChromaticAdaptationData{color::xyz_to_rec2020() *
                                   (*adaptation * color::rec2020_to_xyz())};
}

ChromaticAdaptationNode::ChromaticAdaptationNode(ChromaticAdaptationData data,
                                                 pipeline::CachePolicy policy)
    : ColorMatrixNodeOf(k_adaptation, data, policy) {
    PALOMIR_CHECK(detail::all_finite(data_.rec2020_adaptation),
                  "the chromatic adaptation matrix is finite");
}

}  // namespace palomir::operators
