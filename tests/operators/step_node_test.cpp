/*
 * Exercises the StepNode base class through a small operator whose three steps share one node
 * class and one table of descriptions. A node gets its step and the matrices, and each override
 * branches on the step: the outer two apply a colour matrix, the middle one hands its work to
 * BlockSumNode. The build helper chains the steps in a graph, and the tests then compare table
 * rows, graph hashes, a refusal message, and GPU results against the reference. The last test
 * provokes the contract failures for a bad step and a bad input count.
 */
#include "palomir/operators/step_node.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/block_sum.hpp"
#include "palomir/kernels/color_matrix.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators::detail {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelRegion;

// A three-step operator for the tests: a colour matrix, block sums of its
// result (a checkpoint), and a second matrix over the sums.
enum class TestStep : std::uint8_t { scale, sum, finish };

// The rows stand in the order of TestStep, because the step's value is the index of its row:
// TestStep::sum is 1 and gets "test_steps.sum". A new step needs its enumerator and its row at the
// same position, and the array sizes raised with them.
constexpr std::array<StepDescription, 3> k_steps = {{
    {"test_steps.scale", "color_matrix", 1, CachePolicy::none},
    {"test_steps.sum", "analysis_block_sum", 1, CachePolicy::checkpoint},
    {"test_steps", "color_matrix", 1, CachePolicy::none},
}};

struct TestData {
    color::Matrix3 scale;
    color::Matrix3 finish;
};

class TestStepNode final : public StepNode<TestStep, StepDescription, 3> {
  public:
    // The base refers to the row inside k_steps rather than to a copy, so the table has to outlive
    // the nodes; as a constant at namespace scope it does.
    TestStepNode(TestStep step, TestData data) : StepNode(step, k_steps), data_(data) {}

    std::uint32_t version() const override { return 4; }

    // Reads inputs[0] without a check of its own, so callers must pass at least one descriptor.
    // The layout and encoding are tested before the step is looked at, so the three steps refuse
    // the same images.
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        const ImageDescriptor& in = inputs[0];
        if (in.layout != pipeline::PixelLayout::four_channel ||
            in.encoding != pipeline::PixelEncoding::data) {
            return input_error(name(), "expected four-channel intermediate data");
        }
        if (step() != TestStep::sum) return in;
        return *BlockSumNode().output_descriptor(inputs);
    }
    // A matrix step computes a pixel from the same pixel of its input, so it needs just the region
    // it writes. A block sum reads more than one pixel for a result and works out its own region.
    PixelRegion input_region(std::size_t index, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        if (step() != TestStep::sum) return output;
        return BlockSumNode().input_region(index, output, inputs);
    }
    // The sum step adds nothing, since neither matrix enters its own calculation. A matrix step
    // adds just the matrix it applies; adding both would change the key of scale whenever finish
    // changed.
    void hash(Hasher& hasher) const override {
        if (step() == TestStep::scale) hash_matrix(hasher, data_.scale);
        if (step() == TestStep::finish) hash_matrix(hasher, data_.finish);
    }
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        if (step() != TestStep::sum) {
            shared::ColorMatrixParameters parameters{tile_geometry(context), {}};
            const FloatMatrix m = to_float_matrix(matrix());
            std::copy(m.begin(), m.end(), parameters.matrix);
            const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters)};
            return dispatch_kernel(context, description().kernel, {}, bytes);
        }
        // The sums need the size of the input image as well as the tile's geometry, which is all
        // that the matrix steps pass besides their matrix.
        const pipeline::ImageSize size = context.inputs[0].descriptor->size;
        const shared::BlockSumParameters parameters{tile_geometry(context), size.width,
                                                    size.height};
        const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters)};
        return dispatch_kernel(context, description().kernel, {}, bytes);
    }
    // Makes the same choice by step as encode_gpu and takes its matrix from the same matrix(), so
    // the two can be compared; a change to one needs its match in the other.
    void run_cpu(pipeline::CpuNodeContext& context) const override {
        if (step() != TestStep::sum) {
            apply_color_matrix(context, matrix());
        } else {
            BlockSumNode().run_cpu(context);
        }
    }

  private:
    // Gives the finish matrix for the sum step too, so callers rule that step out first.
    const color::Matrix3& matrix() const {
        return step() == TestStep::scale ? data_.scale : data_.finish;
    }

    TestData data_;
};

// The two matrices differ and neither is symmetric, so using the wrong one or transposing one
// changes the result.
const TestData k_data{{{1.5, 0, 0, 0, 0.5, 0, 0.25, 0, 2}}, {{1, 0.1, 0, 0, 1, 0, 0, -0.1, 1}}};

struct Built {
    NodeId scale;
    NodeId sum;
    NodeId finish;
};

// The builder's add function: makes the step's node and adds it with its inputs.
Built build(Graph& graph, NodeId input, const TestData& data) {
    // The span is built from pointer and size over the caller's braced list, whose elements live
    // until the call returns.
    const auto add = [&](TestStep step, std::initializer_list<NodeId> inputs) {
        Result<NodeId> node = graph.add(std::make_shared<TestStepNode>(step, data),
                                        std::span(inputs.begin(), inputs.size()));
        PALOMIR_CHECK(node.has_value(),
                      "the nodes of the test steps accept the images of its graph");
        return *node;
    };
    Built built{};
    built.scale = add(TestStep::scale, {input});
    built.sum = add(TestStep::sum, {built.scale});
    built.finish = add(TestStep::finish, {built.sum});
    return built;
}

ImageDescriptor data_image(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, pipeline::PixelLayout::four_channel,
                                              pipeline::PixelEncoding::data);
}

TEST(StepNode, EachStepReportsTheRowOfItsTable) {
    for (std::size_t k = 0; k < k_steps.size(); ++k) {
        const TestStepNode node(static_cast<TestStep>(k), k_data);
        EXPECT_EQ(node.name(), k_steps[k].name);
        EXPECT_EQ(node.input_count(), k_steps[k].inputs);
        EXPECT_EQ(node.cache_policy(), k_steps[k].cache_policy);
        EXPECT_EQ(&node.description(), &k_steps[k]);
        EXPECT_EQ(node.version(), 4u);
    }
}

TEST(StepNode, KeysDifferByStepAndRepeatForEqualData) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, data_image(40, 24));
    const Built first = build(graph, source, k_data);
    const Built again = build(graph, source, k_data);
    EXPECT_EQ(graph.hash(first.scale), graph.hash(again.scale));
    EXPECT_EQ(graph.hash(first.sum), graph.hash(again.sum));
    EXPECT_EQ(graph.hash(first.finish), graph.hash(again.finish));

    // Equal data, different steps, the same input: different keys.
    const NodeId inputs[] = {source};
    const NodeId finish_on_source =
        *graph.add(std::make_shared<TestStepNode>(TestStep::finish, k_data), inputs);
    // Both fields hold the finish matrix, so this scale step hashes the same numbers as
    // finish_on_source. With equal input and equal data, the step is what has to set the keys
    // apart.
    const NodeId scale_with_finish_data = *graph.add(
        std::make_shared<TestStepNode>(TestStep::scale, TestData{k_data.finish, k_data.finish}),
        inputs);
    EXPECT_NE(graph.hash(finish_on_source), graph.hash(scale_with_finish_data));

    // A change of the data that only the last step uses changes only its key.
    TestData changed = k_data;
    changed.finish.elements[1] = 0.2;
    const Built other = build(graph, source, changed);
    EXPECT_EQ(graph.hash(other.scale), graph.hash(first.scale));
    EXPECT_EQ(graph.hash(other.sum), graph.hash(first.sum));
    EXPECT_NE(graph.hash(other.finish), graph.hash(first.finish));
}

TEST(StepNode, ARefusedInputNamesTheStep) {
    // The node is asked directly, without a graph, so the refusal comes back as an error to
    // inspect and does not meet the check in build.
    const std::vector<ImageDescriptor> inputs{palomir::testing::image_descriptor(8, 8)};
    const Result<ImageDescriptor> refused =
        TestStepNode(TestStep::scale, k_data).output_descriptor(inputs);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "node 'test_steps.scale' cannot process its input: expected four-channel "
              "intermediate data");
}

TEST(StepNode, EveryStepMatchesItsTwinThroughTheExecutor) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, data_image(150, 70));
    const Built built = build(graph, source, k_data);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, built.scale));
    // The finish step takes its input from sum, so this comparison covers the block sums as well.
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, built.finish));
}

using StepNodeDeathTest = ::testing::Test;

TEST_F(StepNodeDeathTest, StepsOutsideTheTableAndWrongInputCountsAreContractFailures) {
    // The value 3 is one past the last row. The enum has a fixed underlying type, so the cast is
    // well defined and the constructor's own check is reached.
    EXPECT_DEATH(TestStepNode(static_cast<TestStep>(3), k_data),
                 palomir::testing::contract_report(
                     "index < N", "a step node's step is one of its operator's steps"));
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, data_image(16, 16));
    const NodeId two[] = {source, source};
    EXPECT_DEATH((void)graph.add(std::make_shared<TestStepNode>(TestStep::scale, k_data), two),
                 palomir::testing::contract_report(
                     "inputs.size() == node->input_count()",
                     "node 'test_steps.scale' has 1 inputs, but 2 were given"));
}

}  // namespace
}  // namespace palomir::operators::detail
