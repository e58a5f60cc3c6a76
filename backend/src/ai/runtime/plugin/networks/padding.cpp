/*
 * Extends a picture by reflection until both sides divide by a given number.
 */
#include "networks/padding.hpp"

namespace palomir::ai::plugin {

torch::Tensor pad_to_multiple(const torch::Tensor& image, std::int64_t multiple) {
    const std::int64_t height = image.size(2);
    const std::int64_t width = image.size(3);
    // The outer remainder makes a full step zero: with 64, a height of 130 gets 62 and 128 gets 0.
    const std::int64_t pad_height = (multiple - height % multiple) % multiple;
    const std::int64_t pad_width = (multiple - width % multiple) % multiple;
    if (pad_height == 0 && pad_width == 0) return image;
    namespace F = torch::nn::functional;
    return F::pad(image, F::PadFuncOptions({0, pad_width, 0, pad_height}).mode(torch::kReflect));
}

}  // namespace palomir::ai::plugin
