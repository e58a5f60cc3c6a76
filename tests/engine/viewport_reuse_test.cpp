// Viewport renders one after another through one executor, as a render
// session makes them: a change that comes after denoise in the operator order
// (a mask's drag, a later slider) denoises nothing again and gives the frame a
// render from nothing gives; an export, which renders once, keeps no denoised
// cells.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

constexpr std::uint32_t k_tile = 64;

// Only the gradient's start moves with x; its end, the id and the exposure setting stay the same.
// Going from 0.1 to 0.4 therefore changes the mask and nothing else.
document::LocalAdjustment gradient_from(double x) {
    document::LocalAdjustment adjustment;
    adjustment.id = "sky";
    adjustment.amount = 100.0;
    adjustment.selection = {{document::SelectionPart{document::LinearGradient{{x, 0.1}, {0.9, 0.9}},
                                                     document::SelectionMode::add, false}},
                            false};
    adjustment.settings = {{"exposure", 1.0}};
    return adjustment;
}

pipeline::GpuExecutorOptions profiled() {
    pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
    // The profile records are what ran() searches to learn which nodes a render executed.
    options.profile = true;
    return options;
}

class ViewportReuse : public ::testing::Test {
  protected:
    // Denoise is switched on with both strengths above zero, so that each plan has denoising to
    // do, and a local adjustment is present from the start for a test to move.
    ViewportReuse() {
        palomir::testing::set_enabled(document_, "denoise", true);
        palomir::testing::set_value(document_, "denoise", "luminance", 60.0);
        palomir::testing::set_value(document_, "denoise", "color", 40.0);
        document_.set_local_adjustments({gradient_from(0.1)});
    }

    RenderPlan planned(RenderPurpose purpose) {
        Result<RenderPlan> result =
            plan(source_, document_, palomir::testing::request(purpose, 0.5), {}, {});
        EXPECT_TRUE(result.ok()) << describe_error(result.error());
        return result.ok() ? std::move(result).value() : RenderPlan{};
    }

    // The whole output of the plan through `executor`, as bytes.
    static std::vector<std::byte> rendered(pipeline::GpuExecutor& executor,
                                           const RenderPlan& planned) {
        const CancellationToken token;
        Result<gpu::Texture> texture = executor.render(
            planned.graph, planned.sink, pipeline::bounds(planned.output_size), {k_tile}, token);
        EXPECT_TRUE(texture.ok()) << describe_error(texture.error());
        // Failure comes back as an empty vector. Two failed renders would compare equal, so
        // emptiness has to be ruled out separately from the comparison.
        if (!texture.ok()) return {};
        std::vector<std::byte> bytes(texture.value().pixel_bytes());
        texture.value().read_pixels(bytes);
        return bytes;
    }

    // Each call makes an executor that has rendered nothing yet, on the device and kernels of the
    // shared rig. Without one there is nothing to return, so a failure here is a failed check and
    // not an expectation.
    pipeline::GpuExecutor executor() {
        Result<pipeline::GpuExecutor> made =
            pipeline::GpuExecutor::create(rig_.device(), rig_.kernels(), profiled());
        PALOMIR_CHECK(made.ok(), "the test's executor is created");
        return std::move(made).value();
    }

    // Whether the executor's last render ran a node whose name starts so.
    static bool ran(const pipeline::GpuExecutor& executor, std::string_view prefix) {
        for (const pipeline::ProfileRecord& record : executor.statistics().profile) {
            // Matching by prefix counts any node whose type begins with the given word, so
            // denoising may be made of several nodes.
            if (std::string_view(record.type).starts_with(prefix)) return true;
        }
        return false;
    }

    // The order of these members matters: the source is made on the rig's device, and the document
    // is made from the source.
    palomir::testing::OperatorRig rig_;
    Source source_ = palomir::testing::picture_source(rig_.device(), 320, 240);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
};

TEST_F(ViewportReuse, ALaterChangeDenoisesNothingAgainAndGivesTheFreshFrame) {
    struct Case {
        const char* change;
        void (*apply)(document::EditDocument&);
    };
    const Case cases[] = {
        {"the mask's gradient moved",
         [](document::EditDocument& d) { d.set_local_adjustments({gradient_from(0.4)}); }},
        {"the exposure raised",
         [](document::EditDocument& d) {
             palomir::testing::set_value(d, "exposure", "exposure_ev", 0.7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Both edits are put back before each case. Otherwise the second case would start with the
        // gradient that the first one moved to 0.4.
        document_.set_local_adjustments({gradient_from(0.1)});
        palomir::testing::set_value(document_, "exposure", "exposure_ev", 0.0);
        pipeline::GpuExecutor session = executor();
        ASSERT_FALSE(rendered(session, planned(RenderPurpose::viewport)).empty());
        // Denoise must be seen to run in the first render, or its absence from the second would
        // prove nothing.
        ASSERT_TRUE(ran(session, "denoise"));

        c.apply(document_);
        const RenderPlan next = planned(RenderPurpose::viewport);
        const std::vector<std::byte> again = rendered(session, next);
        EXPECT_FALSE(ran(session, "denoise"));
        // Some nodes must still run: the changed frame is rendered again from the denoised result,
        // not handed back as it was.
        EXPECT_GT(session.statistics().encoded_nodes, 0U);

        // The new executor renders the very same plan, so the only difference between the two is
        // what the session kept from its first render. The frames must agree byte for byte.
        pipeline::GpuExecutor fresh = executor();
        const std::vector<std::byte> from_nothing = rendered(fresh, next);
        EXPECT_TRUE(ran(fresh, "denoise"));
        ASSERT_FALSE(again.empty());
        // Comparing inside EXPECT_TRUE keeps gtest from printing the contents of both frames on a
        // failure.
        EXPECT_TRUE(again == from_nothing);
    }
}

TEST_F(ViewportReuse, AnExportKeepsNoDenoisedCells) {
    pipeline::GpuExecutor job = executor();
    const RenderPlan output = planned(RenderPurpose::output);
    const std::vector<std::byte> first = rendered(job, output);
    ASSERT_TRUE(ran(job, "denoise"));
    // Plan and executor are the same as before and nothing has changed in between. If denoise runs
    // again even so, its result was not kept from the first render.
    const std::vector<std::byte> second = rendered(job, output);
    EXPECT_TRUE(ran(job, "denoise"));
    EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace palomir::engine
