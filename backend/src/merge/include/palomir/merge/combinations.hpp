#pragma once

// Combinations fold the frames of a merge into one picture, pixel by pixel,
// while the frames are read band by band: `begin` announces a frame, `add`
// takes its bands of whole rows (four floats a pixel: linear red, green, blue
// and the frame's coverage), and once every frame was added `result` hands
// out the merged light (three floats a pixel) band by band.
//
// Threads: one thread at a time. The band sink that feeds a combination runs
// on the engine's render thread while the merging thread waits, and `result`
// runs on the merging thread; a combination holds no lock. It owns its
// buffers; the change maps it is given are borrowed until the next `begin`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/change_map.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge::detail {

struct FrameStart {
    // Brings the frame's light to the reference frame's brightness.
    double gain = 1.0;
    bool reference = false;
    // Borrowed from screening; none weighs every pixel 1.
    const ChangeMap* change_map = nullptr;
};

class Combination {
  public:
    explicit Combination(pipeline::ImageSize merged_size) : size(merged_size) {}
    virtual ~Combination() = default;
    Combination(const Combination&) = delete;
    Combination& operator=(const Combination&) = delete;

    virtual Status begin(const FrameStart& start) = 0;
    // Contract (check_band): whole rows inside the picture, four values a
    // pixel; bands of one frame arrive in increasing row order.
    virtual Status add(std::uint32_t first_row, std::uint32_t rows,
                       std::span<const float> samples) = 0;
    // Changes nothing: a band may be read more than once.
    // Contract (check_band): three values a pixel.
    virtual Status result(std::uint32_t first_row, std::uint32_t rows, std::span<float> light) = 0;

    // The merged picture's size, fixed at creation.
    const pipeline::ImageSize size;
};

// The combination of the settings' kind: Exposure for exposure merges, Trails
// for light trails, and for every other kind Robust when moving objects are
// removed, else Mean. `path` (the merge target) is where Robust keeps its
// frame files beside. Errors: out_of_memory "the merge does not fit in memory"
// with the detail "requested_bytes" (pixels x floats a pixel x 4, capped at
// the largest 64-bit signed value when it does not even fit in that).
// Contract: a kind of the enumeration.
Result<std::unique_ptr<Combination>> combination_for(const MergeSettings& settings,
                                                     pipeline::ImageSize size,
                                                     const std::filesystem::path& path);

// The check every `add` (4 values a pixel) and `result` (3) makes first.
// Contract: the band lies within the picture and holds its rows whole.
void check_band(pipeline::ImageSize size, std::uint64_t first_row, std::uint64_t rows,
                std::size_t values, std::size_t per_pixel);

}  // namespace palomir::merge::detail
