/*
 * Checks a merge request and hands it to the code for its kind; noise, exposure and light trail
 * merges run here. For those, combine_frames screens the frames, then has the engine read the kept
 * ones one at a time. Each band of samples goes through Reading::take into a single Combination,
 * which is created when the first band shows the size. After the last frame, the combined light is
 * written to the target band by band. The reference frame is read first, so normally it sets the
 * size and the photo's facts.
 */
#include "palomir/merge/merge_photos.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/merge/combinations.hpp"
#include "palomir/merge/focus.hpp"
#include "palomir/merge/merged_light_writer.hpp"
#include "palomir/merge/night_sky.hpp"
#include "palomir/merge/panorama.hpp"
#include "palomir/merge/screening.hpp"

namespace palomir::merge {
namespace {

// Shares of the whole merge: screening when it aligns, then the reading.
constexpr double kPhotosScreeningShare = 0.15;

Error cancelled() { return Error(ErrorCode::cancelled, "the merge was cancelled"); }

bool left_out(const detail::Screening& screening, std::size_t index) {
    return std::any_of(screening.left_out.begin(), screening.left_out.end(),
                       [index](const LeftOutFrame& frame) { return frame.index == index; });
}

// Everything one merge of the combining kinds holds while it reads its frames.
struct Reading {
    // References, not copies: the settings, target and screening must outlive the reading. Change
    // maps are passed on as pointers into the screening.
    const MergeSettings& settings;
    const MergeTarget& target;
    const detail::Screening& screening;
    std::unique_ptr<detail::Combination> combination;
    std::optional<detail::MergedLight> light;
    // The frame being read, whether its combination frame has begun, and the
    // error the band sink recorded for it.
    std::size_t index = 0;
    bool begun = false;
    std::optional<Error> sink_error;

    // Called for each band the engine delivers. The first band of the merge creates the
    // combination and fixes its size; the first band of each frame begins that frame in it. A
    // failure is returned to the engine to end the reading.
    Status take(pipeline::ImageSize size, std::uint32_t first_row, std::uint32_t rows,
                std::span<const float> samples) {
        if (!combination) {
            Result<std::unique_ptr<detail::Combination>> made =
                detail::combination_for(settings, size, target.path);
            if (!made.ok()) {
                return std::move(made).error();
            }
            combination = std::move(made).value();
        }
        if (!begun) {
            // Gains and change maps are indexed by the frame's place in the caller's list, not by
            // reading order.
            const std::optional<detail::ChangeMap>& map = screening.change_maps[index];
            Status started = combination->begin(detail::FrameStart{
                .gain = screening.gains[index],
                .reference = index == screening.reference,
                .change_map = map ? &*map : nullptr,
            });
            if (!started.ok()) {
                return started;
            }
            begun = true;
        }
        if (size == combination->size) {
            return combination->add(first_row, rows, samples);
        }
        Error differs =
            invalid_argument(
                "frames",
                fmt::format("frame {} is {}x{}, the merge {}x{}", index, size.width, size.height,
                            combination->size.width, combination->size.height),
                "frames that differ in size must be aligned to be merged")
                .with_detail("problem", std::string("sizes_differ"));
        // Kept besides being returned, so that combine_frames can report this error itself rather
        // than what read_frame makes of it.
        sink_error = differs;
        return differs;
    }
};

Result<MergedPhoto> combine_frames(MergeEngine& engine, std::span<const Frame> frames,
                                   const MergeSettings& settings, const MergeTarget& target,
                                   const MergeProgress& progress, std::stop_token stop) {
    // Noise and exposure merges align whatever the setting says; light trails align only when
    // asked to.
    const bool align = settings.kind == MergeKind::noise || settings.kind == MergeKind::exposure ||
                       settings.aligns;
    MergeProgress screening_progress;
    if (progress) {
        // Holds the caller's progress by reference, which is fine because the screening ends
        // within this call.
        screening_progress = [&progress](double fraction) {
            progress(fraction * kPhotosScreeningShare);
        };
    }
    Result<detail::Screening> screened =
        detail::screen_frames(engine, frames, settings, align, screening_progress, stop);
    if (!screened.ok()) {
        return std::move(screened).error();
    }
    const detail::Screening& screening = *screened;
    // Without alignment the reading takes up the whole progress range.
    const double w = align ? kPhotosScreeningShare : 0.0;
    const std::size_t n = frames.size();
    const std::size_t count = n - screening.left_out.size();

    Reading state{.settings = settings,
                  .target = target,
                  .screening = screening,
                  .combination = nullptr,
                  .light = std::nullopt,
                  .index = 0,
                  .begun = false,
                  .sink_error = std::nullopt};
    std::size_t done = 0;
    // The reference first, then the frames after it, then those before it.
    for (std::size_t position = 0; position < n; ++position) {
        // With 5 frames and reference 2 the order is 2, 3, 4, 0, 1.
        const std::size_t i = (screening.reference + position) % n;
        if (left_out(screening, i)) {
            continue;
        }
        if (stop.stop_requested()) {
            return cancelled();
        }
        // take works on whatever frame the state names, so all three must be set before read_frame
        // delivers bands.
        state.index = i;
        state.begun = false;
        state.sink_error.reset();

        FrameReading reading;
        reading.scale = settings.scale;
        // An aligned frame is drawn onto the screening's canvas, which is how frames of different
        // sizes can end up equal. A frame without an alignment keeps its own size and must match
        // the first.
        if (const std::optional<color::Matrix3>& alignment = screening.alignments[i]) {
            reading.alignment = FrameReading::Alignment{
                .transform = *alignment, .canvas = screening.size, .map = {}};
        }
        reading.take = [&state](pipeline::ImageSize size, std::uint32_t first_row,
                                std::uint32_t rows, std::span<const float> samples) {
            return state.take(size, first_row, rows, samples);
        };
        if (progress) {
            // done is copied, so it stays at the number of frames finished before this one. With w
            // = 0.15, one of 4 frames done and the second half read, progress is 0.15 + 0.85 * 1.5
            // / 4, about 0.47.
            reading.progress = [&progress, w, done, count](double fraction) {
                progress(w + (1.0 - w) * (fraction + static_cast<double>(done)) /
                                 static_cast<double>(count));
            };
        }
        Result<FrameDescription> read = engine.read_frame(
            frames[i].path, frames[i].document, frames[i].definitions, std::move(reading), stop);
        if (!read.ok()) {
            // The recorded size error already names the frame; other errors get its index added
            // here.
            if (state.sink_error) {
                return std::move(*state.sink_error);
            }
            return std::move(read).error().with_detail("frame", static_cast<std::int64_t>(i));
        }
        // Possible only for the first frame read, since the combination stays once made. The check
        // after the loop turns it into an error.
        if (!state.combination) {
            // A frame read without a single band: nothing to merge, whatever
            // the other frames would bring.
            break;
        }
        ++done;
        const FrameDescription& description = *read;
        // Facts and white balance come from the first frame read: the reference, unless it was
        // left out.
        if (!state.light) {
            state.light = detail::MergedLight{
                .facts = description.metadata,
                .white = description.as_shot,
                .lens_correction = std::nullopt,
                .software = target.software,
            };
        }
        // Lens correction is taken from the reference alone and stays empty if that frame was left
        // out.
        if (i == screening.reference) {
            state.light->lens_correction = description.lens;
        }
    }
    if (!state.combination || !state.light) {
        return Error(ErrorCode::internal, "the frames were read without their light");
    }
    detail::Combination& combination = *state.combination;
    // The writer pulls the finished rows from the combination through the callback, so the whole
    // result needn't be held as a second picture.
    Status written = detail::write_merged_light(
        target.path, target.existing, combination.size,
        [&combination](std::uint32_t first_row, std::uint32_t rows, std::span<float> light) {
            return combination.result(first_row, rows, light);
        },
        *state.light, stop);
    if (!written.ok()) {
        return std::move(written).error();
    }
    return MergedPhoto{
        .size = combination.size,
        .facts = state.light->facts,
        .left_out = screening.left_out,
        .moved = screening.moved,
    };
}

}  // namespace

// Frame count and scale are checked before any frame is read, for all kinds alike. The kinds that
// don't go through combine_frames get the same arguments.
Result<MergedPhoto> merge_photos(MergeEngine& engine, std::span<const Frame> frames,
                                 const MergeSettings& settings, const MergeTarget& target,
                                 const MergeProgress& progress, std::stop_token stop) {
    if (frames.size() < 2) {
        return invalid_argument("frames",
                                fmt::format("{} frames; a merge needs two or more", frames.size()),
                                "an argument is not valid")
            .with_detail("problem", std::string("too_few_frames"));
    }
    // Written as a negation so that a NaN scale is refused too.
    if (!(settings.scale > 0.0 && settings.scale <= 1.0)) {
        return invalid_argument("scale",
                                fmt::format("the scale {} is not in (0, 1]", settings.scale),
                                "an argument is not valid");
    }
    switch (settings.kind) {
        case MergeKind::noise:
        case MergeKind::exposure:
        case MergeKind::light_trails:
            return combine_frames(engine, frames, settings, target, progress, stop);
        case MergeKind::focus:
            return detail::merge_focus(engine, frames, settings, target, progress, stop);
        case MergeKind::night_sky:
            return detail::merge_night_sky(engine, frames, settings, target, progress, stop);
        case MergeKind::panorama:
            return detail::merge_panorama(engine, frames, settings, target, progress, stop);
    }
    // A value outside the kinds.
    return invalid_argument(
        "kind", fmt::format("{} merges are not available", merge_kind_name(settings.kind)),
        "an argument is not valid");
}

}  // namespace palomir::merge
