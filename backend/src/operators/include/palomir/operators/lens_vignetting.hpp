#pragma once

// Lens vignetting (registry operator "lens_vignetting"): the light fall-off a
// lens records, undone by brightening every pixel with the gain at its
// distance from the optical centre. The lens correction's vignetting profile
// becomes 65 gains along the radius, from the centre (radius 0) to the image
// corner farthest from it (radius 1).
//
// The data are pure functions (any thread); the node is immutable and shared
// between graphs.

#include <array>
#include <optional>

#include "palomir/foundation/error.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/kernels/lens_vignetting.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct LensVignettingData {
    // The optical centre as fractions of the image's width and height.
    io::LensCentre centre;
    // Gain i applies at radius i / 64; each finite and positive.
    std::array<float, kernels::k_vignetting_gain_count> gains{};
};

// Both coordinates within [0, 1] (NaN is not).
bool centre_valid(const io::LensCentre& centre);

// The gains 1 / brightness at the radii i / 64 of the correction's vignetting
// profile, about its vignetting centre; nothing when the correction has no
// vignetting profile. Errors: INVALID_ARGUMENT "the vignetting correction is
// not usable" (argument "correction") with the reason "the optical centre lies
// outside the image" or "a recorded brightness is not positive".
Result<std::optional<LensVignettingData>> lens_vignetting_data(
    const io::LensCorrection& correction);

// "lens_vignetting", version 1: four-channel linear Rec.2020 in, the same
// descriptor out; the colour multiplied by the gain at each pixel's centre,
// alpha copied.
class LensVignettingNode final : public detail::PointwiseNodeOf<LensVignettingData> {
  public:
    // Contracts: the gains are finite and positive; the centre lies in the image.
    explicit LensVignettingNode(LensVignettingData data);

    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

namespace detail {

// The kernel's block for an image of `size`: the centre in pixels and the
// distance to the farthest corner, computed in double and rounded to floats.
kernels::shared::LensVignettingParameters vignetting_parameters(
    const io::LensCentre& centre, pipeline::ImageSize size,
    const kernels::shared::TileGeometry& geometry);

}  // namespace detail

}  // namespace palomir::operators
