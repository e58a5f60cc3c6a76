#pragma once

// Joining the frames of a panorama on its canvas without visible seams: each
// frame, rendered by the engine onto its region, is split into a low band (its
// local mean colour at quarter resolution) and a high band. The canvas keeps,
// at every pixel, the high band of the frame that sees the pixel nearest its
// own centre and the weighted mean of every frame's low band. Also the search
// for the largest rectangle the frames cover and the band source through
// which the finished canvas reaches the DNG writer.
//
// Threads: the region's band sink runs on the engine's render thread while
// the merging thread waits; blending and the band source run on the merging
// thread. No plane is used by two threads at once.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/panorama_frames.hpp"
#include "palomir/merge/panorama_projection.hpp"

namespace palomir::merge::detail {

struct CanvasRectangle {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const CanvasRectangle&, const CanvasRectangle&) = default;
};

// Three passes of box_mean with `radius`, each on the result of the last.
std::vector<float> smooth_grid(std::span<const float> plane, std::uint32_t width,
                               std::uint32_t height, int radius);

// The first rectangle of the largest area whose pixels all have coverage above
// 0, rows from the top and columns by a stack of heights; empty (width and
// height 0) when nothing is covered. Contract: width x height values.
CanvasRectangle largest_covered_rectangle(std::span<const float> coverage, std::uint32_t width,
                                          std::uint32_t height);

// How much a frame counts at a pixel position p of its photo (w x h pixels):
// `feather` falls linearly from 1 at the centre to 0 at each edge (the
// product of both axes); `blend` is the feather weight times 0.001 within
// `margin` of an edge, rising linearly to the full weight at twice the margin.
struct FrameWeights {
    float feather = 0.0f;
    float blend = 0.0f;
};
FrameWeights frame_weights(operators::ImagePoint p, double w, double h, double margin);

// Zeroed memory from calloc, released with free.
template <typename T>
struct ZeroedBuffer {
    struct Release {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Release> data;
    std::size_t count = 0;

    std::span<T> span() { return {data.get(), count}; }
    std::span<const T> span() const { return {data.get(), count}; }
};

// `count` zeroed values, the count a product of `factors` computed in 64
// bits. Errors: out_of_memory "the merge does not fit in memory" with
// "requested_bytes", also when a product overflows.
Result<ZeroedBuffer<float>> zeroed_floats(std::initializer_list<std::uint64_t> factors);
Result<ZeroedBuffer<std::uint16_t>> zeroed_halves(std::initializer_list<std::uint64_t> factors);

// One frame rendered onto its region: four floats a pixel (red, green, blue,
// coverage), filled by the engine band by band.
class RegionBuffer {
  public:
    // Errors: those of zeroed_floats.
    static Result<RegionBuffer> make(const CanvasRegion& region);

    const CanvasRegion& region() const { return region_; }
    std::span<float> samples() { return samples_.span(); }
    std::span<const float> samples() const { return samples_.span(); }

    // The engine's band sink: copies a band at its first row. Contract: the
    // band's image size is the region's size and its rows lie inside.
    Status take(pipeline::ImageSize size, std::uint32_t first_row, std::uint32_t rows,
                std::span<const float> band);

  private:
    CanvasRegion region_;
    ZeroedBuffer<float> samples_;
};

// The planes of one canvas: coverage (the largest feather weight so far),
// detail (the owning frame's high band as half floats) and the quarter
// resolution low band sums.
class CanvasPlanes {
  public:
    // Errors: those of zeroed_floats and zeroed_halves.
    static Result<CanvasPlanes> make(const PanoramaCanvas& canvas);

    const PanoramaCanvas& canvas() const { return canvas_; }
    std::span<const float> coverage() const { return coverage_.span(); }

    // Adds a rendered frame to the canvas. `focal` is the solved focal length
    // in the frame's full-resolution pixels, `scale` the merge's scale. Its
    // colours are scaled in place by the frame's gain and vignetting.
    // Errors: those of zeroed_floats for the region's weights.
    // Contract: the frame has a rotation.
    Status blend(const PanoramaFrame& frame, double focal, double scale, RegionBuffer& region);

    // The writer's band source over `crop`: three floats a pixel for the rows
    // first_row to first_row + rows - 1. Contract: the rows lie in the crop
    // and `light` holds them whole.
    Status bands(const CanvasRectangle& crop, std::uint32_t first_row, std::uint32_t rows,
                 std::span<float> light) const;

  private:
    PanoramaCanvas canvas_;
    std::uint32_t quarter_width_ = 0;
    std::uint32_t quarter_height_ = 0;
    ZeroedBuffer<float> coverage_;
    ZeroedBuffer<std::uint16_t> detail_;
    ZeroedBuffer<float> low_;
};

}  // namespace palomir::merge::detail
