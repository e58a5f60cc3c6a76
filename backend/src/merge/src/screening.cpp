/*
 * Decides which frames can be merged and how each relates to a common reference. Small renditions
 * are read first and reduced to luminance, then a reference is chosen, and each other frame is
 * aligned with it. A frame that fails to align, lands too far off or, in a noise merge, differs
 * too much is listed as left out with a reason, while a read failure or a cancellation ends the
 * whole screening. The result holds gains, homographies and change maps indexed like the input
 * frames, and at least two frames must remain.
 */
#include "palomir/merge/screening.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "merge_errors.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/alignment.hpp"
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::detail {
namespace {

constexpr double kSmallScale = 0.25;
// The floor and clip of the luminance compared while aligning: 2^-11 keeps
// the noise of the darkest pixels out, 0.9 the pixels near clipping.
constexpr float kFloor = 0x1p-11f;
constexpr float kClip = 0.9f;

struct SmallFrame {
    FrameDescription description;
    pipeline::ImageSize size;
    std::vector<float> samples;
};

// The "problem" detail lets a caller tell the two cases apart. One frame dropped for a changed
// scene is enough to choose "changed", even if others failed to align.
Error too_few_frames(bool changed_scene) {
    if (changed_scene) {
        return invalid_argument("frames", "fewer than two frames show the same scene",
                                "an argument is not valid")
            .with_detail("problem", std::string("changed"));
    }
    return invalid_argument("frames", "fewer than two frames could be aligned",
                            "an argument is not valid")
        .with_detail("problem", std::string("unaligned"));
}

// The frame's rendition at `scale`, collected from the bands as they come.
Result<SmallFrame> read_small(MergeEngine& engine, const Frame& frame, double scale,
                              std::stop_token stop) {
    SmallFrame small;
    FrameReading reading;
    reading.scale = scale;
    // The callback fills `small` by reference while read_frame runs. It relies on the bands coming
    // in order from the top, since it ignores their first row and simply appends.
    reading.take = [&small](pipeline::ImageSize size, std::uint32_t, std::uint32_t rows,
                            std::span<const float> band) -> Status {
        // Empty samples mark the first band.
        if (small.samples.empty()) {
            // The size comes from the file: room for the whole rendition is
            // made once, with its byte count checked first.
            std::uint64_t floats = 0;
            std::uint64_t bytes = 0;
            if (__builtin_mul_overflow(std::uint64_t{size.width}, std::uint64_t{size.height},
                                       &floats) ||
                __builtin_mul_overflow(floats, std::uint64_t{4}, &floats) ||
                __builtin_mul_overflow(floats, std::uint64_t{sizeof(float)}, &bytes)) {
                // The true byte count does not fit in 64 bits here, so the largest value stands in
                // for it.
                return too_large(std::numeric_limits<std::uint64_t>::max());
            }
            // A size that cannot be allocated becomes an ordinary error here, so the exception
            // does not travel through the engine that calls this function.
            try {
                small.samples.reserve(static_cast<std::size_t>(floats));
            } catch (const std::bad_alloc&) {
                return too_large(bytes);
            } catch (const std::length_error&) {
                return too_large(bytes);
            }
        }
        // Comparing with the capacity keeps the insert below from reallocating, so bands that
        // exceed the checked size cannot grow the buffer unnoticed.
        PALOMIR_CHECK(band.size() == std::size_t{size.width} * rows * 4 &&
                          small.samples.size() + band.size() <= small.samples.capacity(),
                      "a frame's bands hold whole rows within its size");
        small.size = size;
        small.samples.insert(small.samples.end(), band.begin(), band.end());
        return {};
    };
    Result<FrameDescription> description =
        engine.read_frame(frame.path, frame.document, frame.definitions, std::move(reading), stop);
    if (!description.ok()) {
        return std::move(description).error();
    }
    small.description = std::move(description).value();
    return small;
}

// The reason a frame that does not align is left out: the failure's own
// reason where it has one (its message is the same for every bad argument).
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found != error.details().end() && std::holds_alternative<std::string>(found->second)) {
        return std::get<std::string>(found->second);
    }
    return error.message();
}

// The elements run row by row, so the translation sits at the end of the first two rows.
color::Matrix3 shift(double dx, double dy) {
    return color::Matrix3{{1.0, 0.0, dx, 0.0, 1.0, dy, 0.0, 0.0, 1.0}};
}

color::Matrix3 stretch(double sx, double sy) {
    return color::Matrix3::diagonal(color::Vector3{{sx, sy, 1.0}});
}

// Picks the middle frame, by exposure value for an exposure merge and by position otherwise.
// Values 12, 8 and 10 sort to 8, 10 and 12, so the third frame is chosen. A single frame without
// an exposure value sends the choice back to the middle position, since a partial order would be
// misleading.
std::size_t reference_of(std::span<const SmallFrame> small, const MergeSettings& settings) {
    const std::size_t middle = small.size() / 2;
    if (settings.kind != MergeKind::exposure) {
        return middle;
    }
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < small.size(); ++i) {
        const std::optional<double> value = exposure_value(small[i].description.metadata);
        if (!value) {
            return middle;
        }
        order.emplace_back(*value, i);
    }
    // The sort is stable so that frames of equal exposure keep their input order and the choice is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return order[middle].second;
}

void report(const MergeProgress& progress, double fraction) {
    if (progress) {
        progress(fraction);
    }
}

}  // namespace

// An empty alignment does not say by itself that a frame is usable: the reference, a frame that
// did not move and a frame that was left out all have one. Callers have to consult `left_out`,
// whose indices are ascending.
Result<Screening> screen_frames(MergeEngine& engine, std::span<const Frame> frames,
                                const MergeSettings& settings, bool align,
                                const MergeProgress& progress, std::stop_token stop) {
    const std::size_t n = frames.size();
    Screening screening{
        .reference = n / 2,
        .size = {},
        .alignments = std::vector<std::optional<color::Matrix3>>(n),
        .gains = std::vector<double>(n, 1.0),
        .change_maps = std::vector<std::optional<ChangeMap>>(n),
        .moved = 0.0,
        .left_out = {},
    };
    // Without alignment the result is neutral: gains of 1, no homographies, no change maps and a
    // default size. No frame is read and the minimum of two frames is not checked.
    if (!align) {
        return screening;
    }
    if (n == 0) {
        return too_few_frames(false);
    }

    // Only the luminance of each frame is kept; its light is dropped as soon
    // as that is built.
    std::vector<SmallFrame> small(n);
    std::vector<FrameLuminance> luminances(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) {
            return cancelled();
        }
        Result<SmallFrame> read = read_small(engine, frames[i], kSmallScale, stop);
        if (!read.ok()) {
            // An unreadable frame fails the whole screening and its index is added to the error.
            // It is not treated as a frame to leave out.
            return std::move(read).error().with_detail("frame", static_cast<std::int64_t>(i));
        }
        small[i] = std::move(read).value();
        luminances[i] = frame_luminance(small[i].samples, small[i].size.width, small[i].size.height,
                                        kFloor, kClip);
        small[i].samples = {};
        // Reading accounts for the first half of the progress and aligning for the second: the
        // second of four frames read reports 0.25.
        report(progress, static_cast<double>(i + 1) * 0.5 / static_cast<double>(n));
    }

    const std::size_t reference = reference_of(small, settings);
    screening.reference = reference;
    // The full size of the reference becomes the size of the result, and its centre is the origin
    // of the alignments below.
    const pipeline::ImageSize full = small[reference].description.full_size;
    screening.size = full;
    const FrameLuminance& reference_luminance = luminances[reference];
    const double reference_width = full.width;
    const double reference_height = full.height;
    const double half_diagonal = std::hypot(reference_width, reference_height) / 2.0;
    // Maps the reference rendition's pixel coordinates to its centred
    // full-resolution ones.
    const color::Matrix3 from_reference = shift(-reference_width / 2.0, -reference_height / 2.0) *
                                          stretch(reference_width / reference_luminance.width,
                                                  reference_height / reference_luminance.height);
    const bool gains = settings.kind == MergeKind::noise || settings.kind == MergeKind::exposure;
    const bool noise = settings.kind == MergeKind::noise;
    // Below this many full-resolution pixels a frame counts as not moved: a
    // twentieth of a pixel of the merged picture.
    const double still = 0.05 / settings.scale;
    bool changed_scene = false;

    for (std::size_t i = 0; i < n; ++i) {
        if (i == reference) {
            continue;
        }
        if (stop.stop_requested()) {
            return cancelled();
        }
        Result<Alignment> aligned =
            align_frames(reference_luminance, luminances[i], stop, std::nullopt);
        if (!aligned.ok()) {
            // A cancellation is passed on, because recording it as a reason would make a usable
            // frame look unalignable. Other failures only cost this one frame.
            if (aligned.error().code() == ErrorCode::cancelled) {
                return std::move(aligned).error();
            }
            screening.left_out.push_back(
                LeftOutFrame{.index = i, .reason = reason_of(aligned.error())});
            continue;
        }
        const FrameLuminance& luminance = luminances[i];
        const pipeline::ImageSize frame_full = small[i].description.full_size;
        const double width = frame_full.width;
        const double height = frame_full.height;
        // Read from right to left: a centred full-size position of the frame moves to a corner
        // origin, shrinks to the frame's luminance pixels, goes through the homography to the
        // reference's, and is scaled up and centred again. With a reference of 4000 x 3000 and a
        // luminance of 1000 x 750, pixel (500, 375) becomes (2000, 1500) and then (0, 0).
        const color::Matrix3 lifted = from_reference * aligned->homography *
                                      stretch(luminance.width / width, luminance.height / height) *
                                      shift(width / 2.0, height / 2.0);

        bool aligns = true;
        bool moved = false;
        for (const auto& [x, y] :
             {std::pair{-width / 2, -height / 2}, std::pair{-width / 2, height / 2},
              std::pair{width / 2, -height / 2}, std::pair{width / 2, height / 2}}) {
            const std::optional<Point> corner = map_point(lifted, x, y);
            // A corner may travel less than half the reference's diagonal, 2500 pixels for 4000 x
            // 3000. The negated comparison also rejects a NaN, which a plain >= would let through.
            if (!corner || !(std::hypot(corner->x - x, corner->y - y) < half_diagonal)) {
                aligns = false;
                break;
            }
            // One corner that shifts by `still` or more in either direction is enough. Testing the
            // corners also catches a rotation or zoom that leaves the centre in place.
            moved = moved || !(std::abs(corner->x - x) < still && std::abs(corner->y - y) < still);
        }
        if (!aligns) {
            screening.left_out.push_back(
                LeftOutFrame{.index = i, .reason = "it does not align with the middle frame"});
            continue;
        }
        if (gains) {
            // The offset is in powers of two, so an offset of 1 gives a gain of 2 and -1 gives
            // 0.5.
            screening.gains[i] = std::exp2(aligned->offset);
        }
        if (noise) {
            Alignment compared = *aligned;
            if (!settings.aligns) {
                // When the merge does not align, the frames are compared as they lie, so camera
                // movement shows up as change. The brightness offset is still taken into account.
                compared.homography = color::Matrix3::identity();
            }
            ChangeMap map = change_map(reference_luminance, luminance, compared);
            if (map.changed > 0.5) {
                screening.left_out.push_back(LeftOutFrame{
                    .index = i,
                    .reason =
                        "it differs too much from the middle frame: the scene moved or changed",
                });
                // Leaving before the map is stored keeps the frame out of the count of moving
                // pixels at the end.
                changed_scene = true;
                continue;
            }
            screening.change_maps[i] = std::move(map);
        }
        // A frame of another size needs its homography even if its corners did not move, because
        // its pixels do not lie on the reference's grid.
        if (settings.aligns && (moved || !(frame_full == full))) {
            screening.alignments[i] = lifted;
        }
        report(progress, 0.5 + static_cast<double>(i + 1) * 0.5 / static_cast<double>(n));
    }

    // The reference is not in `left_out` and counts as kept, so at least one other frame must have
    // passed.
    if (n - screening.left_out.size() < 2) {
        return too_few_frames(changed_scene);
    }

    const std::size_t pixels = reference_luminance.values.size();
    // The share of moving pixels is worked out only from a noise level of 0.01 upwards; below that
    // `moved` stays 0. It also stays 0 for other kinds than noise, as those store no change maps.
    if (pixels > 0 && 4.0 * noise_level(reference_luminance) >= 0.04) {
        std::size_t moving = 0;
        for (std::size_t p = 0; p < pixels; ++p) {
            for (const std::optional<ChangeMap>& map : screening.change_maps) {
                if (map && map->weights[p] < 0.5f) {
                    ++moving;
                    // A pixel counts once, however many frames changed there.
                    break;
                }
            }
        }
        screening.moved = static_cast<double>(moving) / static_cast<double>(pixels);
    }
    return screening;
}

}  // namespace palomir::merge::detail
