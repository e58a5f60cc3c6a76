/*
 * Sorts photos by capture time, cuts the sequence into runs wherever the set-up changes or the
 * pause grows too long, and names a likely merge for each run. Runs and groups hold indices into
 * the caller's span, not photos. A run is tried as exposure brackets first, and only if that fails
 * is it judged by its exposure times. Runs of a single photo yield no group.
 */
#include "palomir/merge/grouping.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "palomir/foundation/check.hpp"

namespace palomir::merge {
namespace {

constexpr double k_max_pause = 30.0;
constexpr double k_focal_tolerance = 0.02;
// In stops, a little under one, so that a nominal one-stop bracket still counts when its recorded
// values are rounded.
constexpr double k_bracket_span = 0.9;
constexpr double k_bracket_repeat_tolerance = 0.25;
constexpr std::size_t k_max_bracket = 9;
constexpr double k_max_bracket_pause = 3.0;

// Stops of light the photo let in (relative, for grouping only).
double exposure_of(const CaptureFacts& facts) {
    // 1/4 s at ISO 200 and f/4 gives -2 + 1 - 4 = -5. A photo lacking a fact, or holding one that
    // is not positive, gets 0, so a run without these facts has no span and is not taken for a
    // bracket.
    if (facts.exposure_time && facts.iso && facts.aperture && *facts.exposure_time > 0.0 &&
        *facts.iso > 0.0 && *facts.aperture > 0.0) {
        return std::log2(*facts.exposure_time) + std::log2(*facts.iso / 100.0) -
               2.0 * std::log2(*facts.aperture);
    }
    return 0.0;
}

// Seconds from the end of the earlier shot to the start of the later one.
double pause_between(const CaptureFacts& earlier, const CaptureFacts& later) {
    // The missing-time fallback is not reached from this file: same_set_up tests both times first,
    // and a run of two or more holds only dated photos. Overlapping exposures give a negative
    // pause, which passes the limits.
    return later.capture_time.value_or(0.0) - earlier.capture_time.value_or(0.0) -
           earlier.exposure_time.value_or(0.0);
}

bool same_set_up(const CaptureFacts& previous, const CaptureFacts& photo) {
    // An undated photo joins no run, so it stays alone and is left out of the groups.
    if (!previous.capture_time || !photo.capture_time) {
        return false;
    }
    if (previous.camera != photo.camera || previous.lens != photo.lens ||
        previous.width != photo.width || previous.height != photo.height) {
        return false;
    }
    if (previous.focal_length.has_value() != photo.focal_length.has_value()) {
        return false;
    }
    // The tolerance is relative to the previous photo: after 50 mm, 49 to 51 mm passes. The
    // negated comparison makes a NaN count as a change.
    if (previous.focal_length && !(std::abs(*photo.focal_length - *previous.focal_length) <=
                                   k_focal_tolerance * *previous.focal_length)) {
        return false;
    }
    return pause_between(previous, photo) <= k_max_pause;
}

// Needs at least one value, as the iterators are dereferenced unchecked.
double span_of(std::span<const double> values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

// The bracket length of the run's exposures; nothing when they are not a
// bracket series.
std::optional<std::size_t> bracket_length(std::span<const double> exposures) {
    const std::size_t n = exposures.size();
    if (span_of(exposures) < k_bracket_span) {
        return std::nullopt;
    }
    // Finds the shortest leading stretch that spans enough and that the rest of the run repeats.
    // For 0, -2, 2, 0, -2, 2 a length of 2 fails because 2 does not match 0, and 3 is returned.
    for (std::size_t length = 2; length <= std::min(n, k_max_bracket); ++length) {
        if (span_of(exposures.first(length)) < k_bracket_span) {
            continue;
        }
        bool repeats = true;
        for (std::size_t i = length; i < n && repeats; ++i) {
            // Each exposure is compared with the one a bracket earlier, not with the first
            // bracket, so slow drift in the light is tolerated.
            repeats = std::abs(exposures[i] - exposures[i - length]) <= k_bracket_repeat_tolerance;
        }
        // A run of up to nine photos can be one whole bracket with nothing to repeat. A longer run
        // has to repeat.
        if (length == n || repeats) {
            return length;
        }
    }
    return std::nullopt;
}

void classify(std::span<const CaptureFacts> photos, const std::vector<std::size_t>& run,
              std::vector<FoundGroup>& groups) {
    if (run.size() < 2) {
        return;
    }
    std::vector<double> exposures;
    exposures.reserve(run.size());
    for (const std::size_t index : run) {
        exposures.push_back(exposure_of(photos[index]));
    }
    if (const auto length = bracket_length(exposures)) {
        bool quick = true;
        for (std::size_t j = 0; j + 1 < run.size() && quick; ++j) {
            // Pauses between one bracket and the next are not tested. With length 3, the step from
            // the third photo to the fourth is skipped.
            if ((j + 1) % *length != 0) {
                quick = pause_between(photos[run[j]], photos[run[j + 1]]) <= k_max_bracket_pause;
            }
        }
        if (quick) {
            for (std::size_t start = 0; start < run.size(); start += *length) {
                const std::size_t end = std::min(start + *length, run.size());
                // The last bracket may be cut short: seven photos at length 3 give two groups, and
                // the seventh photo is dropped.
                if (end - start >= 2) {
                    groups.push_back({
                        .photos = {run.begin() + std::ptrdiff_t(start),
                                   run.begin() + std::ptrdiff_t(end)},
                        .kind = MergeKind::exposure,
                        .alternatives = {},
                        .tripod = false,
                        .reason = GroupReason::brackets,
                    });
                }
            }
            return;
        }
    }
    const bool short_exposures = std::any_of(run.begin(), run.end(), [&](std::size_t index) {
        // A missing time counts as short, so past the return below each photo has one; the night
        // test relies on this when it dereferences the time.
        return !photos[index].exposure_time || *photos[index].exposure_time < 1.0;
    });
    if (short_exposures) {
        groups.push_back({.photos = run,
                          .kind = MergeKind::noise,
                          .alternatives = {MergeKind::focus, MergeKind::panorama},
                          .tripod = false,
                          .reason = GroupReason::repeats});
        return;
    }
    const bool night = std::all_of(run.begin(), run.end(), [&](std::size_t index) {
        const CaptureFacts& facts = photos[index];
        return *facts.exposure_time >= 5.0 && facts.iso && *facts.iso >= 800.0;
    });
    if (night) {
        groups.push_back({.photos = run,
                          .kind = MergeKind::night_sky,
                          .alternatives = {MergeKind::noise, MergeKind::light_trails},
                          .tripod = true,
                          .reason = GroupReason::long_exposures});
    } else {
        groups.push_back({.photos = run,
                          .kind = MergeKind::noise,
                          .alternatives = {MergeKind::light_trails, MergeKind::night_sky},
                          .tripod = true,
                          .reason = GroupReason::long_exposures});
    }
}

}  // namespace

std::string_view group_reason_name(GroupReason reason) {
    switch (reason) {
        case GroupReason::brackets:
            return "brackets";
        case GroupReason::repeats:
            return "repeats";
        case GroupReason::long_exposures:
            return "long_exposures";
    }
    PALOMIR_CHECK(false, "every GroupReason value has a name");
    return {};
}

std::vector<FoundGroup> find_groups(std::span<const CaptureFacts> photos) {
    std::vector<std::size_t> order(photos.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Presence is compared before the times, which puts undated photos last and means both values
    // exist when they are dereferenced. Photos equal in time and name keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const CaptureFacts& x = photos[a];
        const CaptureFacts& y = photos[b];
        if (x.capture_time.has_value() != y.capture_time.has_value()) {
            return x.capture_time.has_value();
        }
        if (x.capture_time && *x.capture_time != *y.capture_time) {
            return *x.capture_time < *y.capture_time;
        }
        // Byte by byte: std::string compares as unsigned characters.
        return x.name < y.name;
    });

    std::vector<FoundGroup> groups;
    std::vector<std::size_t> run;
    for (const std::size_t index : order) {
        // The comparison is with the run's last photo, not its first, so a run may last far longer
        // than the permitted pause.
        if (!run.empty() && !same_set_up(photos[run.back()], photos[index])) {
            classify(photos, run, groups);
            run.clear();
        }
        run.push_back(index);
    }
    // The last run is still open when the loop ends. With no photos it is empty, and classify
    // returns at once.
    classify(photos, run, groups);
    return groups;
}

}  // namespace palomir::merge
