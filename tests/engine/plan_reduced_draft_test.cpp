// A draft frame rendered smaller than the settled one reduces the photo before
// its colour matrices, so that a white balance drag does not reduce the whole
// photo again at every step; the picture stays the one of the same scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

RenderRequest draft_request(double scale, bool reduced) {
    RenderRequest request = palomir::testing::request(RenderPurpose::viewport, scale);
    request.moving_settings = {{"white_balance", "temperature_k"}};
    request.reduced_draft = reduced;
    return request;
}

// The nodes of that name that the sink's picture is computed from.
std::vector<pipeline::NodeId> reached(const pipeline::Graph& graph, pipeline::NodeId sink,
                                      std::string_view name) {
    std::vector<bool> seen(graph.size(), false);
    std::vector<pipeline::NodeId> open{sink};
    std::vector<pipeline::NodeId> found;
    while (!open.empty()) {
        const pipeline::NodeId node = open.back();
        open.pop_back();
        if (seen[node.value]) continue;
        seen[node.value] = true;
        if (graph.node(node).name() == name) found.push_back(node);
        for (const pipeline::NodeId input : graph.inputs(node)) open.push_back(input);
    }
    return found;
}

TEST(PlanReducedDraft, TheColourMatricesOfAReducedDraftRunOnTheReducedPhoto) {
    const Source source = palomir::testing::sized_picture(400, 200);
    document::EditDocument document = palomir::testing::default_document_of(source);
    palomir::testing::set_value(document, "white_balance", "mode", std::string("custom"));
    palomir::testing::set_value(document, "white_balance", "temperature_k", 4300.0);
    const struct {
        bool reduced;
        std::uint32_t width;  // of the white balance's image
    } cases[] = {{true, 100}, {false, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reduced);
        const Result<RenderPlan> planned =
            plan(source, document, draft_request(0.25, c.reduced), {}, {});
        ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
        const pipeline::Graph& graph = planned.value().graph;
        const std::vector<pipeline::NodeId> adaptations =
            reached(graph, planned.value().sink, "chromatic_adaptation");
        ASSERT_FALSE(adaptations.empty());
        for (const pipeline::NodeId node : adaptations) {
            EXPECT_EQ(graph.descriptor(node).size.width, c.width);
            // A draft step renders from the reduced photo kept before it.
            const pipeline::NodeId input = graph.inputs(node).front();
            EXPECT_EQ(graph.node(input).cache_policy(), pipeline::CachePolicy::checkpoint);
        }
    }
}

TEST(PlanReducedDraft, AReducedDraftRendersThePictureOfItsScale) {
    palomir::testing::MissingRawFixtures missing;
    palomir::testing::OperatorRig rig;
    const char* file = "synthetic_bayer_rggb_1200.dng";
    if (!missing.leave_out(file)) {
        const Source source = palomir::testing::raw_fixture(rig.device(), file);
        document::EditDocument document = palomir::testing::default_document_of(source);
        palomir::testing::set_value(document, "white_balance", "mode", std::string("custom"));
        palomir::testing::set_value(document, "white_balance", "temperature_k", 4300.0);
        std::vector<std::vector<float>> pixels;
        for (const bool reduced : {false, true}) {
            const Result<RenderPlan> planned =
                plan(source, document, draft_request(0.25, reduced), {}, {});
            ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
            const RenderPlan& shown = planned.value();
            Result<pipeline::CpuImage> rendered =
                rig.render(shown.graph, shown.sink, pipeline::bounds(shown.output_size), 256);
            ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
            pixels.push_back(std::move(rendered.value().values));
        }
        ASSERT_EQ(pixels[0].size(), pixels[1].size());
        double total = 0.0;
        std::size_t apart = 0;
        for (std::size_t i = 0; i < pixels[0].size(); ++i) {
            const float difference = std::abs(pixels[0][i] - pixels[1][i]);
            total += difference;
            apart += difference > 0.005f ? 1 : 0;
        }
        // The matrices and the reduction commute up to rounding, but for a
        // few samples at the hardest edges of the mosaic.
        EXPECT_LT(total / static_cast<double>(pixels[0].size()), 1e-4);
        EXPECT_LT(apart, pixels[0].size() / 500);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

}  // namespace
}  // namespace palomir::engine
