#include "palomir/operators/input_color.hpp"

#include "palomir/color/camera_color.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr detail::PixelKind k_camera_rgb{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::camera_rgb,
    pipeline::PixelEncoding::camera_rgb, "expected four-channel camera RGB"};

}  // namespace

Result<InputColorData> input_color_data(const io::RawImage& image) {
    Result<color::Matrix3> xyz_to_camera = camera_calibration(image.metadata());
    if (!xyz_to_camera) return std::move(xyz_to_camera).error();
    Result<color::Matrix3> camera_to_xyz = color::camera_to_xyz(*xyz_to_camera);
    if (!camera_to_xyz) return std::move(camera_to_xyz).error();
    return InputColorData{color::xyz_to_rec2020() * *camera_to_xyz};
}

InputColorNode::InputColorNode(InputColorData data, pipeline::CachePolicy policy)
    : PointwiseNode(k_camera_rgb, 1, policy), data_(data) {
    PALOMIR_CHECK(detail::all_finite(data_.camera_to_rec2020), "the input colour matrix is finite");
}

std::string_view InputColorNode::name() const { return "input_color"; }
std::uint32_t InputColorNode::version() const { return 1; }
// The colour matrix's kernel and row copy every alpha.
bool InputColorNode::copies_alpha() const { return true; }

Result<pipeline::ImageDescriptor> InputColorNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> output = checked_input(inputs);
    if (output.ok()) output->encoding = pipeline::PixelEncoding::scene_linear;
    return output;
}

void InputColorNode::hash(Hasher& hasher) const {
    detail::hash_matrix(hasher, data_.camera_to_rec2020);
}

Status InputColorNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    return detail::encode_color_matrix(context, data_.camera_to_rec2020);
}

void InputColorNode::run_cpu(pipeline::CpuNodeContext& context) const {
    detail::apply_color_matrix(context, data_.camera_to_rec2020);
}

}  // namespace palomir::operators
