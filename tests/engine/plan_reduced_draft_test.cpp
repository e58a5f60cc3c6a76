// A draft frame rendered smaller than the settled one reduces the photo before
// its colour matrices, so that a white balance drag does not reduce the whole
// photo again at every step; the picture stays the one of the same scale. A
// draft whose moving settings come after the photo's reduction takes the
// image entering them from the settled frame's, reduced.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/operators/resample.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

RenderRequest draft_request(double scale, bool reduced) {
    RenderRequest request = palomir::testing::request(RenderPurpose::viewport, scale);
    request.moving_settings = {{"white_balance", "temperature_k"}};
    request.reduced_draft = reduced;
    return request;
}

// An exposure drag's request at `scale`; reduced `reduction` times from the
// settled frame's when above 1, as a session asks for it.
RenderRequest exposure_request(double scale, std::uint32_t reduction) {
    RenderRequest request = palomir::testing::request(RenderPurpose::viewport, scale);
    request.moving_settings = {{"exposure", "exposure_ev"}};
    // Linear light, so that a test may reduce the picture further.
    request.output_color = {pipeline::OutputPrimaries::display_p3,
                            pipeline::TransferFunction::linear};
    if (reduction > 1) {
        request.settled = std::make_shared<const RenderRequest>(request);
        request.scale /= reduction;
        request.reduced_draft = true;
    }
    return request;
}

// A photo turned a little, so that the draft's walk passes a warp.
document::EditDocument turned(const Source& source) {
    document::EditDocument document = palomir::testing::default_document_of(source);
    palomir::testing::set_value(document, "crop_rotate", "angle", 2.5);
    palomir::testing::set_value(document, "exposure", "exposure_ev", 0.3);
    return document;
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

// The node whose image enters the sink's exposure.
pipeline::NodeId entering_exposure(const RenderPlan& plan) {
    const std::vector<pipeline::NodeId> exposures = reached(plan.graph, plan.sink, "exposure");
    EXPECT_EQ(exposures.size(), 1U);
    return plan.graph.inputs(exposures.front()).front();
}

TEST(PlanReducedDraft, AReducedDraftTakesTheImageEnteringItsMovingSettingFromTheSettledFrame) {
    const Source source = palomir::testing::sized_picture(400, 200);
    const document::EditDocument document = turned(source);
    const Result<RenderPlan> settled = plan(source, document, exposure_request(1.0, 1), {}, {});
    ASSERT_TRUE(settled.ok()) << describe_error(settled.error());
    const pipeline::NodeId full = entering_exposure(settled.value());
    EXPECT_EQ(settled.value().graph.node(full).cache_policy(), pipeline::CachePolicy::checkpoint);

    const Result<RenderPlan> reduced = plan(source, document, exposure_request(1.0, 4), {}, {});
    ASSERT_TRUE(reduced.ok()) << describe_error(reduced.error());
    const pipeline::Graph& graph = reduced.value().graph;
    EXPECT_EQ(reduced.value().output_size.width, settled.value().output_size.width / 4);
    // The reduced image, kept, is the settled frame's image reduced: the one
    // the settled frame kept, found in the node cache by its hash.
    const pipeline::NodeId small = entering_exposure(reduced.value());
    EXPECT_EQ(graph.node(small).cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(graph.descriptor(small).size.width,
              settled.value().graph.descriptor(full).size.width / 4);
    pipeline::NodeId node = small;
    while (graph.descriptor(node).size.width < 400 && !graph.inputs(node).empty())
        node = graph.inputs(node).front();
    EXPECT_EQ(graph.hash(node), settled.value().graph.hash(full));
    // The walk no longer warps the photo at the small scale.
    for (const pipeline::NodeId warp : reached(graph, reduced.value().sink, "warp"))
        EXPECT_EQ(graph.descriptor(warp).size, settled.value().graph.descriptor(full).size);
}

TEST(PlanReducedDraft, AReducedDraftMeasuresItsPhotoAsTheSettledFrameDoes) {
    // Large enough that tone mapping measures the photo on a smaller render.
    const char* file = "synthetic_bayer_rggb_1200.dng";
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(file);
    palomir::testing::OperatorRig rig;
    const Source source = palomir::testing::raw_fixture(rig.device(), file);
    const document::EditDocument document = turned(source);
    const auto measured = [&](const RenderRequest& request) {
        const Result<RenderPlan> planned = plan(source, document, request, {}, {});
        EXPECT_TRUE(planned.ok()) << describe_error(planned.error());
        if (!planned.ok()) return Hash128{};
        const pipeline::Graph& graph = planned.value().graph;
        const std::vector<pipeline::NodeId> tones =
            reached(graph, planned.value().sink, "tone_mapping");
        EXPECT_EQ(tones.size(), 1U);
        if (tones.size() != 1 || graph.inputs(tones.front()).size() != 2) return Hash128{};
        return graph.hash(graph.inputs(tones.front())[1]);
    };
    // The measured photo is one image at every scale of the drag's frames,
    // found in the node cache by its hash.
    const Hash128 settled = measured(exposure_request(1.0, 1));
    EXPECT_NE(settled, Hash128{});
    EXPECT_EQ(measured(exposure_request(1.0, 2)), settled);
    EXPECT_EQ(measured(exposure_request(1.0, 4)), settled);
}

// The four-channel picture `from` reduced to `to` by the resampling's own
// filter, each axis alone, horizontal first.
std::vector<float> reduced(const std::vector<float>& picture, pipeline::ImageSize from,
                           pipeline::ImageSize to) {
    const auto pass = [](const std::vector<float>& in, std::uint32_t length, std::uint32_t across,
                         std::uint32_t out_length, bool rows) {
        const operators::ResampleTaps taps =
            operators::resample_taps(length, out_length, 0, out_length);
        std::vector<float> out(std::size_t{out_length} * across * 4, 0.0f);
        for (std::uint32_t line = 0; line < across; ++line) {
            for (std::uint32_t at = 0; at < out_length; ++at) {
                for (std::uint32_t tap = 0; tap < taps.tap_counts[at]; ++tap) {
                    const std::int64_t index = std::clamp<std::int64_t>(
                        std::int64_t{taps.first_taps[at]} + tap, 0, std::int64_t{length} - 1);
                    const float weight = taps.weights[std::size_t{at} * taps.max_taps + tap];
                    const std::size_t source =
                        rows ? (std::size_t{line} * length + static_cast<std::size_t>(index))
                             : (static_cast<std::size_t>(index) * across + line);
                    const std::size_t target = rows ? (std::size_t{line} * out_length + at)
                                                    : (std::size_t{at} * across + line);
                    for (int c = 0; c < 4; ++c) out[target * 4 + c] += weight * in[source * 4 + c];
                }
            }
        }
        return out;
    };
    const std::vector<float> narrow = pass(picture, from.width, from.height, to.width, true);
    return pass(narrow, from.height, to.width, to.height, false);
}

// The mean difference of two pictures of one size.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double total = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) total += std::abs(a[i] - b[i]);
    return total / static_cast<double>(std::max<std::size_t>(a.size(), 1));
}

TEST(PlanReducedDraft, AReducedDraftFromTheSettledFrameShowsTheSettledPictureReduced) {
    palomir::testing::MissingRawFixtures missing;
    palomir::testing::OperatorRig rig;
    const char* file = "synthetic_bayer_rggb_1200.dng";
    if (!missing.leave_out(file)) {
        const Source source = palomir::testing::raw_fixture(rig.device(), file);
        const document::EditDocument document = turned(source);
        // The reduced draft, a render at its scale, and the settled frame
        // reduced to its size: what the draft stands for.
        const auto render = [&](const RenderRequest& request,
                                std::optional<pipeline::ImageSize> reduce_to)
            -> std::pair<pipeline::ImageSize, std::vector<float>> {
            Result<RenderPlan> planned = plan(source, document, request, {}, {});
            EXPECT_TRUE(planned.ok()) << describe_error(planned.error());
            if (!planned.ok()) return {};
            RenderPlan& shown = planned.value();
            pipeline::NodeId sink = shown.sink;
            pipeline::ImageSize size = shown.output_size;
            Result<pipeline::CpuImage> rendered =
                rig.render(shown.graph, sink, pipeline::bounds(size), 256);
            EXPECT_TRUE(rendered.ok()) << describe_error(rendered.error());
            if (!rendered.ok()) return {};
            if (!reduce_to.has_value()) return {size, std::move(rendered.value().values)};
            return {*reduce_to, reduced(rendered.value().values, size, *reduce_to)};
        };
        const auto [size, draft] = render(exposure_request(1.0, 4), std::nullopt);
        const auto small = render(exposure_request(0.25, 1), std::nullopt);
        const auto settled = render(exposure_request(1.0, 1), size);
        ASSERT_EQ(small.first, size);
        const double from_settled = mean_difference(draft, settled.second);
        const double rendered_small = mean_difference(small.second, settled.second);
        // Both differ from it by what is computed at the small scale after
        // the exposure; the draft stands as near to it as the render of its
        // scale, and near that render.
        EXPECT_LE(from_settled, 1.1 * rendered_small);
        EXPECT_LT(mean_difference(draft, small.second), 0.5 * rendered_small);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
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
