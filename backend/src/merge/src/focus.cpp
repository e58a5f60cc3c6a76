/*
 * Builds one photo from several frames, taking each region mainly from the frame that is sharpest
 * there. merge_focus checks the number of frames and runs a FocusMerge, whose screening gives the
 * reference, the alignments and the frames to leave out. A first pass over the kept frames records
 * the sharpest one at each pixel in a FocusChoice, which is then cleaned up. A second pass
 * averages the chosen frames with softened weights. Those weights depend on the finished choice,
 * so the second pass cannot start before the first has ended, and it reads the pixels again
 * instead of holding them all in memory.
 */
#include "palomir/merge/focus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "combination_kinds.hpp"
#include "merge_errors.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/combinations.hpp"
#include "palomir/merge/filters.hpp"
#include "palomir/merge/merged_light_writer.hpp"
#include "palomir/merge/screening.hpp"

namespace palomir::merge::detail {
namespace {

// Parts of the progress range: screening takes 0.1 and each of the two passes 0.45, which together
// must make 1.
constexpr double kScreeningShare = 0.1;
constexpr double kPassShare = 0.45;
// Coverage from here up counts as full, so a value that rounding leaves just under 1 still passes.
constexpr float kFullCoverage = 0.999f;
// Radii of square windows: 3 averages sharpness over 7 x 7 pixels, and the 2 below softens the
// weights over 5 x 5.
constexpr int kSharpnessRadius = 3;
constexpr int kWeightRadius = 2;
// A pixel is flat when its best sharpness lies below this many times the reference's median
// sharpness.
constexpr float kFlatFactor = 3.0f;
// Bytes a pixel the merge may hold at once, whole planes and the combination
// together: checked before anything is allocated.
constexpr std::uint64_t kBytesPerPixel = 64;

Error sizes_differ(std::size_t index, pipeline::ImageSize frame, pipeline::ImageSize merge) {
    return invalid_argument("frames",
                            fmt::format("frame {} is {}x{}, the merge {}x{}", index, frame.width,
                                        frame.height, merge.width, merge.height),
                            "frames that differ in size must be aligned to be merged")
        .with_detail("problem", std::string("sizes_differ"));
}

// Receives a checked band: first row, row count and four floats a pixel.
using BandConsumer =
    std::function<Status(std::uint32_t first_row, std::uint32_t rows, std::span<const float>)>;

// One focus merge: its screening, its size, the reference's description, and
// the reading both passes share.
struct FocusMerge {
    // The references and the span refer to the caller's objects, so a FocusMerge must not outlive
    // the call that supplied them.
    MergeEngine& engine;
    std::span<const Frame> frames;
    const MergeSettings& settings;
    const MergeTarget& target;
    const MergeProgress& progress;
    std::stop_token stop;
    Screening screening;
    pipeline::ImageSize size;
    // Empty until read() has finished the reference; run() needs it to write the result.
    std::optional<MergedLight> merged;

    // Hands the bands of one frame to consume, while start and span place this reading on the
    // overall progress range. The callback holds consume by reference, so the consumer must live
    // as long as the reading. An engine error gets the frame's index added as a detail.
    Status read(std::size_t index, const BandConsumer& consume, double start, double span) {
        FrameReading reading;
        reading.scale = settings.scale;
        if (const std::optional<color::Matrix3>& alignment = screening.alignments[index]) {
            reading.alignment = FrameReading::Alignment{
                .transform = *alignment, .canvas = screening.size, .map = {}};
        }
        const pipeline::ImageSize merge_size = size;
        reading.take = [&consume, index, merge_size](pipeline::ImageSize band_size,
                                                     std::uint32_t first_row, std::uint32_t rows,
                                                     std::span<const float> values) -> Status {
            // Compared before the band is consumed, because the consumers use its rows to index
            // planes of the merge's size and would run past their ends with a larger frame.
            if (band_size != merge_size) {
                return sizes_differ(index, band_size, merge_size);
            }
            return consume(first_row, rows, values);
        };
        if (progress) {
            reading.progress = [this, start, span](double fraction) {
                progress(start + span * fraction);
            };
        }
        const Frame& frame = frames[index];
        Result<FrameDescription> read = engine.read_frame(
            frame.path, frame.document, frame.definitions, std::move(reading), stop);
        if (!read.ok()) {
            return std::move(read).error().with_detail("frame", static_cast<std::int64_t>(index));
        }
        // Both passes come through here, so the first one fills this even when the second skips
        // the reference for having no weight.
        if (index == screening.reference) {
            merged = MergedLight{
                .facts = read->metadata,
                .white = read->as_shot,
                .lens_correction = read->lens,
                .software = target.software,
            };
        }
        return {};
    }

    Result<MergedPhoto> run();
};

Result<MergedPhoto> FocusMerge::run() {
    // Screening always aligns, whatever the settings say.
    MergeSettings aligned = settings;
    aligned.aligns = true;
    MergeProgress screening_progress;
    if (progress) {
        screening_progress = [this](double fraction) { progress(fraction * kScreeningShare); };
    }
    Result<Screening> screened =
        screen_frames(engine, frames, aligned, true, screening_progress, stop);
    if (!screened.ok()) {
        return std::move(screened).error();
    }
    screening = std::move(screened).value();
    size = engine::scaled_size(screening.size, settings.scale);
    // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than 32 bits hold. The first
    // test below divides, which keeps the product in the second from wrapping.
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (pixels > std::numeric_limits<std::uint64_t>::max() / kBytesPerPixel ||
        pixels * kBytesPerPixel > std::numeric_limits<std::size_t>::max()) {
        return too_large(std::numeric_limits<std::uint64_t>::max());
    }
    const auto plane = static_cast<std::size_t>(pixels);
    // Holds indices into frames, not a new numbering, since the alignments, the choice and the
    // error details all go by the frame's original index.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (std::none_of(screening.left_out.begin(), screening.left_out.end(),
                         [i](const LeftOutFrame& out) { return out.index == i; })) {
            kept.push_back(i);
        }
    }
    // With 3 kept frames each reading gets 0.15: the second frame runs from 0.25 to 0.40 in the
    // first pass and from 0.70 to 0.85 in the second.
    const double share = kPassShare / static_cast<double>(kept.size());
    const auto reference = static_cast<std::uint8_t>(screening.reference);

    // First pass: how sharp every frame is, and the sharpest frame a pixel.
    FocusChoice choice{.best = std::vector<float>(plane, -1.0f),
                       .frame = std::vector<std::uint8_t>(plane, reference)};
    std::vector<float> reference_sharpness;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        if (stop.stop_requested()) {
            return cancelled();
        }
        // Both planes start at zero for each frame, so a pixel that no band delivers keeps
        // coverage 0 and is ruled out by focus_sharpness.
        std::vector<float> luminance(plane);
        std::vector<float> coverage(plane);
        // Being a std::size_t, it lifts first_row * width and rows * width out of 32-bit
        // arithmetic.
        const std::size_t width = size.width;
        const BandConsumer measure = [&](std::uint32_t first_row, std::uint32_t rows,
                                         std::span<const float> values) -> Status {
            const std::size_t offset = first_row * width;
            for (std::size_t p = 0; p < rows * width; ++p) {
                const float* in = values.data() + 4 * p;
                luminance[offset + p] = luminance_of(in[0], in[1], in[2]);
                coverage[offset + p] = in[3];
            }
            return {};
        };
        Status read = this->read(i, measure, kScreeningShare + k * share, share);
        if (!read.ok()) {
            return std::move(read).error();
        }
        std::vector<float> sharpness =
            focus_sharpness(luminance, coverage, size.width, size.height);
        take_sharper(choice, sharpness, static_cast<std::uint8_t>(i));
        // Moved away only after take_sharper has read it. The reference has to be among the kept
        // frames, otherwise this plane stays empty and fails the size check in
        // keep_reference_where_flat.
        if (i == screening.reference) {
            reference_sharpness = std::move(sharpness);
        }
    }
    // Flat areas are settled before the majority filter runs, so the filter also tidies the
    // borders this step creates.
    keep_reference_where_flat(choice, reference_sharpness, reference);
    reference_sharpness = {};
    choice.best = {};
    // The second round works on the first one's result, so it can clear specks that the first only
    // shrank.
    choice.frame = majority_filter(majority_filter(choice.frame, size.width, size.height),
                                   size.width, size.height);

    // Second pass: the frames averaged with soft weights of the choice.
    MergeSettings mean_settings{.kind = MergeKind::noise,
                                .scale = settings.scale,
                                .removes_movement = false,
                                .aligns = true,
                                .keeps_edges = false,
                                .projection = 0};
    Result<std::unique_ptr<Combination>> made = combination_for(mean_settings, size, target.path);
    if (!made.ok()) {
        return std::move(made).error();
    }
    Combination& combination = **made;
    const double second = kScreeningShare + kPassShare;
    std::vector<float> weights(plane);
    std::vector<float> scratch;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        if (stop.stop_requested()) {
            return cancelled();
        }
        // A mask of the pixels this frame won. Each pixel has one winner and the masks are
        // averaged over the same windows, so the softened weights of the frames add up to about 1
        // at each pixel. If frame 2 won 15 of the 25 pixels in a window and frame 0 the other 10,
        // they weigh 0.6 and 0.4 at its centre.
        for (std::size_t p = 0; p < plane; ++p) {
            weights[p] = choice.frame[p] == i ? 1.0f : 0.0f;
        }
        weights = box_mean(weights, size.width, size.height, kWeightRadius);
        // Such a frame would contribute nothing but zeros, so its second reading is spared.
        if (std::all_of(weights.begin(), weights.end(), [](float w) { return w == 0.0f; })) {
            continue;
        }
        Status begun = combination.begin(
            FrameStart{.gain = 1.0, .reference = i == screening.reference, .change_map = nullptr});
        if (!begun.ok()) {
            return std::move(begun).error();
        }
        const std::size_t width = size.width;
        const BandConsumer add = [&](std::uint32_t first_row, std::uint32_t rows,
                                     std::span<const float> values) -> Status {
            // On the engine's thread: a failed allocation becomes an error
            // instead of an exception there.
            try {
                scratch.resize(values.size());
            } catch (const std::bad_alloc&) {
                return too_large(values.size() * sizeof(float));
            }
            const float* weight = weights.data() + first_row * width;
            for (std::size_t p = 0; p < rows * width; ++p) {
                // The fourth value, the coverage, is scaled along with the colours and so carries
                // the weight with it: full coverage at weight 0.4 becomes 0.4.
                for (std::size_t c = 0; c < 4; ++c) {
                    scratch[4 * p + c] = values[4 * p + c] * weight[p];
                }
            }
            return combination.add(first_row, rows,
                                   std::span<const float>(scratch).first(values.size()));
        };
        Status read = this->read(i, add, second + k * share, share);
        if (!read.ok()) {
            return std::move(read).error();
        }
    }

    PALOMIR_CHECK(merged.has_value(), "the reference was read");
    // The rows are drawn from the combination through the callback, which holds it by reference,
    // so made must stay alive until the writing is done.
    Status written = write_merged_light(
        target.path, target.existing, size,
        [&combination](std::uint32_t first_row, std::uint32_t rows, std::span<float> light) {
            return combination.result(first_row, rows, light);
        },
        *merged, stop);
    if (!written.ok()) {
        return std::move(written).error();
    }
    return MergedPhoto{
        .size = size, .facts = merged->facts, .left_out = screening.left_out, .moved = 0.0};
}

}  // namespace

Result<MergedPhoto> merge_focus(MergeEngine& engine, std::span<const Frame> frames,
                                const MergeSettings& settings, const MergeTarget& target,
                                const MergeProgress& progress, std::stop_token stop) {
    // The choice stores a frame's index in one byte a pixel, so this limit must not exceed 256:
    // index 256 would be cast to 0 and taken for the first frame.
    if (frames.size() > k_focus_frames_max) {
        return invalid_argument("frames",
                                fmt::format("{} frames; a focus merge takes at most {}",
                                            frames.size(), k_focus_frames_max),
                                "too many frames to merge their focus")
            .with_detail("problem", std::string("too_many_frames"));
    }
    FocusMerge merge{.engine = engine,
                     .frames = frames,
                     .settings = settings,
                     .target = target,
                     .progress = progress,
                     .stop = std::move(stop),
                     .screening = {},
                     .size = {},
                     .merged = std::nullopt};
    // merge is built outside the try so that the handler can still read the size run() had worked
    // out when an allocation failed.
    try {
        return merge.run();
    } catch (const std::bad_alloc&) {
        return too_large(std::uint64_t{merge.size.width} * merge.size.height * kBytesPerPixel);
    }
}

// The measure is the squared Laplacian of the log luminance, averaged over a window, or -1 where
// the pixel or a direct neighbour lacks full coverage. Logarithms turn ratios into differences, so
// a detail scores nearly alike in light and shade: 0.5 among neighbours of 0.25 gives about 16
// before averaging, and 0.05 among 0.025 about 15.8.
std::vector<float> focus_sharpness(std::span<const float> luminance,
                                   std::span<const float> coverage, std::uint32_t width,
                                   std::uint32_t height) {
    const std::size_t w = width;
    const std::size_t h = height;
    PALOMIR_CHECK(luminance.size() == w * h && coverage.size() == w * h,
                  "the planes of a frame's sharpness hold width x height values");
    // Added to the luminance, this keeps the logarithm finite at 0 and stops tiny differences
    // between almost black pixels from counting as strong detail.
    constexpr float kDarkest = 0x1p-12f;
    std::vector<float> log_luminance(w * h);
    for (std::size_t p = 0; p < w * h; ++p) {
        log_luminance[p] = std::log2(std::max(luminance[p], 0.0f) + kDarkest);
    }
    std::vector<float> sharpness(w * h, 0.0f);
    std::vector<std::uint8_t> marked(w * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        // At the picture's border the pixel stands in for its missing neighbour, which adds
        // nothing to the Laplacian.
        const std::size_t up = y == 0 ? y : y - 1;
        const std::size_t down = y + 1 == h ? y : y + 1;
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t left = x == 0 ? x : x - 1;
            const std::size_t right = x + 1 == w ? x : x + 1;
            const std::size_t p = y * w + x;
            const float least =
                std::min({coverage[p], coverage[y * w + left], coverage[y * w + right],
                          coverage[up * w + x], coverage[down * w + x]});
            // Beside a gap in coverage the Laplacian would respond to the frame's edge instead of
            // to detail, so one incomplete neighbour is enough to rule the pixel out.
            if (least < kFullCoverage) {
                marked[p] = 1;
                continue;
            }
            const float laplacian = 4.0f * log_luminance[p] - log_luminance[y * w + left] -
                                    log_luminance[y * w + right] - log_luminance[up * w + x] -
                                    log_luminance[down * w + x];
            sharpness[p] = laplacian * laplacian;
        }
    }
    log_luminance = {};
    std::vector<float> smoothed = box_mean(sharpness, width, height, kSharpnessRadius);
    // Set after the averaging, as a -1 put in earlier would pull down the means of nearby pixels.
    // In those means a marked pixel counts as 0.
    for (std::size_t p = 0; p < w * h; ++p) {
        if (marked[p] != 0) {
            smoothed[p] = -1.0f;
        }
    }
    return smoothed;
}

void take_sharper(FocusChoice& choice, std::span<const float> sharpness, std::uint8_t frame) {
    PALOMIR_CHECK(
        sharpness.size() == choice.best.size() && choice.frame.size() == choice.best.size(),
        "a frame's sharpness matches the choice");
    for (std::size_t p = 0; p < sharpness.size(); ++p) {
        // Strictly greater, so the earlier frame keeps a tie: after 2.0 from frame 0, another 2.0
        // from frame 1 changes nothing, while 3.5 from frame 2 takes over. Both planes change
        // together, so best stays the sharpness of the frame recorded beside it.
        if (sharpness[p] > choice.best[p]) {
            choice.best[p] = sharpness[p];
            choice.frame[p] = frame;
        }
    }
}

// Gives the reference each pixel where even the sharpest frame shows little detail, since there
// the choice between frames would follow noise. It changes frame but leaves best as it was.
void keep_reference_where_flat(FocusChoice& choice, std::span<const float> reference_sharpness,
                               std::uint8_t reference) {
    PALOMIR_CHECK(reference_sharpness.size() == choice.best.size() &&
                      choice.frame.size() == choice.best.size(),
                  "the reference's sharpness matches the choice");
    std::vector<float> detail;
    detail.reserve(reference_sharpness.size());
    for (const float value : reference_sharpness) {
        // Leaves out the -1 of uncovered pixels, which would drag the median down. The values are
        // copied because nth_element reorders them.
        if (value >= 0.0f) {
            detail.push_back(value);
        }
    }
    if (detail.empty()) {
        return;
    }
    // For an even count this is the upper of the two middle values: 0.1, 0.2, 0.4 and 0.9 give
    // 0.4, and so a threshold of 1.2.
    const auto middle = detail.begin() + static_cast<std::ptrdiff_t>(detail.size() / 2);
    std::nth_element(detail.begin(), middle, detail.end());
    // When the median is 0 the threshold is 0 as well, so pixels with a best sharpness of 0 or
    // more keep their frame.
    const float threshold = kFlatFactor * *middle;
    for (std::size_t p = 0; p < choice.best.size(); ++p) {
        if (choice.best[p] < threshold) {
            choice.frame[p] = reference;
        }
    }
}

// Replaces each value by the most frequent one among itself and its neighbours, in a 3 x 3 window
// clipped to the picture, so a corner looks at 4 values. The values are labels, which can be
// counted but not averaged: the mean of frames 1 and 3 would name the unrelated frame 2.
std::vector<std::uint8_t> majority_filter(std::span<const std::uint8_t> values, std::uint32_t width,
                                          std::uint32_t height) {
    const std::size_t w = width;
    const std::size_t h = height;
    PALOMIR_CHECK(values.size() == w * h, "a filtered choice holds width x height values");
    // Results go into a copy while the windows read the untouched input, so the outcome does not
    // depend on the order in which pixels are visited.
    std::vector<std::uint8_t> filtered(values.begin(), values.end());
    std::uint8_t window[9];
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t top = y == 0 ? 0 : y - 1;
        const std::size_t bottom = std::min(y + 1, h - 1);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t left = x == 0 ? 0 : x - 1;
            const std::size_t right = std::min(x + 1, w - 1);
            const std::uint8_t centre = values[y * w + x];
            std::size_t n = 0;
            std::size_t centre_count = 0;
            for (std::size_t j = top; j <= bottom; ++j) {
                for (std::size_t i = left; i <= right; ++i) {
                    window[n] = values[j * w + i];
                    centre_count += window[n] == centre ? 1 : 0;
                    ++n;
                }
            }
            // A uniform window cannot change its centre, which spares the counting inside the
            // areas of a single frame.
            if (centre_count == n) {
                continue;
            }
            std::uint8_t winner = centre;
            std::size_t winner_count = centre_count;
            for (std::size_t a = 0; a < n; ++a) {
                const std::size_t count =
                    static_cast<std::size_t>(std::count(window, window + n, window[a]));
                // Counting starts from the centre and a rival needs strictly more, so a tie leaves
                // the centre alone: 4 against 4 changes nothing, 5 against 4 does. Among equal
                // rivals the first in row order wins.
                if (count > winner_count) {
                    winner = window[a];
                    winner_count = count;
                }
            }
            filtered[y * w + x] = winner;
        }
    }
    return filtered;
}

}  // namespace palomir::merge::detail
