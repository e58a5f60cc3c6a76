/*
 * Measures a frame: histograms of its channels and luminance, and a map of where it clips.
 * FrameAnalyzer does this on the GPU and blocks until the result is ready, while the two reference
 * functions compute it on the CPU from float samples. Both routes take their kernel parameters
 * from parameters_of, and both histograms are unpacked by histogram_of. The caller first picks a
 * HistogramAxis, which fixes the scale and the luminance weights. An analyzer reuses one command
 * list and one counter buffer, so calls on it must not overlap.
 */
#include "palomir/operators/frame_analysis.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/frame_analysis.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/output_transfer.hpp"
#include "palomir/operators/output_transform.hpp"

namespace palomir::operators {

namespace {

// The one size used to allocate, clear and copy the counters; these must agree with the kernel's
// layout.
constexpr std::size_t k_counts_bytes = kernels::k_histogram_counters * sizeof(std::uint32_t);

// Refuses empty regions too. The sides are compared by subtraction because x + width can wrap in
// 32 bits: 4294967295 + 2 would come out as 1. Testing x against the image first keeps the
// subtraction itself from wrapping.
bool within(const pipeline::PixelRegion& region, pipeline::ImageSize size) {
    return region.width > 0 && region.height > 0 && region.x <= size.width &&
           region.width <= size.width - region.x && region.y <= size.height &&
           region.height <= size.height - region.y;
}

std::uint64_t area(const pipeline::PixelRegion& region) {
    // Widening one factor makes the product 64-bit; 65536 x 65536 would be 0 in 32 bits, and would
    // slip past the limit on the counts.
    return std::uint64_t{region.width} * region.height;
}

// The contracts every histogram shares. The size of the counters comes first:
// a region too large to count is refused as such, whatever the image.
void check_histogram(pipeline::ImageSize size, const pipeline::PixelRegion& region,
                     const HistogramAxis& axis) {
    PALOMIR_CHECK(area(region) < std::numeric_limits<std::uint32_t>::max(),
                  "the counts fit 32 bits");
    PALOMIR_CHECK(within(region, size), "the region lies within the image");
    PALOMIR_CHECK(axis.kind == HistogramAxis::Kind::curve || axis.peak > 0.0,
                  "the display axis reaches a peak");
}

// The only place where the axis is narrowed from double to float, so the GPU and the CPU reference
// start from identical numbers. The order of the values must follow the fields of the shared
// struct.
kernels::shared::FrameAnalysisParameters parameters_of(const pipeline::PixelRegion& region,
                                                       const HistogramAxis& axis) {
    return {region.x,
            region.y,
            region.width,
            region.height,
            static_cast<std::uint32_t>(axis.kind),
            detail::output_transfer_constant(axis.transfer),
            static_cast<float>(axis.peak),
            {static_cast<float>(axis.luminance[0]), static_cast<float>(axis.luminance[1]),
             static_cast<float>(axis.luminance[2])}};
}

// Unpacks the flat counters: four runs of bins for red, green, blue and luminance, then three low
// and three high counters at offsets of their own. Bin i of blue is thus at 2 * bins + i.
FrameHistogram histogram_of(std::span<const std::uint32_t> counters,
                            const pipeline::PixelRegion& region) {
    FrameHistogram histogram;
    constexpr std::size_t bins = kernels::k_histogram_bins;
    for (std::size_t i = 0; i < bins; ++i) {
        histogram.red[i] = counters[i];
        histogram.green[i] = counters[bins + i];
        histogram.blue[i] = counters[2 * bins + i];
        histogram.luminance[i] = counters[3 * bins + i];
    }
    for (std::size_t c = 0; c < 3; ++c) {
        histogram.low[c] = counters[kernels::k_low_counters + c];
        histogram.high[c] = counters[kernels::k_high_counters + c];
    }
    // Taken from the region, not summed from the bins.
    histogram.pixels = area(region);
    return histogram;
}

// Four floats per pixel. The sample count is divided by 4, with the remainder tested apart,
// because the product of two 32-bit sides can nearly fill 64 bits and would overflow if multiplied
// by 4.
void check_samples(std::span<const float> samples, pipeline::ImageSize size) {
    PALOMIR_CHECK(
        samples.size() / 4 == std::uint64_t{size.width} * size.height && samples.size() % 4 == 0,
        "the samples are the image's");
}

}  // namespace

HistogramAxis display_axis(pipeline::OutputColor color, double peak) {
    const std::optional<color::Matrix3> to_xyz =
        color::rgb_to_xyz(output_primaries(color.primaries), color::xyz_of(color::k_d65_white));
    PALOMIR_CHECK(to_xyz.has_value(), "the output primaries form an RGB space");
    // The second row of an RGB to XYZ matrix gives Y, so its three entries are the luminance
    // weights of red, green and blue in these primaries. The peak is stored unchecked here; the
    // functions that use the axis test it.
    return {HistogramAxis::Kind::display,
            color.transfer,
            peak,
            {to_xyz->at(1, 0), to_xyz->at(1, 1), to_xyz->at(1, 2)}};
}

// Starts from the display axis to share its transfer and luminance weights, then changes the kind.
// The peak is 2 to the power of the stops: 2 stops reach 4 times SDR white.
HistogramAxis photo_axis(pipeline::OutputColor color, double stops) {
    PALOMIR_CHECK(stops > 0.0, "the photo's axis reaches above SDR white");
    HistogramAxis axis = display_axis(color, std::exp2(stops));
    axis.kind = HistogramAxis::Kind::photo;
    return axis;
}

// Linear values with Rec. 2020 luminance weights. The peak of 1 is a filler as far as the checks
// go: check_histogram does not test it for this kind, and reference_white refuses the kind
// altogether.
HistogramAxis curve_axis() {
    const color::Matrix3& to_xyz = color::rec2020_to_xyz();
    return {HistogramAxis::Kind::curve,
            pipeline::TransferFunction::linear,
            1.0,
            {to_xyz.at(1, 0), to_xyz.at(1, 1), to_xyz.at(1, 2)}};
}

// Gives the position of SDR white along the axis, from 0 to 1. A photo axis has it fixed at 0.75,
// and a display axis without headroom has it at the very end. Otherwise 1 / peak goes through the
// sRGB encoding whatever the axis's own transfer is: a peak of 4 gives p = 0.25 and a position of
// about 0.537.
double reference_white(const HistogramAxis& axis) {
    PALOMIR_CHECK(axis.kind != HistogramAxis::Kind::curve && axis.peak > 0.0,
                  "the axis reaches a peak");
    if (axis.kind == HistogramAxis::Kind::photo) return 0.75;
    if (axis.peak <= 1.0) return 1.0;
    const double p = 1.0 / axis.peak;
    // The straight segment applies only to peaks above roughly 319, where p drops to the sRGB
    // threshold.
    return p <= 0.0031308 ? 12.92 * p : 1.055 * std::pow(p, 1.0 / 2.4) - 0.055;
}

// Keeps a plain pointer to the kernel cache, which therefore has to outlive the analyzer.
FrameAnalyzer::FrameAnalyzer(gpu::ResidencySet residency, gpu::CommandQueue queue,
                             gpu::CommandList commands, gpu::Buffer counts,
                             pipeline::KernelCache& kernels)
    : residency_(std::move(residency)),
      queue_(std::move(queue)),
      commands_(std::move(commands)),
      counts_(std::move(counts)),
      kernels_(&kernels) {}

Result<FrameAnalyzer> FrameAnalyzer::create(gpu::Device& device, pipeline::KernelCache& kernels) {
    Result<gpu::CommandQueue> queue = device.create_command_queue("frame analysis queue");
    if (!queue) return std::move(queue).error();
    Result<gpu::CommandList> commands = device.create_command_list("frame analysis commands");
    if (!commands) return std::move(commands).error();
    Result<gpu::ResidencySet> residency = device.create_residency_set("frame analysis residency");
    if (!residency) return std::move(residency).error();
    Result<gpu::Buffer> counts = device.create_buffer(k_counts_bytes, "frame histogram counts");
    if (!counts) return std::move(counts).error();
    // The counters stay resident for the analyzer's whole life, unlike the textures, which submit
    // adds and removes for each run.
    residency->add(*counts);
    residency->commit();
    FrameAnalyzer analyzer(std::move(residency).value(), std::move(queue).value(),
                           std::move(commands).value(), std::move(counts).value(), kernels);
    // Uses the analyzer's own members because the local queue and residency set have been moved
    // from by now.
    analyzer.queue_.add_residency_set(analyzer.residency_);
    return analyzer;
}

// Runs the recorded commands and waits for them. The textures must be committed to the residency
// set before the submission and may leave it only once the GPU is done.
Status FrameAnalyzer::submit(std::span<const gpu::Texture* const> textures) {
    for (const gpu::Texture* texture : textures) residency_.add(*texture);
    residency_.commit();
    Result<gpu::SubmissionTiming> done = queue_.submit_and_wait(commands_);
    // Removed before the error is looked at, so a failed run does not leave the caller's textures
    // in the set.
    for (const gpu::Texture* texture : textures) residency_.remove(*texture);
    residency_.commit();
    if (!done) return std::move(done).error();
    return {};
}

Result<FrameHistogram> FrameAnalyzer::histogram(const gpu::Texture& frame,
                                                const pipeline::PixelRegion& region,
                                                const HistogramAxis& axis) {
    check_histogram({frame.descriptor().width, frame.descriptor().height}, region, axis);
    // Looked up before the counters are cleared or any command is recorded, so a missing kernel
    // leaves nothing to undo.
    Result<const gpu::ComputePipeline*> pipeline = kernels_->pipeline({"frame_histogram", {}});
    if (!pipeline) return std::move(pipeline).error();
    std::span<std::byte> counts = counts_.bytes();
    // The buffer still holds the previous call's counts, which would otherwise carry over into
    // this histogram.
    std::memset(counts.data(), 0, k_counts_bytes);

    const kernels::shared::FrameAnalysisParameters parameters = parameters_of(region, axis);
    const gpu::TextureBinding textures[] = {{0, &frame}};
    const gpu::BufferBinding buffers[] = {{1, &counts_, 0}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    commands_.begin();
    // One threadgroup of 256 threads per row of the region: a region 1080 rows high takes 1080
    // groups, whatever its width.
    Status dispatched = commands_.dispatch_threadgroups(**pipeline, {textures, buffers, bytes},
                                                        {region.height, 1, 1}, {256, 1, 1});
    if (!dispatched.ok()) {
        // Drops the half-recorded commands so that the next call can begin the list again.
        commands_.discard();
        return std::move(dispatched).error();
    }
    const gpu::Texture* used[] = {&frame};
    Status submitted = submit(used);
    if (!submitted.ok()) return std::move(submitted).error();

    std::uint32_t counters[kernels::k_histogram_counters];
    // Read only after submit has waited for the GPU. Copying the bytes into an array of integers
    // avoids reading the byte span through a pointer of another type.
    std::memcpy(counters, counts.data(), k_counts_bytes);
    return histogram_of(counters, region);
}

// Writes one map pixel for each pixel of the region, so the map's origin matches the region's
// corner, not the frame's. The result stays in the caller's texture, complete once the call
// returns without an error.
Status FrameAnalyzer::clipping_map(const gpu::Texture& frame, const pipeline::PixelRegion& region,
                                   gpu::Texture& map, const HistogramAxis& axis) {
    PALOMIR_CHECK(within(region, {frame.descriptor().width, frame.descriptor().height}),
                  "the region lies within the image");
    PALOMIR_CHECK(
        map.descriptor().width == region.width && map.descriptor().height == region.height,
        "the map is the region's size");
    PALOMIR_CHECK(axis.kind == HistogramAxis::Kind::display,
                  "a clipping map is taken on the display axis");
    PALOMIR_CHECK(axis.peak > 0.0, "the display axis reaches a peak");
    Result<const gpu::ComputePipeline*> pipeline = kernels_->pipeline({"frame_clipping_map", {}});
    if (!pipeline) return std::move(pipeline).error();

    const kernels::shared::FrameAnalysisParameters parameters = parameters_of(region, axis);
    const gpu::TextureBinding textures[] = {{0, &frame}, {1, &map}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    commands_.begin();
    Status dispatched =
        commands_.dispatch(**pipeline, {textures, {}, bytes}, {region.width, region.height, 1});
    if (!dispatched.ok()) {
        commands_.discard();
        return dispatched;
    }
    // Both textures have to be resident: the frame is bound in slot 0 and the map in slot 1.
    const gpu::Texture* used[] = {&frame, &map};
    return submit(used);
}

// The CPU counterpart of FrameAnalyzer::histogram, with the same checks on region and axis. Rows
// are counted one after another into the same counters, which start at zero.
FrameHistogram frame_histogram_reference(std::span<const float> samples, pipeline::ImageSize size,
                                         const pipeline::PixelRegion& region,
                                         const HistogramAxis& axis) {
    check_histogram(size, region, axis);
    check_samples(samples, size);
    const kernels::shared::FrameAnalysisParameters parameters = parameters_of(region, axis);
    const auto thresholds = std::make_unique<kernels::FrameThresholds>();
    kernels::frame_thresholds(parameters, *thresholds);
    std::vector<std::uint32_t> counters(kernels::k_histogram_counters, 0);
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Rows are as wide as the image, not the region: for an image 100 wide and a region at x =
        // 10, y = 2, the first row starts at float 840.
        const float* row = samples.data() + 4 * (std::size_t{y} * size.width + region.x);
        kernels::frame_histogram_row(parameters, *thresholds, row, region.width, counters.data());
    }
    return histogram_of(counters, region);
}

// Covers the whole image, where the GPU version takes a region. The map has four floats per pixel,
// just like the samples.
std::vector<float> clipping_map_reference(std::span<const float> samples, pipeline::ImageSize size,
                                          const HistogramAxis& axis) {
    check_samples(samples, size);
    PALOMIR_CHECK(axis.kind == HistogramAxis::Kind::display,
                  "a clipping map is taken on the display axis");
    PALOMIR_CHECK(axis.peak > 0.0, "the display axis reaches a peak");
    const kernels::shared::FrameAnalysisParameters parameters =
        parameters_of({0, 0, size.width, size.height}, axis);
    std::vector<float> map(samples.size());
    const auto thresholds = std::make_unique<kernels::FrameThresholds>();
    kernels::frame_thresholds(parameters, *thresholds);
    // Pixels are judged one by one against the thresholds and the samples have no gaps between
    // rows, so the image can go through as a single long row.
    kernels::frame_clipping_row(*thresholds, samples.data(), std::size_t{size.width} * size.height,
                                map.data());
    return map;
}

}  // namespace palomir::operators
