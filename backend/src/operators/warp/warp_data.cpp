/*
 * Builds and uses the description of a perspective warp with an optional lens correction.
 * make_warp_data checks the inputs, projects the photo's corners to find the warped extent,
 * settles the canvas and stores the placed transform with its inverse. The point functions go from
 * photo to canvas and back, the crop functions fit rectangles to the warped photo, and the last
 * ones flatten the data for kernels and hashing. Matrices act on points measured from an image's
 * centre, whereas the public point functions use pixels from its corner.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/warp.hpp"

namespace palomir::operators {

// Plain values, copied into nodes and plans byte for byte.
static_assert(std::is_trivially_copyable_v<LensGeometry>);
static_assert(std::is_trivially_copyable_v<WarpData>);

namespace {

Error unusable(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the transform of the photo is not usable");
}

// Floats hold whole numbers exactly up to 16777216, so the sizes and half sizes that
// warp_parameters casts stay exact within this limit.
bool too_large(pipeline::ImageSize size) {
    return size.width > k_max_geometry_side || size.height > k_max_geometry_side;
}

bool lens_made_here(const LensGeometry& lens) {
    // A NaN or infinite zoom fails isfinite, and the equality then vouches for extent as well.
    const bool numbers = std::isfinite(lens.zoom) && lens.zoom > 0.0 && lens.zoom == lens.extent &&
                         std::isfinite(lens.centre_x) && std::isfinite(lens.centre_y) &&
                         std::isfinite(lens.radius) && lens.radius > 0.0;
    if (!numbers) return false;
    for (const LensFactorTable& table : lens.factors) {
        for (const float f : table) {
            if (!std::isfinite(f) || !(f > 0.0f)) return false;
        }
    }
    return true;
}

struct Homogeneous {
    double x;
    double y;
    double w;
};

// The third row gives the weight that projected divides by; it is 1 for a plain shift, rotation or
// scaling.
Homogeneous apply(const color::Matrix3& m, double x, double y) {
    const auto& e = m.elements;
    return {e[0] * x + e[1] * y + e[2], e[3] * x + e[4] * y + e[5], e[6] * x + e[7] * y + e[8]};
}

// The point before the horizon, relative to the target's centre; nothing
// when the weight is not positive.
std::optional<ImagePoint> projected(const color::Matrix3& m, double x, double y) {
    const Homogeneous q = apply(m, x, y);
    // Written as a negated comparison so that a NaN weight is refused along with 0 and negative
    // ones.
    if (!(q.w > 0.0)) return std::nullopt;
    return ImagePoint{q.x / q.w, q.y / q.w};
}

// Both warp_data functions end here. centred decides whether the warped photo is moved to the
// middle of the canvas or left where the transform puts it. The first failed test returns its
// error, so later steps can rely on finite elements and sizes above 0.
Result<WarpData> make_warp_data(pipeline::ImageSize input_size, const color::Matrix3& transform,
                                const std::optional<LensGeometry>& lens,
                                std::optional<pipeline::ImageSize> canvas, bool centred) {
    for (const double element : transform.elements) {
        if (!std::isfinite(element)) return unusable("transform", "an element is not finite");
    }
    if (input_size.width == 0 || input_size.height == 0) {
        return unusable("input_size", "the image is empty");
    }
    if (too_large(input_size)) {
        return unusable("input_size", "the image is larger than 16777216 pixels on a side");
    }
    if (canvas) {
        if (canvas->width == 0 || canvas->height == 0) {
            return unusable("canvas", "the canvas is empty");
        }
        if (too_large(*canvas)) {
            return unusable("canvas", "the canvas is larger than 16777216 pixels on a side");
        }
    }
    if (lens && !lens_made_here(*lens)) {
        return unusable("lens", "the lens correction was not made by lens_geometry");
    }

    const double half_w = input_size.width / 2.0;
    const double half_h = input_size.height / 2.0;
    // The corners are relative to the photo's centre, as the transform expects. Their order does
    // not follow the outline; just the bounding box is taken from them.
    const double corners[4][2] = {
        {-half_w, -half_h}, {-half_w, half_h}, {half_w, -half_h}, {half_w, half_h}};
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const auto& corner : corners) {
        const std::optional<ImagePoint> p = projected(transform, corner[0], corner[1]);
        // The weight varies linearly over the photo, so a positive weight at the four corners
        // means a positive one everywhere inside. warped_point and fit_crop rely on this.
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) {
            return unusable("transform",
                            "a corner of the image is sent to infinity or behind the viewer");
        }
        min_x = std::min(min_x, p->x);
        max_x = std::max(max_x, p->x);
        min_y = std::min(min_y, p->y);
        max_y = std::max(max_y, p->y);
    }
    WarpData data;
    data.input_size = input_size;
    data.transform = transform;
    data.warped_width = max_x - min_x;
    data.warped_height = max_y - min_y;
    // Corners at the ends of the doubles' range have no finite extent.
    if (!std::isfinite(data.warped_width) || !std::isfinite(data.warped_height) ||
        !std::isfinite(min_x + max_x) || !std::isfinite(min_y + max_y)) {
        return unusable("transform",
                        "a corner of the image is sent to infinity or behind the viewer");
    }
    if (canvas) {
        // A canvas given by the caller is used as it is, even when the warped photo is larger or
        // smaller.
        data.canvas = *canvas;
    } else {
        // The 1e-6 keeps exact whole sizes from growing by rounding noise.
        const double width = std::ceil(data.warped_width - 1e-6);
        // Thus an extent of 4000.0000002 gives 4000, while 4000.2 gives 4001.
        const double height = std::ceil(data.warped_height - 1e-6);
        if (!(width >= 1.0) || !(height >= 1.0)) {
            return unusable("transform", "the transformed image is empty");
        }
        // Tested while still doubles, because converting a value beyond the range of uint32_t is
        // undefined.
        if (width > k_max_geometry_side || height > k_max_geometry_side) {
            return unusable("transform",
                            "the transformed image is larger than 16777216 pixels on a side");
        }
        data.canvas = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    if (centred) {
        color::Matrix3 shift = color::Matrix3::identity();
        // An extent from -1000 to 3000 is moved by -1000 and then runs from -2000 to 2000. The
        // shift stands on the left of the product so that it acts after the transform.
        shift.elements[2] = -(min_x + max_x) / 2.0;
        shift.elements[5] = -(min_y + max_y) / 2.0;
        data.placed = shift * transform;
    } else {
        data.placed = transform;
    }
    // The placed matrix is inverted, not the bare transform, since lookups start from positions on
    // the canvas.
    const std::optional<color::Matrix3> inverse = detail::projective_inverse(data.placed);
    if (!inverse) return unusable("transform", "the transform cannot be inverted");
    data.inverse = *inverse;
    data.lens = lens;
    data.centred = centred;
    return data;
}

}  // namespace

Result<WarpData> warp_data(pipeline::ImageSize input_size, const color::Matrix3& transform,
                           const std::optional<LensGeometry>& lens,
                           std::optional<pipeline::ImageSize> canvas) {
    return make_warp_data(input_size, transform, lens, canvas, true);
}

// The tag chooses the variant that leaves the transform unshifted; here the canvas must be given.
Result<WarpData> warp_data(WarpOnto, pipeline::ImageSize input_size,
                           const color::Matrix3& transform, const std::optional<LensGeometry>& lens,
                           pipeline::ImageSize canvas) {
    return make_warp_data(input_size, transform, lens, canvas, false);
}

namespace {

// Moves the origin to the photo's centre, projects, then counts from the canvas's corner again.
// With an identity and a 4000 by 3000 photo and canvas, (0, 0) becomes (-2000, -1500) and returns
// to (0, 0).
std::optional<ImagePoint> canvas_point(const WarpData& data, ImagePoint point) {
    const std::optional<ImagePoint> q = projected(
        data.placed, point.x - data.input_size.width / 2.0, point.y - data.input_size.height / 2.0);
    if (!q) return std::nullopt;
    return ImagePoint{data.canvas.width / 2.0 + q->x, data.canvas.height / 2.0 + q->y};
}

// The sign tells on which side of a the vector b lies; fit_crop uses it for winding and for
// distances.
double cross(ImagePoint a, ImagePoint b) { return a.x * b.y - a.y * b.x; }

}  // namespace

// Takes a point of the photo after lens correction, as the lens is not applied here. Points within
// the photo meet the check; points far outside may not.
ImagePoint warped_point(const WarpData& data, ImagePoint point) {
    const std::optional<ImagePoint> warped = canvas_point(data, point);
    PALOMIR_CHECK(warped.has_value(), "the point lies before the horizon");
    return *warped;
}

std::optional<ImagePoint> photo_point_of_warped(const WarpData& data, ImagePoint point) {
    const std::optional<ImagePoint> q = projected(data.inverse, point.x - data.canvas.width / 2.0,
                                                  point.y - data.canvas.height / 2.0);
    if (!q) return std::nullopt;
    const ImagePoint p{data.input_size.width / 2.0 + q->x, data.input_size.height / 2.0 + q->y};
    // The reverse order of warped_photo_point: the projection is undone first, then the lens
    // distortion is put back.
    if (data.lens) return distorted_point(*data.lens, 1, p);
    return p;
}

// The lens is corrected before the projection. Nothing comes back when the lens step has no answer
// or the weight is not positive.
std::optional<ImagePoint> warped_photo_point(const WarpData& data, ImagePoint point) {
    if (data.lens) {
        const std::optional<ImagePoint> corrected = undistorted_point(*data.lens, point);
        if (!corrected) return std::nullopt;
        point = *corrected;
    }
    return canvas_point(data, point);
}

CropRect rescaled_crop(const CropRect& rectangle, const WarpData& data, pipeline::ImageSize frame) {
    // Turns fractions of the frame into fractions of the warped extent, both about a shared
    // centre. A frame 4000 wide over a warped width of 5000 gives 0.8, so edges 0 and 1 become 0.1
    // and 0.9.
    const double sx = frame.width / data.warped_width;
    const double sy = frame.height / data.warped_height;
    const auto rescale = [](double scale, double value) {
        const double v = scale * (value - 0.5) + 0.5;
        // clamp cannot bound a NaN, as comparisons with it fail, so NaN is turned into 0
        // separately.
        return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    };
    return {rescale(sx, rectangle.left), rescale(sy, rectangle.top), rescale(sx, rectangle.right),
            rescale(sy, rectangle.bottom)};
}

// Shrinks the crop about its own centre until its corners lie inside the outline of the warped
// photo, keeping its proportions. The outline is convex, so testing the corners against its four
// edges is enough. Positions are measured from the middle of the warped extent, which is where
// centred data has its origin.
Result<CropRect> fit_crop(const CropRect& rectangle, const WarpData& data) {
    const double w = data.input_size.width;
    const double h = data.input_size.height;
    // Listed in order around the photo, so neighbours in outline form its edges.
    const double photo_corners[4][2] = {{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}};
    ImagePoint outline[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<ImagePoint> warped =
            projected(data.placed, photo_corners[i][0] - w / 2.0, photo_corners[i][1] - h / 2.0);
        PALOMIR_CHECK(warped.has_value(), "the point lies before the horizon");
        outline[i] = *warped;
    }
    const double mid_x = (rectangle.left + rectangle.right) / 2.0;
    const double mid_y = (rectangle.top + rectangle.bottom) / 2.0;
    const ImagePoint centre{data.warped_width * (mid_x - 0.5), data.warped_height * (mid_y - 0.5)};
    const double a = data.warped_width * (rectangle.right - rectangle.left) / 2.0;
    const double b = data.warped_height * (rectangle.bottom - rectangle.top) / 2.0;
    // A rectangle with an edge that is not a number has no centre inside anything.
    const bool centre_known =
        std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(a) && std::isfinite(b);

    // Twice the signed area of the outline. A mirroring transform reverses the winding, and sign
    // turns it back so that inside is positive for each edge.
    double shoelace = 0.0;
    for (int i = 0; i < 4; ++i) shoelace += cross(outline[i], outline[(i + 1) % 4]);
    const double sign = shoelace < 0.0 ? -1.0 : 1.0;

    double scale = 1.0;
    for (int i = 0; i < 4; ++i) {
        const ImagePoint p = outline[i];
        const ImagePoint next = outline[(i + 1) % 4];
        const ImagePoint edge{next.x - p.x, next.y - p.y};
        const double length = std::sqrt(edge.x * edge.x + edge.y * edge.y);
        // d is the centre's distance from the edge times the edge's length, so the tolerance below
        // amounts to 1e-9 of a pixel.
        const double d = sign * cross(edge, {centre.x - p.x, centre.y - p.y});
        if (!centre_known || d < -1e-9 * length) {
            return invalid_argument("rectangle",
                                    "the crop's centre lies outside the corrected photo",
                                    "the crop cannot be fitted inside the corrected photo");
        }
        for (const double ox : {-a, a}) {
            for (const double oy : {-b, b}) {
                // rate is how much a corner's d changes as the crop grows from nothing to full
                // size. With d 300 and rate -400 the corner meets the edge at scale 0.75; a corner
                // that moves inward sets no limit.
                const double rate = sign * cross(edge, {ox, oy});
                if (rate < 0.0) scale = std::min(scale, std::max(d, 0.0) / -rate);
            }
        }
    }
    // A crop that already fits comes back exactly as it was given.
    if (scale == 1.0) return rectangle;
    scale = std::max(scale, 0.0);
    // A scale of 0.75 turns a full crop of 0 to 1 into 0.125 to 0.875 on both axes.
    const double half_x = scale * (rectangle.right - rectangle.left) / 2.0;
    const double half_y = scale * (rectangle.bottom - rectangle.top) / 2.0;
    return CropRect{mid_x - half_x, mid_y - half_y, mid_x + half_x, mid_y + half_y};
}

std::array<float, kernels::shared::k_lens_factor_floats> lens_factors(const WarpData& data) {
    PALOMIR_CHECK(data.lens.has_value(), "the warp corrects the lens");
    // The tables follow one another in the block. std::copy does not check for room, so
    // k_lens_factor_floats must cover all their entries.
    std::array<float, kernels::shared::k_lens_factor_floats> block{};
    auto out = block.begin();
    for (const LensFactorTable& table : data.lens->factors)
        out = std::copy(table.begin(), table.end(), out);
    return block;
}

kernels::shared::WarpParameters warp_parameters(const WarpData& data,
                                                const kernels::shared::TileGeometry& geometry) {
    kernels::shared::WarpParameters p{};
    p.geometry = geometry;
    p.input_width = data.input_size.width;
    p.input_height = data.input_size.height;
    // The kernel gets the inverse, which leads from canvas to photo, with the half sizes that move
    // the origin on both sides.
    for (std::size_t i = 0; i < 9; ++i) p.inverse[i] = static_cast<float>(data.inverse.elements[i]);
    p.half_canvas_x = static_cast<float>(data.canvas.width / 2.0);
    p.half_canvas_y = static_cast<float>(data.canvas.height / 2.0);
    p.half_input_x = static_cast<float>(data.input_size.width / 2.0);
    p.half_input_y = static_cast<float>(data.input_size.height / 2.0);
    p.clamped = data.centred ? 0u : 1u;
    return p;
}

void hash_warp_data(Hasher& hasher, const WarpData& data) {
    // placed, inverse and the warped extent follow from the transform, the sizes and centred, so
    // they are left out.
    for (const double element : data.transform.elements) hasher.add_double(element);
    hasher.add_uint32(data.input_size.width).add_uint32(data.input_size.height);
    hasher.add_uint32(data.canvas.width).add_uint32(data.canvas.height);
    // Centred data adds nothing here, which is enough to make the two kinds hash apart.
    if (!data.centred) hasher.add_string("onto").add_string("clamped");
    hasher.add_bool(data.lens.has_value());
    if (data.lens) {
        const LensGeometry& lens = *data.lens;
        hasher.add_double(lens.centre_x).add_double(lens.centre_y).add_double(lens.radius);
        hasher.add_double(lens.zoom).add_double(lens.extent);
        for (const LensFactorTable& table : lens.factors) {
            for (const float f : table) hasher.add_float(f);
        }
    }
}

namespace detail {

kernels::shared::WarpLensParameters lens_parameters(const WarpData& data) {
    PALOMIR_CHECK(data.lens.has_value(), "the warp corrects the lens");
    const LensGeometry& lens = *data.lens;
    return {static_cast<float>(lens.centre_x), static_cast<float>(lens.centre_y),
            static_cast<float>(lens.radius), static_cast<float>(lens.zoom),
            static_cast<float>(lens.extent)};
}

std::optional<color::Matrix3> projective_inverse(const color::Matrix3& m) {
    const auto& e = m.elements;
    for (const double v : e) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    // The adjugate over the determinant. A projective matrix means the same at
    // any scale, so no threshold relative to the elements' size applies:
    // large shifts beside small rotations are ordinary.
    const std::array<double, 9> adjugate = {
        e[4] * e[8] - e[5] * e[7], e[2] * e[7] - e[1] * e[8], e[1] * e[5] - e[2] * e[4],
        e[5] * e[6] - e[3] * e[8], e[0] * e[8] - e[2] * e[6], e[2] * e[3] - e[0] * e[5],
        e[3] * e[7] - e[4] * e[6], e[1] * e[6] - e[0] * e[7], e[0] * e[4] - e[1] * e[3],
    };
    const double determinant = e[0] * adjugate[0] + e[1] * adjugate[3] + e[2] * adjugate[6];
    // Finite elements can still overflow when multiplied, which shows as an infinite or NaN
    // determinant.
    if (determinant == 0.0 || !std::isfinite(determinant)) return std::nullopt;
    color::Matrix3 inverse;
    for (std::size_t i = 0; i < 9; ++i) {
        // Dividing by the determinant also keeps the sign of the weight: for a mirroring transform
        // the bare adjugate would give negative weights, and projected would return nothing. A
        // tiny determinant can still overflow the quotient.
        inverse.elements[i] = adjugate[i] / determinant;
        if (!std::isfinite(inverse.elements[i])) return std::nullopt;
    }
    return inverse;
}

}  // namespace detail

}  // namespace palomir::operators
