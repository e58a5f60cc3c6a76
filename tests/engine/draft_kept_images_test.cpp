// Whether a draft's first frame renders anew the images its drag keeps, which
// a settled frame held only for the moment: its cost then passes the steps
// after it by what those images take, a share of the nodes it computes.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "palomir/engine/draft_costs.hpp"
#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

TEST(DraftKeptImages, ADraftsFirstFrameFillsWhatItKeepsOnlyWhereTheSettledFrameDidNotKeepIt) {
    const Source source = palomir::testing::sized_picture(400, 200);
    document::EditDocument document = palomir::testing::default_document_of(source);
    palomir::testing::set_value(document, "exposure", "exposure_ev", 0.3);
    palomir::testing::set_value(document, "detail", "clarity", 24.0);
    palomir::testing::set_value(document, "detail", "sharpen_amount", 48.0);
    const RenderRequest settled_request = palomir::testing::request(RenderPurpose::viewport, 0.5);
    const Result<RenderPlan> settled = plan(source, document, settled_request, {}, {});
    ASSERT_TRUE(settled.ok()) << describe_error(settled.error());

    const struct {
        const char* name;
        std::pair<std::string, std::string> moving;
        bool filled;
    } cases[] = {
        // The image entering the exposure is a checkpoint of every render.
        {"exposure", {"exposure", "exposure_ev"}, false},
        // The lightness the sharpening and the local contrast read is kept
        // only while their amounts move.
        {"sharpening", {"detail", "sharpen_amount"}, true},
        {"clarity", {"detail", "clarity"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderRequest request = settled_request;
        request.moving_settings = {c.moving};
        const Result<RenderPlan> draft = plan(source, document, request, {}, {});
        ASSERT_TRUE(draft.ok()) << describe_error(draft.error());
        EXPECT_EQ(detail::kept_images_filled(draft.value().graph, &settled.value().graph),
                  c.filled);
        // What fills the kept images is a part of the frame, not all of it:
        // the steps render the rest again.
        const double share = detail::kept_images_share(draft.value().graph, &settled.value().graph);
        EXPECT_EQ(share > 0.0, c.filled);
        EXPECT_LT(share, 1.0);
        // Without a frame before, nothing is kept yet.
        EXPECT_TRUE(detail::kept_images_filled(draft.value().graph, nullptr));
        EXPECT_EQ(detail::kept_images_share(draft.value().graph, nullptr), 1.0);
    }
}

}  // namespace
}  // namespace palomir::engine
