#pragma once

// What the retouch kernels share in reading their arguments: pixels of a
// texture that holds a region of its image, and the spot's lists.

#include <cstdint>

#include "kernels.hpp"
#include "palomir/kernels/retouch.hpp"

namespace palomir::kernels::retouch {

inline const float k_zero_pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// A pixel of a texture that holds a region of its image starting at
// (origin_x, origin_y), at image coordinates; zeros with `status` set when
// the texture does not hold it.
struct HeldPixels {
    const TextureArgument& texture;
    std::int64_t origin_x;
    std::int64_t origin_y;
    int& status;

    const float* operator()(std::int64_t x, std::int64_t y) const {
        if (!texels_inside(texture, x - origin_x, y - origin_y, 1)) {
            status = k_bad_arguments;
            return k_zero_pixel;
        }
        return float_texel(texture, x - origin_x, y - origin_y);
    }
};

// The list bound at `index` when it holds `count` elements of T, else null
// (also for an empty list, which is bound without bytes).
template <typename T>
const T* list_of(const DispatchRecord& dispatch, std::uint32_t index, std::uint64_t count) {
    const BufferArgument& buffer = dispatch.buffers[index];
    if (count == 0) return nullptr;
    if (buffer.address == nullptr || buffer.size < count * sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(buffer.address);
}

// The number of T the list at `index` holds.
template <typename T>
std::uint64_t list_count(const DispatchRecord& dispatch, std::uint32_t index) {
    const BufferArgument& buffer = dispatch.buffers[index];
    return buffer.address == nullptr ? 0 : buffer.size / sizeof(T);
}

// The spot's strokes and points when the bound lists hold what its header
// names, every stroke's points among them.
struct SpotLists {
    const shared::SpotStroke* strokes = nullptr;
    const shared::SpotPoint* points = nullptr;
    bool valid = false;
};

inline SpotLists spot_lists(const DispatchRecord& dispatch, const shared::SpotShapeHeader& shape,
                            std::uint32_t stroke_index, std::uint32_t point_index) {
    SpotLists lists;
    const std::uint64_t point_count = list_count<shared::SpotPoint>(dispatch, point_index);
    lists.points = list_of<shared::SpotPoint>(dispatch, point_index, point_count);
    if (shape.kind == shared::k_spot_ellipse) {
        lists.valid = true;
        return lists;
    }
    if (shape.kind != shared::k_spot_brush) return lists;
    lists.strokes = list_of<shared::SpotStroke>(dispatch, stroke_index, shape.stroke_count);
    if (shape.stroke_count != 0 && lists.strokes == nullptr) return lists;
    for (std::uint32_t k = 0; k < shape.stroke_count; ++k) {
        if (std::uint64_t{lists.strokes[k].first} + lists.strokes[k].count > point_count)
            return lists;
    }
    lists.valid = true;
    return lists;
}

}  // namespace palomir::kernels::retouch
