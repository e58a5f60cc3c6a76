#include "palomir/engine/plan_support.hpp"

#include <gtest/gtest.h>

#include "death_pattern.hpp"

namespace palomir::engine::detail {
namespace {

std::string text_detail(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    if (found == error.details().end() || !std::holds_alternative<std::string>(found->second)) {
        return "<missing>";
    }
    return std::get<std::string>(found->second);
}

TEST(CannotRender, NamesTheAdjustmentParameterAndReason) {
    const Error error =
        cannot_render("perspective", "vertical", "the transform cannot be inverted");
    EXPECT_EQ(error.code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(error.message(), "the engine cannot render this value");
    EXPECT_EQ(error.details().size(), 3U);
    EXPECT_EQ(text_detail(error, "adjustment"), "perspective");
    EXPECT_EQ(text_detail(error, "parameter"), "vertical");
    EXPECT_EQ(text_detail(error, "reason"), "the transform cannot be inverted");
}

TEST(ReasonOf, IsTheTextReasonElseTheMessage) {
    const Error base(ErrorCode::invalid_argument, "the lut is not usable");
    EXPECT_EQ(reason_of(Error(base).with_detail("reason", "too few entries")), "too few entries");
    EXPECT_EQ(reason_of(Error(base).with_detail("reason", std::int64_t{7})),
              "the lut is not usable");
    EXPECT_EQ(reason_of(base), "the lut is not usable");
}

TEST(Rejected, CarriesTheOperatorsArgumentAndReason) {
    const Error with_reason =
        invalid_argument("strength", "not in [0, 2]", "the look is not usable");
    const Error named = rejected("film_simulation", with_reason);
    EXPECT_EQ(named.code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(text_detail(named, "adjustment"), "film_simulation");
    EXPECT_EQ(text_detail(named, "parameter"), "strength");
    EXPECT_EQ(text_detail(named, "reason"), "not in [0, 2]");

    const Error without_reason = Error(ErrorCode::invalid_argument, "the look is not usable")
                                     .with_detail("argument", "grain");
    EXPECT_EQ(text_detail(rejected("film_simulation", without_reason), "reason"),
              "the look is not usable");
}

TEST(RejectedDeathTest, AnOperatorErrorWithoutATextArgumentIsAContractFailure) {
    const std::string report = palomir::testing::contract_report(
        "found != error.details().end() && std::holds_alternative<std::string>(found->second)",
        "an operator names the setting it rejects");
    const Error unnamed(ErrorCode::invalid_argument, "the look is not usable");
    EXPECT_DEATH((void)rejected("film_simulation", unnamed), report);
    EXPECT_DEATH((void)rejected("film_simulation", Error(unnamed).with_detail("argument", 3.0)),
                 report);
}

TEST(DescriptorOfDeathTest, AnAdjustmentOutsideTheCatalogueIsAContractFailure) {
    EXPECT_EQ(descriptor_of("vignette").id, "vignette");
    EXPECT_DEATH((void)descriptor_of("no_such_adjustment"),
                 palomir::testing::contract_report(
                     "descriptor != nullptr", "the planner reads adjustments of the catalogue"));
}

TEST(AdjustmentActive, IsEnabledAndNotNeutral) {
    struct Case {
        const char* name;
        bool enabled;
        double amount;
        bool active;
    };
    const Case cases[] = {
        {"enabled with an effect", true, 40.0, true},
        {"enabled but neutral", true, 0.0, false},
        {"disabled with an effect", false, 40.0, false},
    };
    for (const Case& c : cases) {
        document::EditDocument document = document::default_document({});
        document::AdjustmentState state = document.adjustment("vignette");
        state.enabled = c.enabled;
        state.values["amount"] = c.amount;
        document.set_adjustment("vignette", state);
        EXPECT_EQ(adjustment_active(document, "vignette"), c.active) << c.name;
    }
}

}  // namespace
}  // namespace palomir::engine::detail
