/*
 * Checks how a graph numbers and hashes its nodes, what it does with adds it can't accept, and how
 * a node's ancestry is copied into a graph of its own. Expected hashes are rebuilt by hand with a
 * Hasher, so the order and width of the values fed to it are part of what is tested. An id is a
 * node's position in the order of adding, and several checks rely on these numbers directly.
 * Inputs of unsuitable size come back as an error, while broken preconditions end the process.
 */
#include "palomir/pipeline/graph.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pipeline_test_support.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::AddNode;
using palomir::testing::BlurNode;
using palomir::testing::contract_report;
using palomir::testing::PatternSource;
using palomir::testing::PointNode;

// Every source made here has the same size, so any two can feed one AddNode; the seed tells their
// hashes apart.
std::shared_ptr<const Node> source(std::uint32_t seed = 1) {
    return std::make_shared<PatternSource>(ImageSize{64, 48}, seed);
}

// Only the first three numbers vary, so two calls with equal scales make separate node objects
// with equal parameters.
std::shared_ptr<const Node> point(float scale) {
    return std::make_shared<PointNode>(std::array{scale, scale, scale, 1.0f},
                                       std::array{0.0f, 0.0f, 0.0f, 0.0f});
}

// For adds that must succeed, since the result is dereferenced. Tests of refused adds call
// graph.add directly.
NodeId graph_add(Graph& graph, std::shared_ptr<const Node> node, std::vector<NodeId> inputs = {}) {
    Result<NodeId> id = graph.add(std::move(node), inputs);
    EXPECT_TRUE(id.ok());
    return *id;
}

TEST(Graph, ASourceHashesItsNameVersionParametersAndNoInputs) {
    Graph graph;
    const auto node = std::make_shared<PatternSource>(ImageSize{64, 48}, 7);
    const NodeId id = graph_add(graph, node);
    EXPECT_EQ(id.value, 0u);
    EXPECT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph.descriptor(id).size, (ImageSize{64, 48}));
    EXPECT_TRUE(graph.inputs(id).empty());

    Hasher expected;
    // The version, 1, follows the name, then come width, height and seed as the node's parameters.
    expected.add_string("test.pattern").add_uint32(1);
    expected.add_uint32(64).add_uint32(48).add_uint32(7);
    // The input count is hashed even when it is zero, as a 64-bit number.
    expected.add_uint64(0);
    EXPECT_EQ(graph.hash(id), expected.finish());
}

TEST(Graph, AConsumerHashesItsInputsHashesAfterItsCount) {
    Graph graph;
    const NodeId a = graph_add(graph, source(1));
    const NodeId b = graph_add(graph, source(2));
    const NodeId sum = graph_add(graph, std::make_shared<AddNode>(), {a, b});

    Hasher expected;
    // AddNode contributes no parameters, so the count of 2 comes straight after the version.
    expected.add_string("test.add").add_uint32(1).add_uint64(2);
    // Input hashes go in as the inputs were given to add, a before b.
    expected.add_hash(graph.hash(a)).add_hash(graph.hash(b));
    EXPECT_EQ(graph.hash(sum), expected.finish());
    ASSERT_EQ(graph.input_descriptors(sum).size(), 2u);
    EXPECT_EQ(graph.input_descriptors(sum)[1].size, graph.descriptor(b).size);
}

TEST(Graph, AFailedAddChangesNothingAndTheNextAddTakesItsId) {
    Graph graph;
    const NodeId a = graph_add(graph, source());
    // At 8 by 8 against 64 by 48, this source is valid by itself but can't be added to the other.
    const NodeId small = graph_add(graph, std::make_shared<PatternSource>(ImageSize{8, 8}, 1));
    const std::vector<NodeId> mismatched{a, small};
    const Result<NodeId> refused = graph.add(std::make_shared<AddNode>(), mismatched);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "node 'test.add' cannot process its input: expected two images of one size");
    EXPECT_EQ(graph.size(), 2u);
    // The two sources hold ids 0 and 1. The refused node used up no id, so this one gets 2.
    EXPECT_EQ(graph_add(graph, point(2.0f), {a}).value, 2u);
}

TEST(Graph, HashesFollowParametersDownstreamOnly) {
    // Ids come out as 0 for the source, 1 for the point with the varying scale, 2 for its fixed
    // sibling and 3 for the blur that reads node 1.
    const auto build = [](float upstream_scale) {
        Graph graph;
        const NodeId s = graph_add(graph, source());
        const NodeId p = graph_add(graph, point(upstream_scale), {s});
        const NodeId other = graph_add(graph, point(3.0f), {s});
        graph_add(graph, std::make_shared<BlurNode>(2), {p});
        (void)other;
        return graph;
    };
    const Graph first = build(2.0f);
    // Built from fresh node objects, so equal hashes show that content counts and object identity
    // does not.
    const Graph same = build(2.0f);
    const Graph changed = build(2.5f);
    for (std::uint32_t id = 0; id < 4; ++id) {
        EXPECT_EQ(first.hash(NodeId{id}), same.hash(NodeId{id})) << id;
    }
    EXPECT_EQ(first.hash(NodeId{0}), changed.hash(NodeId{0}));
    // Going from 2.0 to 2.5 changes node 1 itself and, through its input hash, node 3. The source
    // lies upstream and keeps its hash.
    EXPECT_NE(first.hash(NodeId{1}), changed.hash(NodeId{1}));
    EXPECT_EQ(first.hash(NodeId{2}), changed.hash(NodeId{2})) << "not downstream of the change";
    EXPECT_NE(first.hash(NodeId{3}), changed.hash(NodeId{3}));
}

TEST(Graph, TheSameNodeTwiceWithTheSameInputsHashesEqually) {
    Graph graph;
    const NodeId s = graph_add(graph, source());
    const auto p = point(2.0f);
    const NodeId first = graph_add(graph, p, {s});
    // Adding one node object again is allowed and isn't merged: it gets an id of its own, and
    // since the id takes no part in the hash, both entries hash alike.
    const NodeId second = graph_add(graph, p, {s});
    EXPECT_NE(first, second);
    EXPECT_EQ(graph.hash(first), graph.hash(second));
}

TEST(CopyAncestry, CopiesOnlyWhatTheNodeDependsOnInOrder) {
    // 0 source, 1 source, 2 point(0), 3 point(1), 4 add(2, 0), 5 blur(3)
    Graph graph;
    const NodeId s0 = graph_add(graph, source(1));
    const NodeId s1 = graph_add(graph, source(2));
    const NodeId p0 = graph_add(graph, point(2.0f), {s0});
    const NodeId p1 = graph_add(graph, point(3.0f), {s1});
    const NodeId sum = graph_add(graph, std::make_shared<AddNode>(), {p0, s0});
    const NodeId blur = graph_add(graph, std::make_shared<BlurNode>(1), {p1});

    const Subgraph lone = copy_ancestry(graph, s1);
    EXPECT_EQ(lone.graph.size(), 1u);
    // The node had id 1 and is renumbered to 0, yet its hash stays the same.
    EXPECT_EQ(lone.node.value, 0u);
    EXPECT_EQ(lone.graph.hash(lone.node), graph.hash(s1));

    const Subgraph branch = copy_ancestry(graph, sum);
    // The source is reached twice, directly and through the point, but copied once. Old ids 0, 2
    // and 4 become 0, 1 and 2, and the other branch is left out.
    ASSERT_EQ(branch.graph.size(), 3u);
    EXPECT_EQ(branch.node.value, 2u);
    EXPECT_EQ(branch.graph.hash(NodeId{0}), graph.hash(s0));
    EXPECT_EQ(branch.graph.hash(NodeId{1}), graph.hash(p0));
    EXPECT_EQ(branch.graph.hash(NodeId{2}), graph.hash(sum));
    EXPECT_EQ(&branch.graph.node(NodeId{1}), &graph.node(p0)) << "the same node object";
    const std::vector<NodeId> inputs(branch.graph.inputs(NodeId{2}).begin(),
                                     branch.graph.inputs(NodeId{2}).end());
    // The sum's inputs 2 and 0 are rewritten to the new ids 1 and 0, keeping their argument order.
    EXPECT_EQ(inputs, (std::vector<NodeId>{NodeId{1}, NodeId{0}}));

    const Subgraph other = copy_ancestry(graph, blur);
    ASSERT_EQ(other.graph.size(), 3u);
    EXPECT_EQ(other.graph.hash(other.node), graph.hash(blur));
    // Here old ids 1, 3 and 5 are kept, so position 0 now holds the second source.
    EXPECT_EQ(other.graph.hash(NodeId{0}), graph.hash(s1));
}

TEST(CopyAncestry, OfTheLastNodeOfAChainCopiesTheChain) {
    Graph graph;
    NodeId last = graph_add(graph, source());
    for (int i = 0; i < 4; ++i)
        last = graph_add(graph, point(1.0f + static_cast<float>(i)), {last});
    const Subgraph copy = copy_ancestry(graph, last);
    // Every one of the five nodes is an ancestor of the last or the last itself, so nothing is
    // dropped and ids match one to one.
    ASSERT_EQ(copy.graph.size(), graph.size());
    for (std::uint32_t id = 0; id < graph.size(); ++id) {
        EXPECT_EQ(copy.graph.hash(NodeId{id}), graph.hash(NodeId{id}));
    }
}

using GraphDeathTest = ::testing::Test;

TEST_F(GraphDeathTest, ContractsNameTheNodeAndTheNumbers) {
    Graph graph;
    // Ids run from 0 to 4, making 5 the first one out of range. Each death statement runs in a
    // child process, so this graph keeps five nodes throughout.
    for (int i = 0; i < 5; ++i) graph_add(graph, source(static_cast<std::uint32_t>(i)));
    EXPECT_DEATH(
        (void)graph.entry(NodeId{5}),
        contract_report("id.value < entries_.size()", "node 5 belongs to the graph of 5 nodes"));
    EXPECT_DEATH((void)graph.add(nullptr, {}),
                 contract_report("node != nullptr", "Graph::add needs a node"));
    // Both ids exist, so the number of inputs is the only thing wrong.
    const std::vector<NodeId> two{NodeId{0}, NodeId{1}};
    EXPECT_DEATH((void)graph.add(point(1.0f), two),
                 contract_report("inputs.size() == node->input_count()",
                                 "node 'test.point' has 1 inputs, but 2 were given"));
    EXPECT_DEATH((void)graph.add(point(1.0f), {}),
                 contract_report("inputs.size() == node->input_count()",
                                 "node 'test.point' has 1 inputs, but 0 were given"));
    // One input is the right number for a point, so the count check passes and the id check is the
    // one that fails.
    const std::vector<NodeId> outside{NodeId{9}};
    EXPECT_DEATH(
        (void)graph.add(point(1.0f), outside),
        contract_report("id.value < entries_.size()", "node 9 belongs to the graph of 5 nodes"));
    // A single zero dimension is enough to break the contract, even with a height of 4.
    EXPECT_DEATH((void)graph.add(std::make_shared<PatternSource>(ImageSize{0, 4}, 1), {}),
                 contract_report("descriptor->size.width > 0 && descriptor->size.height > 0",
                                 "node 'test.pattern' produces an image with pixels"));
    // copy_ancestry reports a bad id with its own message, not the one that entry gives.
    EXPECT_DEATH((void)copy_ancestry(graph, NodeId{5}),
                 contract_report("node.value < graph.size()", "the node belongs to the graph"));
}

}  // namespace
}  // namespace palomir::pipeline
