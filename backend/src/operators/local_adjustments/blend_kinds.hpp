#pragma once

// The kinds of image the joins and blends of local adjustments read: the
// weights of selections and the pictures they blend. Constant data.

#include "palomir/operators/pointwise_node.hpp"

namespace palomir::operators::detail {

inline constexpr PixelKind k_weights{pipeline::PixelLayout::single_channel,
                                     pipeline::PixelEncoding::data, pipeline::PixelEncoding::data,
                                     "expected the weights of selections"};

inline constexpr PixelKind k_pictures{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::scene_linear,
    pipeline::PixelEncoding::scene_linear, "expected four-channel linear Rec.2020 images"};

}  // namespace palomir::operators::detail
