/*
 * Checks where the planner puts a document's look in the render graph: lookup tables, a film
 * simulation, grain and the vignette. The tests edit the fixture's document, plan a 300 by 200
 * picture and inspect the operators, nodes and errors that come back, without comparing pixels.
 * Edits and tables stay in the fixture, so a later step of a test plans on top of the earlier ones
 * and their order matters.
 */
#include "palomir/engine/plan_look.hpp"

#include <gtest/gtest.h>

#include <string>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/operators/grain.hpp"
#include "palomir/operators/lut.hpp"
#include "palomir/operators/vignette.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using color::LutEncoding;
using palomir::testing::count_nodes;
using palomir::testing::set_value;
using palomir::testing::text_detail;

// Serves both as the key of the table in the resources and as the reference in the document; the
// planner finds the table only while the two agree.
constexpr const char* k_lut_id = "fedcba9876543210fedcba9876543210";

class PlanLook : public ::testing::Test {
  protected:
    // Plans anew from the members as they stand, so a test calls it again after each edit.
    Result<RenderPlan> planned(double scale = 0.5) const {
        return plan(source_, document_, palomir::testing::request(RenderPurpose::output, scale),
                    resources_, baked_);
    }

    // A 2-entry cube from `input` to `output` held by the render, used at `amount`.
    void use_table(LutEncoding input, LutEncoding output, double amount) {
        io::Lut3D table;
        table.dimension = 3;
        table.size = 2;
        // Bits 0, 1 and 2 of i pick the first, second and third channel, the first varying
        // fastest: i = 5 gives 0.9, 0, 0.9. The factor 0.9 keeps the table from being an identity.
        for (int i = 0; i < 8; ++i) {
            table.values.insert(table.values.end(), {static_cast<float>(i & 1) * 0.9f,
                                                     static_cast<float>((i >> 1) & 1) * 0.9f,
                                                     static_cast<float>((i >> 2) & 1) * 0.9f});
        }
        Result<std::shared_ptr<const operators::LutResource>> made =
            operators::make_lut_resource(rig_.device(), k_lut_id, std::move(table), input, output);
        // A failed assertion leaves only this helper; the calling test carries on without the new
        // table.
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        // Replaces a table stored by an earlier call, since the id is the same each time.
        resources_.luts[k_lut_id] = made.value();
        set_value(document_, "lut", "lut", adjustments::Reference(k_lut_id));
        set_value(document_, "lut", "amount", amount);
    }

    // Where the table was applied ("lut_scene", "lut_display" or none), and
    // whether it was given a rendering to mix with.
    struct Applied {
        std::string where;
        bool mixed = false;
    };
    Applied applied() const {
        const Result<RenderPlan> result = planned();
        EXPECT_TRUE(result.ok()) << describe_error(result.error());
        Applied found;
        for (const PlannedOperator& entry : result.value().operators) {
            // An operator can be listed without a node when it has nothing to do, so the node is
            // what shows that the table is applied.
            if ((entry.descriptor->id == "lut_scene" || entry.descriptor->id == "lut_display") &&
                entry.node.has_value()) {
                found.where = entry.descriptor->id;
                // One input is the picture alone; a second one is the rendering that the table's
                // result is mixed with.
                found.mixed = result.value().graph.inputs(*entry.node).size() == 2;
            }
        }
        return found;
    }

    palomir::testing::OperatorRig rig_;
    // Must stay above the document, which is built from it: members are initialised in the order
    // of their declaration.
    Source source_ = palomir::testing::sized_picture(300, 200);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryResources resources_;
    BakedResults baked_;
};

TEST_F(PlanLook, EachKindOfTableIsAppliedInItsPlace) {
    palomir::testing::set_enabled(document_, "rendering", true);
    // Only the table from a log encoding to rec709 takes a second input, and only below full
    // amount: 40 mixes, 100 does not. The log to log and the srgb tables keep one input even at
    // 40.
    const struct {
        LutEncoding input;
        LutEncoding output;
        double amount;
        const char* where;
        bool mixed;
    } cases[] = {
        {LutEncoding::arri_logc3, LutEncoding::acescct, 40.0, "lut_scene", false},
        {LutEncoding::arri_logc3, LutEncoding::rec709, 40.0, "lut_scene", true},
        {LutEncoding::arri_logc3, LutEncoding::rec709, 100.0, "lut_scene", false},
        {LutEncoding::srgb, LutEncoding::srgb, 40.0, "lut_display", false},
    };
    for (const auto& each : cases) {
        use_table(each.input, each.output, each.amount);
        const Applied found = applied();
        EXPECT_EQ(found.where, each.where) << each.amount;
        EXPECT_EQ(found.mixed, each.mixed) << each.amount;
    }
    // A rendering table renders the photo: the tone mapping steps aside
    // except for the rendering it is mixed with.
    use_table(LutEncoding::arri_logc3, LutEncoding::rec709, 100.0);
    EXPECT_EQ(count_nodes(planned().value().graph, "tone_mapping"), 0U);

    // The document still refers to the table here, but at amount 0 neither operator gets a node,
    // so the name stays empty.
    set_value(document_, "lut", "amount", 0.0);
    EXPECT_EQ(applied().where, "");
}

TEST_F(PlanLook, ATableTheRenderLacksIsNotFound) {
    // The reference is set without use_table, so the resources hold no table under this id. The
    // whole plan fails instead of leaving the look out.
    set_value(document_, "lut", "lut", adjustments::Reference(k_lut_id));
    set_value(document_, "lut", "amount", 100.0);
    const Result<RenderPlan> result = planned();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::not_found);
    EXPECT_EQ(result.error().message(), "the render does not hold the lookup table");
    EXPECT_EQ(text_detail(result.error(), "entity"), "lut");
    EXPECT_EQ(text_detail(result.error(), "id"), k_lut_id);
}

TEST_F(PlanLook, AFilmSimulationIsMixedBelowFullAmountAndRefusesARenderingTable) {
    palomir::testing::set_enabled(document_, "rendering", true);
    set_value(document_, "film_simulation", "film", std::string("fujifilm_c200"));
    set_value(document_, "film_simulation", "format", std::string("medium_format"));
    // Full amount needs no other rendering beside the simulation; at 99 one tone mapping node
    // returns to supply the remaining share.
    set_value(document_, "film_simulation", "amount", 100.0);
    ASSERT_TRUE(planned().ok()) << describe_error(planned().error());
    EXPECT_EQ(count_nodes(planned().value().graph, "tone_mapping"), 0U);
    set_value(document_, "film_simulation", "amount", 99.0);
    EXPECT_EQ(count_nodes(planned().value().graph, "tone_mapping"), 1U);

    // The film and the amount of 99 stay set, so the format is the only thing that can be refused.
    set_value(document_, "film_simulation", "format", std::string("8mm"));
    Result<RenderPlan> refused = planned();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(text_detail(refused.error(), "parameter"), "format");
    EXPECT_EQ(text_detail(refused.error(), "reason"), "unknown format '8mm'");

    // A known format has to come back first, or the next refusal would still be about the format.
    // The conflict with the table is then reported against the film, not against the lookup table.
    set_value(document_, "film_simulation", "format", std::string("35mm"));
    use_table(LutEncoding::arri_logc3, LutEncoding::rec709, 100.0);
    refused = planned();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(text_detail(refused.error(), "adjustment"), "film_simulation");
    EXPECT_EQ(text_detail(refused.error(), "parameter"), "film");
    EXPECT_EQ(text_detail(refused.error(), "reason"),
              "a lookup table that renders to a display renders the photo already");
}

TEST_F(PlanLook, TheGrainSeedDependsOnThePhotoAlone) {
    // h = high ^ low = 0x10325476ab89efcd; its low word ^ its high word.
    EXPECT_EQ(grain_seed(Hash128{0x0123456789abcdefULL, 0x1111111122222222ULL}),
              0xab89efcdU ^ 0x10325476U);
    set_value(document_, "grain", "amount", 30.0);
    std::vector<std::uint32_t> seeds;
    for (const double scale : {0.5, 0.25}) {
        const Result<RenderPlan> result = planned(scale);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        const std::optional<pipeline::NodeId> grain = node_before(result.value(), "crop_window");
        ASSERT_TRUE(grain.has_value());
        // The cast to a reference throws if another kind of node enters the crop, so this line
        // also checks the grain's place.
        seeds.push_back(dynamic_cast<const operators::GrainNode&>(result.value().graph.node(*grain))
                            .data()
                            .seed);
        // Takes effect in the second pass, which therefore differs from the first in both scale
        // and exposure; equal seeds show that neither enters the seed.
        set_value(document_, "exposure", "exposure_ev", 1.0);
    }
    EXPECT_EQ(seeds[0], seeds[1]);
    EXPECT_EQ(seeds[0], grain_seed(document_.source().content_hash));
}

TEST_F(PlanLook, TheVignetteIsFramedByTheCrop) {
    set_value(document_, "vignette", "amount", -40.0);
    set_value(document_, "crop_rotate", "crop_left", 20.0);
    set_value(document_, "crop_rotate", "crop_bottom", 80.0);
    const Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The vignette is reached as the node entering the grain step, which pins its place in the
    // order too.
    const std::optional<pipeline::NodeId> vignette = node_before(result.value(), "grain");
    ASSERT_TRUE(vignette.has_value());
    const operators::VignetteSettings& settings =
        dynamic_cast<const operators::VignetteNode&>(result.value().graph.node(*vignette))
            .data()
            .settings;
    // Percentages become fractions of the frame: a left edge of 20 gives 0.2 and a bottom edge of
    // 80 gives 0.8. The top and right edges were not set and stay at the full frame's 0 and 1.
    EXPECT_DOUBLE_EQ(settings.left, 0.2);
    EXPECT_DOUBLE_EQ(settings.top, 0.0);
    EXPECT_DOUBLE_EQ(settings.right, 1.0);
    EXPECT_DOUBLE_EQ(settings.bottom, 0.8);
    EXPECT_DOUBLE_EQ(settings.amount, -0.4);
}

}  // namespace
}  // namespace palomir::engine::detail
