#pragma once

// What the selection tests share: a selection part rendered over a given
// canvas through the executor, and small builders of strokes and rasters.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/brush_colors.hpp"
#include "palomir/operators/selection.hpp"

namespace palomir::operators::testing_selection {

inline BrushStroke stroke(double radius, double feather, double flow,
                          std::vector<BrushPoint> points, BrushMode mode = BrushMode::paint,
                          bool auto_mask = false) {
    BrushStroke s;
    s.mode = mode;
    s.radius = radius;
    s.feather = feather;
    s.flow = flow;
    s.points = std::move(points);
    s.auto_mask = auto_mask;
    return s;
}

// A raster of `channels` planes of width x height bytes.
inline std::shared_ptr<const MaskRaster> raster_of(palomir::testing::OperatorRig& rig,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t channels,
                                                   const std::vector<std::uint8_t>& samples) {
    Result<gpu::Buffer> buffer = rig.device().create_buffer(samples.size(), "mask");
    EXPECT_TRUE(buffer.ok());
    std::memcpy(buffer->bytes().data(), samples.data(), samples.size());
    auto raster = std::make_shared<MaskRaster>();
    raster->width = width;
    raster->height = height;
    raster->channels = channels;
    raster->samples = std::make_shared<const gpu::Buffer>(std::move(buffer).value());
    raster->identity = hash_bytes(std::as_bytes(std::span(samples)));
    return raster;
}

// The canvas positions of the points of a brush's automatic-mask strokes,
// without a warp: (x W, y H).
inline BrushColorsData brush_positions(const BrushSelection& brush, pipeline::ImageSize source) {
    BrushColorsData data;
    for (const BrushStroke& s : brush.strokes) {
        for (const BrushPoint& p : s.points) {
            if (s.auto_mask) {
                data.positions.push_back(ImagePoint{p.x * source.width, p.y * source.height});
            } else {
                data.positions.push_back(std::nullopt);
            }
        }
    }
    return data;
}

// A selection part over a canvas of given values or of a pattern.
struct SelectionGraph {
    // The canvas is `size`; the mapping is the plain source grid of that size
    // unless one is given.
    SelectionGraph(const SelectionShape& shape, bool invert, double amount,
                   pipeline::ImageSize size, std::vector<float> values = {},
                   std::optional<SourceMapping> mapping = {}) {
        canvas =
            values.empty()
                ? rig.add_source(graph, palomir::testing::image_descriptor(size.width, size.height),
                                 4)
                : rig.add_values(graph, palomir::testing::image_descriptor(size.width, size.height),
                                 std::move(values));
        Result<SelectionData> data =
            selection_data(shape, invert, amount, mapping ? *mapping : SourceMapping{size});
        EXPECT_TRUE(data.ok()) << describe_error(data.error());
        std::vector<pipeline::NodeId> inputs{canvas};
        // A luminance range reads the canvas's lightness.
        if (std::holds_alternative<LuminanceRange>(shape)) {
            const pipeline::NodeId canvas_inputs[] = {canvas};
            inputs[0] = *graph.add(std::make_shared<LightnessNode>(), canvas_inputs);
        }
        if (const auto* brush = std::get_if<BrushSelection>(&shape);
            brush != nullptr && needs_brush_colors(brush->strokes)) {
            const pipeline::NodeId canvas_inputs[] = {canvas};
            inputs.push_back(*graph.add(
                std::make_shared<BrushColorsNode>(brush_positions(*brush, size)), canvas_inputs));
        }
        added = graph.add(std::make_shared<SelectionNode>(*data), inputs);
        EXPECT_TRUE(added.ok()) << describe_error(added.error());
    }

    // The whole weight, rendered with tiles of 16.
    std::vector<float> weights() {
        const pipeline::ImageSize size = graph.descriptor(*added).size;
        Result<pipeline::CpuImage> image = rig.render(graph, *added, pipeline::bounds(size), 16);
        EXPECT_TRUE(image.ok()) << describe_error(image.error());
        return image.ok() ? image->values : std::vector<float>{};
    }

    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    pipeline::NodeId canvas{};
    Result<pipeline::NodeId> added = pipeline::NodeId{};
};

// A canvas of one colour.
inline std::vector<float> flat(pipeline::ImageSize size, float r, float g, float b) {
    std::vector<float> values;
    for (std::uint64_t i = 0; i < std::uint64_t{size.width} * size.height; ++i) {
        values.insert(values.end(), {r, g, b, 1.0f});
    }
    return values;
}

}  // namespace palomir::operators::testing_selection
