/*
 * Joins photos into one panorama and writes it. The cameras are solved and levelled, and the
 * widest uncovered stretch of yaw is turned behind the viewer; the rays along the frame outlines
 * then settle the projection, scale and size of the canvas. Each placed frame with a visible area
 * is read into a buffer for its own region and blended into shared CanvasPlanes, which are finally
 * cropped and written in bands. The steps hand rotations and lens geometry on through the analysed
 * frames, so their order matters.
 */
#include "panorama_canvas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "merge_errors.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/merged_light_writer.hpp"
#include "palomir/merge/panorama_blending.hpp"
#include "palomir/merge/panorama_projection.hpp"

namespace palomir::merge::detail {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 2.0 * kPi;
// Diagonal of the 36 x 24 mm frame, in millimetres.
constexpr double kFullFrameDiagonal = 43.2666;
// One bin is a tenth of a degree, which sets the resolution of the gap search.
constexpr std::size_t kYawBins = 3600;
constexpr double kWidestFlatDegrees = 150.0;
// Progress reported once the exposures are matched; reading the frames fills the rest.
constexpr double kMatchedShare = 0.25;
constexpr int kGeometrySamples = 64;
// The lens table runs to 1.5 half diagonals, past the frame's corners at 1.
constexpr double kGeometryExtent = 1.5;
constexpr int kNewtonSteps = 30;

Error no_overlap(std::string reason, std::string message) {
    return invalid_argument("frames", std::move(reason), std::move(message))
        .with_detail("problem", std::string("no_overlap"));
}

Error shares_nothing() {
    return no_overlap("no two frames overlap", "the photos share nothing to join them by");
}

double degrees(double radians) { return radians * 180.0 / kPi; }

// Rotations take world directions to camera axes, so elements 6 to 8 are the viewing axis in world
// terms. Yaw is 0 along +z and grows towards +x.
double yaw_of(const color::Matrix3& rotation) {
    return std::atan2(rotation.elements[6], rotation.elements[8]);
}

color::Vector3 viewing_direction(const color::Matrix3& rotation) {
    return color::Vector3{{rotation.elements[6], rotation.elements[7], rotation.elements[8]}};
}

// The lens geometry that undoes the solved radial distortion, or nothing when
// its radii cannot be inverted over the whole table.
std::optional<operators::LensGeometry> solved_geometry(double k1, double k2,
                                                       pipeline::ImageSize full) {
    operators::LensGeometry geometry;
    geometry.centre_x = full.width / 2.0;
    geometry.centre_y = full.height / 2.0;
    geometry.radius = std::hypot(double(full.width), double(full.height)) / 2.0;
    geometry.zoom = 1.0;
    geometry.extent = kGeometryExtent;
    for (int i = 0; i <= kGeometrySamples; ++i) {
        const double radius = kGeometryExtent * i / kGeometrySamples;
        double u = radius;
        // Newton's method solves u (1 + k1 u^2 + k2 u^4) = radius, starting from the radius
        // itself, in units of the half diagonal. With k1 = 0.1 and k2 = 0, radius 1 gives u of
        // about 0.922, and the table stores u / radius.
        for (int step = 0; step < kNewtonSteps; ++step) {
            const double u2 = u * u;
            const double slope = 1.0 + 3.0 * k1 * u2 + 5.0 * k2 * u2 * u2;
            // A slope of zero or less means the distortion curve folds back and has no single
            // inverse there. The negated test catches NaN as well.
            if (!(slope > 0.0)) {
                return std::nullopt;
            }
            u -= (u * (1.0 + k1 * u2 + k2 * u2 * u2) - radius) / slope;
        }
        // At radius 0 the ratio would be 0 / 0; its limit is 1.
        const double sample = i == 0 ? 1.0 : u / radius;
        if (!std::isfinite(sample) || !(sample > 0.0)) {
            return std::nullopt;
        }
        for (operators::LensFactorTable& table : geometry.factors) {
            table[static_cast<std::size_t>(i)] = static_cast<float>(sample);
        }
    }
    return geometry;
}

// Starts inside out with infinite limits, so the first point sets both sides, and bounds that lack
// points on either axis read as empty.
struct FrameBounds {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    void take_x(double x) {
        left = std::min(left, x);
        right = std::max(right, x);
    }
    void take_y(double y) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool empty() const { return !(right >= left && bottom >= top); }
};

// The yaw bins a placed frame's outline covers, and the widest run of bins
// none covers.
struct YawGap {
    // Bins in the widest gap; 0 when every bin is covered.
    std::size_t length = 0;
    // Index (over two turns) of the gap's last bin.
    std::size_t end = 0;
};

// Measures rays as offsets from the frame's own yaw, so an outline across the 180° line stays one
// short arc. A frame looking at 10° with offsets of 20° either way starts at -10°, taken to 350°,
// and marks bins 3500 to 3599 and 0 to 300.
void mark_yaws(std::vector<bool>& bins, const color::Matrix3& rotation,
               const std::vector<color::Vector3>& rays) {
    const double phi = yaw_of(rotation);
    double lo = 0.0;
    double hi = 0.0;
    for (const color::Vector3& ray : rays) {
        const double delta = std::remainder(std::atan2(ray[0], ray[2]) - phi, kTurn);
        lo = std::min(lo, delta);
        hi = std::max(hi, delta);
    }
    double from = std::fmod(phi + lo, kTurn);
    if (from < 0.0) {
        from += kTurn;
    }
    // Adding a turn to a tiny negative angle can round to a full turn, which would give bin 3600;
    // the cap holds it at 3599.
    const auto start = std::min<std::size_t>(
        static_cast<std::size_t>(std::floor(from / kTurn * kYawBins)), kYawBins - 1);
    // An arc that starts inside a bin can spill into one more than its length suggests, hence the
    // added bin.
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::ceil((hi - lo) / kTurn * kYawBins)),
                              kYawBins) +
        1;
    for (std::size_t k = 0; k < count; ++k) {
        bins[(start + k) % kYawBins] = true;
    }
}

// Walks two turns so that a gap across bin 0 is counted in one piece: with bins 3500 to 3599 and 0
// to 99 free, the first lap finds 100 and the second completes 200, with end 3699. Capping the run
// keeps an empty circle at one turn.
YawGap widest_gap(const std::vector<bool>& bins) {
    YawGap gap;
    std::size_t run = 0;
    for (std::size_t t = 0; t < 2 * kYawBins; ++t) {
        run = bins[t % kYawBins] ? 0 : std::min(run + 1, kYawBins);
        if (run > gap.length) {
            gap.length = run;
            gap.end = t;
        }
    }
    return gap;
}

// Takes the raw number of the setting: 0 leaves the choice to automatic_projection and an unknown
// number is an error. The flat view has a limit because its tangent grows without bound towards
// 180°; at 150° the edge already lies 3.73 focal lengths from the centre.
Result<Projection> chosen_projection(std::uint8_t wire, double horizontal, double vertical) {
    switch (wire) {
        case 0:
            return automatic_projection(horizontal, vertical);
        case 1:
            if (horizontal > kWidestFlatDegrees || vertical > kWidestFlatDegrees) {
                return invalid_argument(
                           "settings.projection",
                           fmt::format("the panorama spans {:.0f}° x {:.0f}°, more than 150° a "
                                       "side can be shown flat",
                                       horizontal, vertical),
                           "the panorama is too wide to be shown flat")
                    .with_detail("problem", std::string("too_wide_flat"));
            }
            return Projection::rectilinear;
        case 2:
            return Projection::cylindrical;
        case 3:
            return Projection::spherical;
        default:
            break;
    }
    return invalid_argument("settings.projection",
                            fmt::format("the projection {} is not known", wire),
                            "an argument is not valid");
}

// The bounds of one placed frame on the plane, times the canvas focal.
FrameBounds frame_bounds(const PanoramaFrame& frame, const std::vector<color::Vector3>& rays,
                         Projection projection, double focal, double solved_focal, bool wraps,
                         double wrap_width) {
    FrameBounds bounds;
    const color::Matrix3& rotation = *frame.rotation;
    std::optional<double> centre;
    if (const std::optional<PlanePoint> c = projected(projection, viewing_direction(rotation))) {
        centre = c->u * focal;
    }
    for (const color::Vector3& ray : rays) {
        const std::optional<PlanePoint> q = projected(projection, ray);
        if (!q) {
            continue;
        }
        double x = q->u * focal;
        // Picks the copy of x nearest the frame's centre, so a frame across the seam stays whole
        // and may pass the canvas edge: with a turn of 3600 and the centre at 1750, a ray at -1790
        // moves to 1810. CanvasPlanes::blend wraps the columns back.
        if (wraps && centre) {
            x = *centre + std::remainder(x - *centre, wrap_width);
        }
        bounds.take_x(x);
        bounds.take_y(q->v * focal);
    }
    // A pole inside the frame is not on its outline, so the outline alone would end the bounds
    // short of it. The check below is for the spherical plane, where a pole has a finite height.
    if (projection != Projection::spherical) {
        return bounds;
    }
    const double w = frame.description.full_size.width;
    const double h = frame.description.full_size.height;
    for (const double pole_y : {-1.0, 1.0}) {
        const color::Vector3 pole{{0.0, pole_y, 0.0}};
        const color::Vector3 d = rotation * pole;
        // A pole behind the camera would be mirrored into the frame by the division by depth.
        if (!(d[2] > 1e-9)) {
            continue;
        }
        operators::ImagePoint p{d[0] * solved_focal / d[2] + w / 2.0,
                                d[1] * solved_focal / d[2] + h / 2.0};
        if (frame.geometry) {
            p = operators::distorted_point(*frame.geometry, 1, p);
        }
        if (!(p.x >= 0.0 && p.x <= w && p.y >= 0.0 && p.y <= h)) {
            continue;
        }
        bounds.take_y(projected(Projection::spherical, pole)->v * focal);
        // A frame that holds a pole meets all longitudes around it, so on a wrapping canvas it
        // needs the full turn.
        if (wraps && centre) {
            bounds.left = *centre - wrap_width / 2.0;
            bounds.right = *centre + wrap_width / 2.0;
        }
    }
    return bounds;
}

// The vertical span in degrees of all rays.
double vertical_span(const std::vector<std::vector<color::Vector3>>& outlines) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const std::vector<color::Vector3>& rays : outlines) {
        for (const color::Vector3& ray : rays) {
            const double length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
            // Rounding can push the ratio just past 1, where asin returns NaN; the clamp prevents
            // that. Frames without a place have empty outlines and add nothing.
            const double latitude = std::asin(std::clamp(ray[1] / length, -1.0, 1.0));
            lowest = std::min(lowest, latitude);
            highest = std::max(highest, latitude);
        }
    }
    return highest >= lowest ? degrees(highest - lowest) : 0.0;
}

// Used before a byte count exists, so the detail carries the largest value it can hold.
Error too_large_for_memory() {
    return Error(ErrorCode::out_of_memory, "the merge does not fit in memory")
        .with_detail("requested_bytes",
                     static_cast<std::int64_t>(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// Expects frames and analysed to share their indices and analysed to hold at least one entry. The
// analysed entries are changed in place, also when an error is returned later on.
Result<MergedPhoto> render_panorama_canvas(MergeEngine& engine, std::span<const Frame> frames,
                                           const MergeSettings& settings, const MergeTarget& target,
                                           const MergeProgress& progress, std::stop_token stop,
                                           std::span<PanoramaFrame> analysed,
                                           std::span<const FramePair> pairs) {
    const std::size_t n = analysed.size();
    // The middle frame, index 2 of 5, is handed to the camera solver as reference and supplies the
    // metadata and white of the written photo.
    const std::size_t reference = n / 2;
    const pipeline::ImageSize full = analysed[reference].description.full_size;
    const double diagonal = std::hypot(double(full.width), double(full.height));

    // 1. The cameras.
    std::optional<double> focal_prior;
    const io::CaptureDetails& capture = analysed[reference].description.metadata.capture;
    if (capture.focal_length && *capture.focal_length > 0.0 && capture.crop_factor &&
        *capture.crop_factor > 0.0) {
        // The focal length times the crop factor is the full-frame equivalent, scaled here from
        // millimetres to pixels by the diagonals. A 24 mm lens with crop factor 1.5 on 6000 x 4000
        // pixels gives 36 / 43.2666 x 7211 = 6000 pixels.
        focal_prior = *capture.focal_length * *capture.crop_factor / kFullFrameDiagonal * diagonal;
    }
    // The solver gets a distortion radius only when no frame brings its own lens geometry. It is
    // the same half diagonal that solved_geometry uses as its unit.
    std::optional<double> distortion_radius;
    if (std::none_of(analysed.begin(), analysed.end(),
                     [](const PanoramaFrame& frame) { return frame.geometry.has_value(); })) {
        distortion_radius = diagonal / 2.0;
    }
    const std::optional<CameraSolution> solution = solve_cameras(
        pairs, n, reference, focal_prior, distortion_radius, 0.8 * double(full.width));
    if (!solution) {
        return shares_nothing();
    }
    const double solved_focal = solution->focal;

    // 2. Placement.
    std::vector<LeftOutFrame> left_out;
    std::vector<std::size_t> placed;
    for (std::size_t i = 0; i < n; ++i) {
        analysed[i].rotation =
            i < solution->rotations.size() ? solution->rotations[i] : std::nullopt;
        if (analysed[i].rotation) {
            placed.push_back(i);
        } else {
            left_out.push_back(
                LeftOutFrame{.index = i, .reason = "it shares nothing with the others"});
        }
    }
    if (placed.size() < 2) {
        return shares_nothing();
    }

    // 3. The lens geometry of the solved distortion.
    if (solution->distortion) {
        // If the curve cannot be inverted, the frames keep the geometry they had and the merge
        // goes on. This has to come before the bounds, where the pole test uses the geometry.
        if (std::optional<operators::LensGeometry> geometry =
                solved_geometry(solution->k1, solution->k2, full)) {
            for (PanoramaFrame& frame : analysed) {
                frame.geometry = *geometry;
            }
        }
    }

    // 4. Levelling.
    std::vector<color::Matrix3> rotations;
    rotations.reserve(placed.size());
    for (std::size_t i : placed) {
        rotations.push_back(*analysed[i].rotation);
    }
    // A factor on the right of the rotations changes the world axes alone and cancels between two
    // cameras, so the frames stay aligned with each other. The turn in step 8 works the same way.
    const color::Matrix3 unlevel = transposed(level_rotation(rotations));
    for (std::size_t i : placed) {
        analysed[i].rotation = *analysed[i].rotation * unlevel;
    }

    // 5 to 7. Outlines, yaw occupancy and the widest gap.
    std::vector<std::vector<color::Vector3>> outlines(n);
    std::vector<bool> bins(kYawBins, false);
    for (std::size_t i : placed) {
        outlines[i] = frame_outline_rays(analysed[i], *analysed[i].rotation, solved_focal);
        if (!outlines[i].empty()) {
            mark_yaws(bins, *analysed[i].rotation, outlines[i]);
        }
    }
    const YawGap gap = widest_gap(bins);
    double horizontal = 360.0;
    double theta = 0.0;
    if (gap.length != 0) {
        // With bins 3500 to 3699 free, width is 20°, horizontal 340° and theta 370° - 10° = 360°,
        // the middle of the gap.
        const double width = double(gap.length) * kTurn / kYawBins;
        horizontal = degrees(kTurn - width);
        theta = double(gap.end + 1) * kTurn / kYawBins - width / 2.0;
    } else {
        // Without a gap the seam goes opposite the reference, or the first placed frame if the
        // reference has no place, and that frame lands in the middle of the canvas.
        const std::size_t ahead = analysed[reference].rotation ? reference : placed.front();
        theta = yaw_of(*analysed[ahead].rotation) + kPi;
    }

    // 8. Turning the gap behind the viewer.
    const color::Matrix3 turn = rotation_from_vector(0.0, theta - kPi, 0.0);
    for (std::size_t i : placed) {
        analysed[i].rotation = *analysed[i].rotation * turn;
        outlines[i] = frame_outline_rays(analysed[i], *analysed[i].rotation, solved_focal);
    }
    const double vertical = vertical_span(outlines);

    // 9. Projection.
    Result<Projection> chosen = chosen_projection(settings.projection, horizontal, vertical);
    if (!chosen.ok()) {
        return std::move(chosen).error();
    }

    // 10. Canvas scale.
    PanoramaCanvas canvas;
    canvas.projection = *chosen;
    canvas.focal = solved_focal * settings.scale;
    canvas.wraps = gap.length == 0 && canvas.projection != Projection::rectilinear;
    double wrap_width = 0.0;
    if (canvas.wraps) {
        // Rounding the turn to a multiple of 4 pixels lets the quarter cells meet at the seam, and
        // the new focal makes one turn exactly that wide. A focal of 1000 gives 6283.2 pixels,
        // rounded to 6284, and a focal of 1000.13.
        wrap_width = std::max(4.0 * std::round(canvas.focal * kTurn / 4.0), 4.0);
        canvas.focal = wrap_width / kTurn;
    }

    // 11. Frame bounds and the canvas extent.
    std::vector<FrameBounds> bounds(n);
    FrameBounds extent;
    for (std::size_t i : placed) {
        bounds[i] = frame_bounds(analysed[i], outlines[i], canvas.projection, canvas.focal,
                                 solved_focal, canvas.wraps, wrap_width);
        if (!bounds[i].empty()) {
            extent.take_x(bounds[i].left);
            extent.take_x(bounds[i].right);
            extent.take_y(bounds[i].top);
            extent.take_y(bounds[i].bottom);
        }
    }

    // 12. Layout.
    if (!(extent.right > extent.left && extent.bottom > extent.top)) {
        return no_overlap("the frames reach no canvas", "the photos could not be joined");
    }
    // A wrapping canvas starts at yaw -180° whatever the frames reach; otherwise it starts on the
    // whole pixel at or left of the leftmost one.
    canvas.left = canvas.wraps ? -kPi * canvas.focal : std::floor(extent.left);
    canvas.top = std::floor(extent.top);
    const double width = canvas.wraps ? wrap_width : std::ceil(extent.right - canvas.left);
    const double height = std::ceil(extent.bottom - canvas.top);
    // Tested while the sides are still doubles, before they are narrowed to 32 bits; the negated
    // form stops NaN too.
    if (!(width * height <= k_largest_canvas_pixels)) {
        return invalid_argument("frames",
                                fmt::format("the panorama would be {:.0f}x{:.0f} pixels, more "
                                            "than {} megapixels",
                                            width, height, 400),
                                "the panorama would be too large")
            .with_detail("problem", std::string("too_large"));
    }
    canvas.size =
        pipeline::ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};

    // 13. Exposures.
    match_exposures(analysed, pairs);
    if (progress) {
        progress(kMatchedShare);
    }

    // 14. The canvas planes.
    Result<CanvasPlanes> made = CanvasPlanes::make(canvas);
    if (!made.ok()) {
        return std::move(made).error();
    }
    CanvasPlanes& planes = *made;

    // 15. Rendering, the reference first.
    const double scale = settings.scale;
    const std::size_t taking_part = placed.size();
    std::size_t done = 0;
    std::optional<MergedLight> merged;
    for (std::size_t m = 0; m < n; ++m) {
        // Five frames are visited as 2, 3, 4, 0, 1. Going first lets the reference keep ties in
        // the high band.
        const std::size_t i = (reference + m) % n;
        if (!analysed[i].rotation) {
            continue;
        }
        if (stop.stop_requested()) {
            return cancelled();
        }
        const FrameBounds& b = bounds[i];
        if (b.empty()) {
            continue;
        }
        // Regions start on a multiple of 4 so that their quarter cells fall on the canvas's cells:
        // an offset of 1003.7 becomes 1000. A wrapping canvas keeps a negative start for blend to
        // wrap; otherwise the start is held at 0.
        const double from_left = 4.0 * std::floor((b.left - canvas.left) / 4.0);
        const double x0 = from_left > 0.0 || canvas.wraps ? from_left : 0.0;
        const double y0 = std::max(4.0 * std::floor((b.top - canvas.top) / 4.0), 0.0);
        double x1 = std::ceil(b.right - canvas.left);
        if (!canvas.wraps) {
            x1 = std::min(x1, width);
        }
        const double y1 = std::min(std::ceil(b.bottom - canvas.top), height);
        if (x1 <= x0 || y1 <= y0) {
            continue;
        }
        // The reading is sized before scaling: 1001 canvas pixels at scale 0.5 need 2002.
        const double columns = std::ceil((x1 - x0) / scale);
        const double rows = std::ceil((y1 - y0) / scale);
        constexpr double kLargestSide = std::numeric_limits<std::uint32_t>::max();
        // Converting a double beyond the 32-bit range is undefined in C++, so the sides are tested
        // before the cast.
        if (!(columns <= kLargestSide && rows <= kLargestSide)) {
            return too_large_for_memory();
        }
        const pipeline::ImageSize read_size{static_cast<std::uint32_t>(columns),
                                            static_cast<std::uint32_t>(rows)};
        // The size comes from scaled_size rather than from x1 - x0, because RegionBuffer::take
        // insists on the exact size the engine reports. blend cuts off what rounding pushes past
        // the canvas.
        const CanvasRegion region{.left = static_cast<std::int64_t>(x0),
                                  .top = static_cast<std::uint32_t>(y0),
                                  .size = engine::scaled_size(read_size, scale)};
        // Lives for one pass of the loop, so the samples of one frame are held at a time. The take
        // callback refers to it and must not be called after that pass.
        Result<RegionBuffer> buffer = RegionBuffer::make(region);
        if (!buffer.ok()) {
            return std::move(buffer).error();
        }
        FrameReading reading;
        reading.scale = scale;
        reading.alignment = FrameReading::Alignment{
            .transform = color::Matrix3::identity(),
            .canvas = read_size,
            .map = frame_warp(analysed[i], canvas, region, solved_focal, scale),
        };
        reading.take = [&buffer](pipeline::ImageSize size, std::uint32_t first_row,
                                 std::uint32_t band_rows, std::span<const float> samples) {
            return buffer->take(size, first_row, band_rows, samples);
        };
        if (progress) {
            // Captures done by value, as it stands before this frame. With 4 placed frames, one
            // finished and the next half read, it reports 0.25 + 0.75 x 1.5 / 4 = 0.53.
            reading.progress = [&progress, done, taking_part](double fraction) {
                progress(kMatchedShare + (1.0 - kMatchedShare) *
                                             (static_cast<double>(done) + fraction) /
                                             static_cast<double>(taking_part));
            };
        }
        Result<FrameDescription> read = engine.read_frame(
            frames[i].path, frames[i].document, frames[i].definitions, std::move(reading), stop);
        if (!read.ok()) {
            // The index tells the caller which of the input frames could not be read.
            return std::move(read).error().with_detail("frame", static_cast<std::int64_t>(i));
        }
        ++done;
        if (i == reference) {
            merged = MergedLight{.facts = read->metadata,
                                 .white = read->as_shot,
                                 .lens_correction = std::nullopt,
                                 .software = target.software};
        }
        Status blended = planes.blend(analysed[i], solved_focal, scale, *buffer);
        if (!blended.ok()) {
            return std::move(blended).error();
        }
    }
    PALOMIR_CHECK(merged.has_value(), "the reference was read");

    // 17. Crop.
    CanvasRectangle crop{0, 0, canvas.size.width, canvas.size.height};
    // Without keeps_edges the photo is cut to covered pixels only. The search does not join
    // columns across the seam of a wrapping canvas.
    if (!settings.keeps_edges) {
        crop = largest_covered_rectangle(planes.coverage(), canvas.size.width, canvas.size.height);
        if (crop.width == 0 || crop.height == 0) {
            return no_overlap("the frames fill no rectangle", "the photos could not be joined");
        }
    }

    // 18. Writing.
    const pipeline::ImageSize written{crop.width, crop.height};
    // The callback refers to planes and crop, which outlive this call; the rows it is asked for
    // count from the top of the crop.
    Status status = write_merged_light(
        target.path, target.existing, written,
        [&planes, &crop](std::uint32_t first_row, std::uint32_t band_rows, std::span<float> light) {
            return planes.bands(crop, first_row, band_rows, light);
        },
        *merged, stop);
    if (!status.ok()) {
        return std::move(status).error();
    }
    return MergedPhoto{
        .size = written, .facts = merged->facts, .left_out = std::move(left_out), .moved = 0.0};
}

}  // namespace palomir::merge::detail
