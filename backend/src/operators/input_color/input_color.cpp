/*
 * Derives the matrix that takes camera RGB to linear Rec.2020 from a raw image's metadata and runs
 * it as a matrix step on four-channel pixels. input_color_data does the work that can fail and
 * passes its errors on unchanged, so InputColorNode only has to check that the finished matrix is
 * finite.
 */
#include "palomir/operators/input_color.hpp"

#include "palomir/color/camera_color.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr detail::ColorMatrixStep k_input_color{
    "input_color", 1,
    detail::PixelKind{pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::camera_rgb,
                      pipeline::PixelEncoding::camera_rgb, "expected four-channel camera RGB"},
    pipeline::PixelEncoding::scene_linear};

}  // namespace

Result<InputColorData> input_color_data(const io::RawImage& image) {
    Result<color::Matrix3> xyz_to_camera = camera_calibration(image.metadata());
    if (!xyz_to_camera) return std::move(xyz_to_camera).error();
    Result<color::Matrix3> camera_to_xyz = color::camera_to_xyz(*xyz_to_camera);
    if (!camera_to_xyz) return std::move(camera_to_xyz).error();
    // The right-hand factor acts first: camera RGB to XYZ, then XYZ to Rec.2020. Swapping the
    // factors gives a different matrix.
    return InputColorData{color::xyz_to_rec2020() * *camera_to_xyz};
}

InputColorNode::InputColorNode(InputColorData data, pipeline::CachePolicy policy)
    : ColorMatrixNodeOf(k_input_color, data, policy) {
    PALOMIR_CHECK(detail::all_finite(data_.camera_to_rec2020), "the input colour matrix is finite");
}

}  // namespace palomir::operators
