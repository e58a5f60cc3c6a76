/*
 * Tests the planner as a whole: it takes a photo, its document and a render request, and gives a
 * graph together with a record of what each registered operator did. The first tests cover
 * requests that must be refused, with the exact reason texts. The next ones compare node ids,
 * sizes and hashes to fix which nodes are added and when cached images can be reused. The last
 * ones call the full-resolution walk directly, which needs a context whose full_resolution is
 * already set. Nothing is rendered here.
 */
#include "palomir/engine/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "death_pattern.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/registry.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

using palomir::testing::default_document_of;
using palomir::testing::request;
using palomir::testing::sized_picture;
using palomir::testing::text_detail;

// Supplies empty resources and baked results, so a test can plan in one expression with
// Planner{}(...). A test that needs either can fill the members first.
struct Planner {
    LibraryResources resources;
    BakedResults baked;

    Result<RenderPlan> operator()(const Source& source, const document::EditDocument& document,
                                  const RenderRequest& asked) const {
        return plan(source, document, asked, resources, baked);
    }
};

// Returns a reference into the plan, so the plan must outlive it. An unknown id is reported as a
// failure and gives the first entry, which lets the test go on but requires a plan with at least
// one operator.
const PlannedOperator& entry_of(const RenderPlan& plan, std::string_view id) {
    for (const PlannedOperator& entry : plan.operators) {
        if (entry.descriptor->id == id) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << id;
    return plan.operators.front();
}

TEST(Plan, RefusesAScaleOutsideZeroToOne) {
    const Source source = sized_picture(64, 48);
    const document::EditDocument document = default_document_of(source);
    // The range excludes 0 and includes 1. NaN has its own case because its comparisons are false:
    // a check written as "at most 0 or above 1" would let it through.
    const struct {
        double scale;
        std::string reason;
    } cases[] = {
        {0.0, "the scale 0 is not in (0, 1]"},
        {-0.5, "the scale -0.5 is not in (0, 1]"},
        {1.5, "the scale 1.5 is not in (0, 1]"},
        {std::numeric_limits<double>::quiet_NaN(), "the scale nan is not in (0, 1]"},
    };
    for (const auto& each : cases) {
        const Result<RenderPlan> planned =
            Planner{}(source, document, request(RenderPurpose::viewport, each.scale));
        ASSERT_FALSE(planned.ok()) << each.scale;
        EXPECT_EQ(planned.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(planned.error().message(), "an argument is not valid");
        EXPECT_EQ(text_detail(planned.error(), "argument"), "scale");
        EXPECT_EQ(text_detail(planned.error(), "reason"), each.reason);
    }
    // The upper end is allowed, so a viewport can be planned at full size.
    EXPECT_TRUE(Planner{}(source, document, request(RenderPurpose::viewport, 1.0)).ok());
}

TEST(Plan, RefusesTheDocumentOfAnotherPhoto) {
    const Source source = sized_picture(64, 48);
    // One more row is enough to give another content hash, and the hash, not the file's name or
    // place, ties a document to its photo.
    const Source other = sized_picture(64, 49);
    const Result<RenderPlan> planned =
        Planner{}(source, default_document_of(other), request(RenderPurpose::viewport));
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(text_detail(planned.error(), "argument"), "source");
    // The order matters to the reader of the message: the hash of the given source comes first,
    // then that of the photo the document belongs to.
    EXPECT_EQ(text_detail(planned.error(), "reason"),
              "the source " + hash_hex(content_hash_of(source)) +
                  " is not the photo of the document, " + hash_hex(content_hash_of(other)));
}

TEST(Plan, RefusesPhotosOfTwoToTheThirtyTwoPixels) {
    // The limit is 4294967295 pixels. 65536 x 65536 is 4294967296, one too many, while a row less
    // gives 4294901760 and passes. 40000 x 30000 is 1.2 billion, but super resolution doubles both
    // sides and makes it 4.8 billion.
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        bool super_resolution;
        std::string refusal;  // empty: planned
    } cases[] = {
        {65536, 65536, false,
         "the photo of 65536 x 65536 pixels, enlarged 1 times, has more than the 4294967295 "
         "pixels the engine renders"},
        {65536, 65535, false, ""},
        {40000, 30000, true,
         "the photo of 40000 x 30000 pixels, enlarged 2 times, has more than the 4294967295 "
         "pixels the engine renders"},
        {40000, 30000, false, ""},
    };
    for (const auto& each : cases) {
        const Source source = sized_picture(each.width, each.height);
        document::EditDocument document = default_document_of(source);
        palomir::testing::set_enabled(document, "super_resolution", each.super_resolution);
        // Even at a scale of 0.01 the large photos are refused, so the limit counts the photo's
        // enlarged pixels and not those of the render.
        const Result<RenderPlan> planned =
            Planner{}(source, document, request(RenderPurpose::viewport, 0.01));
        if (each.refusal.empty()) {
            EXPECT_TRUE(planned.ok()) << each.width << " x " << each.height;
            continue;
        }
        ASSERT_FALSE(planned.ok()) << each.width << " x " << each.height;
        EXPECT_EQ(text_detail(planned.error(), "argument"), "source");
        EXPECT_EQ(text_detail(planned.error(), "reason"), each.refusal);
    }
}

TEST(Plan, SkipsEveryOperatorWhoseAdjustmentsAreDisabled) {
    const Source source = sized_picture(64, 48, io::Orientation::quarter_clockwise);
    document::EditDocument document = default_document_of(source);
    // Values that are not neutral do not matter while an adjustment is off.
    palomir::testing::set_value(document, "crop_rotate", "angle", 3.0);
    palomir::testing::disable_all(document);
    const Result<RenderPlan> planned =
        Planner{}(source, document, request(RenderPurpose::viewport));
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    const RenderPlan& result = planned.value();

    // A skipped operator still has an entry, so the list matches the registry in length and order,
    // and the loop can pair them by index.
    ASSERT_EQ(result.operators.size(), operators::operator_registry().size());
    for (std::size_t i = 0; i < result.operators.size(); ++i) {
        const operators::OperatorRecord& record = operators::operator_registry()[i];
        // Compares addresses: an entry points at the registry's own record instead of holding a
        // copy.
        EXPECT_EQ(result.operators[i].descriptor, &record);
        // Records without adjustments cannot be switched off by the document, so they are left out
        // of this check; the node names below show which of them added a node.
        if (!record.adjustment_ids.empty()) {
            EXPECT_FALSE(result.operators[i].node.has_value()) << record.id;
        }
    }
    EXPECT_EQ(palomir::testing::node_names(result.graph),
              (std::vector<std::string>{"decode.picture", "orientation", "output_transform"}));
    // Ids count up in the order the nodes are added, so the three nodes are 0, 1 and 2, and the
    // last of them is the sink.
    EXPECT_EQ(entry_of(result, "decode").node, pipeline::NodeId{0});
    EXPECT_EQ(entry_of(result, "orientation").node, pipeline::NodeId{1});
    EXPECT_EQ(entry_of(result, "output_transform").node, pipeline::NodeId{2});
    EXPECT_EQ(result.sink, pipeline::NodeId{2});
    // The stored 64 x 48 pixels are reported after the quarter turn, as 48 x 64, and the disabled
    // crop leaves the window covering the whole photo.
    EXPECT_EQ(result.source_size, (pipeline::ImageSize{48, 64}));
    EXPECT_EQ(result.output_size, (pipeline::ImageSize{48, 64}));
    EXPECT_EQ(result.crop_window, (pipeline::PixelRegion{0, 0, 48, 64}));
    EXPECT_TRUE(result.pending_bakes.empty());
}

TEST(NodeBefore, IsTheLastNodeAddedBeforeTheOperator) {
    const Source source = sized_picture(64, 48, io::Orientation::quarter_clockwise);
    document::EditDocument document = default_document_of(source);
    palomir::testing::disable_all(document);
    const Result<RenderPlan> planned =
        Planner{}(source, document, request(RenderPurpose::viewport));
    ASSERT_TRUE(planned.ok());
    // Tone mapping is skipped; the orientation added the last node before it.
    EXPECT_EQ(node_before(planned.value(), "tone_mapping"), pipeline::NodeId{1});
    // The operator's own node does not count, so the orientation gives the decode node and not
    // itself.
    EXPECT_EQ(node_before(planned.value(), "orientation"), pipeline::NodeId{0});
    EXPECT_EQ(node_before(planned.value(), "decode"), std::nullopt);
    // An unknown operator and one with nothing before it both give nullopt, so callers cannot tell
    // the two apart.
    EXPECT_EQ(node_before(planned.value(), "no_such_operator"), std::nullopt);
}

TEST(Plan, RecordsTheCropWindow) {
    const Source source = sized_picture(200, 100);
    document::EditDocument document = default_document_of(source);
    palomir::testing::set_value(document, "crop_rotate", "crop_left", 10.0);
    palomir::testing::set_value(document, "crop_rotate", "crop_right", 60.0);
    const Result<RenderPlan> planned =
        Planner{}(source, document, request(RenderPurpose::viewport, 0.5));
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    EXPECT_EQ(planned.value().source_size, (pipeline::ImageSize{200, 100}));
    // The crop values are percentages. At half scale the photo is 100 x 50, so 10 to 60 percent
    // starts at x 10 and is 50 wide, with the full height of 50. The source size above stays at
    // the unscaled 200 x 100.
    EXPECT_EQ(planned.value().crop_window, (pipeline::PixelRegion{10, 0, 50, 50}));
    EXPECT_EQ(planned.value().output_size, (pipeline::ImageSize{50, 50}));
}

TEST(Plan, EqualDocumentsGiveEqualPlansAndAValueChangeKeepsTheStructure) {
    const Source source = sized_picture(300, 200);
    document::EditDocument document = default_document_of(source);
    palomir::testing::set_value(document, "crop_rotate", "angle", 2.0);
    // The same request is used for the three plans, so the document is the only thing that differs
    // between them.
    const RenderRequest asked = request(RenderPurpose::output, 0.5);

    const Result<RenderPlan> first = Planner{}(source, document, asked);
    const Result<RenderPlan> second = Planner{}(source, document, asked);
    ASSERT_TRUE(first.ok() && second.ok());
    // The sink's hash covers the whole chain that leads to it, so one comparison is enough to show
    // that the plans compute the same picture.
    EXPECT_EQ(first.value().graph.hash(first.value().sink),
              second.value().graph.hash(second.value().sink));

    palomir::testing::set_value(document, "crop_rotate", "angle", 2.5);
    const Result<RenderPlan> changed = Planner{}(source, document, asked);
    ASSERT_TRUE(changed.ok());
    // Going from 2.0 to 2.5 degrees changes a node's data, not the set of nodes, which is why the
    // sink's hash below must differ while the names agree.
    EXPECT_EQ(palomir::testing::node_names(changed.value().graph),
              palomir::testing::node_names(first.value().graph));
    EXPECT_NE(changed.value().graph.hash(changed.value().sink),
              first.value().graph.hash(first.value().sink));
    // The nodes before the warp are shared, so their images come from the cache.
    const std::optional<pipeline::NodeId> before = node_before(first.value(), "warp");
    ASSERT_TRUE(before.has_value());
    // The id was found in the first plan and is used in both graphs, which works because their
    // nodes are the same in number and order.
    EXPECT_EQ(changed.value().graph.hash(*before), first.value().graph.hash(*before));
}

TEST(PlanFullResolution, WalksFromThePhotoAtFullResolutionToTheOperator) {
    const Source source = sized_picture(300, 200);
    const document::EditDocument document = default_document_of(source);
    const RenderRequest asked = request(RenderPurpose::viewport, 0.25);
    const LibraryResources resources;
    const BakedResults baked;
    std::vector<PendingBake> bakes;
    // Not const, because full_resolution is filled in later, as the plan does once it has passed
    // the photo at full resolution.
    detail::PlanContext context(source, document, asked, resources, baked, &bakes);
    pipeline::Graph graph;
    const Result<pipeline::NodeId> decoded =
        graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source)), {});
    ASSERT_TRUE(decoded.ok());

    // Calling the walk before full_resolution is set breaks its contract. The death test runs the
    // call in a child process, so the graph and the context here are unchanged afterwards.
    EXPECT_DEATH(
        (void)detail::plan_full_resolution(graph, context, "super_resolution"),
        palomir::testing::contract_report("context.full_resolution.has_value()",
                                          "the plan has passed the photo at full resolution"));

    context.full_resolution = decoded.value();
    // The result has three outcomes: an error, no node while a bake is awaited, or the node to
    // read from.
    const Result<std::optional<pipeline::NodeId>> full =
        detail::plan_full_resolution(graph, context, "super_resolution");
    ASSERT_TRUE(full.ok());
    // Nothing between the resample operator and super resolution changes this
    // document's photo, and nothing waits for a bake.
    EXPECT_EQ(full.value(), decoded.value());
    // The size is that of the photo although the request asks for a quarter scale, so this branch
    // does not depend on the zoom.
    EXPECT_EQ(graph.descriptor(*full.value()).size, (pipeline::ImageSize{300, 200}));
    EXPECT_TRUE(bakes.empty());
}

TEST(PlanFullResolution, WaitsWhileTheFullResolutionDenoiseIsNotBaked) {
    const Source source = sized_picture(300, 200);
    document::EditDocument document = default_document_of(source);
    palomir::testing::set_value(document, "denoise", "method", std::string("ai"));
    // The method alone may not make the denoise step count; a non-zero amount gives it an effect,
    // so it needs a model's result.
    palomir::testing::set_value(document, "denoise", "ai_amount", 60.0);
    const RenderRequest asked = request(RenderPurpose::viewport, 0.5);
    const LibraryResources resources;
    const BakedResults baked;
    std::vector<PendingBake> bakes;
    detail::PlanContext context(source, document, asked, resources, baked, &bakes);
    pipeline::Graph graph;
    const Result<pipeline::NodeId> decoded =
        graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source)), {});
    context.full_resolution = decoded.value();

    const Result<std::optional<pipeline::NodeId>> full =
        detail::plan_full_resolution(graph, context, "super_resolution");
    ASSERT_TRUE(full.ok()) << describe_error(full.error());
    // A missing bake is not an error: the call succeeds without a node, and the caller leaves out
    // what depends on it until the bake is there.
    EXPECT_FALSE(full.value().has_value());
    // The walk itself has put the missing denoise on the context's list, which is how the caller
    // learns what to bake.
    ASSERT_EQ(bakes.size(), 1U);
    EXPECT_EQ(bakes[0].model->id, "scunet-color-real");
    EXPECT_EQ(bakes[0].stage, "denoise");
}

}  // namespace
}  // namespace palomir::engine
