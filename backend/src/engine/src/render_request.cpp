#include "palomir/engine/render_request.hpp"

#include <cmath>
#include <string>

namespace palomir::engine {

Error render_not_finished(std::string_view reason) {
    return Error(ErrorCode::cancelled, "the render did not finish")
        .with_detail("reason", std::string(reason));
}

namespace {

std::uint32_t scaled_side(std::uint32_t side, double scale) {
    // std::round rounds halves away from zero; the result stays within the
    // side, so the conversion below cannot overflow.
    const double rounded = std::round(static_cast<double>(side) * scale);
    if (rounded > static_cast<double>(side)) return side;
    if (rounded < 1.0) return 1;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

pipeline::ImageSize scaled_size(pipeline::ImageSize size, double scale) {
    PALOMIR_CHECK(size.width > 0 && size.height > 0, "an image has pixels");
    PALOMIR_CHECK(scale > 0.0 && scale <= 1.0,
                  "a render reduces the image or keeps its resolution");
    return {scaled_side(size.width, scale), scaled_side(size.height, scale)};
}

}  // namespace palomir::engine
