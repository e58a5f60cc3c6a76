/*
 * Plans the photo's geometry: lens correction, turning, mirroring, straightening, perspective and
 * the crop. The settings are read into a Geometry and a lens correction, from which warp_data_of
 * makes the warp for a given scale and crop_of the crop as fractions of the warped canvas. The
 * canvas is always settled at full resolution first and then scaled, so that plan_warp and
 * plan_crop_window agree on sizes at any render scale. Failures are translated into the name of
 * the setting to blame. The lens geometries made last are shared between renders behind a mutex.
 */
#include "palomir/engine/plan_geometry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "palomir/adjustments/orientation.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/io/lens_profile_correction.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/lens_geometry.hpp"
#include "palomir/operators/lens_vignetting.hpp"
#include "palomir/operators/orientation.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::ImageSize;
using pipeline::NodeId;

// A disabled adjustment counts with its defaults: its kept values must not
// move the crop of a photo whose warp was not planned.
adjustments::AdjustmentValues geometry_values_of(const PlanContext& context,
                                                 std::string_view adjustment) {
    return adjustment_values(context, adjustment);
}

// Every render of a drag plans the same correction at the same sizes (the
// frame, the histogram's render, the measuring plan), and making a lens
// geometry walks the correction's profiles some fifty thousand times on the
// thread that plans, before any pixel is rendered: the last few geometries
// made are remembered with everything they are made from.
struct MadeGeometry {
    // The correction and the size together are the key; an empty geometry is a valid remembered
    // answer, not a missing one.
    io::LensCorrection correction;
    ImageSize size;
    std::optional<operators::LensGeometry> geometry;
};

constexpr std::size_t k_remembered_geometries = 4;

// Counts calls to operators::lens_geometry. Relaxed ordering suffices because no other data is
// published through the counter.
std::atomic<std::uint64_t>& geometries_made() {
    static std::atomic<std::uint64_t> made{0};
    return made;
}

// Looks up under the lock but makes a new geometry outside it, so a slow build does not hold up
// other planning threads. Two threads that miss at the same moment may therefore both build the
// same geometry.
Result<std::optional<operators::LensGeometry>> remembered_lens_geometry(
    const io::LensCorrection& correction, ImageSize size) {
    static std::mutex mutex;
    static std::deque<MadeGeometry> remembered;
    {
        std::lock_guard lock(mutex);
        const auto found =
            std::find_if(remembered.begin(), remembered.end(), [&](const MadeGeometry& made) {
                return made.size == size && made.correction == correction;
            });
        if (found != remembered.end()) {
            // The copy is made while the lock is still held; a reference could dangle once another
            // thread evicts the entry.
            return found->geometry;
        }
    }
    Result<std::optional<operators::LensGeometry>> made =
        operators::lens_geometry(correction, size);
    geometries_made().fetch_add(1, std::memory_order_relaxed);
    // Failures are not remembered, so the same bad correction is tried and reported again on the
    // next render.
    if (made.ok()) {
        std::lock_guard lock(mutex);
        remembered.push_front({correction, size, made.value()});
        // Entries leave in the order they were made, since a hit does not move its entry to the
        // front: a fifth geometry drops the first one even if that was just used.
        if (remembered.size() > k_remembered_geometries) {
            remembered.pop_back();
        }
    }
    return made;
}

// The photo's correction and whether a measured one (a profile's or the RAW
// file's own) is part of it, which decides the setting a failure names.
struct LensReading {
    // Empty only when the adjustment is disabled; manual settings at zero still yield a
    // correction.
    std::optional<io::LensCorrection> correction;
    bool measured = false;
};

// Describes the photo to the profile lookup. The capture details lie in different places for raw
// data and for pictures, hence the visit; both lambdas return references into the source, so
// nothing is copied.
io::LensShot shot_of(const Source& source) {
    const ImageSize size = source_size(source);
    const io::CaptureDetails& capture = visit_source(
        source,
        [](const operators::RawSource& raw) -> const io::CaptureDetails& {
            return raw.image.capture;
        },
        [](const operators::PictureSource& picture) -> const io::CaptureDetails& {
            return picture.image.properties.capture;
        });
    io::LensShot shot;
    shot.raw = raw_source_of(source) != nullptr;
    shot.width = size.width;
    shot.height = size.height;
    shot.focal_length = capture.focal_length;
    shot.aperture = capture.aperture;
    shot.focus_distance = capture.subject_distance;
    shot.sensor_format_factor = capture.crop_factor;
    return shot;
}

// Builds the correction in layers: the manual one first, then a measured one from the chosen
// profile or the raw file, turned to the photo's orientation, weighted by its strengths and
// finally combined with the manual one.
Result<LensReading> read_lens(const PlanContext& context) {
    // Disabling the adjustment also drops the correction stored in the raw file, not just the
    // manual settings.
    if (!context.document.adjustment("lens_correction").enabled) {
        return LensReading{};
    }
    const adjustments::AdjustmentValues values = geometry_values_of(context, "lens_correction");
    Result<io::LensCorrection> manual = operators::manual_lens_correction({
        .distortion = values.number("manual_distortion") / 100.0,
        .vignetting = values.number("manual_vignetting") / 100.0,
        .vignetting_midpoint = values.number("manual_vignetting_midpoint") / 100.0,
        .red = values.number("manual_red") / 100.0,
        .blue = values.number("manual_blue") / 100.0,
    });
    if (!manual.ok()) {
        // The builder names its setting without the document's "manual_" prefix.
        const Error rejection = rejected("lens_correction", manual.error());
        // The prefix is put back so that the error names a parameter the document knows:
        // "distortion" becomes "manual_distortion", which also keeps it apart from the measured
        // correction's strength.
        const auto& parameter = std::get<std::string>(rejection.details().at("parameter"));
        return cannot_render("lens_correction", "manual_" + parameter, reason_of(manual.error()));
    }

    std::optional<io::LensCorrection> measured;
    const adjustments::Reference& profile = values.reference("profile");
    // A chosen profile takes precedence over the raw file's own correction. If the render lacks
    // it, the plan fails with not_found instead of falling back, which would quietly give a
    // different picture.
    if (!profile.empty()) {
        const auto found = context.resources.lens_profiles.find(profile.id());
        if (found == context.resources.lens_profiles.end() || found->second == nullptr ||
            found->second->profile == nullptr) {
            return Error(ErrorCode::not_found, "the render does not hold the lens profile")
                .with_detail("entity", std::string("lens_profile"))
                .with_detail("id", profile.id());
        }
        measured = io::lens_profile_correction(*found->second->profile, shot_of(context.source));
    } else if (const operators::RawSource* raw = raw_source_of(context.source)) {
        measured = raw->image.lens_correction;
    }
    // Reached when no profile is chosen and the file brings no correction of its own, among other
    // cases. The manual correction then stands alone and failures name the manual setting.
    if (!measured.has_value()) {
        return LensReading{std::move(manual).value(), false};
    }

    // The measured correction is turned to match the source's orientation before it meets the
    // manual one, which is combined as it is.
    const io::LensCorrection oriented =
        operators::oriented_lens_correction(*measured, source_orientation(context.source));
    // The strengths weigh the measured part alone: 50 gives 0.5 of it. Scaling after the
    // combination would weaken the manual settings too.
    Result<io::LensCorrection> weighted = operators::scaled_lens_correction(
        oriented, {.distortion = values.number("distortion") / 100.0,
                   .chromatic_aberration = values.number("chromatic_aberration") / 100.0,
                   .vignetting = values.number("vignetting") / 100.0});
    if (!weighted.ok()) {
        // The strengths carry the document's own parameter names.
        return rejected("lens_correction", weighted.error());
    }
    return LensReading{operators::combined_lens_correction(weighted.value(), manual.value()), true};
}

// The warp without a lens and without a prescribed canvas, so the canvas size follows from the
// transform alone. Both warp_data_of and crop_of take their canvas from here, which keeps the crop
// aligned with the rendered warp.
Result<operators::WarpData> first_pass(const Geometry& geometry, ImageSize working) {
    return operators::warp_data(working, geometry_transform(geometry, working), std::nullopt,
                                std::nullopt);
}

// The perspective setting to name when the warp of `geometry` cannot be made:
// the first one that cannot be rendered on its own, else the first one set,
// else the straightening angle when it is set.
Error perspective_rejection(const Geometry& geometry, ImageSize size, const Error& error) {
    // The order decides which setting is named when several are at fault or when they fail only in
    // combination.
    const std::array<std::pair<std::string_view, double Geometry::*>, 3> values{{
        {"vertical", &Geometry::vertical},
        {"horizontal", &Geometry::horizontal},
        {"aspect", &Geometry::aspect},
    }};
    for (const auto& [name, member] : values) {
        if (geometry.*member == 0.0) {
            continue;
        }
        // Keeps the turns and the mirror but leaves the angle and the other two settings at zero,
        // so a failure can be laid to this one member.
        Geometry alone{.quarter_turns = geometry.quarter_turns, .mirror = geometry.mirror};
        alone.*member = geometry.*member;
        if (!first_pass(alone, size).ok()) {
            return cannot_render("perspective", name, reason_of(error));
        }
    }
    // Each setting works on its own, so the combination is at fault. With vertical and horizontal
    // both set, "vertical" is named because it comes first.
    for (const auto& [name, member] : values) {
        if (geometry.*member != 0.0) {
            return cannot_render("perspective", name, reason_of(error));
        }
    }
    if (geometry.angle != 0.0) {
        return cannot_render("crop_rotate", "angle", reason_of(error));
    }
    return cannot_render("perspective", "perspective", reason_of(error));
}

// Tells a lens failure from a perspective failure by the error's "argument" detail. The type is
// tested before std::get, which would throw on a detail that is not a string.
Error warp_rejection(const Geometry& geometry, ImageSize size, const LensReading& lens,
                     const Error& error) {
    const auto argument = error.details().find("argument");
    const bool lens_failed = argument != error.details().end() &&
                             std::holds_alternative<std::string>(argument->second) &&
                             std::get<std::string>(argument->second) == "lens";
    if (lens_failed) {
        return cannot_render("lens_correction", lens.measured ? "distortion" : "manual_distortion",
                             reason_of(error));
    }
    return perspective_rejection(geometry, size, error);
}

}  // namespace

// For callers that need the correction but not whether it was measured. An empty optional is a
// success: the adjustment is off.
Result<std::optional<io::LensCorrection>> lens_correction_of(const PlanContext& context) {
    Result<LensReading> reading = read_lens(context);
    if (!reading.ok()) {
        return reading.error();
    }
    return std::move(reading).value().correction;
}

Geometry geometry_of(const PlanContext& context) {
    const adjustments::AdjustmentValues orientation = geometry_values_of(context, "orientation");
    const adjustments::AdjustmentValues perspective = geometry_values_of(context, "perspective");
    return Geometry{
        .quarter_turns = adjustments::quarter_turns_of(orientation),
        .mirror = adjustments::is_mirrored(orientation),
        .angle = geometry_values_of(context, "crop_rotate").number("angle"),
        .vertical = perspective.number("vertical"),
        .horizontal = perspective.number("horizontal"),
        .aspect = perspective.number("aspect"),
    };
}

// Says nothing about quarter turns or mirroring: a photo that is only turned or mirrored is plain,
// yet needs_warp is true for it. plan_warp relies on this difference to pick its node.
bool is_plain(const Geometry& geometry) {
    return geometry.angle == 0.0 && geometry.vertical == 0.0 && geometry.horizontal == 0.0 &&
           geometry.aspect == 0.0;
}

bool needs_warp(const Geometry& geometry) {
    return !is_plain(geometry) || geometry.mirror || geometry.quarter_turns != 0;
}

// Rows are clockwise quarter turns and columns the mirror, which is applied before the turn. One
// turn with a mirror gives transversed; turning first and mirroring afterwards would give
// transposed instead, so the two entries must not be swapped.
io::Orientation orientation_code(const Geometry& geometry) {
    static constexpr std::array<std::array<io::Orientation, 2>, 4> k_codes{{
        {io::Orientation::upright, io::Orientation::mirrored_left_right},
        {io::Orientation::quarter_clockwise, io::Orientation::transversed},
        {io::Orientation::half_turn, io::Orientation::mirrored_top_bottom},
        {io::Orientation::quarter_anticlockwise, io::Orientation::transposed},
    }};
    return k_codes[geometry.quarter_turns % 4][geometry.mirror ? 1 : 0];
}

// Makes the warp in two passes: the first at full resolution to learn the canvas, the second at
// the render's scale with the lens and that canvas scaled. An empty result means the photo needs
// no geometry at all.
Result<std::optional<operators::WarpData>> warp_data_of(const PlanContext& context, double scale) {
    const Geometry geometry = geometry_of(context);
    const ImageSize working = working_size(context);
    const ImageSize render = scaled_size(working, scale);

    Result<LensReading> lens = read_lens(context);
    if (!lens.ok()) {
        return lens.error();
    }
    std::optional<operators::LensGeometry> lens_geometry;
    if (lens.value().correction.has_value()) {
        // Made for the render's size, not the full one, so each scale has its own remembered
        // geometry.
        Result<std::optional<operators::LensGeometry>> made =
            remembered_lens_geometry(*lens.value().correction, render);
        if (!made.ok()) {
            return cannot_render("lens_correction",
                                 lens.value().measured ? "distortion" : "manual_distortion",
                                 reason_of(made.error()));
        }
        lens_geometry = std::move(made).value();
    }
    // A lens correction that yields no geometry, for instance one that concerns vignetting alone,
    // does not force a warp.
    if (!needs_warp(geometry) && !lens_geometry.has_value()) {
        return std::optional<operators::WarpData>{};
    }

    Result<operators::WarpData> full = first_pass(geometry, working);
    if (!full.ok()) {
        return warp_rejection(geometry, working, lens.value(), full.error());
    }
    // The canvas is prescribed instead of being worked out anew at the small size, where rounding
    // could make it differ by a pixel from the scaled full size that plan_crop_window checks
    // against.
    Result<operators::WarpData> scaled =
        operators::warp_data(render, geometry_transform(geometry, render), lens_geometry,
                             scaled_size(full.value().canvas, scale));
    if (!scaled.ok()) {
        return warp_rejection(geometry, working, lens.value(), scaled.error());
    }
    return std::optional<operators::WarpData>(std::move(scaled).value());
}

// The size the crop refers to: the warp's canvas at full resolution, or the working size when
// nothing is warped.
Result<ImageSize> geometry_size_of(const PlanContext& context) {
    Result<std::optional<operators::WarpData>> data = warp_data_of(context, 1.0);
    if (!data.ok()) {
        return data.error();
    }
    if (data.value().has_value()) {
        return data.value()->canvas;
    }
    return working_size(context);
}

// Finds the crop as fractions from 0 to 1 of the geometry's canvas, in up to four steps: the raw
// file's default crop, the user's percentages inside it, the move from the photo to the warped
// canvas, and the optional fit inside the image.
Result<CropRect> crop_of(const PlanContext& context) {
    const adjustments::AdjustmentValues values = geometry_values_of(context, "crop_rotate");
    const Geometry geometry = geometry_of(context);

    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
    const operators::RawSource* raw = raw_source_of(context.source);
    // The default crop is given in pixels of the image as stored, so it is made into fractions and
    // then taken through the source's orientation and the user's turns, in that order.
    if (raw != nullptr && raw->image.default_crop.has_value()) {
        const io::DefaultCrop& crop = *raw->image.default_crop;
        const double w = raw->image.width;
        const double h = raw->image.height;
        const std::array<operators::FractionPoint, 2> corners{{
            {crop.x / w, crop.y / h},
            {(crop.x + crop.width) / w, (crop.y + crop.height) / h},
        }};
        std::array<operators::FractionPoint, 2> mapped{};
        for (std::size_t i = 0; i < corners.size(); ++i) {
            mapped[i] = operators::oriented_point(
                orientation_code(geometry),
                operators::oriented_point(source_orientation(context.source), corners[i]));
        }
        // Turning or mirroring can swap the corners: x values of 0.1 and 0.8 become 0.9 and 0.2
        // under a left-right mirror, so the smaller one has to be picked as left again.
        left = std::min(mapped[0].x, mapped[1].x);
        right = std::max(mapped[0].x, mapped[1].x);
        top = std::min(mapped[0].y, mapped[1].y);
        bottom = std::max(mapped[0].y, mapped[1].y);
    }
    const double width = right - left;
    const double height = bottom - top;
    // The percentages count within the default crop. With left 0.1 and right 0.9, a crop_left of
    // 25 gives 0.1 + 0.8 * 0.25 = 0.3.
    CropRect rectangle{
        .left = left + width * values.number("crop_left") / 100.0,
        .top = top + height * values.number("crop_top") / 100.0,
        .right = left + width * values.number("crop_right") / 100.0,
        .bottom = top + height * values.number("crop_bottom") / 100.0,
    };
    // Without a warp the canvas is the photo itself, so the fractions hold as they are and there
    // are no empty corners for the fit to avoid.
    if (!needs_warp(geometry)) {
        return rectangle;
    }

    const ImageSize working = working_size(context);
    Result<operators::WarpData> full = first_pass(geometry, working);
    if (!full.ok()) {
        return perspective_rejection(geometry, working, full.error());
    }
    // An odd number of quarter turns swaps the sides: a 6000 by 4000 photo is measured as 4000 by
    // 6000.
    const bool turned = geometry.quarter_turns % 2 == 1;
    const double oriented_width = turned ? working.height : working.width;
    const double oriented_height = turned ? working.width : working.height;
    const ImageSize canvas = full.value().canvas;
    // Converts a fraction of the photo into one of the canvas, both sharing their centre at 0.5.
    // For a photo 4000 wide on a canvas of 5000, 0.0 becomes 0.8 * -0.5 + 0.5 = 0.1 and 1.0
    // becomes 0.9. The clamp matters where the photo is larger than the canvas.
    const auto on_canvas = [](double value, double photo, double side) {
        return std::clamp(photo / side * (value - 0.5) + 0.5, 0.0, 1.0);
    };
    rectangle = CropRect{
        .left = on_canvas(rectangle.left, oriented_width, canvas.width),
        .top = on_canvas(rectangle.top, oriented_height, canvas.height),
        .right = on_canvas(rectangle.right, oriented_width, canvas.width),
        .bottom = on_canvas(rectangle.bottom, oriented_height, canvas.height),
    };
    // Comes after the move to the canvas, because fit_crop works with the warp and its canvas.
    if (values.enumeration("fit") == "inside_image") {
        Result<CropRect> fitted = operators::fit_crop(rectangle, full.value());
        if (!fitted.ok()) {
            return cannot_render("crop_rotate", "fit", reason_of(fitted.error()));
        }
        rectangle = fitted.value();
    }
    return rectangle;
}

// Adds no node when the adjustment is off or when the correction holds no vignetting to remove;
// the input id is then passed on.
Result<NodeId> plan_lens_vignetting(Graph& graph, NodeId input, const PlanContext& context) {
    Result<std::optional<io::LensCorrection>> correction = lens_correction_of(context);
    if (!correction.ok()) {
        return correction.error();
    }
    if (!correction.value().has_value()) {
        return input;
    }
    Result<std::optional<operators::LensVignettingData>> data =
        operators::lens_vignetting_data(*correction.value());
    if (!data.ok()) {
        return cannot_render("lens_correction", "vignetting", reason_of(data.error()));
    }
    if (!data.value().has_value()) {
        return input;
    }
    return add_node(graph, std::make_shared<operators::LensVignettingNode>(*data.value()), input);
}

Result<NodeId> plan_warp(Graph& graph, NodeId input, const PlanContext& context) {
    Result<std::optional<operators::WarpData>> data = warp_data_of(context, context.request.scale);
    if (!data.ok()) {
        return data.error();
    }
    if (!data.value().has_value()) {
        return input;
    }
    // The warp data was made for one exact input size, so the node before must deliver the working
    // size at this scale.
    PALOMIR_CHECK((*data.value()).input_size == graph.descriptor(input).size,
                  "the photo reaches the geometry at the render's scale of its full resolution");
    const Geometry geometry = geometry_of(context);
    // Turns and mirrors alone go to the orientation node, which needs only a code; any angle,
    // perspective or lens geometry calls for the full warp.
    if (!is_plain(geometry) || data.value()->lens.has_value()) {
        return add_node(graph, std::make_shared<operators::WarpNode>(*data.value()), input);
    }
    return add_node(graph, std::make_shared<operators::OrientationNode>(orientation_code(geometry)),
                    input);
}

// Cuts the crop out of the warped photo, and so has to be planned behind plan_warp: its input must
// already have the canvas's scaled size.
Result<NodeId> plan_crop_window(Graph& graph, NodeId input, const PlanContext& context) {
    Result<CropRect> crop = crop_of(context);
    if (!crop.ok()) {
        return crop.error();
    }
    const CropRect rectangle = crop.value();
    if (rectangle == CropRect{0.0, 0.0, 1.0, 1.0}) {
        return input;
    }
    Result<ImageSize> full = geometry_size_of(context);
    if (!full.ok()) {
        return full.error();
    }
    // The window is worked out at full resolution even for a small render, so the cut's size is
    // the scaled size of the full crop and not the result of rounding each edge at the small
    // scale.
    Result<operators::CropWindowData> window = operators::crop_window_data(
        {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom}, full.value());
    if (!window.ok()) {
        return cannot_render("crop_rotate", "crop", reason_of(window.error()));
    }
    const double scale = context.request.scale;
    const ImageSize size = graph.descriptor(input).size;
    PALOMIR_CHECK(size == scaled_size(full.value(), scale),
                  "the crop cuts the photo at the render's scale of its full size");
    const pipeline::PixelRegion& at_full = window.value().window;
    const ImageSize cut = scaled_size({at_full.width, at_full.height}, scale);
    // Places a cut of fixed length around the crop's centre and keeps it inside the image. From
    // 0.1 to 0.5 on a side of 1000 with a length of 400 it starts at 0.3 * 1000 - 200 = 100, and
    // at most at 600. The length must not exceed the side, as their difference is unsigned.
    const auto origin = [](double low, double high, std::uint32_t side, std::uint32_t length) {
        const double centred = std::round((low + high) * 0.5 * side - length * 0.5);
        return static_cast<std::uint32_t>(
            std::clamp(centred, 0.0, static_cast<double>(side - length)));
    };
    operators::CropWindowData data{pipeline::PixelRegion{
        origin(rectangle.left, rectangle.right, size.width, cut.width),
        origin(rectangle.top, rectangle.bottom, size.height, cut.height), cut.width, cut.height}};
    return add_node(graph, std::make_shared<operators::CropWindowNode>(data), input);
}

// Stays unchanged across a render whose lens geometry was remembered, which makes the reuse
// observable from outside.
std::uint64_t lens_geometries_made() { return geometries_made().load(std::memory_order_relaxed); }

}  // namespace palomir::engine::detail
