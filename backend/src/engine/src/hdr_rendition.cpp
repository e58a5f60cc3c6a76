/*
 * Renders an HDR picture into floats in memory and measures how far it reaches above white. Bands
 * are gathered into one RGB buffer, and the luminance weights of the primaries and the headroom in
 * stops are added once the buffer is full. The headroom comes from a histogram of bright pixels
 * that can be filled in parts and merged, so a picture measured in pieces gives the same figure as
 * one measured whole.
 */
#include "palomir/engine/hdr_rendition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/output_transform.hpp"

namespace palomir::engine {

// `stride` is the number of floats per pixel and must be at least 3. The first three are read, so
// a fourth channel does not count.
void HeadroomCounts::add(std::span<const float> values, std::size_t stride) {
    const std::size_t count = values.size() / stride;
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        const float* rgb = values.data() + pixel * stride;
        // A NaN never replaces the value held, and a NaN held is never above white.
        float largest = rgb[0];
        if (rgb[1] > largest) largest = rgb[1];
        if (rgb[2] > largest) largest = rgb[2];
        if (largest > 1.0f) {
            // A bin spans 1/64 of a stop. A value of 2.0 is one stop above white and falls into
            // bin 64, while 16.0 and more, infinity included, end in bin 255.
            const double bin = std::floor(64.0 * std::log2(static_cast<double>(largest)));
            bins[static_cast<std::size_t>(std::min(bin, 255.0))] += 1;
        }
    }
    pixels += count;
}

void HeadroomCounts::add(const HeadroomCounts& other) {
    for (std::size_t bin = 0; bin < k_bins; ++bin) bins[bin] += other.bins[bin];
    pixels += other.pixels;
}

double HeadroomCounts::headroom() const {
    // Dark pixels count too: a few bright specks do not make a picture HDR.
    const double threshold = static_cast<double>(pixels) * 0.001;
    std::uint64_t brighter = 0;
    // Walks down from the brightest bin until 0.1 % of the pixels are covered. Of 1,000,000
    // pixels, 600 in bin 127 are too few; 500 more in bin 95 pass the threshold of 1000, and the
    // answer is 96 / 64 = 1.5 stops.
    for (std::size_t bin = k_bins; bin-- > 0;) {
        brighter += bins[bin];
        // Without the test for zero, an empty count would have a threshold of 0 and report 4 stops
        // from the top bin.
        if (brighter != 0 && static_cast<double>(brighter) >= threshold) {
            const double headroom = static_cast<double>(bin + 1) / 64.0;
            // Bins 0 to 2 give less than 1/16 of a stop and count as no headroom; bin 3 gives
            // exactly 0.0625 and is kept.
            return headroom < 0.0625 ? 0.0 : headroom;
        }
    }
    return 0.0;
}

double hdr_headroom_stops(std::span<const float> values) {
    HeadroomCounts counts;
    counts.add(values, 3);
    return counts.headroom();
}

std::array<double, 3> rendition_luminance(pipeline::OutputPrimaries primaries) {
    const std::optional<color::Matrix3> to_xyz = color::rgb_to_xyz(
        operators::output_primaries(primaries), color::xyz_of(color::k_d65_white));
    PALOMIR_CHECK(to_xyz.has_value(), "the output primaries form an RGB space");
    // The middle row of the matrix yields Y, so these are the shares of red, green and blue in
    // luminance.
    return {to_xyz->at(1, 0), to_xyz->at(1, 1), to_xyz->at(1, 2)};
}

namespace detail {
namespace {

Error hdr_out_of_memory(std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, "the HDR rendition does not fit in memory")
        .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
}

}  // namespace

Result<io::HdrRendition> render_hdr_rendition(pipeline::GpuExecutor& executor,
                                              const RenderPlan& plan,
                                              const pipeline::RenderOptions& options,
                                              pipeline::OutputPrimaries primaries,
                                              const CancellationToken& cancellation,
                                              const BandProgress& progress) {
    PALOMIR_CHECK(plan.graph.descriptor(plan.sink).size == plan.output_size,
                  "a plan renders its sink's image");
    const std::uint32_t width = plan.output_size.width;
    const std::uint32_t height = plan.output_size.height;
    // Widened before multiplying, since 60000 by 60000 pixels need 10.8 billion floats, more than
    // 32 bits hold.
    const std::uint64_t count = std::uint64_t{width} * 3 * height;
    io::HdrRendition rendition;
    // A size beyond the vector's limit throws `length_error` rather than `bad_alloc`; both become
    // an error result.
    try {
        rendition.values.resize(count);
    } catch (const std::bad_alloc&) {
        return hdr_out_of_memory(count * sizeof(float));
    } catch (const std::length_error&) {
        return hdr_out_of_memory(count * sizeof(float));
    }
    float* const values = rendition.values.data();
    const BandHandler keep = [&](std::uint32_t first_row, std::uint32_t rows,
                                 std::span<const float> pixels) -> Status {
        // Each band is placed by its first row, and the fourth float of each pixel is dropped.
        float* out = values + std::size_t{first_row} * width * 3;
        const std::size_t band_pixels = std::size_t{width} * rows;
        for (std::size_t pixel = 0; pixel < band_pixels; ++pixel) {
            out[pixel * 3] = pixels[pixel * 4];
            out[pixel * 3 + 1] = pixels[pixel * 4 + 1];
            out[pixel * 3 + 2] = pixels[pixel * 4 + 2];
        }
        if (progress) {
            progress(static_cast<double>(first_row + rows) / static_cast<double>(height));
        }
        return Status();
    };
    Status rendered = render_in_bands(executor, plan.graph, plan.sink, options, cancellation, keep);
    if (!rendered.ok()) {
        return rendered.error();
    }
    rendition.luminance = rendition_luminance(primaries);
    rendition.headroom = hdr_headroom_stops(rendition.values);
    return rendition;
}

}  // namespace detail
}  // namespace palomir::engine
