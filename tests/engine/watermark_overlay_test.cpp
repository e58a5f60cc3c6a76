/*
 * Checks how a watermark, given as a text or as the path of a picture, becomes an overlay and then
 * a node in a render plan. Overlays are compared by their size and key, and failures by the detail
 * that names the watermark. A finished overlay is then put into requests for a viewport and for an
 * output, and only the output's plan gains the node. The last test needs no device: it calls the
 * layout functions one after another for a text too tall to be drawn at full size.
 */
#include "palomir/engine/watermark_overlay.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

Watermark text_watermark(std::array<double, 3> colour) {
    Watermark watermark;
    // The content can be a text or a path, so the literal is made a std::string to select the
    // text.
    watermark.content = std::string("© Palomir");
    watermark.style = io::TextStyle{"DejaVu Sans", colour};
    watermark.placement =
        operators::WatermarkPlacement{operators::WatermarkAnchor::bottom_right, 0.05, 0.02, 0.8};
    return watermark;
}

class WatermarkOverlay : public ::testing::Test {
  protected:
    palomir::testing::OperatorRig rig_;
};

TEST_F(WatermarkOverlay, ATextIsDrawnAtItsHeightOnThePictureAndKeyedByWhatItShows) {
    const pipeline::ImageSize picture{1200, 800};
    const auto first = watermark_overlay(rig_.device(), text_watermark({1, 1, 1}), picture);
    const auto again = watermark_overlay(rig_.device(), text_watermark({1, 1, 1}), picture);
    // Only the colour differs from the other two, so a different key here shows that the colour is
    // part of it, while equal input gives an equal key.
    const auto red = watermark_overlay(rig_.device(), text_watermark({1, 0, 0}), picture);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    ASSERT_TRUE(again.ok() && red.ok());
    // 5 % of the shorter side.
    EXPECT_EQ(first.value()->image.properties.height, 40U);
    // The exact width depends on the font's metrics, so the test asks only that the line is wider
    // than it is high.
    EXPECT_GT(first.value()->image.properties.width, 40U);
    EXPECT_EQ(first.value()->key, again.value()->key);
    EXPECT_NE(first.value()->key, red.value()->key);
}

TEST_F(WatermarkOverlay, FailuresNameTheWatermark) {
    Watermark unknown = text_watermark({1, 1, 1});
    // A font that cannot be found is an error and is not replaced by another. A text watermark is
    // named by the word text, a picture by its path.
    unknown.style.font = "No Such Font Anywhere";
    const auto refused = watermark_overlay(rig_.device(), unknown, {1200, 800});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(palomir::testing::text_detail(refused.error(), "watermark"), "text");

    palomir::testing::TempDir folder;
    Watermark missing = text_watermark({1, 1, 1});
    // Assigning a path turns the text into a picture watermark. The folder is new and empty, so
    // there is no file to read.
    missing.content = folder.path() / "logo.png";
    const auto unread = watermark_overlay(rig_.device(), missing, {1200, 800});
    ASSERT_FALSE(unread.ok());
    EXPECT_EQ(palomir::testing::text_detail(unread.error(), "watermark"),
              (folder.path() / "logo.png").string());

    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before it is opened. It exists under a picture's name, which makes the decoding fail and not
    // the search for the file.
    std::ofstream(folder.path() / "notes.png") << "not a picture";
    Watermark garbled = text_watermark({1, 1, 1});
    garbled.content = folder.path() / "notes.png";
    const auto undecoded = watermark_overlay(rig_.device(), garbled, {1200, 800});
    ASSERT_FALSE(undecoded.ok());
    EXPECT_EQ(palomir::testing::text_detail(undecoded.error(), "watermark"),
              (folder.path() / "notes.png").string());
}

TEST_F(WatermarkOverlay, OnlyExportsAreStamped) {
    const Source source = palomir::testing::sized_picture(1200, 800);
    const auto overlay = watermark_overlay(rig_.device(), text_watermark({1, 1, 1}), {1200, 800});
    ASSERT_TRUE(overlay.ok());
    // Both rounds use the same overlay and placement. The viewport's plan must succeed as well: it
    // leaves the watermark out without an error.
    for (const RenderPurpose purpose : {RenderPurpose::viewport, RenderPurpose::output}) {
        RenderRequest request = palomir::testing::request(purpose);
        request.watermark = std::make_pair(overlay.value(), text_watermark({1, 1, 1}).placement);
        const Result<RenderPlan> planned =
            plan(source, palomir::testing::default_document_of(source), request, {}, {});
        ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
        EXPECT_EQ(palomir::testing::count_nodes(planned.value().graph, "watermark"),
                  purpose == RenderPurpose::output ? 1U : 0U);
    }
}

// A placement that asks for more than the text can be drawn at is laid out
// with the text measured at the largest height, drawn at it, and scaled by
// the render to the whole rectangle. (Drawing a line that high takes
// gigabytes, so the layout is checked step by step.)
TEST(TextWatermark, APlacementTallerThanTheLargestTextIsLaidOutAtTheLargestHeight) {
    const operators::WatermarkPlacement placement{operators::WatermarkAnchor::bottom_right, 0.05,
                                                  0.02, 0.8};
    const pipeline::ImageSize picture{1200000, 800000};
    ASSERT_EQ(operators::watermark_height(placement, picture), 40000U);
    // The placement asks for 0.05 * 800000 = 40000 pixels, which is cut to the largest height a
    // text may have.
    const std::uint32_t measured =
        std::min(operators::watermark_height(placement, picture), k_max_watermark_text_height);
    const Result<std::uint32_t> width =
        io::text_width("© Palomir", {"DejaVu Sans", {1, 1, 1}}, measured);
    ASSERT_TRUE(width.ok()) << describe_error(width.error());
    // The measured size supplies the proportions only. The rectangle keeps its full height of
    // 40000, so the drawing of 32768 is enlarged by about 1.22.
    const Result<operators::WatermarkData> placed =
        operators::watermark_data(placement, picture, {*width, measured});
    ASSERT_TRUE(placed.ok()) << describe_error(placed.error());
    EXPECT_EQ(placed->rectangle.height, 40000U);
    const std::uint32_t drawn = text_watermark_drawn_height(placed->rectangle.height);
    EXPECT_EQ(drawn, 32768U);
    // A height below the limit passes through unchanged.
    EXPECT_EQ(text_watermark_drawn_height(40), 40U);
    // The drawing at that height is what the text layout accepts.
    EXPECT_TRUE(io::text_width("© Palomir", {"DejaVu Sans", {1, 1, 1}}, drawn).ok());
    // The uncut height is refused by the text layout, which is why the drawn height has to be
    // limited first.
    EXPECT_FALSE(
        io::text_width("© Palomir", {"DejaVu Sans", {1, 1, 1}}, placed->rectangle.height).ok());
}

}  // namespace
}  // namespace palomir::engine
