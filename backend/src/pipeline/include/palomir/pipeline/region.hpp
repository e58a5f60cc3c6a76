#pragma once

// The geometry of the render pipeline: image sizes and pixel regions, with the
// region arithmetic the planner, the executor and the nodes' input regions rely
// on. Coordinates and extents are 32-bit; right and bottom edges may pass 2^32
// and are only ever formed in 64-bit arithmetic, so nothing overflows silently.
// A result that does not fit back into 32 bits is a contract failure.
//
// Plain values and pure functions: any thread.

#include <cstdint>

namespace palomir::pipeline {

// Every left or top edge, width and height fits below or at this limit.
inline constexpr std::uint64_t k_limit = 4294967295u;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The pixels with x <= column < x + width and y <= row < y + height, in the
// coordinates of one node's image (0, 0 is its top-left pixel). Regions given to
// the operations may be empty with any origin; an empty result is always
// {0, 0, 0, 0}.
struct PixelRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // No pixels: no width or no height.
    bool empty() const { return width == 0 || height == 0; }

    // An empty `other` lies within every region, even an empty one; an empty
    // region holds no non-empty region.
    bool contains(const PixelRegion& other) const;

    friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// {0, 0, size.width, size.height}.
PixelRegion bounds(ImageSize size);

// The pixels in both; the empty region when they do not overlap (touching
// edges do not overlap).
PixelRegion intersect(const PixelRegion& a, const PixelRegion& b);

// The bounding box of both; an empty region adds nothing. Two regions far apart
// may unite to one wider than k_limit, which is a contract failure.
PixelRegion unite(const PixelRegion& a, const PixelRegion& b);

// `region` grown by `margin` pixels on every side (never past 0) and cut to
// `limit`. Nodes that read a neighbourhood of each pixel answer their input
// region with it, growing the output region by their reach within the input
// image's bounds. An empty region or limit gives the empty region.
PixelRegion grow_within(const PixelRegion& region, std::uint32_t margin, const PixelRegion& limit);

}  // namespace palomir::pipeline
