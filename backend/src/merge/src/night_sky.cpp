/*
 * Merges photos of a night sky so that the stars line up across the frames while the ground stays
 * where the camera saw it. Every frame is first read small for its stars and a coarse luminance.
 * From these come a motion for each sky and a mask that tells sky from ground. A second reading,
 * at the scale asked for, feeds two combinations: one of frames moved onto the middle frame's
 * stars, one of frames left unmoved. The writer then pulls both results back in bands and blends
 * them by the mask. The steps in run() depend on each other's members, so their order is fixed.
 */
#include "palomir/merge/night_sky.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "combination_kinds.hpp"
#include "merge_errors.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/combinations.hpp"
#include "palomir/merge/horizon.hpp"
#include "palomir/merge/merged_light_writer.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "palomir/merge/stars.hpp"
#include "palomir/operators/lens_geometry.hpp"

namespace palomir::merge::detail {
namespace {

// Scale of the first reading. halved() takes the mask's luminance down once more from it, to a
// quarter of full resolution.
constexpr double kStarScale = 0.5;
// A mask row with a value below this still needs ground light. It must stay above kSomeSky, so
// that a row too dark in the mask to count as sky is sure to count as ground.
constexpr float kFullSky = 0.998f;
constexpr float kSomeSky = 0.002f;
// The alignment map gives one point for a pixel, not one for each colour, so a single channel's
// distortion has to serve for all of them.
constexpr std::uint32_t kLensChannel = 1;

// The index is the frame's place in the caller's span, so the caller can tell which photo an error
// is about.
Error with_frame(Error error, std::size_t index) {
    return std::move(error).with_detail("frame", static_cast<std::int64_t>(index));
}

// What the first reading of a frame leaves for the rest of the merge.
struct SkyFrame {
    // Stars in full-resolution pixels of the frame, as found.
    std::vector<Star> raw_stars;
    // The stars the motions use: undistorted when the frame has a geometry.
    FrameStars stars;
    // The luminance at a quarter of full resolution.
    Luminance coarse;
    FrameDescription description;
    // Empty when the frame names no lens or its lens yields no geometry. place_skies() may later
    // fill it with one estimate shared by all frames.
    std::optional<operators::LensGeometry> geometry;
};

// A star whose point cannot be undistorted is dropped, so the result can be shorter than the input
// and the two lists must not be matched by index.
FrameStars undistorted_stars(const std::vector<Star>& raw,
                             const std::optional<operators::LensGeometry>& geometry) {
    if (!geometry) {
        return raw;
    }
    FrameStars stars;
    stars.reserve(raw.size());
    for (const Star& star : raw) {
        if (const auto point = operators::undistorted_point(*geometry, {star.x, star.y})) {
            stars.push_back(Star{.x = point->x, .y = point->y, .flux = star.flux});
        }
    }
    return stars;
}

// Each value the mean of the 2 x 2 values it covers; a last odd row or column
// is not used.
Luminance halved(const Luminance& picture) {
    // Integer division drops the odd edge: 1501 x 1001 gives 750 x 500. A side of 0 or 1 gives an
    // empty picture.
    Luminance half{.width = picture.width / 2, .height = picture.height / 2, .values = {}};
    const std::size_t w = picture.width;
    half.values.resize(std::size_t{half.width} * half.height);
    for (std::size_t y = 0; y < half.height; ++y) {
        // Steps by the full source width, odd column included, or every row after the first would
        // start one value off. The last pair read is rows 2 * height - 2 and 2 * height - 1 of the
        // half height, which both exist.
        const float* top = picture.values.data() + 2 * y * w;
        const float* bottom = top + w;
        for (std::size_t x = 0; x < half.width; ++x) {
            // Each value is quartered before the sum, so four very bright values cannot overflow a
            // float on the way to their mean.
            half.values[y * half.width + x] = 0.25f * top[2 * x] + 0.25f * top[2 * x + 1] +
                                              0.25f * bottom[2 * x] + 0.25f * bottom[2 * x + 1];
        }
    }
    return half;
}

// Reads a frame at half scale for its stars and its coarse luminance.
Result<SkyFrame> read_sky_frame(MergeEngine& engine, const Frame& frame, std::size_t index,
                                const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return cancelled();
    }
    Luminance luminance;
    FrameReading reading;
    reading.scale = kStarScale;
    // Rows are appended as they come and the first row's number is ignored, so this relies on
    // bands arriving from top to bottom without gaps or repeats.
    reading.take = [&luminance](pipeline::ImageSize size, std::uint32_t, std::uint32_t rows,
                                std::span<const float> samples) -> Status {
        // On the engine's thread: a failed allocation becomes an error there.
        try {
            // Reserves the whole picture at the first band, since the size passed in is that of
            // the picture and not of the band. Later bands then append without moving the values.
            if (luminance.values.empty()) {
                luminance.values.reserve(std::size_t{size.width} * size.height);
            }
            luminance.width = size.width;
            luminance.height = size.height;
            const std::size_t count = std::size_t{size.width} * rows;
            // The samples hold four floats a pixel, of which the first three make the luminance
            // and the fourth is skipped.
            for (std::size_t p = 0; p < count; ++p) {
                const float* in = samples.data() + 4 * p;
                luminance.values.push_back(luminance_of(in[0], in[1], in[2]));
            }
        } catch (const std::bad_alloc&) {
            return too_large(std::uint64_t{size.width} * size.height * sizeof(float));
        }
        return {};
    };
    // The callback fills the local luminance by reference, so the picture may be used only after
    // this call has returned successfully.
    Result<FrameDescription> read =
        engine.read_frame(frame.path, frame.document, frame.definitions, std::move(reading), stop);
    if (!read.ok()) {
        return with_frame(std::move(read).error(), index);
    }
    SkyFrame sky{.raw_stars = {},
                 .stars = {},
                 .coarse = {},
                 .description = std::move(read).value(),
                 .geometry = std::nullopt};
    const pipeline::ImageSize full = sky.description.full_size;
    // The geometry is built for the full size, which is why the stars below are brought to
    // full-resolution pixels before they are undistorted. A failure here ends the merge, while an
    // empty geometry only means that no correction is applied.
    if (sky.description.lens) {
        Result<std::optional<operators::LensGeometry>> geometry =
            operators::lens_geometry(*sky.description.lens, full);
        if (!geometry.ok()) {
            return with_frame(std::move(geometry).error(), index);
        }
        sky.geometry = std::move(geometry).value();
    }
    sky.raw_stars = find_stars(luminance, k_most_stars);
    // Guards the divisions below against an empty picture.
    if (luminance.width > 0 && luminance.height > 0) {
        // The factor comes from the real sizes rather than from kStarScale, because a scaled side
        // is a whole number: a side of 6001 read as 3001 needs 1.99967, not 2. With 2, stars near
        // the far edge would land about a pixel off.
        const double sx = static_cast<double>(full.width) / luminance.width;
        const double sy = static_cast<double>(full.height) / luminance.height;
        for (Star& star : sky.raw_stars) {
            star.x *= sx;
            star.y *= sy;
        }
    }
    sky.stars = undistorted_stars(sky.raw_stars, sky.geometry);
    // Only the halved picture outlives this function. For a frame of 6000 x 4000 that is 1500 x
    // 1000 floats, 6 MB, instead of the 24 MB of the half-scale one, which matters because all
    // frames are held at once.
    sky.coarse = halved(luminance);
    return sky;
}

// A point of the reference carried to the frame that shows the same sky:
// undistorted in the reference, moved by the inverse motion, distorted in the
// frame. Full-resolution pixels from the top-left corner.
std::optional<operators::ImagePoint> sky_point_in_frame(
    operators::ImagePoint point, const std::optional<operators::LensGeometry>& reference_geometry,
    const color::Matrix3& inverse_motion, const std::optional<operators::LensGeometry>& geometry) {
    // The three steps must run in this order, as the motions were found between undistorted stars:
    // the inverse motion holds only for undistorted points. Each lens step is skipped when its
    // geometry is empty, and a point that cannot be carried gives no result instead of a wrong
    // one.
    if (reference_geometry) {
        const auto undistorted = operators::undistorted_point(*reference_geometry, point);
        if (!undistorted) {
            return std::nullopt;
        }
        point = *undistorted;
    }
    const std::optional<Point> moved = map_point(inverse_motion, point.x, point.y);
    if (!moved) {
        return std::nullopt;
    }
    point = {moved->x, moved->y};
    if (geometry) {
        point = operators::distorted_point(*geometry, kLensChannel, point);
    }
    return point;
}

// State of one merge, meant for a single run(), since the members are appended to and never
// cleared. It keeps references to the engine, settings, target and progress and a view of the
// frames, so all of these must outlive it.
class NightSkyMerge {
  public:
    // The reference is the middle frame: index 2 of five frames, and also of four. For frames
    // given in the order they were taken, this keeps the sky's largest drift from the reference to
    // about half the whole. At least one frame is needed, as the reference is indexed without a
    // check.
    NightSkyMerge(MergeEngine& engine, std::span<const Frame> frames, const MergeSettings& settings,
                  const MergeTarget& target, const MergeProgress& progress, std::stop_token stop)
        : engine_(engine),
          frames_(frames),
          settings_(settings),
          target_(target),
          progress_(progress),
          stop_(std::move(stop)),
          reference_(frames.size() / 2) {}

    Result<MergedPhoto> run();

  private:
    void report(double fraction) const {
        if (progress_) {
            progress_(fraction);
        }
    }
    Status check_sizes() const;
    Status place_skies();
    Result<SkyMask> mask() const;
    void choose_bands(const SkyMask& mask);
    Status read_bands();
    Status read_into(std::size_t index, bool warped, bool into_sky, bool into_ground,
                     std::size_t done, std::size_t total);

    MergeEngine& engine_;
    std::span<const Frame> frames_;
    const MergeSettings& settings_;
    const MergeTarget& target_;
    const MergeProgress& progress_;
    std::stop_token stop_;
    const std::size_t reference_;

    // One entry for each frame, at the same index as in frames_. Once place_skies() is done the
    // entries no longer change, and later callbacks hold references to their geometries.
    std::vector<SkyFrame> sky_frames_;
    // For each frame, the matrix from the reference's undistorted sky to the frame's own. Empty
    // means that the frame adds nothing to the sky.
    std::vector<std::optional<color::Matrix3>> inverses_;
    // Frames left out of the sky alone; read_bands() still adds them to the ground when there is
    // one.
    std::vector<LeftOutFrame> left_out_;
    // Size of the merged photo at the settings' scale. The band limits below are counted in its
    // rows.
    pipeline::ImageSize size_;
    // Sky is merged for the rows from 0 up to, but not including, this one. Ground is merged from
    // ground_start_ to the bottom, and the rows in both ranges are blended.
    std::uint32_t sky_rows_ = 0;
    std::uint32_t ground_start_ = 0;
    // Null when no row needs sky; ground_ is likewise null when no row needs ground.
    std::unique_ptr<Combination> sky_;
    std::unique_ptr<Combination> ground_;
    // Description of the photo to write, set when read_into() has read the reference.
    std::optional<MergedLight> merged_;
};

// Compares the coarse pictures as well as the full sizes, because mask() applies the middle
// frame's scale factors to the coarse picture of every frame.
Status NightSkyMerge::check_sizes() const {
    const SkyFrame& middle = sky_frames_[reference_];
    const pipeline::ImageSize full = middle.description.full_size;
    for (std::size_t i = 0; i < sky_frames_.size(); ++i) {
        const SkyFrame& frame = sky_frames_[i];
        const pipeline::ImageSize own = frame.description.full_size;
        if (own != full || frame.coarse.width != middle.coarse.width ||
            frame.coarse.height != middle.coarse.height) {
            return invalid_argument("frames",
                                    fmt::format("frame {} is {}x{}, the middle one {}x{}", i,
                                                own.width, own.height, full.width, full.height),
                                    "frames that differ in size cannot be merged as a night sky")
                .with_detail("problem", std::string("sizes_differ"));
        }
    }
    return {};
}

// Finds each sky's motion to the reference and stores its inverse, as a warp asks for each output
// pixel where to read in the frame. Frames without a usable motion are noted with a reason and do
// not fail the merge while two others remain.
Status NightSkyMerge::place_skies() {
    const pipeline::ImageSize full = sky_frames_[reference_].description.full_size;
    const double diagonal =
        std::hypot(static_cast<double>(full.width), static_cast<double>(full.height));
    const auto stars_of_frames = [this] {
        std::vector<FrameStars> stars;
        stars.reserve(sky_frames_.size());
        for (const SkyFrame& frame : sky_frames_) {
            stars.push_back(frame.stars);
        }
        return stars;
    };
    // The stars are copied out of the frames, so the list has to be built again whenever a
    // geometry changes them.
    std::vector<FrameStars> stars = stars_of_frames();
    std::vector<SkyMotion> motions = sky_motions(stars, reference_, diagonal);
    // A frame's own lens correction, even one without a distortion (only
    // vignetting), is the photographer's statement about the lens: no
    // estimate from stars is put over it or beside it.
    const bool corrected =
        std::any_of(sky_frames_.begin(), sky_frames_.end(),
                    [](const SkyFrame& frame) { return frame.description.lens.has_value(); });
    if (!corrected) {
        // The estimate needs a first set of motions, and those were fitted to distorted stars.
        // Once a distortion is found, the stars are undistorted anew from raw_stars and the
        // motions are fitted a second time, so that geometry and motion belong together.
        if (const std::optional<operators::LensGeometry> estimate =
                distortion_from_stars(stars, motions, reference_, full)) {
            for (SkyFrame& frame : sky_frames_) {
                frame.geometry = estimate;
                frame.stars = undistorted_stars(frame.raw_stars, frame.geometry);
            }
            stars = stars_of_frames();
            motions = sky_motions(stars, reference_, diagonal);
        }
    }
    inverses_.assign(sky_frames_.size(), std::nullopt);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < motions.size(); ++i) {
        // Two things can leave the entry empty: no motion was found, or the motion has no inverse.
        // The second case comes without a reason of its own, so one is supplied below.
        if (motions[i].motion) {
            inverses_[i] = color::inverse(*motions[i].motion);
        }
        if (inverses_[i]) {
            ++kept;
            continue;
        }
        left_out_.push_back(LeftOutFrame{
            .index = i,
            .reason = motions[i].reason.empty() ? std::string("its sky's motion cannot be undone")
                                                : motions[i].reason});
    }
    // With fewer than two skies there would be nothing to combine in the sky.
    if (kept < 2) {
        return invalid_argument("frames", "fewer than two frames' stars matched",
                                "an argument is not valid")
            .with_detail("problem", std::string("stars_unmatched"));
    }
    return {};
}

// Builds the mask from the coarse pictures of some of the usable frames. Three numberings are in
// play: a counts usable frames, i counts all frames, and reference_input counts the pictures
// handed to sky_mask().
Result<SkyMask> NightSkyMerge::mask() const {
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < inverses_.size(); ++i) {
        if (inverses_[i]) {
            usable.push_back(i);
        }
    }
    const std::size_t u = usable.size();
    std::vector<Luminance> luminances;
    std::vector<SkySource> sources;
    std::size_t reference_input = 0;
    const SkyFrame& middle = sky_frames_[reference_];
    // Coarse pixels to full-resolution ones. One pair of factors serves all frames because
    // check_sizes() has made sure that their sizes agree.
    const double sx = static_cast<double>(middle.description.full_size.width) / middle.coarse.width;
    const double sy =
        static_cast<double>(middle.description.full_size.height) / middle.coarse.height;
    const std::size_t reference_position = static_cast<std::size_t>(
        std::find(usable.begin(), usable.end(), reference_) - usable.begin());
    for (const std::size_t a : sky_mask_inputs(u, reference_position)) {
        const std::size_t i = usable[a];
        if (i == reference_) {
            reference_input = luminances.size();
        }
        luminances.push_back(sky_frames_[i].coarse);
        // The inverse is copied into the callback, while the geometries are referenced inside
        // sky_frames_, which keeps its elements in place during the call. The point goes up to
        // full resolution for the lens and motion steps and back down: a coarse x of 10 at a
        // factor of 4 is looked up from 40.
        sources.push_back([&reference_geometry = middle.geometry, inverse = *inverses_[i],
                           &geometry = sky_frames_[i].geometry, sx,
                           sy](double x, double y) -> std::optional<Point> {
            const auto point =
                sky_point_in_frame({x * sx, y * sy}, reference_geometry, inverse, geometry);
            if (!point) {
                return std::nullopt;
            }
            return Point{.x = point->x / sx, .y = point->y / sy};
        });
    }
    return sky_mask(luminances, sources, reference_input);
}

// Turns the mask into the two row ranges, with one mask row to spare on either side. With 4000
// rows, a mask of 1000, ground first seen in mask row 580 and sky last in row 599, the sky ends at
// 601 * 4 = 2404 and the ground starts at 579 * 4 = 2316. Rows 2316 to 2403 are then blended.
void NightSkyMerge::choose_bands(const SkyMask& mask) {
    const std::uint32_t height = size_.height;
    const std::size_t mh = mask.height;
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t row = 0; row < mh; ++row) {
        const auto begin = mask.values.begin() + static_cast<std::ptrdiff_t>(row * mask.width);
        const auto end = begin + mask.width;
        // The first row that is not wholly sky is kept, while the last row with some sky is
        // overwritten as the loop goes down. A row without sky passes the first test, so the
        // ground starts no later than the mask row after the last sky and the two ranges leave no
        // gap.
        if (!first && std::any_of(begin, end, [](float v) { return v < kFullSky; })) {
            first = row;
        }
        if (std::any_of(begin, end, [](float v) { return v > kSomeSky; })) {
            last = row;
        }
    }
    const double rows_per_mask_row = static_cast<double>(height) / static_cast<double>(mh);
    // Rounded up and held to the height, as the spare row may reach past the bottom. A mask
    // without any sky gives 0, which leaves the whole photo to the ground.
    sky_rows_ = last ? static_cast<std::uint32_t>(std::min<double>(
                           height, std::ceil(static_cast<double>(*last + 2) * rows_per_mask_row)))
                     : 0;
    // The floor at 0 has to come before the cast: ground in mask row 0 gives a negative number,
    // which an unsigned row cannot hold. A mask that is all sky puts the start at the height, so
    // no ground is merged.
    ground_start_ =
        first ? static_cast<std::uint32_t>(std::max(
                    std::floor((static_cast<double>(*first) - 1) * rows_per_mask_row), 0.0))
              : height;
}

// Reads one frame at the merge's scale and passes its rows to the sky, the ground or both. A
// warped reading needs the frame's inverse to be present. done and total only place this reading
// within the overall progress.
Status NightSkyMerge::read_into(std::size_t index, bool warped, bool into_sky, bool into_ground,
                                std::size_t done, std::size_t total) {
    const pipeline::ImageSize full = sky_frames_[reference_].description.full_size;
    FrameReading reading;
    reading.scale = settings_.scale;
    if (warped) {
        // The transform is the identity, so the whole movement lies in the map. The map's points
        // are measured from the picture's centre while sky_point_in_frame() counts from the
        // top-left corner: at a width of 6000, x = -3000 becomes 0 and is shifted back afterwards.
        reading.alignment = FrameReading::Alignment{
            .transform = color::Matrix3::identity(),
            .canvas = full,
            .map = [&reference_geometry = sky_frames_[reference_].geometry,
                    inverse = *inverses_[index], &geometry = sky_frames_[index].geometry,
                    half_x = full.width / 2.0, half_y = full.height / 2.0](
                       operators::ImagePoint canvas) -> std::optional<operators::ImagePoint> {
                const auto point = sky_point_in_frame({canvas.x + half_x, canvas.y + half_y},
                                                      reference_geometry, inverse, geometry);
                if (!point) {
                    return std::nullopt;
                }
                return operators::ImagePoint{point->x - half_x, point->y - half_y};
            }};
    }
    bool begun = false;
    // Holds the callback's own error, so that the cause found here is the one reported below,
    // ahead of whatever the engine returns for a reading that was broken off.
    std::optional<Error> sink_error;
    const bool is_reference = index == reference_;
    reading.take = [&](pipeline::ImageSize band, std::uint32_t first_row, std::uint32_t rows,
                       std::span<const float> samples) -> Status {
        const auto fail = [&sink_error](Error error) -> Status {
            sink_error = error;
            return error;
        };
        // The row arithmetic below assumes that band and merge share one width and height, so
        // another size must be refused before anything is added.
        if (band != size_) {
            return fail(invalid_argument(
                            "frames",
                            fmt::format("frame {} is {}x{} at the merge's scale, the merge {}x{}",
                                        index, band.width, band.height, size_.width, size_.height),
                            "frames that differ in size cannot be merged as a night sky")
                            .with_detail("problem", std::string("sizes_differ")));
        }
        Combination* sky = into_sky ? sky_.get() : nullptr;
        Combination* ground = into_ground ? ground_.get() : nullptr;
        // begin() must reach each combination once per frame and before its first rows. Doing it
        // at the first band means that a frame of the wrong size never begins.
        if (!begun) {
            const FrameStart start{.gain = 1.0, .reference = is_reference, .change_map = nullptr};
            for (Combination* combination : {sky, ground}) {
                if (combination) {
                    if (Status started = combination->begin(start); !started.ok()) {
                        return fail(std::move(started).error());
                    }
                }
            }
            begun = true;
        }
        const std::size_t row_values = std::size_t{band.width} * 4;
        // Only the rows above the sky's end are added. With sky_rows_ at 2404, a band of 256 rows
        // from 2304 gives its first 100 rows.
        if (sky && first_row < sky_rows_) {
            const std::uint32_t count = std::min(rows, sky_rows_ - first_row);
            Status added = sky->add(first_row, count, samples.first(count * row_values));
            if (!added.ok()) {
                return fail(std::move(added).error());
            }
        }
        if (ground && first_row + rows > ground_start_) {
            // The ground combination counts its rows from ground_start_. With that at 2316, a band
            // of 256 rows from 2304 skips 12 and adds 244 rows from its row 0. Without the test
            // for a band that starts lower, the unsigned difference would wrap around.
            const std::uint32_t skip = ground_start_ > first_row ? ground_start_ - first_row : 0;
            Status added = ground->add(first_row + skip - ground_start_, rows - skip,
                                       samples.subspan(skip * row_values));
            if (!added.ok()) {
                return fail(std::move(added).error());
            }
        }
        return {};
    };
    if (progress_) {
        // Spreads the readings evenly over what remains after the mask: with 3 of 10 done and the
        // fourth half way, 35 percent of that rest has passed.
        reading.progress = [this, done, total](double fraction) {
            progress_(k_night_mask_done + (1.0 - k_night_mask_done) *
                                              (static_cast<double>(done) + fraction) /
                                              static_cast<double>(total));
        };
    }
    const Frame& frame = frames_[index];
    Result<FrameDescription> read = engine_.read_frame(
        frame.path, frame.document, frame.definitions, std::move(reading), stop_);
    if (!read.ok()) {
        return with_frame(sink_error ? std::move(*sink_error) : std::move(read).error(), index);
    }
    // Facts, white and lens correction are those of the reference alone, as the merged photo has
    // its view.
    if (is_reference) {
        merged_ = MergedLight{
            .facts = read->metadata,
            .white = read->as_shot,
            .lens_correction = read->lens,
            .software = target_.software,
        };
    }
    return {};
}

Status NightSkyMerge::read_bands() {
    const std::size_t n = frames_.size();
    const bool has_sky = sky_ != nullptr;
    const bool has_ground = ground_ != nullptr;
    // The reference is read once for both parts, any other frame once for each part it joins. With
    // ten frames, eight of them with an inverse, and both parts present, that is 1 + 7 + 9 = 17
    // readings.
    std::size_t total = 1;
    if (has_sky) {
        total += static_cast<std::size_t>(
                     std::count_if(inverses_.begin(), inverses_.end(),
                                   [](const auto& inverse) { return inverse.has_value(); })) -
                 1;
    }
    if (has_ground) {
        total += n - 1;
    }
    std::size_t done = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // Starts at the reference and wraps around: five frames go 2, 3, 4, 0, 1. Both
        // combinations thus get the reference before any other frame, and merged_ is set early.
        const std::size_t i = (reference_ + j) % n;
        if (stop_.stop_requested()) {
            return cancelled();
        }
        if (i == reference_) {
            if (Status read = read_into(i, false, has_sky, has_ground, done, total); !read.ok()) {
                return read;
            }
            ++done;
            continue;
        }
        // The same frame may be read twice, warped for the sky and as it stands for the ground,
        // because one reading can have only one alignment.
        if (has_sky && inverses_[i]) {
            if (Status read = read_into(i, true, true, false, done, total); !read.ok()) {
                return read;
            }
            ++done;
        }
        if (has_ground) {
            if (Status read = read_into(i, false, false, true, done, total); !read.ok()) {
                return read;
            }
            ++done;
        }
    }
    return {};
}

Result<MergedPhoto> NightSkyMerge::run() {
    const std::size_t n = frames_.size();
    sky_frames_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Result<SkyFrame> frame = read_sky_frame(engine_, frames_[i], i, stop_);
        if (!frame.ok()) {
            return std::move(frame).error();
        }
        sky_frames_.push_back(std::move(frame).value());
        report(static_cast<double>(i + 1) * k_night_stars_share / static_cast<double>(n));
    }
    if (Status sizes = check_sizes(); !sizes.ok()) {
        return std::move(sizes).error();
    }
    if (Status placed = place_skies(); !placed.ok()) {
        return std::move(placed).error();
    }
    Result<SkyMask> made = mask();
    if (!made.ok()) {
        return std::move(made).error();
    }
    // The mask is referenced by the band callback below, so it has to live until the photo is
    // written.
    const SkyMask& sky_mask = *made;
    report(k_night_mask_done);

    // Must precede choose_bands(), which counts in rows of this size.
    size_ = engine::scaled_size(sky_frames_[reference_].description.full_size, settings_.scale);
    choose_bands(sky_mask);
    if (sky_rows_ > 0) {
        // Each combination is made only as high as its own range, so rows that would be weighted
        // to nothing are not merged.
        auto combination = combination_for(settings_, {size_.width, sky_rows_}, target_.path);
        if (!combination.ok()) {
            return std::move(combination).error();
        }
        sky_ = std::move(combination).value();
    }
    if (ground_start_ < size_.height) {
        auto combination =
            combination_for(settings_, {size_.width, size_.height - ground_start_}, target_.path);
        if (!combination.ok()) {
            return std::move(combination).error();
        }
        ground_ = std::move(combination).value();
    }
    if (Status read = read_bands(); !read.ok()) {
        return std::move(read).error();
    }

    PALOMIR_CHECK(merged_.has_value(), "the reference was read");
    const std::size_t width = size_.width;
    // Kept outside the callback so that their memory is reused from band to band.
    std::vector<float> sky_light;
    std::vector<float> ground_light;
    // Answers the writer's request for any run of rows, with three floats a pixel where the
    // readings had four.
    const MergedBands bands = [&](std::uint32_t first_row, std::uint32_t rows,
                                  std::span<float> light) -> Status {
        const std::size_t values = std::size_t{rows} * width * 3;
        // Cleared for each band, since the parts fill only the rows they cover. Light left from
        // the band before, if infinite, would become NaN even at a weight of 0.
        sky_light.assign(values, 0.0f);
        ground_light.assign(values, 0.0f);
        if (sky_ && first_row < sky_rows_) {
            const std::uint32_t count = std::min(rows, sky_rows_ - first_row);
            Status taken = sky_->result(first_row, count,
                                        std::span<float>(sky_light).first(count * width * 3));
            if (!taken.ok()) {
                return taken;
            }
        }
        if (ground_ && first_row + rows > ground_start_) {
            // The same shift as when the rows were added: the ground's result is asked for in its
            // own row numbers and put after the skipped rows of the buffer.
            const std::uint32_t skip = ground_start_ > first_row ? ground_start_ - first_row : 0;
            Status taken =
                ground_->result(first_row + skip - ground_start_, rows - skip,
                                std::span<float>(ground_light).subspan(skip * width * 3));
            if (!taken.ok()) {
                return taken;
            }
        }
        const double mask_x = static_cast<double>(sky_mask.width) / static_cast<double>(width);
        const double mask_y =
            static_cast<double>(sky_mask.height) / static_cast<double>(size_.height);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t row = first_row + r;
            for (std::size_t c = 0; c < width; ++c) {
                // The mask is looked up only where both parts exist. Above ground_start_ the sky
                // counts fully and from sky_rows_ down the ground does, so small mask values never
                // mix in the zeros of a part that has no light there.
                float weight = 1.0f;
                if (row >= sky_rows_) {
                    weight = 0.0f;
                } else if (row >= ground_start_) {
                    // Looked up at the pixel's centre: with a photo 6000 wide and a mask of 1500,
                    // column 0 reads the mask at 0.125.
                    weight = sky_mask.at((static_cast<double>(c) + 0.5) * mask_x,
                                         (static_cast<double>(row) + 0.5) * mask_y);
                }
                const std::size_t at = (std::size_t{r} * width + c) * 3;
                for (std::size_t k = 0; k < 3; ++k) {
                    light[at + k] =
                        weight * sky_light[at + k] + (1.0f - weight) * ground_light[at + k];
                }
            }
        }
        return {};
    };
    Status written =
        write_merged_light(target_.path, target_.existing, size_, bands, *merged_, stop_);
    if (!written.ok()) {
        return std::move(written).error();
    }
    return MergedPhoto{.size = size_, .facts = merged_->facts, .left_out = left_out_, .moved = 0.0};
}

}  // namespace

// Picks positions spread evenly over the usable frames, in rising order and without repeats. Up to
// 25 frames are all taken; of 100, every fourth is, from 3 to 99. The reference is added if the
// spread misses it, since the mask is made in its view. No usable frames give an empty list, and
// the division is never reached.
std::vector<std::size_t> sky_mask_inputs(std::size_t usable, std::size_t reference_position) {
    // The mask sees about this many frames besides the reference.
    constexpr std::size_t frames = 25;
    std::vector<std::size_t> inputs;
    for (std::size_t a = 0; a < usable; ++a) {
        if (a == reference_position || (a * frames / usable) != ((a + 1) * frames / usable)) {
            inputs.push_back(a);
        }
    }
    return inputs;
}

Result<MergedPhoto> merge_night_sky(MergeEngine& engine, std::span<const Frame> frames,
                                    const MergeSettings& settings, const MergeTarget& target,
                                    const MergeProgress& progress, std::stop_token stop) {
    NightSkyMerge merge(engine, frames, settings, target, progress, std::move(stop));
    // Pictures and buffers are allocated throughout run(), so running out of memory is turned into
    // an error once, here. The engine's callback for the first reading handles its own.
    try {
        return merge.run();
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, "the merge does not fit in memory");
    }
}

}  // namespace palomir::merge::detail
