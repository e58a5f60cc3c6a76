#pragma once

// Measuring rendered frames: the histogram axes (how a linear value maps to
// one of 256 bins), the position of SDR white on an axis, the analyzer that
// counts a frame texture's histogram or marks its clipping pixels with the
// kernels "frame_histogram" and "frame_clipping_map", and CPU references that
// compute the same from plain float samples.
//
// The axis functions and the references are pure and run on any thread. The
// engine makes one FrameAnalyzer at start-up and uses it from its render
// thread only: the analyzer owns one command list and one counts buffer, so
// its calls must not overlap.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/command_list.hpp"
#include "palomir/gpu/command_queue.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/gpu/residency_set.hpp"
#include "palomir/pipeline/kernel_cache.hpp"
#include "palomir/pipeline/output_color.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

struct HistogramAxis {
    enum class Kind : std::uint8_t {
        display = 0,  // the encoded output, 0 to the peak
        curve = 1,    // 16 stops around middle grey, at the curves' input
        photo = 2,    // SDR white at 0.75, stops above it in the last quarter
    };

    Kind kind = Kind::display;
    // The encoding of the analysed samples; its value is the kernels' number.
    pipeline::TransferFunction transfer = pipeline::TransferFunction::linear;
    // The linear value at the top of the axis.
    double peak = 1.0;
    // The Y row of the samples' RGB-to-XYZ matrix.
    std::array<double, 3> luminance{};
};

struct FrameHistogram {
    std::array<std::uint64_t, 256> red{};
    std::array<std::uint64_t, 256> green{};
    std::array<std::uint64_t, 256> blue{};
    std::array<std::uint64_t, 256> luminance{};
    // Red, green and blue values clipped at black and at white.
    std::array<std::uint64_t, 3> low{};
    std::array<std::uint64_t, 3> high{};
    // Region width x height.
    std::uint64_t pixels = 0;

    friend bool operator==(const FrameHistogram&, const FrameHistogram&) = default;
};

// The display axis of an output colour: its transfer, `peak`, and the
// luminance of its primaries with the D65 white.
HistogramAxis display_axis(pipeline::OutputColor color, double peak);

// The display axis with peak 2^stops, of kind photo; stops > 0 (contract).
HistogramAxis photo_axis(pipeline::OutputColor color, double stops);

// Linear Rec.2020 with peak 1.
HistogramAxis curve_axis();

// Where linear 1.0 lies on a display or photo axis with a positive peak
// (contract), from 0 to 1.
double reference_white(const HistogramAxis& axis);

class FrameAnalyzer {
  public:
    // The analyzer's queue, command list, residency set and 4120-byte counts
    // buffer on `device`; their errors come back unchanged. `kernels` must
    // outlive the analyzer.
    static Result<FrameAnalyzer> create(gpu::Device& device, pipeline::KernelCache& kernels);

    FrameAnalyzer(FrameAnalyzer&&) noexcept = default;
    FrameAnalyzer& operator=(FrameAnalyzer&&) = delete;

    // The histogram of `region` of `frame`. Contracts: the region is not empty,
    // lies within the frame and has fewer than 2^32 - 1 pixels; the axis has a
    // positive peak unless it is a curve axis. Kernel, dispatch and submission
    // errors come back.
    Result<FrameHistogram> histogram(const gpu::Texture& frame, const pipeline::PixelRegion& region,
                                     const HistogramAxis& axis);

    // Marks every pixel of `region` of `frame` in `map` (the region's size,
    // contract): per channel -1 clipped at black, +1 at white, else 0; alpha
    // 1. Display axes only (contract).
    Status clipping_map(const gpu::Texture& frame, const pipeline::PixelRegion& region,
                        gpu::Texture& map, const HistogramAxis& axis);

  private:
    FrameAnalyzer(gpu::ResidencySet residency, gpu::CommandQueue queue, gpu::CommandList commands,
                  gpu::Buffer counts, pipeline::KernelCache& kernels);

    Status submit(std::span<const gpu::Texture* const> textures);

    // Declared first so that it is destroyed last, after the queue it is
    // attached to has let it go.
    gpu::ResidencySet residency_;
    gpu::CommandQueue queue_;
    gpu::CommandList commands_;
    gpu::Buffer counts_;
    pipeline::KernelCache* kernels_;
};

// The CPU reference of "frame_histogram": `samples` are the RGBA floats of an
// image of `size` (exactly width x height x 4, contract), with the region and
// axis contracts of FrameAnalyzer::histogram.
FrameHistogram frame_histogram_reference(std::span<const float> samples, pipeline::ImageSize size,
                                         const pipeline::PixelRegion& region,
                                         const HistogramAxis& axis);

// The CPU reference of "frame_clipping_map" over the whole image: width x
// height x 4 floats. Same sample contract; display axes only.
std::vector<float> clipping_map_reference(std::span<const float> samples, pipeline::ImageSize size,
                                          const HistogramAxis& axis);

}  // namespace palomir::operators
