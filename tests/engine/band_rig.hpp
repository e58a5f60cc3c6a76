#pragma once

// What the tests of banded renders share: an executor over an operator rig's
// device and plans whose sink is an image of known values.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/pipeline/gpu_executor.hpp"

namespace palomir::testing {

struct BandRig {
    OperatorRig rig;
    pipeline::GpuExecutor executor;
    pipeline::Graph graph;

    BandRig() : executor(make_executor(rig)) {}

    static pipeline::GpuExecutor make_executor(OperatorRig& rig) {
        Result<pipeline::GpuExecutor> made =
            pipeline::GpuExecutor::create(rig.device(), rig.kernels(), roomy_budgets());
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    }

    // A four-channel image whose every float is its own index (mod 65536), so
    // that a misplaced band shows.
    pipeline::NodeId add_counting(std::uint32_t width, std::uint32_t height) {
        std::vector<float> values(std::size_t{width} * height * 4);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(i % 65536);
        }
        return rig.add_values(graph, image_descriptor(width, height), std::move(values));
    }

    // A plan whose sink is `node`, at the node's size.
    engine::RenderPlan plan_of(pipeline::NodeId node) const {
        const pipeline::ImageSize size = graph.descriptor(node).size;
        return engine::RenderPlan{.graph = graph,
                                  .sink = node,
                                  .operators = {},
                                  .source_size = size,
                                  .output_size = size,
                                  .crop_window = pipeline::bounds(size),
                                  .pending_bakes = {}};
    }

    // A plan whose sink is an image of the given pixels (four floats each),
    // `width` pixels a row.
    engine::RenderPlan plan_of(std::vector<float> pixels, std::uint32_t width) {
        const auto height = static_cast<std::uint32_t>(pixels.size() / 4 / width);
        return plan_of(rig.add_values(graph, image_descriptor(width, height), std::move(pixels)));
    }
};

}  // namespace palomir::testing
