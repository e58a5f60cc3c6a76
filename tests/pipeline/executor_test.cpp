/*
 * Renders small graphs through a GpuExecutor and holds the pixels to cpu_render, while the
 * executor's statistics, heap size and node cache tell which path a render took. Most tests build
 * a graph with the helpers below, set one or two options on top of roomy(), render, and then
 * compare pixels and counters. The statistics describe the latest render only, whereas the heap,
 * the cached cells and the kept textures live on in the executor, so the order of the renders in a
 * test matters. Later tests cover cancellation, failures, the memory limits, the release of cells
 * and refused arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "executor_test_support.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/tile_plan.hpp"
#include "pipeline_test_support.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::AddNode;
using palomir::testing::BlurNode;
using palomir::testing::contract_report;
using palomir::testing::cpu_render;
using palomir::testing::PatternSource;
using palomir::testing::PointNode;
using palomir::testing::same_values;

// Gives each colour its own factor, so a mixed-up channel changes the result: point(2, 0.0625)
// scales by 2, 0.5, 2 and offsets by 0.0625, 0.25, -0.0625. Alpha passes unchanged, with scale 1
// and offset 0. The scale must not be 0, because the second channel divides by it.
std::shared_ptr<PointNode> point(float scale, float offset,
                                 CachePolicy policy = CachePolicy::none) {
    return std::make_shared<PointNode>(std::array{scale, 1.0f / scale, scale, 1.0f},
                                       std::array{offset, 0.25f, -offset, 0.0f}, policy);
}

// Returns the new node's id; ids count up from 0 in the order of the calls, which the tests use
// when they write an id such as NodeId{1} directly. A failed add is reported but does not stop the
// test.
NodeId executor_add(Graph& graph, std::shared_ptr<const Node> node,
                    std::vector<NodeId> inputs = {}) {
    Result<NodeId> id = graph.add(std::move(node), inputs);
    EXPECT_TRUE(id.ok());
    return *id;
}

// Not a multiple of the tile sizes in use, so edge tiles are cut short: tiles of 16 make 4 x 3 =
// 12, the last 13 pixels wide or high. One tile of 64 covers the whole image.
const ImageSize k_executor_size{61, 45};

// source -> point -> blur 2 -> point -> blur 3 -> point
Graph chain_graph() {
    // Six nodes, ids 0 to 5. The two blurs add up, so a tile needs the source 2 + 3 = 5 pixels
    // beyond its edges, as far as the image reaches.
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 3));
    last = executor_add(graph, point(1.5f, 0.125f), {last});
    last = executor_add(graph, std::make_shared<BlurNode>(2), {last});
    last = executor_add(graph, point(0.75f, -0.5f), {last});
    last = executor_add(graph, std::make_shared<BlurNode>(3), {last});
    executor_add(graph, point(2.0f, 0.0625f), {last});
    return graph;
}

// 0 source; 1 blur 1 (checkpoint) of 0; 2 point of 1; 3 blur 2 of 0;
// 4 add(2, 3); 5 blur 1 of 4.
Graph diamond_graph() {
    // The source is reached on two paths with different margins: 1 + 1 = 2 pixels through the
    // checkpoint and 2 + 1 = 3 through the wide blur. A segment has to cover the larger one.
    Graph graph;
    const NodeId source = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 5));
    const NodeId cached =
        executor_add(graph, std::make_shared<BlurNode>(1, CachePolicy::checkpoint), {source});
    const NodeId lit = executor_add(graph, point(1.25f, 0.5f), {cached});
    const NodeId wide = executor_add(graph, std::make_shared<BlurNode>(2), {source});
    const NodeId sum = executor_add(graph, std::make_shared<AddNode>(), {lit, wide});
    executor_add(graph, std::make_shared<BlurNode>(1), {sum});
    return graph;
}

// A checkpoint source -> point -> blur 2.
Graph cached_source_graph() {
    // The tiles read the source through its cached cells, and the blur makes them reach 2 pixels
    // into the neighbouring cells.
    Graph graph;
    NodeId last = executor_add(
        graph, std::make_shared<PatternSource>(k_executor_size, 9, CachePolicy::checkpoint));
    last = executor_add(graph, point(3.0f, 0.0f), {last});
    executor_add(graph, std::make_shared<BlurNode>(2), {last});
    return graph;
}

// Ids are consecutive, so the node added last has the id size() - 1. The graph must not be empty:
// the subtraction would wrap around.
NodeId last_node(const Graph& graph) {
    return NodeId{static_cast<std::uint32_t>(graph.size() - 1)};
}

// A 64 x 48 source -> a point that reads its whole input -> a point.
Graph whole_input_graph() {
    // One pixel of the last node already needs the whole source, 64 x 48 x 16 = 49152 bytes.
    // Halving a tile therefore never makes the source's image smaller, which the heap limit tests
    // build on.
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(ImageSize{64, 48}, 1));
    auto whole = point(2.0f, 0.0f);
    whole->read_whole_input();
    last = executor_add(graph, whole, {last});
    executor_add(graph, point(3.0f, 0.0f), {last});
    return graph;
}

// Makes a device with default options before each test; tests that need other device options call
// make_device again.
class ExecutorTest : public palomir::testing::ExecutorFixture {
  protected:
    void SetUp() override { make_device(); }
};

// One named change to the options. It is applied to a fresh copy of roomy(), so the cases do not
// add up.
struct Budget {
    const char* name;
    std::function<void(GpuExecutorOptions&)> apply;
};

// The broad comparison with the reference: each node of each graph as the sink once, then the last
// node under each combination of budget, region and tile size. The counters summed up on the way
// prove that the special paths were really taken.
TEST_F(ExecutorTest, EveryRegionRendersAsTheReferenceComputesIt) {
    const std::pair<const char*, Graph> graphs[] = {
        {"chain", chain_graph()},
        {"diamond", diamond_graph()},
        {"cached source", cached_source_graph()},
        {"pixel chains", palomir::testing::pixel_chain_graph(k_executor_size)},
        {"a chain from its source", palomir::testing::pixel_chain_graph(k_executor_size, true)},
        {"packed cells into a chain", palomir::testing::packed_chain_graph(k_executor_size)},
        {"packed cells into a lone row reader",
         palomir::testing::packed_row_reader_graph(k_executor_size)},
        {"packed cells into two passes",
         palomir::testing::packed_two_passes_graph(k_executor_size)},
        {"chains from blurs", palomir::testing::blur_chain_graph(k_executor_size)},
    };
    // Each entry pushes renders onto another path. One byte of budget or heap target is less than
    // any image takes, and a limit of 200 pixels is below the 256 of a single tile of 16 x 16. The
    // last two turn the passes off, so the same graphs also run one node at a time.
    const Budget budgets[] = {
        {"roomy", [](GpuExecutorOptions&) {}},
        {"halving for bytes", [](GpuExecutorOptions& o) { o.segment_budget = 1; }},
        {"halving for the heap target", [](GpuExecutorOptions& o) { o.heap_target = 1; }},
        {"provided nodes", [](GpuExecutorOptions& o) { o.segment_pixel_limit = 200; }},
        {"no cache", [](GpuExecutorOptions& o) { o.cache_budget = 0; }},
        {"node by node", [](GpuExecutorOptions& o) { o.fuse_pixel_chains = false; }},
        {"node by node, halving",
         [](GpuExecutorOptions& o) {
             o.fuse_pixel_chains = false;
             o.segment_budget = 1;
         }},
    };
    // The whole image, a part that starts and ends off the tile grid, one pixel, and the last
    // column, which is one pixel wide and crosses all rows of tiles.
    const PixelRegion regions[] = {
        bounds(k_executor_size), {5, 3, 40, 30}, {17, 9, 1, 1}, {60, 0, 1, 45}};
    // 7 divides neither side of the image, 16 gives several tiles with short ones at the edge, and
    // 64 puts the image into one tile.
    const std::uint32_t tile_sizes[] = {7, 16, 64};

    // Sums over all renders, checked once at the end. No single combination has to split, provide
    // or fuse, but if none did, the comparisons would have missed those paths.
    std::uint32_t splits = 0;
    std::uint32_t provided = 0;
    std::uint32_t fused = 0;
    for (const auto& [graph_name, graph] : graphs) {
        // Every node as the sink, over the full image with one tile size...
        for (std::uint32_t id = 0; id < graph.size(); ++id) {
            // A new executor for each sink, so that no cell made for the node before can stand in
            // for work this one should do.
            GpuExecutor executor = this->executor();
            Result<gpu::Texture> rendered =
                executor.render(graph, NodeId{id}, bounds(k_executor_size), {16}, {});
            ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
            EXPECT_TRUE(same_values(pixels(*rendered),
                                    cpu_render(graph, NodeId{id}, bounds(k_executor_size)).values))
                << graph_name << " node " << id;
        }
        // ...and the last node over every region, tile size and budget.
        const NodeId sink = last_node(graph);
        for (const Budget& budget : budgets) {
            GpuExecutorOptions options = roomy();
            budget.apply(options);
            // Shared by all regions and tile sizes of a budget: cells and the heap from earlier
            // renders are there for the later ones, which must not change a pixel.
            GpuExecutor executor = this->executor(options);
            for (const PixelRegion& region : regions) {
                // Computed once per region, since the picture may depend on neither the tile size
                // nor the budget.
                const std::vector<float> expected = cpu_render(graph, sink, region).values;
                for (const std::uint32_t tile_size : tile_sizes) {
                    SCOPED_TRACE(::testing::Message()
                                 << graph_name << ", " << budget.name << ", region "
                                 << ::testing::PrintToString(region) << ", tile " << tile_size);
                    Result<gpu::Texture> rendered =
                        executor.render(graph, sink, region, {tile_size}, {});
                    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
                    EXPECT_TRUE(same_values(pixels(*rendered), expected));
                    // Tiles are counted by the grid. A tile that was halved still counts once; its
                    // halves appear under splits.
                    EXPECT_EQ(executor.statistics().tiles, tile_grid(region, tile_size).size());
                    splits += executor.statistics().splits;
                    provided += executor.statistics().provided_nodes;
                    fused += executor.statistics().fused_nodes;
                }
            }
        }
    }
    EXPECT_GT(splits, 0u) << "the budgets forced halving";
    EXPECT_GT(provided, 0u) << "the pixel limit forced provided nodes";
    EXPECT_GT(fused, 0u) << "per-pixel chains ran as passes";
}

// Passes may save heap, but the segment budget and the pixel limit have to cut a render at the
// same places with and without them. Each graph is rendered both ways and the counters compared.
TEST_F(ExecutorTest, PassesCutARenderIntoTheSegmentsNodeByNodeWould) {
    const std::pair<const char*, Graph> graphs[] = {
        {"pixel chains", palomir::testing::pixel_chain_graph(k_executor_size)},
        {"a chain from its source", palomir::testing::pixel_chain_graph(k_executor_size, true)},
        {"packed cells into a chain", palomir::testing::packed_chain_graph(k_executor_size)},
        {"packed cells into a lone row reader",
         palomir::testing::packed_row_reader_graph(k_executor_size)},
        {"packed cells into two passes",
         palomir::testing::packed_two_passes_graph(k_executor_size)},
        {"chains from blurs", palomir::testing::blur_chain_graph(k_executor_size)},
    };
    // With tiles of 32, one image takes 32 * 32 * 16 = 16384 bytes, which fits into 20000, but two
    // alive together take 32768 and do not. The pixel limit of 200 is likewise far below the 1024
    // pixels of a tile.
    const Budget budgets[] = {
        {"halving for bytes", [](GpuExecutorOptions& o) { o.segment_budget = 20000; }},
        {"provided nodes", [](GpuExecutorOptions& o) { o.segment_pixel_limit = 200; }},
    };
    for (const auto& [graph_name, graph] : graphs) {
        for (const Budget& budget : budgets) {
            SCOPED_TRACE(::testing::Message() << graph_name << ", " << budget.name);
            // Index 0 holds the counters of the render node by node, index 1 those of the render
            // in passes.
            ExecutorStatistics seen[2];
            for (const bool fused : {false, true}) {
                GpuExecutorOptions options = roomy();
                budget.apply(options);
                options.fuse_pixel_chains = fused;
                // Made anew for each mode; with a shared one the second render would find the
                // first one's cells and encode fewer nodes.
                GpuExecutor executor = this->executor(options);
                ASSERT_TRUE(
                    executor.render(graph, last_node(graph), bounds(k_executor_size), {32}, {})
                        .ok());
                seen[fused ? 1 : 0] = executor.statistics();
            }
            // Without this check, two renders that were never cut would agree trivially.
            EXPECT_GT(seen[0].splits + seen[0].provided_nodes, 0u) << "the budget cut segments";
            EXPECT_EQ(seen[1].splits, seen[0].splits);
            EXPECT_EQ(seen[1].provided_nodes, seen[0].provided_nodes);
            // A node that runs inside a pass counts as encoded like any other, so the totals
            // agree; fused_nodes tells how many of them were in passes.
            EXPECT_EQ(seen[1].encoded_nodes, seen[0].encoded_nodes);
            EXPECT_GT(seen[1].fused_nodes, 0u);
            EXPECT_LE(seen[1].peak_heap_bytes, seen[0].peak_heap_bytes);
        }
    }
}

// The callback is the caller's last moment to see the destination as it was. It has to run once
// for the whole render, not once per tile, and late enough that the work for the first tile's
// cells is done.
TEST_F(ExecutorTest, BeforeWritingRunsOnceAfterTheCellsAndBeforeTheDestinationIsWritten) {
    // Twelve tiles that read the checkpoint's cells, into a destination of
    // the sink's format (written in place, through views) and into one of
    // another (written by conversion).
    const Graph graph = diamond_graph();
    const NodeId sink = last_node(graph);
    const std::vector<float> expected = cpu_render(graph, sink, bounds(k_executor_size)).values;
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::rgba32_float, gpu::PixelFormat::rgba16_float}) {
        GpuExecutor executor = this->executor();
        Result<gpu::Texture> destination = texture(61, 45, format);
        ASSERT_TRUE(destination.ok());
        int calls = 0;
        // Starts as false, so the test fails as well if the callback never runs.
        bool untouched = false;
        std::uint64_t cells = 0;
        // Reads the destination in the middle of the render. It captures by reference, which works
        // because the texture and the counters outlive the call to render_into.
        const std::function<void()> before_writing = [&] {
            ++calls;
            const std::vector<float> values = pixels(*destination);
            // Takes a new texture as all zeros; the rendered image is not, so a write made before
            // the call would show.
            untouched = std::ranges::all_of(values, [](float v) { return v == 0.0f; });
            cells = executor.node_cache().size();
        };
        ASSERT_TRUE(executor
                        .render_into(graph, sink, bounds(k_executor_size), *destination, {16}, {},
                                     before_writing)
                        .ok());
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(untouched) << "called before anything was written";
        EXPECT_GT(cells, 0u) << "called after the first tile's cells were made";
        EXPECT_TRUE(same_values(pixels(*destination), stored_as(expected, format)));
    }
}

// The counterpart of the test above: the token is already stopped when the render begins, so the
// destination will not be written and its owner must not be told that it will be.
TEST_F(ExecutorTest, ARenderCancelledBeforeWritingDoesNotCallBeforeWriting) {
    const Graph graph = chain_graph();
    GpuExecutor executor = this->executor();
    Result<gpu::Texture> destination = texture(61, 45);
    ASSERT_TRUE(destination.ok());
    CancellationToken token;
    token.request_stop();
    int calls = 0;
    const Status status = executor.render_into(graph, last_node(graph), bounds(k_executor_size),
                                               *destination, {16}, token, [&] { ++calls; });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(calls, 0);
}

// The sink's image is in full floats and the destination in half floats, so a conversion lies
// between them. The region starts at (3, 2), off the tile grid, so tile and destination
// coordinates differ.
TEST_F(ExecutorTest, ConvertsIntoADestinationOfAnotherFormat) {
    const Graph graph = chain_graph();
    const NodeId sink = last_node(graph);
    GpuExecutor executor = this->executor();
    const PixelRegion region{3, 2, 50, 40};
    const std::vector<float> expected = cpu_render(graph, sink, region).values;
    // Columns 3..52 and rows 2..41 lie in a single tile of 64 but in 4 x 3 = 12 tiles of 16, so
    // both the undivided conversion and one pieced together are checked.
    for (const std::uint32_t tile_size : {64u, 16u}) {
        Result<gpu::Texture> destination = texture(50, 40, gpu::PixelFormat::rgba16_float);
        ASSERT_TRUE(destination.ok());
        ASSERT_TRUE(executor.render_into(graph, sink, region, *destination, {tile_size}, {}).ok());
        EXPECT_TRUE(
            same_values(pixels(*destination), stored_as(expected, gpu::PixelFormat::rgba16_float)))
            << tile_size;
    }
}

// Pixels 2..11 on both axes lie inside the first cell of 16, so there is one tile. All six nodes
// are encoded, and the sink's output goes into the destination itself.
TEST_F(ExecutorTest, ARegionInOneCellIsWrittenStraightIntoTheDestination) {
    const Graph graph = chain_graph();
    GpuExecutorOptions options = roomy();
    // The check reads the kinds of submission from the profile, so profiling has to be on before
    // the executor is made.
    options.profile = true;
    GpuExecutor executor = this->executor(options);
    ASSERT_TRUE(executor.render(graph, last_node(graph), {2, 2, 10, 10}, {16}, {}).ok());
    const ExecutorStatistics& statistics = executor.statistics();
    EXPECT_EQ(statistics.tiles, 1u);
    EXPECT_EQ(statistics.encoded_nodes, 6u);
    for (const ProfileRecord& record : statistics.profile) {
        EXPECT_NE(record.type, "executor.copy") << "no copy is recorded";
    }
}

// Tile edges lie at multiples of the tile size counted from the image's origin, not from the
// region's corner. That is what lets renders of different regions share cached cells.
TEST_F(ExecutorTest, TilesFollowTheImageGridNotTheRegion) {
    const Graph graph = chain_graph();
    GpuExecutor executor = this->executor();
    ASSERT_TRUE(executor.render(graph, last_node(graph), {10, 10, 20, 20}, {64}, {}).ok());
    EXPECT_EQ(executor.statistics().tiles, 1u);
    // Each axis falls into 10..16 and 16..30, which makes 2 x 2 tiles, although the region of 20
    // pixels is only a little wider than one tile. Counted from the region's corner, tiles of 64
    // and of 16 would give 1 and 4 as well, but with other edges.
    ASSERT_TRUE(executor.render(graph, last_node(graph), {10, 10, 20, 20}, {16}, {}).ok());
    EXPECT_EQ(executor.statistics().tiles, 4u) << "cut at 16 and 32 in image coordinates";
}

// With profiling on, work is submitted node by node, so that GPU time can be put down to a node
// type. The region of 16 x 8 in tiles of 8 is two tiles, hence 2 * 4 = 8 submissions, two of each
// type.
TEST_F(ExecutorTest, ProfilingLabelsEverySubmissionWithItsNodeType) {
    // Three computed nodes and a conversion into the half-float destination
    // per tile: four submissions each.
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 1));
    last = executor_add(graph, point(2.0f, 0.0f), {last});
    last = executor_add(graph, std::make_shared<BlurNode>(1), {last});
    GpuExecutorOptions options = roomy();
    options.profile = true;
    GpuExecutor executor = this->executor(options);
    Result<gpu::Texture> destination = texture(16, 8, gpu::PixelFormat::rgba16_float);
    ASSERT_TRUE(destination.ok());
    ASSERT_TRUE(executor.render_into(graph, last, {0, 0, 16, 8}, *destination, {8}, {}).ok());
    const ExecutorStatistics& statistics = executor.statistics();
    EXPECT_EQ(statistics.submissions, 8u);
    // The profile has one record per type, not per submission, in the order in which the types
    // were first met: the graph's order, then the copy.
    std::vector<std::string> types;
    std::uint32_t submissions = 0;
    double seconds = 0.0;
    for (const ProfileRecord& record : statistics.profile) {
        types.push_back(record.type);
        submissions += record.submissions;
        seconds += record.gpu_seconds;
        EXPECT_EQ(record.submissions, 2u) << record.type;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"test.pattern", "test.point", "test.blur",
                                               "executor.copy"}));
    // The records have to account for the whole render: their submissions and their seconds add up
    // to the totals in the statistics.
    EXPECT_EQ(submissions, statistics.submissions);
    EXPECT_DOUBLE_EQ(seconds, statistics.gpu_seconds);
}

// Adds up the profiles of two renders by hand, type by type, and expects profile_totals to hold
// the same sums in the same order.
TEST_F(ExecutorTest, ProfileTotalsAddUpEveryRenderSinceTheExecutorWasMade) {
    const Graph graph = chain_graph();
    GpuExecutorOptions options = roomy();
    options.profile = true;
    GpuExecutor executor = this->executor(options);
    std::vector<ProfileRecord> expected;
    // The region of 24 x 24 takes 4 tiles of 16 and 9 tiles of 8, so the two renders contribute
    // different counts.
    for (const std::uint32_t tile : {16u, 8u}) {
        ASSERT_TRUE(executor.render(graph, last_node(graph), {0, 0, 24, 24}, {tile}, {}).ok());
        for (const ProfileRecord& record : executor.statistics().profile) {
            auto found = std::ranges::find(expected, record.type, &ProfileRecord::type);
            if (found == expected.end()) {
                expected.push_back({record.type, 0, 0.0});
                // Pointed at the new element after the push_back, which may have moved the vector
                // and left the old iterator invalid.
                found = expected.end() - 1;
            }
            found->submissions += record.submissions;
            found->gpu_seconds += record.gpu_seconds;
        }
    }
    const std::vector<ProfileRecord>& totals = executor.profile_totals();
    ASSERT_EQ(totals.size(), expected.size());
    for (std::size_t i = 0; i < totals.size(); ++i) {
        EXPECT_EQ(totals[i].type, expected[i].type);
        EXPECT_EQ(totals[i].submissions, expected[i].submissions) << totals[i].type;
        EXPECT_DOUBLE_EQ(totals[i].gpu_seconds, expected[i].gpu_seconds) << totals[i].type;
    }
    // If statistics kept adding up over renders, the front record would equal the total; it has to
    // be smaller.
    EXPECT_GT(totals.front().submissions, executor.statistics().profile.front().submissions)
        << "the second render's statistics hold only its own submissions";
}

// The peak heap tells how many images share memory. Four images of 1 KiB are computed per tile,
// but no more than two are ever needed at once.
TEST_F(ExecutorTest, ImagesWhoseLivesDoNotMeetShareHeapMemory) {
    // source, point, point, point. Node by node, each image lives from its
    // step to its reader's, and the target's until the copy-out, so two 8x8
    // images (1 KiB each) are alive at any step. In one pass the points'
    // images before the last live in band memory: the source and the
    // target's image, when it is copied out, are all the heap holds.
    const struct {
        // In passes the target's image is the difference between the columns: 1024 bytes for the
        // source, and 1024 more only when the result has to wait in the heap for its conversion.
        bool fused;
        std::uint64_t converted_out;
        std::uint64_t in_place;
    } cases[] = {{false, 2048, 2048}, {true, 2048, 1024}};
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 1));
    for (int i = 0; i < 3; ++i) last = executor_add(graph, point(1.5f, 0.0f), {last});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fused ? "in passes" : "node by node");
        GpuExecutorOptions options = roomy();
        options.fuse_pixel_chains = c.fused;
        GpuExecutor executor = this->executor(options);
        Result<gpu::Texture> half = texture(16, 8, gpu::PixelFormat::rgba16_float);
        ASSERT_TRUE(half.ok());
        // The half-float destination cannot take the sink's four-float image directly, so each of
        // the two tiles is converted out of the heap.
        ASSERT_TRUE(executor.render_into(graph, last, {0, 0, 16, 8}, *half, {8}, {}).ok());
        EXPECT_EQ(executor.statistics().peak_heap_bytes, c.converted_out) << "converted out";
        // A destination of the sink's own format and a single tile: the last point writes into it
        // and its image needs no heap. The peak checked next belongs to this render alone, even
        // though the heap of the one before still exists.
        ASSERT_TRUE(executor.render(graph, last, {0, 0, 8, 8}, {8}, {}).ok());
        EXPECT_EQ(executor.statistics().peak_heap_bytes, c.in_place) << "written in place";
        EXPECT_EQ(executor.statistics().fused_nodes, c.fused ? 3u : 0u);
    }
}

// A blur normally reads around each pixel of a finished image. Declared to compute each output
// pixel alone, it may open a pass, provided its own input lies complete in the heap.
TEST_F(ExecutorTest, ABlurComputingEachPixelAloneBeginsAPassAndItsImageTakesNoHeap) {
    // source, blur 1, point, point, the last written in place. Node by node
    // the blur's 8x8 image (1 KiB) is in the heap beside the source's 9x9
    // (1296 bytes, placed in 1.5 KiB); in one pass from the blur, the blur's
    // and the first point's images live in band memory, and the source is
    // all the heap holds.
    const struct {
        bool fused;
        std::uint64_t heap;
        std::uint32_t fused_nodes;
    } cases[] = {{false, 2560, 0}, {true, 1536, 3}};
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 1));
    auto blur = std::make_shared<BlurNode>(1);
    // Only the declaration lets the blur join the pass. With it, the blur and both points count as
    // fused, three nodes.
    blur->declare_each_pixel_alone();
    last = executor_add(graph, blur, {last});
    for (int i = 0; i < 2; ++i) last = executor_add(graph, point(1.5f, 0.0f), {last});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fused ? "in passes" : "node by node");
        GpuExecutorOptions options = roomy();
        options.fuse_pixel_chains = c.fused;
        GpuExecutor executor = this->executor(options);
        Result<gpu::Texture> rendered = executor.render(graph, last, {0, 0, 8, 8}, {8}, {});
        ASSERT_TRUE(rendered.ok());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, last, {0, 0, 8, 8}).values));
        EXPECT_EQ(executor.statistics().peak_heap_bytes, c.heap);
        EXPECT_EQ(executor.statistics().fused_nodes, c.fused_nodes);
    }
}

// Writing in place is not reserved for a render of a single tile. Each of the 3 x 2 tiles
// addresses its own rectangle of the destination.
TEST_F(ExecutorTest, TilesOfALargerRegionAreWrittenInPlaceIntoTheDestination) {
    // The last node's image of each tile is the destination's rectangle, so
    // it takes no heap and is not copied: a source and a point image of 8x8
    // pixels are all a tile's heap holds.
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 1));
    for (int i = 0; i < 2; ++i) last = executor_add(graph, point(1.5f, 0.5f), {last});
    GpuExecutorOptions options = roomy();
    options.profile = true;
    GpuExecutor executor = this->executor(options);
    const PixelRegion region{0, 0, 24, 16};
    Result<gpu::Texture> rendered = executor.render(graph, last, region, {8}, {});
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, last, region).values));
    const ExecutorStatistics& statistics = executor.statistics();
    EXPECT_EQ(statistics.tiles, 6u);
    // Two images of 8 * 8 * 16 = 1024 bytes. A third for the sink, or a copy in the profile, would
    // mean that tiles were gathered in the heap first.
    EXPECT_EQ(statistics.peak_heap_bytes, 2048u);
    for (const ProfileRecord& record : statistics.profile) {
        EXPECT_NE(record.type, "executor.copy") << "no copy is recorded";
    }
}

// When the sink itself is a checkpoint, its tiles are the cells. The second render then has
// nothing to compute and only copies them to the destination.
TEST_F(ExecutorTest, ACheckpointSinkIsServedFromTheNodeCacheTheSecondTime) {
    Graph graph;
    const NodeId source = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 2));
    const NodeId sink =
        executor_add(graph, std::make_shared<BlurNode>(2, CachePolicy::checkpoint), {source});
    GpuExecutorOptions options = roomy();
    options.profile = true;
    GpuExecutor executor = this->executor(options);
    // Columns 4..43 and rows 4..33 touch 3 x 3 = 9 cells. Cells are made whole, also where the
    // region covers just a part of them.
    const PixelRegion region{4, 4, 40, 30};
    const std::vector<float> expected = cpu_render(graph, sink, region).values;

    Result<gpu::Texture> first = executor.render(graph, sink, region, {16}, {});
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(same_values(pixels(*first), expected));
    EXPECT_EQ(executor.statistics().cache_hits, 0u);
    // One cell per tile, and none for the source, which is not a checkpoint.
    EXPECT_EQ(executor.node_cache().size(), executor.statistics().tiles);

    Result<gpu::Texture> second = executor.render(graph, sink, region, {16}, {});
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(same_values(pixels(*second), expected));
    const ExecutorStatistics& statistics = executor.statistics();
    // Each tile finds its cell. The single record type and the zero nodes encoded show that the
    // source was not rendered again either.
    EXPECT_EQ(statistics.cache_hits, statistics.tiles);
    ASSERT_EQ(statistics.profile.size(), 1u);
    EXPECT_EQ(statistics.profile[0].type, "executor.copy");
    EXPECT_EQ(statistics.encoded_nodes, 0u);
}

// A cached input that spans several cells has to be put together in the heap before a node can
// read it, whereas one inside a single cell is read where it lies. The peak heap shows which of
// the two happened.
TEST_F(ExecutorTest, ABoundaryNodeOverFourCellsIsAssembledInTheHeap) {
    const Graph graph = cached_source_graph();  // the source is a checkpoint
    GpuExecutor executor = this->executor();
    // The blur's tile 16..32 needs the point's columns and rows 14..34, which
    // reach into nine cells of the source.
    const PixelRegion region{16, 16, 16, 16};
    Result<gpu::Texture> rendered = executor.render(graph, last_node(graph), region, {16}, {});
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, last_node(graph), region).values));
    EXPECT_EQ(executor.node_cache().size(), 9u) << "cells (0..2) x (0..2)";
    // The source assembled from them and the point's image, 20x20 each.
    const std::uint64_t source_bytes = 20 * 20 * 16;
    // 20 * 20 * 16 = 6400 bytes each, 12800 together. The blur's output is the destination itself
    // and adds nothing.
    const std::uint64_t point_bytes = 20 * 20 * 16;
    EXPECT_EQ(executor.statistics().peak_heap_bytes, source_bytes + point_bytes);

    // Inside one cell: read in place, no heap for the source.
    executor.release_heap();
    // Node 1 is the point. Its pixels 18..27 lie inside the cell 16..32, so it reads the cell
    // directly and writes straight into the destination.
    ASSERT_TRUE(executor.render(graph, NodeId{1}, {18, 18, 10, 10}, {16}, {}).ok());
    EXPECT_EQ(executor.statistics().peak_heap_bytes, 0u);
    // Not even an empty heap is made for a segment that needs none.
    EXPECT_EQ(executor.heap_size(), 0u);
}

// segment_bytes foretells the heap of a tile without running it. The prediction has to equal the
// peak of a render node by node, and to be an upper bound for one in passes.
TEST_F(ExecutorTest, SegmentBytesAreTheHeapOfATileCopiedOut) {
    Graph chain;
    NodeId last = executor_add(chain, std::make_shared<PatternSource>(k_executor_size, 1));
    for (int i = 0; i < 3; ++i) last = executor_add(chain, point(1.5f, 0.0f), {last});
    const Graph cached = cached_source_graph();
    // The cases refer to the graphs and do not copy them, so both graphs have to be declared
    // before and outlive the loop.
    const struct {
        const char* name;
        const Graph& graph;
        NodeId node;
        PixelRegion tile;
        std::uint32_t tile_size;
        std::uint64_t bytes;
    } cases[] = {
        // Two 8x8 images alive at any step.
        {"chain", chain, last, {8, 0, 8, 8}, 8, 2048},
        // The source assembled from its cells and the point's image, 20x20
        // each; the blurred tile takes the source's bytes once the point has
        // read them.
        {"cells", cached, last_node(cached), {16, 16, 16, 16}, 16, 20 * 20 * 16 * 2},
    };
    // The render covers the tile and its right neighbour. In the cells case the neighbour at
    // 32..48 needs columns 30..50 and rows 14..34, again 20 x 20 pixels, so it does not raise the
    // peak.
    for (const auto& one : cases) {
        const Result<std::uint64_t> bytes =
            segment_bytes(device(), one.graph, one.node, one.tile, one.tile_size);
        ASSERT_TRUE(bytes.ok()) << one.name;
        EXPECT_EQ(bytes.value(), one.bytes) << one.name;
        // The executor's own heap for that tile when it copies the tile out,
        // node by node; in passes of per-pixel chains it needs no more.
        const PixelRegion two_tiles{one.tile.x, one.tile.y, one.tile.width * 2, one.tile.height};
        for (const bool fused : {false, true}) {
            GpuExecutorOptions options = roomy();
            options.fuse_pixel_chains = fused;
            GpuExecutor executor = this->executor(options);
            ASSERT_TRUE(executor.render(one.graph, one.node, two_tiles, {one.tile_size}, {}).ok());
            if (fused) {
                EXPECT_LE(executor.statistics().peak_heap_bytes, one.bytes) << one.name;
            } else {
                EXPECT_EQ(executor.statistics().peak_heap_bytes, one.bytes) << one.name;
            }
        }
    }
}

// A token that was stopped beforehand ends the render after the first tile has been counted but
// before anything is submitted: one tile, no submission.
TEST_F(ExecutorTest, CancellationStopsBeforeTheFirstTile) {
    const Graph graph = chain_graph();
    GpuExecutor executor = this->executor();
    CancellationToken token;
    token.request_stop();
    Result<gpu::Texture> rendered =
        executor.render(graph, last_node(graph), bounds(k_executor_size), {16}, token);
    ASSERT_FALSE(rendered.ok());
    // Compared as a whole, so the code and the message are both part of what callers can rely on.
    EXPECT_EQ(rendered.error(), Error(ErrorCode::cancelled, "the render was cancelled"));
    EXPECT_EQ(executor.statistics().tiles, 1u);
    EXPECT_EQ(executor.statistics().submissions, 0u);
}

// A point node that requests a stop while it records its `when`-th encoding.
class CancellingNode final : public Node {
  public:
    // Keeps a pointer to the token, so the token must outlive the node. All channels are scaled by
    // 1 and raised by 0.5; the arithmetic is left to a PointNode.
    CancellingNode(CancellationToken& token, int when)
        : inner_(std::array{1.0f, 1.0f, 1.0f, 1.0f}, std::array{0.5f, 0.5f, 0.5f, 0.5f}),
          token_(&token),
          when_(when) {}
    std::string_view name() const override { return "test.cancelling"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    CachePolicy cache_policy() const override { return CachePolicy::none; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        return inputs[0];
    }
    // Asks the inner point, so a tile needs as much of its input as it would for an ordinary point
    // node.
    PixelRegion input_region(std::size_t i, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        return inner_.input_region(i, output, inputs);
    }
    // The stop count is left out of the hash, as it has no influence on the pixels.
    void hash(Hasher&) const override {}
    // Requests the stop and still records its work, returning the inner node's status. The
    // encoding itself thus succeeds, and the cancellation is noticed afterwards, when the segment
    // is about to be submitted. The test is for equality, so the request is made once, not at each
    // later encoding.
    Status encode_gpu(GpuNodeContext& context) const override {
        if (++encodings_ == when_) token_->request_stop();
        return inner_.encode_gpu(context);
    }
    void run_cpu(CpuNodeContext& context) const override { inner_.run_cpu(context); }

  private:
    PointNode inner_;
    CancellationToken* token_;
    int when_;
    // Mutable because encode_gpu is const. The count runs on over renders: after a stop at the
    // third encoding, a second render counts from 4 and never asks again.
    mutable int encodings_ = 0;
};

// A render cut off half way must leave the executor usable and keep the work that was completed:
// the cells in the cache and the tiles in the destination.
TEST_F(ExecutorTest, CancellationKeepsWhatFinishedBeforeIt) {
    // source (checkpoint) -> cancelling node: the third tile's recording is
    // discarded at its submission, the cells of the first two stay cached.
    CancellationToken token;
    Graph graph;
    const NodeId source = executor_add(
        graph, std::make_shared<PatternSource>(k_executor_size, 4, CachePolicy::checkpoint));
    // The tiles ask the node for one encoding each, so 3 puts the stop into the third tile.
    const NodeId sink = executor_add(graph, std::make_shared<CancellingNode>(token, 3), {source});
    GpuExecutor executor = this->executor();
    Result<gpu::Texture> destination = texture(61, 45);
    ASSERT_TRUE(destination.ok());
    const Status status =
        executor.render_into(graph, sink, bounds(k_executor_size), *destination, {16}, token);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::cancelled);
    const ExecutorStatistics& statistics = executor.statistics();
    EXPECT_EQ(statistics.tiles, 3u);
    // Each tile: one cell segment and its own segment; the third tile's own
    // submission is the cancelled one and does not count.
    EXPECT_EQ(statistics.submissions, 5u);
    // The third tile's cell had its own submission before the tile's, so it is finished and stays,
    // although the tile was dropped.
    EXPECT_EQ(executor.node_cache().size(), 3u);

    // The first tile was rendered completely.
    const std::vector<float> values = pixels(*destination);
    // The reference covers the whole image, but only the first tile is compared with it, since the
    // later tiles were not all written.
    const std::vector<float> expected = cpu_render(graph, sink, bounds(k_executor_size)).values;
    // The first tile is 16 rows of 16 pixels. A row of the image is 61 * 4 = 244 floats, so row 1
    // begins at index 244 in both vectors.
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::size_t i = 0; i < 16 * 4; ++i) {
            ASSERT_EQ(values[y * 61 * 4 + i], expected[y * 61 * 4 + i]) << y << ", " << i;
        }
    }

    // The executor is ready for the next render.
    CancellationToken fresh;
    ASSERT_TRUE(
        executor.render_into(graph, sink, bounds(k_executor_size), *destination, {16}, fresh).ok());
    // The three cells kept from the cancelled render are found again; the other nine of the 12 are
    // made now.
    EXPECT_EQ(executor.statistics().cache_hits, 3u);
}

// An encoding that fails must take its whole segment with it. The cell of the source is a segment
// of its own and was submitted earlier, so it survives and is counted.
TEST_F(ExecutorTest, AFailingEncodingSubmitsNothingOfItsSegment) {
    Graph graph;
    NodeId last = executor_add(
        graph, std::make_shared<PatternSource>(k_executor_size, 1, CachePolicy::checkpoint));
    last = executor_add(graph, point(2.0f, 0.0f), {last});
    last = executor_add(graph, point(3.0f, 0.0f), {last});
    // The failing point comes third, after two that encode well, so the failure happens with
    // recorded but unsubmitted work in hand.
    auto failing = point(4.0f, 0.0f);
    failing->fail_encoding();
    last = executor_add(graph, failing, {last});
    // In passes the failure comes while the chain's pass is open.
    for (const bool fused : {false, true}) {
        SCOPED_TRACE(fused ? "in passes" : "node by node");
        GpuExecutorOptions options = roomy();
        options.fuse_pixel_chains = fused;
        // A separate executor for each mode, so that the single submission for the cell is seen in
        // both and not served from the other's cache.
        GpuExecutor executor = this->executor(options);
        Result<gpu::Texture> destination = texture(16, 16);
        ASSERT_TRUE(destination.ok());
        const Status status =
            executor.render_into(graph, last, {0, 0, 16, 16}, *destination, {16}, {});
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message(), "node 'test.point' refuses to encode");
        // The two points were encoded and show up in the node count, but their segment was never
        // submitted.
        EXPECT_EQ(executor.statistics().submissions, 1u) << "only the cached cell's";
        EXPECT_EQ(executor.statistics().encoded_nodes, 3u) << "the cell's source and two points";
        EXPECT_EQ(executor.node_cache().size(), 1u);
        // Node by node the points' images take heap; in a pass they live in
        // band memory.
        if (!fused) {
            EXPECT_GT(executor.heap_size(), 0u);
        }
        // The executor stays usable: the cell is read from the cache.
        ASSERT_TRUE(
            executor.render_into(graph, NodeId{2}, {0, 0, 16, 16}, *destination, {16}, {}).ok());
        // Node 2 is the last point that can encode. Its render finds the cell left by the failed
        // one, which shows that nothing of the aborted segment stands in the way.
        EXPECT_EQ(executor.statistics().cache_hits, 1u);
    }
}

// Here the limit cannot be met: the error has to name the need, the limit and the tile size, and
// no heap may have been made.
TEST_F(ExecutorTest, ASegmentOverTheHeapLimitFailsWhenHalvingDoesNotPay) {
    // The middle node reads its whole input whatever the output, so halves
    // need almost as much as the whole.
    const Graph graph = whole_input_graph();
    const NodeId last = last_node(graph);
    GpuExecutorOptions options = roomy();
    // The budget asks for halving and the limit forbids anything larger. Half a tile would still
    // need 49152 bytes for the source and 24576 for half the middle image, far above 1000, so no
    // cut is made.
    options.segment_budget = 1000;
    options.heap_limit = 1000;
    GpuExecutor executor = this->executor(options);
    Result<gpu::Texture> destination = texture(64, 48);
    ASSERT_TRUE(destination.ok());
    const Status status = executor.render_into(graph, last, {0, 0, 64, 48}, *destination, {64}, {});
    ASSERT_FALSE(status.ok());
    // Source and middle image (64x48x16 bytes each) live together at step 2.
    EXPECT_EQ(status.error(),
              Error(ErrorCode::gpu_memory_budget_exceeded,
                    "a tile needs 98304 bytes of GPU memory, more than the budget of 1000 bytes")
                  .with_detail("required_bytes", std::int64_t{98304})
                  .with_detail("budget_bytes", std::int64_t{1000})
                  .with_detail("tile_size", std::int64_t{64}));
    EXPECT_EQ(executor.statistics().splits, 0u);
    // The peak reports what the segment would have needed, 2 * 49152 bytes, although it was
    // refused and the heap's size remained 0.
    EXPECT_EQ(executor.statistics().peak_heap_bytes, 98304u);
    EXPECT_EQ(executor.heap_size(), 0u);
}

// The opposite case: the chain's nodes read only a margin of 5 pixels around their output, so half
// a tile needs clearly less and the limit can be met by cutting.
TEST_F(ExecutorTest, ASegmentOverTheHeapLimitIsHalvedWhenThatPays) {
    const Graph graph = chain_graph();
    // Measures the uncut need first, with one tile of 64 for the whole image. Three quarters of
    // that is too little for the whole tile but leaves room for a half with its margins.
    GpuExecutor measuring = this->executor();
    ASSERT_TRUE(measuring.render(graph, last_node(graph), bounds(k_executor_size), {64}, {}).ok());
    const std::uint64_t whole = measuring.statistics().peak_heap_bytes;
    GpuExecutorOptions options = roomy();
    options.heap_limit = whole * 3 / 4;
    options.segment_budget = whole * 3 / 4;
    GpuExecutor executor = this->executor(options);
    Result<gpu::Texture> rendered =
        executor.render(graph, last_node(graph), bounds(k_executor_size), {64}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_TRUE(same_values(pixels(*rendered),
                            cpu_render(graph, last_node(graph), bounds(k_executor_size)).values));
    EXPECT_GT(executor.statistics().splits, 0u);
    EXPECT_LE(executor.statistics().peak_heap_bytes, whole * 3 / 4);
}

// A segment of one pixel cannot be halved, and its only input is a cached cell, so no image is
// left to provide either. It runs over the limit instead of failing, and unsplit_segments records
// that.
TEST_F(ExecutorTest, AOnePixelSegmentWithNothingToProvideRunsAsPlanned) {
    Graph graph;
    const NodeId source = executor_add(
        graph, std::make_shared<PatternSource>(ImageSize{8, 8}, 1, CachePolicy::checkpoint));
    const NodeId sink = executor_add(graph, point(2.0f, 0.0f), {source});
    GpuExecutorOptions options = roomy();
    options.segment_pixel_limit = 1;  // the tile's cost is 2: its pixel and the cell's
    GpuExecutor executor = this->executor(options);
    Result<gpu::Texture> rendered = executor.render(graph, sink, {3, 3, 1, 1}, {1}, {});
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, sink, {3, 3, 1, 1}).values));
    EXPECT_EQ(executor.statistics().unsplit_segments, 1u);
    EXPECT_EQ(executor.statistics().splits, 0u);
    EXPECT_EQ(executor.statistics().provided_nodes, 0u);
}

// A heap made for a segment that exceeds the budget and cannot be cut further is given back when
// the render ends. In the other two cases it stays for later segments.
TEST_F(ExecutorTest, AOnePixelSegmentOverTheBudgetTakesItsHeapWithIt) {
    // The middle node reads its whole input whatever the output, so every
    // segment of the last node needs the whole source (64 x 48 x 16 bytes).
    const Graph graph = whole_input_graph();
    const NodeId last = last_node(graph);
    struct Case {
        const char* name;
        PixelRegion region;
        std::uint64_t budget;
        // Expected state after the render: true when the heap is still there at its peak size,
        // false when it has been given back.
        bool heap_kept;
    };
    const std::vector<Case> cases{
        {"one pixel over the budget", {5, 7, 1, 1}, 1000, false},
        {"one pixel within the budget", {5, 7, 1, 1}, std::uint64_t{1} << 32, true},
        {"two pixels over the budget, halving not paying", {5, 7, 2, 1}, 1000, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        GpuExecutorOptions options = roomy();
        options.segment_budget = one.budget;
        GpuExecutor executor = this->executor(options);
        Result<gpu::Texture> rendered = executor.render(graph, last, one.region, {64}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, last, one.region).values));
        // The whole source alone takes 49152 bytes, and the images of the points come on top, also
        // for a single pixel.
        EXPECT_GT(executor.statistics().peak_heap_bytes, 64u * 48 * 16);
        EXPECT_EQ(executor.heap_size(), one.heap_kept ? executor.statistics().peak_heap_bytes : 0u);
    }
}

// When one pixel is over the budget, the executor can render an image it depends on separately and
// let the segment read the result. The test wants this done once, with the heap inside the budget
// throughout.
TEST_F(ExecutorTest, AOnePixelSegmentOverTheBudgetProvidesAnImageThatBringsItsHeapWithin) {
    // source -> point -> a point that reads its whole input -> point: one
    // pixel of the last needs the source and the first point whole (64 x 48
    // x 16 bytes each, together at step 2). Provided, the first point renders
    // in halves of its own, each within the budget, and the pixel's segment
    // reads it in place.
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(ImageSize{64, 48}, 4));
    last = executor_add(graph, point(1.5f, 0.25f), {last});
    auto whole = point(2.0f, 0.0f);
    whole->read_whole_input();
    last = executor_add(graph, whole, {last});
    last = executor_add(graph, point(3.0f, 0.0f), {last});
    const PixelRegion pixel{5, 7, 1, 1};
    const std::uint64_t image_bytes = 64u * 48 * 16;

    // First shows that the problem exists: without a tight budget the same pixel takes at least 2
    // * 49152 = 98304 bytes of heap.
    GpuExecutor roomy_executor = this->executor();
    ASSERT_TRUE(roomy_executor.render(graph, last, pixel, {64}, {}).ok());
    EXPECT_GE(roomy_executor.heap_size(), 2 * image_bytes) << "as planned";

    GpuExecutorOptions options = roomy();
    // 49152 + 12288 = 61440 bytes: enough for one of the two large images, too little for both
    // together.
    options.segment_budget = image_bytes + image_bytes / 4;
    GpuExecutor executor = this->executor(options);
    Result<gpu::Texture> rendered = executor.render(graph, last, pixel, {64}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, last, pixel).values));
    // One image is provided, the first point's. The halves it is rendered in are not counted as
    // further provided nodes.
    EXPECT_EQ(executor.statistics().provided_nodes, 1u);
    EXPECT_LE(executor.statistics().peak_heap_bytes, options.segment_budget);
    // The heap stays for the segments after it, as every heap within the budget.
    EXPECT_GT(executor.heap_size(), 0u);
    // The segments of the provided image and the pixel's own segment share one heap.
    EXPECT_EQ(executor.statistics().heaps_made, 1u);
}

// The heap target halves what the budget lets through: a segment whose heap,
// as it runs in passes, exceeds the target is cut until its halves fit, and
// the executor says beforehand what one segment takes.
TEST_F(ExecutorTest, SegmentsAboveTheHeapTargetAreHalvedToFitIt) {
    // A chain of per-pixel nodes is used because its need in passes differs from its need node by
    // node, and the target is measured against the former.
    const Graph graph = palomir::testing::pixel_chain_graph(k_executor_size);
    const NodeId sink = last_node(graph);
    const PixelRegion whole = bounds(k_executor_size);
    const std::vector<float> expected = cpu_render(graph, sink, whole).values;

    GpuExecutor roomy_executor = this->executor();
    ASSERT_TRUE(roomy_executor.render(graph, sink, whole, {64}, {}).ok());
    const std::uint64_t unsplit = roomy_executor.statistics().peak_heap_bytes;
    EXPECT_EQ(roomy_executor.statistics().splits, 0u);
    // Asked with the same sink, region and tile size as the render, so the forecast and the
    // measured peak must agree exactly.
    Result<std::uint64_t> foreseen = roomy_executor.segment_heap_bytes(graph, sink, whole, 64);
    ASSERT_TRUE(foreseen.ok());
    EXPECT_EQ(*foreseen, unsplit) << "as the render took it";

    // Starts without a target, which 0 stands for. The target is set on the living executor and
    // applies from the next render on.
    GpuExecutor executor = this->executor();
    EXPECT_EQ(executor.heap_target(), 0u);
    executor.set_heap_target(unsplit / 2);
    Result<gpu::Texture> rendered = executor.render(graph, sink, whole, {64}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_TRUE(same_values(pixels(*rendered), expected));
    EXPECT_GT(executor.statistics().splits, 0u);
    // Cut until the halves fit: half of the uncut need is now the upper bound, where the budget
    // alone would have let the whole segment through.
    EXPECT_LE(executor.statistics().peak_heap_bytes, unsplit / 2);

    // Back to none: the segment runs whole again.
    executor.set_heap_target(0);
    ASSERT_TRUE(executor.render(graph, sink, whole, {64}, {}).ok());
    EXPECT_EQ(executor.statistics().splits, 0u);
}

// Follows heap_size over a series of renders: it grows with the largest need, does not shrink for
// a small one, and returns to 0 only when released.
TEST_F(ExecutorTest, TheTileHeapGrowsToTheLargestNeedUntilReleased) {
    const Graph graph = chain_graph();
    const NodeId sink = last_node(graph);
    GpuExecutor executor = this->executor();
    EXPECT_EQ(executor.heap_size(), 0u);
    // Releasing before any render is allowed and leaves the size at 0.
    executor.release_heap();  // nothing to release
    ASSERT_TRUE(executor.render(graph, sink, {0, 0, 32, 32}, {32}, {}).ok());
    const std::uint64_t large = executor.heap_size();
    EXPECT_EQ(large, executor.statistics().peak_heap_bytes);
    ASSERT_TRUE(executor.render(graph, sink, {0, 0, 8, 8}, {8}, {}).ok());
    // The peak belongs to this small render, while heap_size still tells of the larger one before
    // it.
    EXPECT_LT(executor.statistics().peak_heap_bytes, large);
    EXPECT_EQ(executor.heap_size(), large) << "kept";
    ASSERT_TRUE(executor.render(graph, sink, bounds(k_executor_size), {64}, {}).ok());
    EXPECT_GT(executor.heap_size(), large);
    EXPECT_EQ(executor.heap_size(), executor.statistics().peak_heap_bytes) << "exactly its size";
    executor.release_heap();
    EXPECT_EQ(executor.heap_size(), 0u);
    ASSERT_TRUE(executor.render(graph, sink, {0, 0, 8, 8}, {8}, {}).ok());
    // After the release the heap starts again from the need of the next render, not from its
    // former size.
    EXPECT_EQ(executor.heap_size(), executor.statistics().peak_heap_bytes);
}

// A segment that needs a little more than the heap holds finds the room a
// new heap is made with (up to four times its need), so its pages, faulted in
// by the segments before, are not made again; a need beyond that room, or a
// heap released, makes a new one.
TEST_F(ExecutorTest, ALargerSegmentGrowsIntoTheHeapsRoomInsteadOfANewHeap) {
    const Graph graph = chain_graph();
    const NodeId sink = last_node(graph);
    GpuExecutor executor = this->executor();
    struct Step {
        const char* name;
        PixelRegion region;
        std::uint32_t tile;
        bool released_before;
        // The number of new heaps this step alone may cause, as the statistics start over with
        // each render.
        std::uint32_t heaps_made;
    };
    // With the margin of 5 the first step needs the source over 13 x 13 pixels and the second over
    // 17 x 17, about 1.7 times as many, which fits the room. The whole image has 61 x 45 pixels,
    // about 16 times as many as the first, and does not.
    const std::vector<Step> steps{
        {"the first segment", {0, 0, 8, 8}, 8, false, 1},
        {"a larger one within the room", {0, 0, 12, 12}, 12, false, 0},
        {"one beyond the room", bounds(k_executor_size), 64, false, 1},
        {"a small one after a release", {0, 0, 8, 8}, 8, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Has to come before heap_size is read, so that `before` is 0 for this step and the
        // expected size is the new need.
        if (step.released_before) executor.release_heap();
        const std::uint64_t before = executor.heap_size();
        Result<gpu::Texture> rendered = executor.render(graph, sink, step.region, {step.tile}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, sink, step.region).values));
        EXPECT_EQ(executor.statistics().heaps_made, step.heaps_made);
        // heap_size reports what segments have needed so far, not the larger room the heap was
        // made with; otherwise the first step would already fail here.
        EXPECT_EQ(executor.heap_size(), std::max(before, executor.statistics().peak_heap_bytes));
    }
}

// Setting the budget to 0 takes effect at once on the cells already held, and later renders cannot
// keep any. The picture must not change.
TEST_F(ExecutorTest, ACacheBudgetOfZeroEmptiesTheCache) {
    const Graph graph = diamond_graph();
    GpuExecutor executor = this->executor();
    // The graph has a checkpoint in its middle, so this render fills the cache with something that
    // can be emptied.
    ASSERT_TRUE(executor.render(graph, last_node(graph), bounds(k_executor_size), {16}, {}).ok());
    EXPECT_GT(executor.node_cache().size(), 0u);
    executor.set_cache_budget(0);
    EXPECT_EQ(executor.node_cache().size(), 0u);
    EXPECT_EQ(executor.node_cache().used(), 0u);
    // Renders keep working, computing every cell anew.
    Result<gpu::Texture> rendered =
        executor.render(graph, last_node(graph), bounds(k_executor_size), {16}, {});
    ASSERT_TRUE(rendered.ok());
    // The same region was rendered before with the same tiles, so any hit would mean that a cell
    // outlived the budget.
    EXPECT_EQ(executor.statistics().cache_hits, 0u);
    EXPECT_TRUE(same_values(pixels(*rendered),
                            cpu_render(graph, last_node(graph), bounds(k_executor_size)).values));
}

// Cells may disappear between the moment they are made and the moment they are needed. The render
// has to notice, compute them again and arrive at the same pixels.
TEST_F(ExecutorTest, CellsEvictedBetweenSegmentsAreComputedAgainAlike) {
    // Every tile of the blur reads the source's cells around its own, so with
    // room for one cell each tile evicts cells that the next tile, and the
    // tile's own gathering, need again.
    const Graph graph = cached_source_graph();  // the source is a checkpoint
    const NodeId sink = last_node(graph);
    const std::vector<float> expected = cpu_render(graph, sink, bounds(k_executor_size)).values;
    // One full cell of 16 x 16 pixels at 16 bytes, 4096 bytes. Cells at the image's edge are
    // smaller.
    const std::uint64_t cell_bytes = 16 * 16 * 16;

    GpuExecutor roomy_executor = this->executor();
    ASSERT_TRUE(roomy_executor.render(graph, sink, bounds(k_executor_size), {16}, {}).ok());
    // The number of nodes encoded when each cell is made once; the tight cache has to exceed it,
    // or nothing was evicted.
    const std::uint32_t computed_once = roomy_executor.statistics().encoded_nodes;

    GpuExecutorOptions options = roomy();
    options.cache_budget = cell_bytes;
    GpuExecutor executor = this->executor(options);
    // The second round starts with whatever the first left in the cache and must come out the
    // same.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Result<gpu::Texture> rendered =
            executor.render(graph, sink, bounds(k_executor_size), {16}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), expected));
        EXPECT_GT(executor.statistics().encoded_nodes, computed_once) << "cells computed again";
        EXPECT_LE(executor.node_cache().used(), cell_bytes);
    }
}

// A photo as a session or an export renders it: a checkpoint source, a
// packed checkpoint (alpha declared 1) and an unpacked one, read across
// their cells by blurs.
Graph photo_graph(ImageSize size, std::uint32_t seed) {
    // Five nodes, three of them checkpoints. The cells are of two layouts: 16 bytes a pixel for
    // the source and the blur, 12 for the opaque point, so recycled textures must match in format
    // as well as in size. The seed changes the picture but not the sizes.
    Graph graph;
    NodeId last =
        executor_add(graph, std::make_shared<PatternSource>(size, seed, CachePolicy::checkpoint));
    auto opaque = std::make_shared<PointNode>(std::array{1.5f, 0.5f, 2.0f, 0.0f},
                                              std::array{0.125f, 0.25f, -0.5f, 1.0f},
                                              CachePolicy::checkpoint);
    opaque->declare_alpha_one();
    last = executor_add(graph, opaque, {last});
    last = executor_add(graph, std::make_shared<BlurNode>(2, CachePolicy::checkpoint), {last});
    last = executor_add(graph, point(0.5f, -0.125f), {last});
    executor_add(graph, std::make_shared<BlurNode>(1), {last});
    return graph;
}

// Recycling textures must never show in the result. Each photo is compared with a fresh executor's
// render and with the CPU, so a stale pixel left from an earlier photo would be found.
TEST_F(ExecutorTest, PhotosRenderedOneAfterAnotherReuseTexturesWithTheSamePixels) {
    // Each photo's cells are released before the next, as an export does;
    // the next photo's cells land in the textures they leave whenever sizes
    // and formats agree (all but the second photo's edge cells), and every
    // picture is the one a fresh executor renders, bit for bit. The kept
    // textures and the cells stay within the cache's budget throughout.
    struct Photo {
        ImageSize size;
        std::uint32_t seed;
    };
    // The second photo, 50 x 37, shares the full cells of 16 x 16 with the others, but its edge
    // cells are 2 wide or 5 high instead of 13. The last two photos are identical, so without a
    // release the fourth can be served from the cache.
    const Photo photos[] = {
        {k_executor_size, 3}, {{50, 37}, 8}, {k_executor_size, 5}, {k_executor_size, 5}};
    struct Case {
        const char* name;
        std::uint64_t budget;
        bool released;  // the cells released after each photo
        // Whether at least one texture is expected to be reused over the four photos.
        bool reuses;
    };
    constexpr std::uint64_t k_cell = 16 * 16 * 16;
    // Textures come free in two ways, by the release between photos and by eviction during a
    // render. The cases cover each alone, both together, and neither.
    const Case cases[] = {
        {"roomy", std::uint64_t{1} << 30, true, true},
        // Cells evicted during a render serve the next ones of that render.
        {"room for five cells", 5 * k_cell, false, true},
        {"room for five cells, released", 5 * k_cell, true, true},
        // Nothing is let go of: every cell is a new texture or a cache hit.
        {"cells kept between photos", std::uint64_t{1} << 30, false, false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        GpuExecutorOptions options = roomy();
        options.cache_budget = one.budget;
        GpuExecutor executor = this->executor(options);
        std::uint32_t reused = 0;
        for (std::size_t index = 0; index < std::size(photos); ++index) {
            SCOPED_TRACE(index);
            const Graph graph = photo_graph(photos[index].size, photos[index].seed);
            const NodeId sink = last_node(graph);
            const PixelRegion whole = bounds(photos[index].size);
            Result<gpu::Texture> rendered = executor.render(graph, sink, whole, {16}, {});
            ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
            // Added up per photo, because the statistics of the next render replace it.
            reused += executor.statistics().reused_textures;
            // Cells in use and textures kept for reuse draw on the same budget, so their sum is
            // what has to stay within it.
            EXPECT_LE(executor.node_cache().used() + executor.kept_texture_bytes(), one.budget);

            // Made for this photo alone, with the same options, so it has no textures left over
            // from earlier photos.
            GpuExecutor fresh_executor = this->executor(options);
            Result<gpu::Texture> fresh = fresh_executor.render(graph, sink, whole, {16}, {});
            ASSERT_TRUE(fresh.ok()) << describe_error(fresh.error());
            EXPECT_TRUE(same_values(pixels(*rendered), pixels(*fresh)));
            EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, sink, whole).values));

            if (one.released) {
                executor.release_cached_cells();
                EXPECT_EQ(executor.node_cache().size(), 0u);
                // The cache is empty but the memory is not gone: the textures are held back for
                // the next photo, as far as the budget allows.
                EXPECT_GT(executor.kept_texture_bytes(), 0u);
                EXPECT_LE(executor.kept_texture_bytes(), one.budget);
            }
        }
        EXPECT_EQ(reused > 0, one.reuses) << reused << " textures reused";
    }
}

// Kept textures are bounded twice: by the number of bytes given to the release, and by a cache
// budget lowered afterwards, which trims what is already kept.
TEST_F(ExecutorTest, KeptTexturesStayWithinWhatTheReleaseKeepsAndALowerBudget) {
    const Graph graph = photo_graph(k_executor_size, 3);
    GpuExecutor executor = this->executor();
    ASSERT_TRUE(executor.render(graph, last_node(graph), bounds(k_executor_size), {16}, {}).ok());
    const std::uint64_t cells = executor.node_cache().used();
    // Asks to keep at most half of what the cells took. The cells themselves are all let go; the
    // number limits only the textures held for reuse.
    executor.release_cached_cells(cells / 2);
    const std::uint64_t kept = executor.kept_texture_bytes();
    EXPECT_LE(kept, cells / 2);
    ASSERT_GT(kept, 0u);
    executor.set_cache_budget(kept / 2);
    EXPECT_LE(executor.kept_texture_bytes(), kept / 2);
    // Lowering the budget gives up as many textures as it must, not all of them; only a budget of
    // 0 does that.
    EXPECT_GT(executor.kept_texture_bytes(), 0u);
    executor.set_cache_budget(0);
    EXPECT_EQ(executor.kept_texture_bytes(), 0u);
}

// During a long render, cells above the part still to come are dead weight. The release has to
// drop exactly those and keep each cell that the rest still touches, even by a few rows.
TEST_F(ExecutorTest, CellsThatTheRestOfARenderDoesNotReadAreReleased) {
    // The cells of a 61 x 45 image in tiles of 16 lie in three rows (y 0, 16
    // and 32). The rows from 32 on need the cached image's rows from 30 on
    // when a blur of radius 2 reads it, and only those rows when the cached
    // image is the sink itself.
    struct Case {
        const char* name;
        Graph graph;
        // The y at which the first row of kept cells starts. Row 30 lies in the cells 16..32, so
        // the blur keeps two rows of cells, 8 in all; the sink's own cells are kept from 32 on, 4
        // in all.
        std::uint32_t first_row_kept;
    };
    Graph checkpoint_sink;
    const NodeId pattern =
        executor_add(checkpoint_sink, std::make_shared<PatternSource>(k_executor_size, 2));
    executor_add(checkpoint_sink, std::make_shared<BlurNode>(2, CachePolicy::checkpoint),
                 {pattern});
    std::vector<Case> cases;
    cases.push_back({"a checkpoint the tiles read", cached_source_graph(), 16});
    cases.push_back({"a checkpoint sink", std::move(checkpoint_sink), 32});
    // The last row of tiles, 13 pixels high.
    const PixelRegion rest{0, 32, k_executor_size.width, k_executor_size.height - 32};
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const NodeId sink = last_node(one.graph);
        std::size_t kept = 0;
        std::uint64_t kept_bytes = 0;
        // Works out the expected count and bytes from the grid, with the true size of cut-off edge
        // cells: the two lower rows are 61 * 16 and 61 * 13 pixels, 15616 and 12688 bytes.
        for (const PixelRegion& cell : tile_grid(bounds(k_executor_size), 16)) {
            if (cell.y < one.first_row_kept) continue;
            ++kept;
            kept_bytes += std::uint64_t{cell.width} * cell.height * 16;
        }
        GpuExecutor executor = this->executor();
        ASSERT_TRUE(executor.render(one.graph, sink, bounds(k_executor_size), {16}, {}).ok());
        EXPECT_EQ(executor.node_cache().size(), 12u);

        // Takes the same graph, sink and tile size as the render, since these determine which
        // cells the rest will read.
        executor.release_cells_outside(one.graph, sink, rest, {16});
        EXPECT_EQ(executor.node_cache().size(), kept);
        EXPECT_EQ(executor.node_cache().used(), kept_bytes);
        EXPECT_EQ(executor.kept_texture_bytes(), 0u) << "their memory goes back at once";

        // What is left renders from the cells kept, with the same pixels.
        Result<gpu::Texture> rendered = executor.render(one.graph, sink, rest, {16}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(one.graph, sink, rest).values));
        // An unchanged count means that the rest found what it needed: a released cell that was
        // still wanted would have been made again and added.
        EXPECT_EQ(executor.node_cache().size(), kept) << "no cell computed again";
    }
}

// Tells which checkpoints the remaining tiles still need. One that is read only in order to make
// another checkpoint's cells becomes useless once those cells all exist.
TEST_F(ExecutorTest, CellsOfCheckpointsBehindThoseTheTilesReadAreReleased) {
    // The tiles stop at the blur checkpoint; the source checkpoint behind it
    // is read only while the blur's cells are made, unless the sink also
    // reads it past the blur. Its cells go once every cell of the blur that
    // the rest reads is made: until then they would be made again.
    struct Case {
        const char* name;
        bool sink_reads_source;
        PixelRegion rendered;
        std::size_t cached;  // before the release, of 12 cells a checkpoint
        std::size_t kept;
        // When the source's cells are gone and rightly so, this stays at 12: the blur's cells
        // serve the render and the source is not touched.
        std::size_t after;  // once the whole image is rendered again
    };
    // In the third case the sink's tile 0..16 needs the blur up to 17, which is 2 x 2 cells; these
    // need the source up to 34, which is 3 x 3 cells, 4 + 9 = 13. The full render later adds the
    // missing 8 and 3 and reaches 24.
    const Case cases[] = {
        {"behind the blur only", false, bounds(k_executor_size), 24, 12, 12},
        {"also read by the sink", true, bounds(k_executor_size), 24, 24, 24},
        // The top-left tile makes the blur's four top-left cells and the
        // nine source cells around them.
        {"the blur's cells not all made", false, {0, 0, 16, 16}, 13, 13, 24},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        Graph graph;
        const NodeId source = executor_add(
            graph, std::make_shared<PatternSource>(k_executor_size, 4, CachePolicy::checkpoint));
        NodeId last = executor_add(graph, point(1.5f, 0.25f), {source});
        last = executor_add(graph, std::make_shared<BlurNode>(2, CachePolicy::checkpoint), {last});
        last = executor_add(graph, point(0.5f, -0.125f), {last});
        // Adds a path from the sink to the source that does not pass the blur checkpoint, so the
        // tiles themselves read the source's cells.
        if (one.sink_reads_source) {
            last = executor_add(graph, std::make_shared<AddNode>(), {last, source});
        }
        const NodeId sink = executor_add(graph, std::make_shared<BlurNode>(1), {last});
        GpuExecutor executor = this->executor();
        ASSERT_TRUE(executor.render(graph, sink, one.rendered, {16}, {}).ok());
        EXPECT_EQ(executor.node_cache().size(), one.cached);

        // The region is the whole image, so no cell lies outside it. Whatever is released goes
        // because of its place in the graph.
        executor.release_cells_outside(graph, sink, bounds(k_executor_size), {16});
        EXPECT_EQ(executor.node_cache().size(), one.kept);

        // The whole image renders with the same pixels, without making the
        // released cells again.
        Result<gpu::Texture> rendered =
            executor.render(graph, sink, bounds(k_executor_size), {16}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered),
                                cpu_render(graph, sink, bounds(k_executor_size)).values));
        EXPECT_EQ(executor.node_cache().size(), one.after);
    }
}

// A node may bring a GPU buffer of its own, which the executor does not know from its textures or
// its heap. The node has to announce it for each render in which it is used.
TEST_F(ExecutorTest, NodesMakeTheirOwnBuffersResidentForTheRender) {
    const palomir::testing::PointCoefficients values{{0.5f, 2.0f, 1.0f, 1.0f},
                                                     {0.25f, 0.0f, -1.0f, 0.0f}};
    Result<gpu::Buffer> buffer = device().create_buffer(sizeof values, "coefficients");
    ASSERT_TRUE(buffer.ok());
    // Filled before the buffer is shared as const. The node also gets the plain values, so the CPU
    // reference computes with the same numbers.
    std::memcpy(buffer->bytes().data(), &values, sizeof values);
    const auto coefficients = std::make_shared<const gpu::Buffer>(std::move(buffer).value());

    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(k_executor_size, 6));
    last = executor_add(
        graph, std::make_shared<palomir::testing::BufferPointNode>(coefficients, values), {last});
    last = executor_add(graph, std::make_shared<BlurNode>(1), {last});
    GpuExecutor executor = this->executor();
    // Several tiles, each encoding the node again; a buffer that were not
    // resident would end the process at submission.
    for (int render = 0; render < 2; ++render) {
        Result<gpu::Texture> rendered =
            executor.render(graph, last, bounds(k_executor_size), {16}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered),
                                cpu_render(graph, last, bounds(k_executor_size)).values));
    }
}

// The budget can be changed between renders. The first render measures the uncut need, the second
// must then obey half of it.
TEST_F(ExecutorTest, ANewSegmentBudgetAppliesToTheNextRender) {
    const Graph graph = chain_graph();
    GpuExecutor executor = this->executor();
    ASSERT_TRUE(executor.render(graph, last_node(graph), bounds(k_executor_size), {64}, {}).ok());
    EXPECT_EQ(executor.statistics().splits, 0u);
    // The peak is read before the next render starts, because that render resets the statistics.
    executor.set_segment_budget(executor.statistics().peak_heap_bytes / 2);
    Result<gpu::Texture> rendered =
        executor.render(graph, last_node(graph), bounds(k_executor_size), {64}, {});
    ASSERT_TRUE(rendered.ok());
    EXPECT_GT(executor.statistics().splits, 0u);
    EXPECT_TRUE(same_values(pixels(*rendered),
                            cpu_render(graph, last_node(graph), bounds(k_executor_size)).values));
}

// Bad arguments are answered with an error that names the argument and the reason, and the
// executor remains usable afterwards.
TEST_F(ExecutorTest, RefusesBadRegionsAndDestinations) {
    const Graph graph = chain_graph();
    const NodeId sink = last_node(graph);
    GpuExecutor executor = this->executor();
    // A good render first, so that the counters are not 0 and their reset by the refused render
    // can be seen.
    ASSERT_TRUE(executor.render(graph, sink, {0, 0, 8, 8}, {8}, {}).ok());

    Result<gpu::Texture> empty = executor.render(graph, sink, {3, 3, 0, 5}, {8}, {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), invalid_argument("region", "empty", "the render region is empty"));
    EXPECT_EQ(executor.statistics().tiles, 0u) << "reset";
    EXPECT_EQ(executor.statistics().encoded_nodes, 0u);

    // Columns 50..70 exceed the width of 61, while rows 40..45 just fit the height of 45: a region
    // may touch the edge but not cross it.
    Result<gpu::Texture> outside = executor.render(graph, sink, {50, 40, 20, 5}, {8}, {});
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(),
              invalid_argument("region", "outside the image",
                               "the render region 20x5 at (50, 40) exceeds the image (61x45)"));

    struct DestinationCase {
        std::uint32_t width, height;
        gpu::PixelFormat format;
        gpu::TextureUsage usage;
        const char* reason;
        std::string message;
    };
    // Each destination breaks one rule and keeps the others: one row too many, one channel instead
    // of four, and no permission to write.
    const DestinationCase cases[] = {
        {8, 9, gpu::PixelFormat::rgba32_float, gpu::TextureUsage::shader_read_write,
         "another size than the region", "the destination is 8x9 and the region 8x8"},
        {8, 8, gpu::PixelFormat::r32_float, gpu::TextureUsage::shader_read_write,
         "another channel count than the image",
         "the destination does not hold the image's channels"},
        {8, 8, gpu::PixelFormat::rgba32_float, gpu::TextureUsage::shader_read,
         "usage without shader_write", "the destination cannot be written by a kernel"},
    };
    for (const DestinationCase& c : cases) {
        Result<gpu::Texture> destination = texture(c.width, c.height, c.format, c.usage);
        ASSERT_TRUE(destination.ok());
        const Status status =
            executor.render_into(graph, sink, {0, 0, 8, 8}, *destination, {8}, {});
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), invalid_argument("destination", c.reason, c.message));
    }
    // A refused destination was never made resident: destroying it and rendering
    // again is fine.
    ASSERT_TRUE(executor.render(graph, sink, {0, 0, 8, 8}, {8}, {}).ok());
}

// A failure while the executor is being made has to reach the caller as it came, with the name of
// the object that could not be made.
TEST_F(ExecutorTest, CreationErrorsAreReturnedUnchanged) {
    gpu::DeviceOptions options;
    // Fails just the creation of the command queue; for other points it returns nothing, which
    // lets them succeed, so the device itself can be made.
    options.faults = [](gpu::FaultPoint point) -> std::optional<std::string> {
        if (point == gpu::FaultPoint::command_queue) return "no queue today";
        return std::nullopt;
    };
    make_device(options);
    // Calls create directly, because here the error is the result to look at.
    Result<GpuExecutor> created = GpuExecutor::create(device(), kernels(), roomy());
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().code(), ErrorCode::internal);
    EXPECT_EQ(created.error().message(),
              "cannot create command queue 'pipeline executor queue': no queue today");
}

// Devices whose textures end at 32 pixels, so that the texture size forces the halving even where
// memory is plentiful.
class SmallTextureTest : public palomir::testing::ExecutorFixture {
  protected:
    void SetUp() override {
        gpu::DeviceOptions options;
        options.max_texture_size = 32;
        make_device(options);
    }
};

// The tile itself is 32 x 32 and fits; its inputs upstream do not. A half of 16 pixels needs 16 +
// 2 * 5 = 26 and fits, so halving solves it.
TEST_F(SmallTextureTest, SegmentsHalveUntilEveryImageFitsATexture) {
    const Graph graph = chain_graph();
    const NodeId sink = last_node(graph);
    GpuExecutor executor = this->executor();
    const PixelRegion region{8, 6, 32, 32};  // halos of 5 make 42 x 42 upstream
    Result<gpu::Texture> rendered = executor.render(graph, sink, region, {64}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, sink, region).values));
    EXPECT_GT(executor.statistics().splits, 0u);
}

// The source image is 64 pixels wide for any output, so no halving helps. The executor finds out
// only at one pixel, and then passes on the texture's error.
TEST_F(SmallTextureTest, ANodeThatAlwaysNeedsTooMuchFailsAtOnePixel) {
    Graph graph;
    NodeId last = executor_add(graph, std::make_shared<PatternSource>(ImageSize{64, 48}, 1));
    auto whole = point(2.0f, 0.0f);
    whole->read_whole_input();
    last = executor_add(graph, whole, {last});
    GpuExecutor executor = this->executor();
    Result<gpu::Texture> rendered = executor.render(graph, last, {0, 0, 4, 4}, {64}, {});
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(rendered.error().message(),
              "texture width 64 is outside the supported range [1, 32]");
    // 4x4 halves to 2x4, then 1x4, 1x2 and 1x1: four splits on the first path.
    EXPECT_EQ(executor.statistics().splits, 4u);
}

using ExecutorDeathTest = ExecutorTest;

// Misuse by the programmer ends the process with a report instead of returning an error. Each
// EXPECT_DEATH runs its statement in a child process, so the executor here stays intact from one
// check to the next.
TEST_F(ExecutorDeathTest, ContractsOfTheEntryPoints) {
    const Graph graph = chain_graph();
    GpuExecutor executor = this->executor();
    Result<gpu::Texture> destination = texture(8, 8);
    ASSERT_TRUE(destination.ok());
    // The chain has nodes 0 to 5, which makes 6 the first id out of range. Both entry points have
    // to check it.
    EXPECT_DEATH((void)executor.render(graph, NodeId{6}, {0, 0, 8, 8}, {8}, {}),
                 contract_report("sink.value < graph.size()", "the sink is a node of the graph"));
    EXPECT_DEATH((void)executor.render_into(graph, NodeId{6}, {0, 0, 8, 8}, *destination, {8}, {}),
                 contract_report("sink.value < graph.size()", "the sink is a node of the graph"));
    EXPECT_DEATH((void)executor.render_into(graph, NodeId{5}, {0, 0, 8, 8}, *destination, {0}, {}),
                 contract_report("options.tile_size > 0", "the tile size is positive"));
    // Comes after the checks that need a working executor, as the moved-from one can no longer
    // serve them. Setters and release_heap are held to the same rule as rendering.
    GpuExecutor taken = std::move(executor);
    const std::string moved = contract_report(
        "impl_ != nullptr", "an executor is used only while it has not been moved from");
    // The moved-from executor is used on purpose: each use must fail.
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_DEATH((void)executor.render(graph, NodeId{5}, {0, 0, 8, 8}, {8}, {}), moved);
    EXPECT_DEATH(executor.set_cache_budget(0), moved);
    EXPECT_DEATH(executor.set_segment_budget(0), moved);
    EXPECT_DEATH(executor.release_heap(), moved);
    // NOLINTEND(bugprone-use-after-move)
}

}  // namespace
}  // namespace palomir::pipeline
