/*
 * Plans a 300 by 200 picture that has no pixels under changing lens, perspective, turn and crop
 * settings, and checks which geometry nodes the graph gets, how large the result is and which
 * setting an error names. A test changes the fixture's document or resources and then either runs
 * the whole planner through planned() and nodes(), or hands context() to a single geometry
 * function. Both ways read the same members at the moment of the call, so settings must be written
 * first. Nothing is rendered; the graph itself is the result under test.
 */
#include "palomir/engine/plan_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "palomir/engine/plan.hpp"
#include "palomir/io/lens_profile.hpp"
#include "palomir/operators/orientation.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;
using palomir::testing::request;
using palomir::testing::set_value;
using palomir::testing::text_detail;

// Serves both as the reference stored in the document and as the key in resources_.lens_profiles;
// the lookup succeeds only when the two are the same text.
constexpr const char* k_profile_id = "0123456789abcdef0123456789abcdef";

// A lens that bends lines and darkens its corners.
std::shared_ptr<const document::LensProfileDefinition> bending_lens() {
    // The profile's only measurement is at 24.0, the focal length the fixture gives its photo, so
    // it applies to that shot directly.
    io::LensMeasurement measurement;
    measurement.focal_length = 24.0;
    measurement.focal_length_x = 1;
    measurement.focal_length_y = 1;
    // The radial term and the vignette are both nonzero on purpose: the tests expect this one
    // profile to bring about a warp as well as a lens_vignetting node.
    measurement.radial = {0.05, 0, 0};
    measurement.vignette = io::VignetteModel{1, 1, 0.5, 0.5, {-0.4, 0, 0}};
    auto profile = std::make_shared<io::LensProfile>();
    profile->measurements.push_back(measurement);
    // The profile is filled in while it can still be changed and is then moved into a shared const
    // definition, so tests that hold it can't alter it.
    return std::make_shared<const document::LensProfileDefinition>(
        document::LensProfileDefinition{k_profile_id, std::move(profile)});
}

// Keeps everything a plan is made from as members, so that a test can change one input and plan
// again with the rest unchanged.
class PlanGeometry : public ::testing::Test {
  protected:
    // The default document depends on the source, so it is made in the body, when source_ exists.
    // The optional lets looping tests replace it with a fresh default by another emplace.
    PlanGeometry()
        : source_(palomir::testing::sized_picture(300, 200, io::Orientation::upright, 24.0)) {
        document_.emplace(palomir::testing::default_document_of(source_));
    }

    document::EditDocument& document() { return *document_; }

    // Built anew on each call, so the geometry functions see the settings as they are then. The
    // request is the one planned() uses, which makes the results of both comparable.
    PlanContext context() const {
        return PlanContext(source_, *document_, request_, resources_, baked_, nullptr);
    }

    Result<RenderPlan> planned() const {
        return plan(source_, *document_, request_, resources_, baked_);
    }

    // The plan's node count of that name, failing the test when planning fails.
    std::size_t nodes(std::string_view name) const {
        // Expectations that end a function can't be used where a value is returned, so a failed
        // plan is reported here and counted as 0. A test that expects 0 nodes therefore still
        // fails when planning does.
        const Result<RenderPlan> result = planned();
        EXPECT_TRUE(result.ok()) << describe_error(result.error());
        return result.ok() ? count_nodes(result.value().graph, name) : 0;
    }

    Source source_;
    std::optional<document::EditDocument> document_;
    // At half scale the 300 by 200 photo is planned as 150 by 100; the pixel sizes expected below
    // follow from that.
    RenderRequest request_ = request(RenderPurpose::viewport, 0.5);
    LibraryResources resources_;
    BakedResults baked_;
};

// Being switched off is a valid state: both functions succeed with an empty optional instead of
// returning an error.
TEST_F(PlanGeometry, WithTheLensCorrectionOffTheLensPlaysNoPart) {
    palomir::testing::set_enabled(document(), "lens_correction", false);
    set_value(document(), "lens_correction", "manual_distortion", 40.0);
    // Switched off once more after the value was written, so that a distortion of 40 is stored in
    // the document and has to be ignored.
    palomir::testing::set_enabled(document(), "lens_correction", false);
    const Result<std::optional<io::LensCorrection>> lens = lens_correction_of(context());
    ASSERT_TRUE(lens.ok());
    EXPECT_FALSE(lens.value().has_value());
    const Result<std::optional<operators::WarpData>> warp = warp_data_of(context(), 0.5);
    ASSERT_TRUE(warp.ok());
    EXPECT_FALSE(warp.value().has_value());
    EXPECT_EQ(nodes("lens_vignetting"), 0U);
    EXPECT_EQ(nodes("warp"), 0U);
}

// Here the lens correction is on but has no effect, so its optional is filled, unlike in the test
// above, while the plan still gets no node for it.
TEST_F(PlanGeometry, AManualCorrectionWithNothingToCorrectAddsNoNode) {
    palomir::testing::set_enabled(document(), "lens_correction", true);
    const Result<std::optional<io::LensCorrection>> lens = lens_correction_of(context());
    ASSERT_TRUE(lens.ok());
    ASSERT_TRUE(lens.value().has_value());
    EXPECT_FALSE(lens.value()->vignetting.has_value());
    EXPECT_EQ(nodes("lens_vignetting"), 0U);
    // Without distortion or fringes the lens has no geometry to resample.
    EXPECT_EQ(nodes("warp"), 0U);

    // Each value calls for one node of its own: the distortion for the warp, the vignetting for
    // lens_vignetting.
    set_value(document(), "lens_correction", "manual_distortion", 40.0);
    set_value(document(), "lens_correction", "manual_vignetting", 30.0);
    EXPECT_EQ(nodes("lens_vignetting"), 1U);
    EXPECT_EQ(nodes("warp"), 1U);
}

// The renders of a drag plan one correction at the same sizes again and
// again: its geometry is made once and found after that, while a change of
// the correction makes a new one, and a change after the warp (the
// exposure) finds the old one.
TEST_F(PlanGeometry, ALensGeometryIsMadeOnceForTheRendersOfADrag) {
    palomir::testing::set_enabled(document(), "lens_correction", true);
    // A distortion no other test plans, so that no geometry of it is held.
    set_value(document(), "lens_correction", "manual_distortion", 37.25);
    // Plans from scratch and hashes the final node. The hash depends on the settings of the nodes
    // before it, so equal hashes mean that both plans describe the same image.
    const auto sink_hash = [&] {
        const Result<RenderPlan> result = planned();
        EXPECT_TRUE(result.ok()) << describe_error(result.error());
        return result.ok() ? result.value().graph.hash(result.value().sink) : Hash128{};
    };
    // Other tests may have raised this counter already, so only differences from this starting
    // value are meaningful.
    const std::uint64_t before = lens_geometries_made();
    const Hash128 first = sink_hash();
    const std::uint64_t made = lens_geometries_made();
    EXPECT_GT(made, before);
    // The second plan must be the same in content and must not have made another geometry.
    EXPECT_EQ(sink_hash(), first);
    EXPECT_EQ(lens_geometries_made(), made);

    // The exposure changes the image, hence the new hash, but not the geometry, hence the
    // unchanged count.
    set_value(document(), "exposure", "exposure_ev", 0.8);
    EXPECT_NE(sink_hash(), first);
    EXPECT_EQ(lens_geometries_made(), made);

    // The exposure is taken back to 0.0, so that the 0.8 can't be what makes the next hash differ
    // from the first.
    set_value(document(), "exposure", "exposure_ev", 0.0);
    set_value(document(), "lens_correction", "manual_distortion", 41.75);
    EXPECT_NE(sink_hash(), first);
    EXPECT_GT(lens_geometries_made(), made);
}

// The document refers to the profile while resources_ is still empty; planning has to fail and say
// which entity and id it lacks.
TEST_F(PlanGeometry, AProfileTheRenderDoesNotHoldIsNotFound) {
    set_value(document(), "lens_correction", "profile", adjustments::Reference(k_profile_id));
    const Result<RenderPlan> result = planned();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::not_found);
    EXPECT_EQ(result.error().message(), "the render does not hold the lens profile");
    EXPECT_EQ(text_detail(result.error(), "entity"), "lens_profile");
    EXPECT_EQ(text_detail(result.error(), "id"), k_profile_id);

    // With the profile supplied under the same id, the same document can be planned. Each of the
    // two strengths set below then shows up as one node.
    resources_.lens_profiles.emplace(k_profile_id, bending_lens());
    set_value(document(), "lens_correction", "distortion", 100.0);
    set_value(document(), "lens_correction", "vignetting", 100.0);
    EXPECT_EQ(nodes("lens_vignetting"), 1U);
    EXPECT_EQ(nodes("warp"), 1U);
}

TEST_F(PlanGeometry, ARejectedLensSettingNamesTheSettingThatFailed) {
    // The profile is present, so the only thing left to reject is the value under test.
    resources_.lens_profiles.emplace(k_profile_id, bending_lens());
    // In each row the parameter that is set is also the one the error has to name, for profile
    // strengths and manual values alike.
    const struct {
        const char* parameter;
        double value;
        const char* named;
    } cases[] = {
        {"vignetting", 250.0, "vignetting"},
        {"distortion", 250.0, "distortion"},
        {"chromatic_aberration", -10.0, "chromatic_aberration"},
        {"manual_red", 150.0, "manual_red"},
        {"manual_vignetting_midpoint", 120.0, "manual_vignetting_midpoint"},
        {"manual_distortion", -101.0, "manual_distortion"},
    };
    for (const auto& each : cases) {
        // Starts from a fresh default each time; otherwise the rejected value of an earlier row
        // would remain and could be the one reported.
        document_.emplace(palomir::testing::default_document_of(source_));
        set_value(document(), "lens_correction", "profile", adjustments::Reference(k_profile_id));
        set_value(document(), "lens_correction", each.parameter, each.value);
        const Result<RenderPlan> result = planned();
        ASSERT_FALSE(result.ok()) << each.parameter;
        EXPECT_EQ(result.error().code(), ErrorCode::invalid_parameter);
        EXPECT_EQ(text_detail(result.error(), "adjustment"), "lens_correction");
        EXPECT_EQ(text_detail(result.error(), "parameter"), each.named);
    }
}

TEST_F(PlanGeometry, ARejectedPerspectiveNamesTheValueThatFailed) {
    // A keystone this steep makes the photo larger than any canvas.
    set_value(document(), "perspective", "horizontal", 10.0);
    // The horizontal value is nonzero too, so the error has to pick out the one of the two that is
    // at fault.
    set_value(document(), "perspective", "vertical", 4000.0);
    const Result<RenderPlan> result = planned();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(text_detail(result.error(), "adjustment"), "perspective");
    EXPECT_EQ(text_detail(result.error(), "parameter"), "vertical");
}

// Quarter turns and mirroring move whole pixels, so the plan reorders them with an OrientationNode
// in the warp's place and does not resample.
TEST_F(PlanGeometry, TurnsAndMirroringAloneOnlyReorientThePhoto) {
    // The second row fixes the order, mirror first and then turn. Corner (0, 0) of the 300 by 200
    // photo is mirrored to (299, 0) and then turned right to (199, 299), the opposite corner,
    // which is a transverse. Turning first would give a transpose.
    const struct {
        const char* turn;
        const char* mirror;
        io::Orientation code;
    } cases[] = {
        {"right", "none", io::Orientation::quarter_clockwise},
        {"right", "horizontal", io::Orientation::transversed},
        {"half", "none", io::Orientation::half_turn},
        {"none", "horizontal", io::Orientation::mirrored_left_right},
    };
    for (const auto& each : cases) {
        document_.emplace(palomir::testing::default_document_of(source_));
        set_value(document(), "orientation", "turn", std::string(each.turn));
        set_value(document(), "orientation", "mirror", std::string(each.mirror));
        const Result<RenderPlan> result = planned();
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        // The node is looked up through the operator with the id "warp", because a plain
        // reorientation is planned in that operator's name.
        const std::optional<pipeline::NodeId> node =
            std::find_if(
                result.value().operators.begin(), result.value().operators.end(),
                [](const PlannedOperator& entry) { return entry.descriptor->id == "warp"; })
                ->node;
        ASSERT_TRUE(node.has_value()) << each.turn << " " << each.mirror;
        // The pointer form of the cast gives null for a node of another type, so a resampling warp
        // shows up as a failed assertion with the case's name.
        const auto* turned =
            dynamic_cast<const operators::OrientationNode*>(&result.value().graph.node(*node));
        ASSERT_NE(turned, nullptr) << each.turn << " " << each.mirror;
        EXPECT_EQ(turned->orientation(), each.code) << each.turn << " " << each.mirror;
    }
    // The loop's last row left the mirror at horizontal. Mirroring keeps the size and the right
    // turn swaps the sides, so 300 by 200 becomes 200 by 300, in full pixels and not at the
    // request's half scale.
    set_value(document(), "orientation", "turn", std::string("right"));
    const Result<pipeline::ImageSize> size = geometry_size_of(context());
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), (pipeline::ImageSize{200, 300}));
}

// An angle that is no quarter turn needs resampling, however small it is, so a true warp is
// planned and no orientation node.
TEST_F(PlanGeometry, AnAngleAloneWarps) {
    set_value(document(), "crop_rotate", "angle", 0.5);
    EXPECT_EQ(nodes("warp"), 1U);
    EXPECT_EQ(nodes("orientation"), 0U);
    const Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok());
    // The canvas grows a little to hold the turned corners; the default fit
    // then crops inside the turned photo.
    const std::optional<pipeline::NodeId> warped = node_before(result.value(), "exposure");
    ASSERT_TRUE(warped.has_value());
    // Turned by half a degree, the 150 by 100 photo spans 150 cos 0.5 + 100 sin 0.5, about 150.9
    // pixels, so the canvas is wider than 150 while the fitted output is narrower.
    EXPECT_GT(result.value().graph.descriptor(*warped).size.width, 150U);
    EXPECT_LT(result.value().output_size.width, 150U);
}

TEST_F(PlanGeometry, TheCropRectangleIsInPercentOfThePhoto) {
    // The default crop is the whole photo and adds no node.
    EXPECT_EQ(nodes("crop_window"), 0U);
    set_value(document(), "crop_rotate", "crop_left", 10.0);
    set_value(document(), "crop_rotate", "crop_top", 0.0);
    set_value(document(), "crop_rotate", "crop_right", 90.0);
    set_value(document(), "crop_rotate", "crop_bottom", 100.0);
    // The settings are percentages and the result is fractions: 10 becomes 0.1 and 90 becomes 0.9.
    const Result<CropRect> crop = crop_of(context());
    ASSERT_TRUE(crop.ok());
    EXPECT_DOUBLE_EQ(crop.value().left, 0.1);
    EXPECT_DOUBLE_EQ(crop.value().top, 0.0);
    EXPECT_DOUBLE_EQ(crop.value().right, 0.9);
    EXPECT_DOUBLE_EQ(crop.value().bottom, 1.0);
    // On the planned width of 150 the left edge falls at 0.1 x 150 = 15 and the width is 0.8 x 150
    // = 120; the height stays 100.
    const Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok());
    // 240 of 300 pixels, at half scale.
    EXPECT_EQ(result.value().crop_window, (pipeline::PixelRegion{15, 0, 120, 100}));
}

TEST_F(PlanGeometry, ACropOnATurnedPhotoIsFittedInsideTheCorrectedPhoto) {
    set_value(document(), "crop_rotate", "angle", 10.0);
    set_value(document(), "crop_rotate", "fit", std::string("free"));
    // Computed before the fit is changed below, since both crops are read from the one document.
    const Result<CropRect> free = crop_of(context());
    set_value(document(), "crop_rotate", "fit", std::string("inside_image"));
    const Result<CropRect> fitted = crop_of(context());
    ASSERT_TRUE(free.ok() && fitted.ok());
    // The full crop re-expressed on the larger canvas lies inside it; fitting
    // shrinks it further, about the same centre.
    EXPECT_GT(free.value().left, 0.0);
    // Turned by 10 degrees, the 300 wide photo needs a canvas about 330 wide. A centred crop of
    // 300 on it would run from about 0.05 to 0.95.
    EXPECT_LT(free.value().right, 1.0);
    EXPECT_GT(fitted.value().left, free.value().left);
    EXPECT_LT(fitted.value().right, free.value().right);
    // Left and right edges that add up to 1 lie equally far from the two sides, so fitting has
    // kept the crop centred.
    EXPECT_NEAR(fitted.value().left + fitted.value().right, 1.0, 1e-9);
    EXPECT_EQ(nodes("crop_window"), 1U);
}

}  // namespace
}  // namespace palomir::engine::detail
