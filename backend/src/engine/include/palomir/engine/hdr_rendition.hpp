#pragma once

// The high-dynamic-range rendition that an 8-bit picture with a transfer
// function may carry: the document rendered a second time in linear light in
// the picture's primaries, with room for highlights up to 16 times white,
// kept as floats, and the headroom it reaches, in stops above white. The
// picture writer derives the HDR data it stores beside the picture from it.
//
// Threads: render_hdr_rendition runs on the render thread (it drives the
// executor); hdr_headroom_stops is a pure function.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {

// The headroom of red, green and blue floats (three a pixel), in steps of 1/64
// stop from 0 to 4: the upper edge of the brightest 1/64-stop bin above white
// at which at least a thousandth of all pixels is brighter; 0 below 1/16 stop
// or when too few pixels exceed white.
double hdr_headroom_stops(std::span<const float> values);

// What hdr_headroom_stops measures, gathered part by part: the pixels seen
// and how many of them have their largest channel in each 1/64-stop bin
// above white. Counts of parts add up to those of the whole.
struct HeadroomCounts {
    static constexpr std::size_t k_bins = 256;
    std::array<std::uint64_t, k_bins> bins{};
    std::uint64_t pixels = 0;

    // The pixels of `values`, `stride` floats a pixel (3, or 4 with an alpha
    // that is not read), red, green and blue first.
    void add(std::span<const float> values, std::size_t stride);
    void add(const HeadroomCounts& other);
    // hdr_headroom_stops of every pixel counted.
    double headroom() const;
};

// The weights of red, green and blue in the luminance of `primaries`: the Y
// row of their RGB-to-XYZ matrix with the D65 white. Contract: the primaries
// form an RGB space.
std::array<double, 3> rendition_luminance(pipeline::OutputPrimaries primaries);

// The stops above white the rendition's plan reaches: the linear request's
// target white of 16.
inline constexpr double k_hdr_target_white = 16.0;

namespace detail {

// The plan's sink (a linear render in `primaries`) as a rendition: its red,
// green and blue floats unclamped, the luminance weights of the primaries
// with the D65 white and the measured headroom. Errors: out_of_memory "the HDR
// rendition does not fit in memory" (detail "requested_bytes") and those of
// render_in_bands. Contract: the sink has the plan's output size.
Result<io::HdrRendition> render_hdr_rendition(pipeline::GpuExecutor& executor,
                                              const RenderPlan& plan,
                                              const pipeline::RenderOptions& options,
                                              pipeline::OutputPrimaries primaries,
                                              const CancellationToken& cancellation,
                                              const BandProgress& progress);

}  // namespace detail
}  // namespace palomir::engine
