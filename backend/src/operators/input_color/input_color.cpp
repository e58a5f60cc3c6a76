#include "palomir/operators/input_color.hpp"

#include "palomir/color/camera_color.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

Result<InputColorData> input_color_data(const io::RawImage& image) {
    Result<color::Matrix3> xyz_to_camera = camera_calibration(image.metadata());
    if (!xyz_to_camera) return std::move(xyz_to_camera).error();
    Result<color::Matrix3> camera_to_xyz = color::camera_to_xyz(*xyz_to_camera);
    if (!camera_to_xyz) return std::move(camera_to_xyz).error();
    return InputColorData{color::xyz_to_rec2020() * *camera_to_xyz};
}

InputColorNode::InputColorNode(InputColorData data, pipeline::CachePolicy policy)
    : data_(data), policy_(policy) {
    PALOMIR_CHECK(detail::all_finite(data_.camera_to_rec2020), "the input colour matrix is finite");
}

std::string_view InputColorNode::name() const { return "input_color"; }
std::uint32_t InputColorNode::version() const { return 1; }
std::size_t InputColorNode::input_count() const { return 1; }
bool InputColorNode::reads_own_pixel(std::size_t) const { return true; }
// The colour matrix's kernel and row copy every alpha.
bool InputColorNode::copies_alpha() const { return true; }
pipeline::CachePolicy InputColorNode::cache_policy() const { return policy_; }

Result<pipeline::ImageDescriptor> InputColorNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    if (inputs[0].layout != pipeline::PixelLayout::four_channel ||
        inputs[0].encoding != pipeline::PixelEncoding::camera_rgb) {
        return detail::input_error(name(), "expected four-channel camera RGB");
    }
    pipeline::ImageDescriptor descriptor = inputs[0];
    descriptor.encoding = pipeline::PixelEncoding::scene_linear;
    return descriptor;
}

pipeline::PixelRegion InputColorNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                                   std::span<const pipeline::ImageDescriptor>) const {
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
