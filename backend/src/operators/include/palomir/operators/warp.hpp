#pragma once

// The warp (registry operator "warp", stage geometry): one resampling pass that
// undoes the lens distortion and chromatic aberration of the photo and applies
// a projective transform onto an output canvas. warp_data checks and prepares
// everything once; WarpNode runs it ("warp" and "warp_lens" kernels, or the
// CPU twin). The same WarpData answers where a photo point lands on the
// canvas and back, and how a crop shrinks to stay inside the corrected photo.
//
// Three frames, all in pixels with (0, 0) at the top-left corner of the first
// pixel: the recorded photo (the node's input, still distorted by the lens),
// the corrected photo (same size, after the lens geometry) and the canvas
// (the node's output). The transform maps homogeneous points of the corrected
// photo relative to its centre to canvas points relative to the canvas centre.
//
// Plain values and pure functions: any thread. The node is immutable and
// shared between graphs.

#include <array>
#include <cstdint>
#include <optional>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/kernels/warp.hpp"
#include "palomir/operators/lens_geometry.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct WarpData {
    pipeline::ImageSize input_size;  // the recorded and the corrected photo
    color::Matrix3 transform;        // as the caller gave it
    pipeline::ImageSize canvas;
    // The bounding box of the photo's corners under the transform.
    double warped_width = 0.0;
    double warped_height = 0.0;
    // Centred photo coordinates to centred canvas coordinates: the transform,
    // followed in the centred form by the shift that centres the bounding box.
    color::Matrix3 placed;
    color::Matrix3 inverse;  // of placed
    std::optional<LensGeometry> lens;
    // False for a warp onto a given canvas, whose sampling is clamped.
    bool centred = true;
};

// Fractions of the warped bounding box: 0 at its left or top edge, 1 at its
// right or bottom edge.
struct CropRect {
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;

    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// Selects the onto form of warp_data.
struct WarpOnto {};
inline constexpr WarpOnto warp_onto{};

// The centred form: the bounding box centred on the canvas, which is the
// rounded-up bounding box unless `canvas` is given. Errors (invalid_argument,
// "the transform of the photo is not usable"): argument "transform" with "an
// element is not finite", "a corner of the image is sent to infinity or
// behind the viewer", "the transformed image is empty", "the transformed
// image is larger than 16777216 pixels on a side" or "the transform cannot be
// inverted"; "input_size" with "the image is empty" or "the image is larger
// than 16777216 pixels on a side"; "canvas" with "the canvas is empty" or "the
// canvas is larger than 16777216 pixels on a side"; "lens" with "the lens
// correction was not made by lens_geometry".
Result<WarpData> warp_data(pipeline::ImageSize input_size, const color::Matrix3& transform,
                           const std::optional<LensGeometry>& lens,
                           std::optional<pipeline::ImageSize> canvas);

// The onto form: the transform placed as it is, the caller positions the photo
// on the canvas; sampling is clamped. Errors as above.
Result<WarpData> warp_data(WarpOnto, pipeline::ImageSize input_size,
                           const color::Matrix3& transform, const std::optional<LensGeometry>& lens,
                           pipeline::ImageSize canvas);

// The canvas point of a corrected photo point. Contract: the point lies
// before the horizon ("the point lies before the horizon").
ImagePoint warped_point(const WarpData& data, ImagePoint point);

// The recorded photo's point (green channel) that the canvas shows at `point`;
// nothing when it lies behind the horizon.
std::optional<ImagePoint> photo_point_of_warped(const WarpData& data, ImagePoint point);

// The canvas point of a recorded photo point; nothing when the lens cannot be
// undone there or the point lies behind the horizon.
std::optional<ImagePoint> warped_photo_point(const WarpData& data, ImagePoint point);

// A rectangle in fractions of a frame of `frame` pixels that shares its centre
// with the warped bounding box, as fractions of the bounding box, each clamped
// to [0, 1] (a value that is not a number becomes 0).
CropRect rescaled_crop(const CropRect& rectangle, const WarpData& data, pipeline::ImageSize frame);

// The rectangle scaled about its centre by the largest factor up to 1 that
// keeps it inside the corrected photo's outline on the canvas. Error
// (invalid_argument, "the crop cannot be fitted inside the corrected photo"):
// argument "rectangle", "the crop's centre lies outside the corrected photo".
Result<CropRect> fit_crop(const CropRect& rectangle, const WarpData& data);

// The red, green and blue factor tables of the lens one after another.
// Contract: the warp corrects the lens.
std::array<float, kernels::shared::k_lens_factor_floats> lens_factors(const WarpData& data);

// The kernels' block for the tile `geometry`.
kernels::shared::WarpParameters warp_parameters(const WarpData& data,
                                                const kernels::shared::TileGeometry& geometry);

// Adds everything that changes the warp's image: the transform, the sizes, the
// onto form, the lens geometry.
void hash_warp_data(Hasher& hasher, const WarpData& data);

// One channel of `image` (four channels, its held region within an image of
// `size`) at (x, y) in pixel-centre coordinates, separable Keys bicubic; taps
// clamped into the image and the held region. `clamped`: no overshoot beyond
// the middle samples.
float sample_bicubic(const pipeline::CpuImage& image, pipeline::ImageSize size,
                     std::uint32_t channel, bool clamped, double x, double y);

// "warp", version 3, a checkpoint: four-channel linear Rec.2020 of the warp's
// input size in, the same descriptor with the canvas size out.
class WarpNode final : public pipeline::Node {
  public:
    // Contract: `data` was made by warp_data ("the warp data was made by
    // warp_data").
    explicit WarpNode(WarpData data);

    const WarpData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    WarpData data_;
};

namespace detail {

// The lens block of "warp_lens". Contract: the warp corrects the lens.
kernels::shared::WarpLensParameters lens_parameters(const WarpData& data);

// The inverse of a projective matrix, whatever its scale; nothing when an
// element is not finite, the determinant is 0 or the inverse is not finite.
std::optional<color::Matrix3> projective_inverse(const color::Matrix3& m);

}  // namespace detail

}  // namespace palomir::operators
