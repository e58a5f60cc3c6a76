/*
 * Checks how the per-pixel nodes of a segment are grouped into chains, and what that grouping does
 * to the segment's memory. The calls build on one another: plan_segment picks the nodes and
 * regions, plan_pixel_chains groups the nodes, unpacked_in_chains may then alter those chains for
 * checkpoints kept packed, and plan_segment_memory turns the result into memory requests and a
 * list of transient images. The first test covers the grouping alone with small graphs and needs
 * no device; the others follow the chains through to memory on a real one.
 */
#include "palomir/pipeline/pixel_chains.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/segment_plan.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::AddNode;
using palomir::testing::BlurNode;
using palomir::testing::PatternSource;
using palomir::testing::PointNode;

const ImageSize k_size{40, 30};

// Returns the concrete, non-const type so that a caller can still declare more about the node, as
// graph_of does for a row reader, before the graph holds it as a const Node.
std::shared_ptr<PointNode> point(bool whole_input = false, CachePolicy policy = CachePolicy::none) {
    auto node = std::make_shared<PointNode>(std::array{2.0f, 1.0f, 1.0f, 1.0f},
                                            std::array{0.0f, 0.0f, 0.0f, 0.0f}, policy);
    if (whole_input) node->read_whole_input();
    return node;
}

// The two lists run in parallel: transient[i] belongs to nodes[i]. True means that nothing outside
// the chain needs the image, so it takes no heap.
struct ExpectedChain {
    std::vector<std::uint32_t> nodes;
    std::vector<bool> transient;
};

// Plans the whole image for the last node added and reduces the chains to plain ids and flags,
// which compare and print easily.
std::vector<ExpectedChain> chains_of(const Graph& graph) {
    // Ids count up from 0 in the order of adding, so the last node is size() - 1. A graph must
    // therefore be built with its target last.
    const NodeId sink{static_cast<std::uint32_t>(graph.size() - 1)};
    const SegmentPlan plan =
        plan_segment(graph, sink, bounds(k_size), CheckpointHandling::stop, {});
    std::vector<ExpectedChain> found;
    for (const PixelChain& chain : plan_pixel_chains(graph, plan)) {
        ExpectedChain& entry = found.emplace_back();
        for (const NodeId node : chain.nodes) entry.nodes.push_back(node.value);
        entry.transient = chain.transient;
    }
    return found;
}

// Adds nodes in order; the inputs of each are ids added before it.
struct Step {
    // blur and blur_alone are the same BlurNode; the second also declares that it computes each
    // pixel alone, which lets it begin a chain but not join one. row_reader, by contrast, can join
    // a chain in the middle.
    enum Kind { pixel, row_reader, whole_input, checkpoint_pixel, blur, blur_alone, sum } kind;
    std::vector<std::uint32_t> inputs;
};

// With `pixel_source`, the source (node 0) computes each pixel alone.
Graph graph_of(std::initializer_list<Step> steps, bool pixel_source = false) {
    // The source is always node 0, so the first step becomes node 1 and step i, counted from 0,
    // becomes node i + 1. The input lists in the cases below use these ids.
    Graph graph;
    auto source = std::make_shared<PatternSource>(k_size, 3);
    if (pixel_source) source->declare_pixel_source();
    (void)*graph.add(source, {});
    for (const Step& step : steps) {
        std::vector<NodeId> inputs;
        for (const std::uint32_t input : step.inputs) inputs.push_back(NodeId{input});
        std::shared_ptr<const Node> node;
        switch (step.kind) {
            case Step::pixel:
                node = point();
                break;
            case Step::row_reader: {
                auto reader = point();
                reader->declare_row_reader();
                node = reader;
                break;
            }
            case Step::whole_input:
                node = point(true);
                break;
            case Step::checkpoint_pixel:
                node = point(false, CachePolicy::checkpoint);
                break;
            case Step::blur:
                node = std::make_shared<BlurNode>(1);
                break;
            case Step::blur_alone: {
                auto blur = std::make_shared<BlurNode>(1);
                blur->declare_each_pixel_alone();
                node = blur;
                break;
            }
            case Step::sum:
                node = std::make_shared<AddNode>();
                break;
        }
        // A wrong input list shows up here as a failed add and not only later as a puzzling chain.
        EXPECT_TRUE(graph.add(node, inputs).ok());
    }
    return graph;
}

// Comparing vectors of ExpectedChain needs this operator. It has to live in the namespace of the
// type, where argument-dependent lookup finds it.
bool operator==(const ExpectedChain& a, const ExpectedChain& b) {
    return a.nodes == b.nodes && a.transient == b.transient;
}

// gtest calls this for failure messages. Nodes 1, 2 and 3 with the last one kept print as { 1t 2t
// 3 }.
void PrintTo(const ExpectedChain& chain, std::ostream* out) {
    *out << "{";
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        *out << " " << chain.nodes[i] << (chain.transient[i] ? "t" : "");
    }
    *out << " }";
}

// A chain needs at least two nodes, so a per-pixel node on its own between blurs yields none. An
// image is transient when all its readers are in its own chain; the target's image is kept, since
// it is the result. In the fourth case blur 3 reads node 1 and sum 4 reads node 2, so the first
// chain keeps both images, while nodes 4, 5 and 6 are read inside the second chain alone and node
// 7 is the target.
TEST(PixelChains, RunsOfPerPixelNodesBecomeChains) {
    const struct {
        const char* name;
        Graph graph;
        // Chains in the order they run, each with its nodes in ascending order; an empty list
        // means that every node runs by itself.
        std::vector<ExpectedChain> chains;
    } cases[] = {
        {"a straight run, through to the target",
         graph_of({{Step::pixel, {0}}, {Step::pixel, {1}}, {Step::pixel, {2}}}),
         {{{1, 2, 3}, {true, true, false}}}},
        {"a neighbourhood node between single per-pixel nodes",
         graph_of({{Step::pixel, {0}}, {Step::blur, {1}}, {Step::pixel, {2}}}),
         {}},
        {"a node that reads the chain past its own pixel ends it",
         graph_of({{Step::pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::whole_input, {2}},
                   {Step::pixel, {3}}}),
         {{{1, 2}, {true, false}}}},
        {"images read past the chain are kept; images from outside join in",
         graph_of({{Step::pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::blur, {1}},
                   {Step::sum, {2, 3}},
                   {Step::pixel, {4}},
                   {Step::pixel, {5}},
                   {Step::sum, {6, 0}}}),
         {{{1, 2}, {false, false}}, {{4, 5, 6, 7}, {true, true, true, false}}}},
        {"a node that reads none of the chain starts the next",
         graph_of({{Step::pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::pixel, {0}},
                   {Step::pixel, {3}},
                   {Step::sum, {2, 4}}}),
         {{{1, 2}, {true, false}}, {{3, 4, 5}, {true, true, false}}}},
        {"a node that reads only images from outside the segment joins the chain before it",
         graph_of({{Step::checkpoint_pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::pixel, {2}},
                   {Step::pixel, {1}},
                   {Step::sum, {3, 4}}}),
         {{{2, 3, 4, 5}, {true, true, true, false}}}},
        {"but not one it could only begin",
         graph_of({{Step::checkpoint_pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::pixel, {2}},
                   {Step::blur_alone, {1}},
                   {Step::sum, {3, 4}}}),
         {{{2, 3}, {true, false}}, {{4, 5}, {true, false}}}},
        {"a checkpoint is not computed by the segment that reads it",
         graph_of({{Step::checkpoint_pixel, {0}}, {Step::pixel, {1}}, {Step::pixel, {2}}}),
         {{{2, 3}, {true, false}}}},
        {"a source computing each pixel alone begins the chain",
         graph_of({{Step::pixel, {0}}, {Step::pixel, {1}}}, true),
         {{{0, 1, 2}, {true, true, false}}}},
        {"such a source read past its chain is kept",
         graph_of({{Step::pixel, {0}}, {Step::blur, {0}}, {Step::sum, {1, 2}}}, true),
         {{{0, 1}, {false, false}}}},
        {"a node computing each pixel alone from around it begins the chain",
         graph_of(
             {{Step::pixel, {0}}, {Step::blur_alone, {1}}, {Step::pixel, {2}}, {Step::pixel, {3}}}),
         {{{2, 3, 4}, {true, true, false}}}},
        {"it joins no chain it reads past its own pixel, and begins the next",
         graph_of({{Step::pixel, {0}},
                   {Step::pixel, {1}},
                   {Step::blur_alone, {2}},
                   {Step::pixel, {3}},
                   {Step::sum, {4, 1}}}),
         {{{1, 2}, {false, false}}, {{3, 4, 5}, {true, true, false}}}},
        {"a node reading the chain along its own rows joins it",
         graph_of({{Step::pixel, {0}}, {Step::row_reader, {1}}, {Step::pixel, {2}}}),
         {{{1, 2, 3}, {true, true, false}}}},
        {"it begins no chain when nothing after it reads it at its own pixel",
         graph_of({{Step::pixel, {0}}, {Step::blur_alone, {1}}, {Step::blur, {2}}}),
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chains_of(c.graph), c.chains) << c.name;
    }
}

// Follows two chains into the memory plan: nodes 1 and 2 form the first, nodes 4 to 7 the second,
// with a blur, node 3, between them.
TEST(PixelChains, TransientImagesTakeNoHeapAndTheRestStayIntactAcrossTheirChain) {
    Result<gpu::Device> device = gpu::create_device({});
    ASSERT_TRUE(device.ok());
    const Graph graph = palomir::testing::pixel_chain_graph(k_size);
    const NodeId sink{7};
    const SegmentPlan plan =
        plan_segment(graph, sink, bounds(k_size), CheckpointHandling::stop, {});
    const std::vector<PixelChain> chains = plan_pixel_chains(graph, plan);
    Result<SegmentMemory> memory = plan_segment_memory(*device, graph, plan, true, 64, chains);
    ASSERT_TRUE(memory.ok());

    // Node 7 ends the second chain but is the target, so it is missing here and keeps its memory.
    EXPECT_EQ(memory->transients, (std::vector<NodeId>{{4}, {5}, {6}}));
    // Looks up the request of a node. nodes and requests run in parallel, so the position in one
    // is the index into the other.
    const auto request_of = [&](std::uint32_t id) {
        const auto at = std::ranges::find(memory->nodes, NodeId{id});
        EXPECT_NE(at, memory->nodes.end()) << "node " << id;
        // The check above only records a failure and goes on, so this return keeps a missing node
        // from indexing past the end of requests.
        if (at == memory->nodes.end()) return MemoryRequest{};
        return memory->requests[static_cast<std::size_t>(at - memory->nodes.begin())];
    };
    // A transient image must not also have a request, or it would take heap after all.
    for (const std::uint32_t id : {4u, 5u, 6u}) {
        EXPECT_EQ(std::ranges::find(memory->nodes, NodeId{id}), memory->nodes.end()) << id;
    }
    // Steps: 1 source, 2 and 3 the first chain, 4 blur, 5 to 8 the second.
    // The first chain's images span both of its steps; an image the second
    // chain reads (2 by its first node, the source by its last) stays through
    // all of that chain.
    EXPECT_EQ(request_of(1).first_step, 2u);
    // The blur at step 4 is the last to read node 1, and as a blur belongs to no chain the
    // lifetime ends right there.
    EXPECT_EQ(request_of(1).last_step, 4u);
    // Node 2 is computed at step 3, but its memory is claimed from step 2, where its chain begins.
    // Likewise its reader runs at step 5, yet the image lives until step 8, where that reader's
    // chain ends.
    EXPECT_EQ(request_of(2).first_step, 2u);
    EXPECT_EQ(request_of(2).last_step, 8u);
    EXPECT_EQ(request_of(0).first_step, 1u);
    EXPECT_EQ(request_of(0).last_step, 8u);
}

// Node 1 is the packed checkpoint. When the chain is its sole reader, it is unpacked within the
// chain and takes no heap; one more reader that looks past its own pixel, and it has to be
// assembled as a full image.
TEST(PixelChains, ACheckpointKeptPackedIsUnpackedInsideTheChainThatAloneReadsIt) {
    Result<gpu::Device> device = gpu::create_device({});
    ASSERT_TRUE(device.ok());
    const struct {
        const char* name;
        Graph graph;
        std::vector<NodeId> unpacked;
    } cases[] = {
        {"read by the chain alone", palomir::testing::packed_chain_graph(k_size), {NodeId{1}}},
        {"read past its own pixel too",
         [] {
             // The added sum becomes the last node and so the sink, which brings the blur of node
             // 1 into the segment. Without it the blur would not be needed for the result.
             Graph graph = palomir::testing::packed_chain_graph(k_size);
             (void)*graph.add(std::make_shared<BlurNode>(1), std::vector{NodeId{1}});
             (void)*graph.add(std::make_shared<AddNode>(), std::vector{NodeId{3}, NodeId{4}});
             return graph;
         }(),
         {}},
    };
    for (const auto& c : cases) {
        const NodeId sink{static_cast<std::uint32_t>(c.graph.size() - 1)};
        // Tiles of 16 pixels: the region spans several cells of node 1.
        const SegmentPlan plan =
            plan_segment(c.graph, sink, {4, 4, 20, 20}, CheckpointHandling::stop, {});
        // Not const, because unpacked_in_chains writes its findings into these chains. It has to
        // run before plan_segment_memory, which reads them.
        std::vector<PixelChain> chains = plan_pixel_chains(c.graph, plan);
        ASSERT_FALSE(chains.empty()) << c.name;
        unpacked_in_chains(*device, c.graph, plan, 16, chains);
        EXPECT_EQ(chains.front().unpacked, c.unpacked) << c.name;
        Result<SegmentMemory> memory =
            plan_segment_memory(*device, c.graph, plan, true, 16, chains);
        ASSERT_TRUE(memory.ok());
        // A checkpoint unpacked inside a chain appears among the transients, next to the images
        // that the chain computes and drops.
        const bool in_band_memory =
            std::ranges::find(memory->transients, NodeId{1}) != memory->transients.end();
        EXPECT_EQ(in_band_memory, !c.unpacked.empty()) << c.name;
    }
}

// Here the plan starts without any chain. With lone readers allowed, unpacked_in_chains adds a
// chain of a single node just to unpack the checkpoint in that node's pass.
TEST(PixelChains, APackedCheckpointThatOneNodeReadsInItsRowsIsUnpackedInAPassOfThatNode) {
    Result<gpu::Device> device = gpu::create_device({});
    ASSERT_TRUE(device.ok());
    const struct {
        const char* name;
        Graph graph;
        // Passed on as the last argument of unpacked_in_chains. The first two cases use the same
        // graph and differ in this flag alone, so the flag must account for their different
        // results.
        bool lone_readers;
        std::vector<std::uint32_t> chain;  // the one chain's nodes, or none
    } cases[] = {
        {"a row reader alone", palomir::testing::packed_row_reader_graph(k_size), true, {2}},
        {"without lone readers", palomir::testing::packed_row_reader_graph(k_size), false, {}},
        {"read past its own row too",
         [] {
             Graph graph = palomir::testing::packed_row_reader_graph(k_size);
             (void)*graph.add(std::make_shared<BlurNode>(1), std::vector{NodeId{1}});
             (void)*graph.add(std::make_shared<AddNode>(), std::vector{NodeId{3}, NodeId{4}});
             return graph;
         }(),
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId sink{static_cast<std::uint32_t>(c.graph.size() - 1)};
        // Tiles of 16 pixels: the region spans several cells of node 1.
        const SegmentPlan plan =
            plan_segment(c.graph, sink, {4, 4, 20, 20}, CheckpointHandling::stop, {});
        std::vector<PixelChain> chains = plan_pixel_chains(c.graph, plan);
        // A single row reader is too short for plan_pixel_chains, so a chain found after the next
        // call was added by that call.
        ASSERT_TRUE(chains.empty());
        unpacked_in_chains(*device, c.graph, plan, 16, chains, c.lone_readers);
        ASSERT_EQ(chains.size(), c.chain.empty() ? 0U : 1U);
        if (!c.chain.empty()) {
            EXPECT_EQ(chains.front().nodes, std::vector<NodeId>{NodeId{c.chain.front()}});
            // The pass holds one node, and its image is needed after the pass, so that image is
            // not transient. What the pass spares is the heap for the unpacked checkpoint.
            EXPECT_EQ(chains.front().transient, std::vector<bool>{false});
            EXPECT_EQ(chains.front().unpacked, std::vector<NodeId>{NodeId{1}});
        }
        Result<SegmentMemory> memory =
            plan_segment_memory(*device, c.graph, plan, true, 16, chains);
        ASSERT_TRUE(memory.ok());
        const bool in_band_memory =
            std::ranges::find(memory->transients, NodeId{1}) != memory->transients.end();
        EXPECT_EQ(in_band_memory, !c.chain.empty());
    }
}

// Node 1 is read by node 2 with a margin and by the chain of nodes 3 and 4 at its own pixels.
// Unpacking it in passes works only if each of its readers has one.
TEST(PixelChains, APackedCheckpointThatSeveralPassesReadIsUnpackedInEachOverWhatItReads) {
    Result<gpu::Device> device = gpu::create_device({});
    ASSERT_TRUE(device.ok());
    const Graph graph = palomir::testing::packed_two_passes_graph(k_size);
    const NodeId sink{4};
    // Tiles of 16 pixels: the region spans several cells of node 1.
    const PixelRegion region{4, 4, 20, 20};
    // The region grown by one pixel on each side: the origin goes from 4 to 3 and the size from 20
    // to 22. It is what node 2 needs of node 1.
    const PixelRegion with_margin{3, 3, 22, 22};
    const SegmentPlan plan = plan_segment(graph, sink, region, CheckpointHandling::stop, {});
    // regions is indexed by node id. The plan holds one region per node, wide enough for all its
    // readers, so the smaller need of the second chain does not show here.
    ASSERT_EQ(plan.regions[1], with_margin);
    for (const bool lone_readers : {true, false}) {
        SCOPED_TRACE(lone_readers);
        // Planned afresh for each value of the flag, since unpacked_in_chains changes the list it
        // is given.
        std::vector<PixelChain> chains = plan_pixel_chains(graph, plan);
        ASSERT_EQ(chains.size(), 1u);
        ASSERT_EQ(chains.front().nodes, (std::vector<NodeId>{NodeId{3}, NodeId{4}}));
        unpacked_in_chains(*device, graph, plan, 16, chains, lone_readers);
        if (lone_readers) {
            // Node 2 gets a pass of its own, which unpacks the margin too.
            ASSERT_EQ(chains.size(), 2u);
            // The new pass stands ahead of the chain of nodes 3 and 4, so that chain has moved
            // from index 0 to 1.
            EXPECT_EQ(chains[0].nodes, std::vector<NodeId>{NodeId{2}});
            EXPECT_EQ(chains[0].unpacked, std::vector<NodeId>{NodeId{1}});
            EXPECT_EQ(chains[0].unpacked_regions, std::vector<PixelRegion>{with_margin});
            EXPECT_EQ(chains[1].unpacked, std::vector<NodeId>{NodeId{1}});
            // Each pass unpacks just what it reads: 20 by 20 pixels here against 22 by 22 in the
            // pass of node 2.
            EXPECT_EQ(chains[1].unpacked_regions, std::vector<PixelRegion>{region});
        } else {
            // Node 2 reads it outside every pass: it is assembled in the heap.
            ASSERT_EQ(chains.size(), 1u);
            // Since the heap has to hold the assembled image for node 2 anyway, the chain reads it
            // there too and unpacks nothing itself.
            EXPECT_TRUE(chains.front().unpacked.empty());
        }
        Result<SegmentMemory> memory = plan_segment_memory(*device, graph, plan, true, 16, chains);
        ASSERT_TRUE(memory.ok());
        const bool in_band_memory =
            std::ranges::find(memory->transients, NodeId{1}) != memory->transients.end();
        EXPECT_EQ(in_band_memory, lone_readers);
    }
}

}  // namespace
}  // namespace palomir::pipeline
