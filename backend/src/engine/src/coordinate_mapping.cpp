/*
 * Converts points between the source photo, the full output and the cropped output, as fractions
 * of width and height rather than pixels. coordinate_mapping plans an exact output render at scale
 * 1 and takes the working size, the optional warp and the crop from that plan. map then needs
 * nothing else: it first turns the point into fractions of the full output, and from there into
 * the space asked for.
 */
#include "palomir/engine/coordinate_mapping.hpp"

#include <array>
#include <vector>

#include "palomir/engine/plan_support.hpp"

namespace palomir::engine {

Result<CoordinateMapping> coordinate_mapping(const Source& source,
                                             const document::EditDocument& document,
                                             const LibraryDefinitions& definitions) {
    RenderRequest request;
    request.purpose = RenderPurpose::output;
    request.exact = true;
    request.scale = 1.0;
    const std::array<const LibraryDefinitions*, 1> sets{&definitions};
    const LibraryResources resources = lens_profile_resources(sets);
    const BakedResults baked;
    const detail::PlanContext context(source, document, request, resources, baked, nullptr);

    CoordinateMapping mapping;
    mapping.size = detail::working_size(context);
    Result<std::optional<operators::WarpData>> warp = detail::warp_data_of(context, 1.0);
    if (!warp.ok()) {
        return warp.error();
    }
    mapping.warp = std::move(warp).value();
    Result<detail::CropRect> crop = detail::crop_of(context);
    if (!crop.ok()) {
        return crop.error();
    }
    mapping.crop = crop.value();
    return mapping;
}

// A warp draws on a canvas that can differ in size from the photo, so with a warp the canvas gives
// the output's size.
pipeline::ImageSize CoordinateMapping::output_size() const {
    return warp.has_value() ? warp->canvas : size;
}

std::optional<MappedPoint> CoordinateMapping::map(CoordinateSpace from, CoordinateSpace to,
                                                  double x, double y) const {
    const pipeline::ImageSize canvas = output_size();
    MappedPoint output{x, y};
    switch (from) {
        case CoordinateSpace::output:
            break;
        case CoordinateSpace::cropped_output:
            // The crop's edges are fractions of the full output: with left 0.25 and right 0.75, an
            // x of 0.2 becomes 0.25 + 0.2 * 0.5 = 0.35.
            output = {crop.left + x * (crop.right - crop.left),
                      crop.top + y * (crop.bottom - crop.top)};
            break;
        case CoordinateSpace::source:
            // The warp works in pixels, so the point is scaled by the photo's size before it and
            // divided by the canvas after it. Without a warp, source and output fractions are the
            // same.
            if (warp.has_value()) {
                const std::optional<operators::ImagePoint> warped =
                    operators::warped_photo_point(*warp, {x * size.width, y * size.height});
                if (!warped.has_value()) {
                    return std::nullopt;
                }
                output = {warped->x / canvas.width, warped->y / canvas.height};
            }
            break;
    }
    switch (to) {
        case CoordinateSpace::output:
            return output;
        case CoordinateSpace::cropped_output:
            // Undoes the cropped case above, so 0.35 gives 0.2 again. Nothing is clamped: a point
            // left of the crop comes out below 0.
            return MappedPoint{(output.first - crop.left) / (crop.right - crop.left),
                               (output.second - crop.top) / (crop.bottom - crop.top)};
        case CoordinateSpace::source:
            if (warp.has_value()) {
                const std::optional<operators::ImagePoint> photo = operators::photo_point_of_warped(
                    *warp, {output.first * canvas.width, output.second * canvas.height});
                if (!photo.has_value()) {
                    return std::nullopt;
                }
                return MappedPoint{photo->x / size.width, photo->y / size.height};
            }
            return output;
    }
    return std::nullopt;
}

}  // namespace palomir::engine
