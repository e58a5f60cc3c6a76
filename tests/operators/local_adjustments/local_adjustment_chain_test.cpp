// The nodes of a stage of luminance masks, as the engine plans them: the
// picture's lightness once, and per mask its range, its exposure and the
// blend (or a blend that makes the exposure itself), each reading the one
// before at its own pixel. Rendered in tiles they
// give the CPU twins' bits, in passes as node by node, whether the picture is
// computed in the same segment or read from cached cells.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/operators/selection_combine.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

NodeId add(Graph& graph, std::shared_ptr<const pipeline::Node> node, std::vector<NodeId> inputs) {
    Result<NodeId> added = graph.add(std::move(node), inputs);
    EXPECT_TRUE(added.ok()) << describe_error(added.error());
    return added.ok() ? added.value() : NodeId{};
}

// Three masks over `picture`, the second of two parts.
NodeId masked(Graph& graph, NodeId picture, pipeline::ImageSize size) {
    const NodeId lightness = add(graph, std::make_shared<LightnessNode>(), {picture});
    NodeId running = picture;
    for (int i = 0; i < 3; ++i) {
        const auto range = LuminanceRange{0.1 + 0.2 * i, 0.6 + 0.1 * i, 0.15};
        NodeId weight = add(graph,
                            std::make_shared<SelectionNode>(
                                *selection_data(range, i == 2, 0.9, SourceMapping{size})),
                            {lightness});
        if (i == 1) {
            const NodeId gradient =
                add(graph,
                    std::make_shared<SelectionNode>(*selection_data(
                        LinearGradient{0.1, 0.2, 0.9, 0.7}, false, 1.0, SourceMapping{size})),
                    {picture});
            weight = add(graph,
                         std::make_shared<SelectionCombineNode>(
                             *combine_data(k_combine_subtract, false, 0.8), CachePolicy::none),
                         {weight, gradient});
        }
        if (i == 2) {
            // The last one's exposure made in its blend.
            running = add(graph,
                          std::make_shared<LocalColorBlendNode>(
                              LocalColorSteps{std::nullopt, *exposure_data(-0.3)}),
                          {running, weight});
            continue;
        }
        const NodeId adjusted =
            add(graph, std::make_shared<ExposureNode>(*exposure_data(0.5 - 0.4 * i)), {running});
        running = add(graph, std::make_shared<LocalBlendNode>(), {running, adjusted, weight});
    }
    return running;
}

TEST(LocalAdjustmentChain, RendersTheTwinsBitsInPassesOverAComputedOrACachedPicture) {
    const pipeline::ImageSize size{67, 45};
    for (const CachePolicy source : {CachePolicy::none, CachePolicy::checkpoint}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        NodeId picture = rig.add_source(
            graph, palomir::testing::image_descriptor(size.width, size.height), 5, source);
        if (source == CachePolicy::none) {
            picture = add(graph, std::make_shared<ExposureNode>(*exposure_data(0.3)), {picture});
        }
        const NodeId sink = masked(graph, picture, size);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, sink))
            << static_cast<int>(source);
    }
}

}  // namespace
}  // namespace palomir::operators
