/*
 * Joins overlapping photos into a panorama, first merging photos that show the same view. All
 * frames are analysed small and matched in pairs, and pairs that hardly differ are grouped into
 * positions. If every position has one frame, the canvas is rendered straight from the analysis.
 * Otherwise each group is merged into a temporary file and the panorama starts over with one frame
 * for each position.
 */
#include "palomir/merge/panorama.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "merge_errors.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "panorama_canvas.hpp"

namespace palomir::merge::detail {
namespace {

// At this scale a frame of 24 million pixels comes out at exactly kAnalysisPixels, so a frame near
// that size needs no second reading.
constexpr double kFirstScale = 0.25;
// Pixels an analysis picture may hold.
constexpr double kAnalysisPixels = 1'500'000.0;
// The part of the progress that analyse_frames() fills; its last frame reports this value.
constexpr double kAnalysisShare = 0.2;
// Corners within this share of the diagonal of themselves: the same view.
constexpr double kSameView = 0.03;
// A bracket at least this many stops wide is merged for exposure.
constexpr double kBracketStops = 0.9;

// Follows the parents to the frame that is its own parent and stands for the whole group. It
// shortens the path as it goes, so even a lookup changes the list, though never which group a
// frame is in.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Tests whether the homography leaves all four corners nearly in place, which a turned, shifted or
// zoomed view does not. For 6000 x 4000 the diagonal is 7211 and a corner may move by 216 pixels.
bool same_view(const FramePair& pair, pipeline::ImageSize size) {
    const double w = size.width;
    const double h = size.height;
    const double tolerance = kSameView * std::hypot(w, h);
    // Corners are measured from the picture's centre, the origin the homography is applied in
    // here.
    const double corners[4][2] = {
        {-w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}};
    for (const auto& corner : corners) {
        const std::optional<Point> mapped = map_point(pair.homography, corner[0], corner[1]);
        // Written as a negated "at most" so that a distance that is NaN counts as a different
        // view; a plain "greater than" would let it pass.
        if (!mapped || !(std::hypot(mapped->x - corner[0], mapped->y - corner[1]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

// Analyses every frame small: at 0.25 unless the first frame shows that its
// pixel budget asks for another scale. Sets `scale` to the scale used.
Result<std::vector<PanoramaFrame>> analyse_frames(MergeEngine& engine,
                                                  std::span<const Frame> frames,
                                                  const MergeProgress& progress,
                                                  const std::stop_token& stop, double& scale) {
    std::vector<PanoramaFrame> analysed;
    analysed.reserve(frames.size());
    scale = kFirstScale;
    const std::size_t n = frames.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) {
            return cancelled();
        }
        Result<PanoramaFrame> read = read_panorama_frame(engine, frames[i], scale, stop);
        if (!read.ok()) {
            return std::move(read).error().with_detail("frame", static_cast<std::int64_t>(i));
        }
        const pipeline::ImageSize size = read->description.full_size;
        if (i == 0) {
            // The product is taken in double, as it could overflow 32-bit sides.
            const double pixels = double(size.width) * double(size.height);
            const double budget =
                pixels > kAnalysisPixels ? std::sqrt(kAnalysisPixels / pixels) : 1.0;
            // The first frame is read again only if the fitting scale is more than a tenth away
            // from 0.25. At 24 million pixels it is 0.25 and the reading stands; at 48 million it
            // is 0.177, where 4 * 0.177 is 0.71, so the frame is read anew.
            if (std::abs(4.0 * budget - 1.0) > 0.1) {
                read = read_panorama_frame(engine, frames[i], budget, stop);
                if (!read.ok()) {
                    return std::move(read).error().with_detail("frame", std::int64_t{0});
                }
                // Set after the second reading has succeeded and used for all later frames, so
                // every frame is analysed at one scale. The caller needs it for the matching.
                scale = budget;
            }
        } else {
            const pipeline::ImageSize first = analysed.front().description.full_size;
            if (!(size == first)) {
                return invalid_argument(
                           "frames",
                           fmt::format("frame {} is {}x{}, the first {}x{}", i, size.width,
                                       size.height, first.width, first.height),
                           "the photos of a panorama must be of one size")
                    .with_detail("problem", std::string("sizes_differ"));
            }
        }
        analysed.push_back(std::move(read).value());
        if (progress) {
            progress(kAnalysisShare * double(i + 1) / double(n));
        }
    }
    return analysed;
}

// Merges the frames of each position with several into one position file,
// then makes the panorama of the positions. A position file is removed again
// only when this merge wrote it: a file of that name that was there before is
// the user's and stays.
Result<MergedPhoto> merge_positions(MergeEngine& engine, std::span<const Frame> frames,
                                    std::span<const std::optional<double>> exposures,
                                    std::span<const std::vector<std::size_t>> positions,
                                    const MergeSettings& settings, const MergeTarget& target,
                                    const MergeProgress& progress, std::stop_token stop) {
    // A path is added only after its merge has succeeded, so the clean-up cannot touch a file that
    // made the merge fail.
    std::vector<std::filesystem::path> written;
    // Called on the spot: each early return inside ends only the lambda, so the removal of the
    // position files below runs after errors and cancellation too.
    auto merged = [&]() -> Result<MergedPhoto> {
        if (!target.scratch_folder.empty()) {
            std::error_code failure;
            std::filesystem::create_directories(target.scratch_folder, failure);
            if (failure) {
                return Error(ErrorCode::file_write_failed,
                             "the merge's scratch folder cannot be made")
                    .with_detail("path", target.scratch_folder.string());
            }
        }
        const double count = static_cast<double>(positions.size());
        std::vector<Frame> joined;
        joined.reserve(positions.size());
        for (std::size_t p = 0; p < positions.size(); ++p) {
            const std::vector<std::size_t>& members = positions[p];
            // A frame alone in its position goes on as it is, with its own document and
            // definitions, and no file is written for it.
            if (members.size() == 1) {
                joined.push_back(frames[members.front()]);
                continue;
            }
            if (stop.stop_requested()) {
                return cancelled();
            }
            std::vector<Frame> position_frames;
            std::optional<double> lowest;
            std::optional<double> highest;
            for (std::size_t index : members) {
                position_frames.push_back(frames[index]);
                // Frames of unknown exposure are passed over, so the width of the bracket is that
                // of the known ones. If none is known, both limits stay empty and the position is
                // merged for noise.
                if (const std::optional<double>& value = exposures[index]) {
                    lowest = lowest ? std::min(*lowest, *value) : *value;
                    highest = highest ? std::max(*highest, *value) : *value;
                }
            }
            // Numbered from 1: the first position of a target called pano.dng becomes
            // pano-position-1.dng. Without a scratch folder it goes beside the target with a dot
            // in front.
            const std::string name =
                fmt::format("{}-position-{}.dng", target.path.stem().string(), p + 1);
            const std::filesystem::path path = target.scratch_folder.empty()
                                                   ? target.path.parent_path() / ("." + name)
                                                   : target.scratch_folder / name;
            MergeSettings position_settings = settings;
            // Two frames 2 stops apart are merged for exposure; at half a stop they count as
            // repeats of one exposure and are merged for noise.
            const bool bracketed = lowest && highest && *highest - *lowest >= kBracketStops;
            position_settings.kind = bracketed ? MergeKind::exposure : MergeKind::noise;
            position_settings.removes_movement = false;
            position_settings.aligns = true;
            // The panorama of the positions applies the scale; positions
            // merged at it already would come out at its square.
            position_settings.scale = 1.0;
            const MergeTarget position_target{.path = path,
                                              .existing = ExistingFile::keep,
                                              .software = target.software,
                                              .scratch_folder = {}};
            MergeProgress position_progress;
            if (progress) {
                // The positions fill the first half of the progress. With four of them, the second
                // one half way reports 1.5 * 0.5 / 4 = 0.1875.
                position_progress = [&progress, p, count](double fraction) {
                    progress((fraction + static_cast<double>(p)) * 0.5 / count);
                };
            }
            Result<MergedPhoto> position = merge_photos(engine, position_frames, position_settings,
                                                        position_target, position_progress, stop);
            if (!position.ok()) {
                return std::move(position).error();
            }
            written.push_back(path);
            Result<document::EditDocument> document = engine.initial_document(path);
            if (!document.ok()) {
                return std::move(document).error();
            }
            joined.push_back(
                Frame{.path = path, .document = std::move(document).value(), .definitions = {}});
        }
        MergeProgress inner_progress;
        if (progress) {
            inner_progress = [&progress](double fraction) { progress(0.5 + 0.5 * fraction); };
        }
        // The position files are analysed and matched afresh, as the earlier analysis belongs to
        // the single frames. The recursion ends because each round has fewer frames than the one
        // before, and a lone position is refused when it stands for several frames.
        Result<MergedPhoto> inner =
            merge_panorama(engine, joined, settings, target, inner_progress, stop);
        if (!inner.ok()) {
            return inner;
        }
        // The inner merge names positions, but the caller knows only its own frames. If position 1
        // holds frames 2, 3 and 4 and is left out, all three are listed with its reason.
        std::vector<LeftOutFrame> left_out;
        for (const LeftOutFrame& position : inner->left_out) {
            for (std::size_t index : positions[position.index]) {
                left_out.push_back(LeftOutFrame{.index = index, .reason = position.reason});
            }
        }
        // Positions can interleave, such as frames 0 and 3 in one and 1 and 2 in another, so the
        // expanded list has to be put in frame order.
        std::stable_sort(
            left_out.begin(), left_out.end(),
            [](const LeftOutFrame& a, const LeftOutFrame& b) { return a.index < b.index; });
        inner->left_out = std::move(left_out);
        return inner;
    }();
    for (const std::filesystem::path& path : written) {
        std::error_code ignored;
        // A failed removal is ignored, so it does not turn a finished panorama into an error.
        std::filesystem::remove(path, ignored);
    }
    return merged;
}

}  // namespace

// Groups frames by view with a union of all pairs that pass same_view(). Sameness is passed on: if
// A matches B and B matches C, all three share a position even when A and C were never paired. A
// frame in no such pair gets a position of its own.
std::vector<std::vector<std::size_t>> panorama_positions(std::span<const PanoramaFrame> frames,
                                                         std::span<const FramePair> pairs) {
    std::vector<std::size_t> parent(frames.size());
    for (std::size_t i = 0; i < parent.size(); ++i) {
        parent[i] = i;
    }
    for (const FramePair& pair : pairs) {
        if (same_view(pair, frames[pair.first].description.full_size)) {
            const std::size_t first = root_of(parent, pair.first);
            const std::size_t second = root_of(parent, pair.second);
            parent[second] = first;
        }
    }
    std::vector<std::vector<std::size_t>> positions;
    // The number of frames serves as the mark for "no position yet", since no real position can
    // have it.
    std::vector<std::size_t> position_of_root(frames.size(), frames.size());
    // Walking the frames in order sorts the positions by their first frame and the members within
    // each by index, whichever frame ended up as the root.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t root = root_of(parent, i);
        if (position_of_root[root] == frames.size()) {
            position_of_root[root] = positions.size();
            positions.emplace_back();
        }
        positions[position_of_root[root]].push_back(i);
    }
    return positions;
}

Result<MergedPhoto> merge_panorama(MergeEngine& engine, std::span<const Frame> frames,
                                   const MergeSettings& settings, const MergeTarget& target,
                                   const MergeProgress& progress, std::stop_token stop) {
    double scale = kFirstScale;
    Result<std::vector<PanoramaFrame>> analysed =
        analyse_frames(engine, frames, progress, stop, scale);
    if (!analysed.ok()) {
        return std::move(analysed).error();
    }
    std::vector<std::vector<Feature>> features;
    features.reserve(analysed->size());
    for (const PanoramaFrame& frame : *analysed) {
        features.push_back(frame.features);
    }
    // The value passed grows as the analysis gets smaller: 8 at a scale of 0.25 and 2 at full
    // scale.
    const std::vector<FramePair> pairs = match_frame_pairs(features, 2.0 / scale);
    const std::vector<std::vector<std::size_t>> positions = panorama_positions(*analysed, pairs);
    // Frames that all show one view leave nothing to join, however well they
    // overlap: said so before any of them is merged.
    if (frames.size() > 1 && positions.size() == 1) {
        return invalid_argument("frames",
                                fmt::format("the {} frames all show one view", frames.size()),
                                "the photos all show one view: a panorama has nothing to join")
            .with_detail("problem", std::string("one_view"));
    }
    // Fewer positions than frames means that at least one holds several, so those are merged
    // first. A single frame passes both tests and goes straight to the canvas.
    if (positions.size() < frames.size()) {
        std::vector<std::optional<double>> exposures;
        exposures.reserve(analysed->size());
        for (const PanoramaFrame& frame : *analysed) {
            exposures.push_back(exposure_value(frame.description.metadata));
        }
        return merge_positions(engine, frames, exposures, positions, settings, target, progress,
                               std::move(stop));
    }
    return render_panorama_canvas(engine, frames, settings, target, progress, std::move(stop),
                                  *analysed, pairs);
}

}  // namespace palomir::merge::detail
