#pragma once

// What the reduction nodes accept.

#include "palomir/pipeline/image.hpp"

namespace palomir::operators::detail {

// Four-channel intermediate data without a colour filter array.
inline bool is_partials_image(const pipeline::ImageDescriptor& descriptor) {
    return descriptor.layout == pipeline::PixelLayout::four_channel &&
           descriptor.encoding == pipeline::PixelEncoding::data && !descriptor.cfa.has_value();
}

}  // namespace palomir::operators::detail
