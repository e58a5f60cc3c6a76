#pragma once

// Maps points between the three spaces in which a photo's points are named:
// the photo as the geometry receives it, the output canvas of the geometry at
// full resolution, and the crop inside that canvas. Built once per document;
// mapping a point is then a pure function of the mapping. The on-image tools
// (guides, colour pickers) and the upright correction use it.
//
// coordinate_mapping runs on the caller's thread without the GPU; a mapping
// is a plain value that any thread may read.

#include <cstdint>
#include <optional>
#include <utility>

#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/plan_geometry.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/warp.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

// The wire's values minus one.
enum class CoordinateSpace : std::uint8_t {
    source = 0,          // normalised over the photo at its working size
    output = 1,          // normalised over the geometry's canvas, before the crop
    cropped_output = 2,  // normalised over the crop rectangle
};

// x to the right, y downwards.
using MappedPoint = std::pair<double, double>;

struct CoordinateMapping {
    pipeline::ImageSize size;  // the photo's working size
    // The geometry's warp at full resolution; none when nothing is warped.
    std::optional<operators::WarpData> warp;
    // In output coordinates.
    detail::CropRect crop;

    // The point in the wanted space, or none when it has no image there (it
    // lies behind the horizon of a perspective correction). Nothing is
    // clamped: points outside 0 to 1 map by the same formulas.
    std::optional<MappedPoint> map(CoordinateSpace from, CoordinateSpace to, double x,
                                   double y) const;

    // The pixel size of the output space.
    pipeline::ImageSize output_size() const;
};

// The mapping of the document's geometry and crop. Only the lens profiles of
// the definitions are used; nothing is uploaded. Errors: those of the warp and
// the crop (the rejections of settings the engine cannot render, a missing
// lens profile), unchanged.
Result<CoordinateMapping> coordinate_mapping(const Source& source,
                                             const document::EditDocument& document,
                                             const LibraryDefinitions& definitions);

}  // namespace palomir::engine
