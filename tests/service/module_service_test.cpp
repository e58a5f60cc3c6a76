// The module service's answers, built from the engine's own catalogues.

#include "palomir/service/module_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/service/badge_category.hpp"
#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/module_service.pb.h"

namespace palomir::service {
namespace {

// Calls the module service's static methods in process and compares the protobuf answers with the
// engine's catalogues, operator registry and enumerations, with no host or socket in between. The
// list helper builds the request and unwraps a successful answer, and parameter_of then finds one
// parameter by id inside an adjustment. Some tests walk a whole catalogue by index, so order
// counts as well as content, while others pin literal values of single adjustments. The last two
// tests call the mapping functions directly, first with the listed engine values and then with
// numbers outside them, which must end the process.
v1::ListAdjustmentsResponse list(std::string_view id = {}) {
    v1::ListAdjustmentsRequest request;
    request.set_adjustment_id(std::string(id));
    Result<v1::ListAdjustmentsResponse> response = ModuleService::list_adjustments(request);
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a successful answer.
    EXPECT_TRUE(response.ok()) << describe_error(response.error());
    // EXPECT_TRUE does not leave the function, so a failed call also reaches this line. It then
    // yields an empty response rather than calling value() on an error.
    return response.ok() ? std::move(response).value() : v1::ListAdjustmentsResponse();
}

// The result refers into the adjustment passed in, so the caller must keep that message alive for
// as long as it uses the parameter.
const v1::Parameter& parameter_of(const v1::Adjustment& adjustment, std::string_view id) {
    for (const v1::Parameter& parameter : adjustment.parameters()) {
        if (parameter.id() == id) return parameter;
    }
    ADD_FAILURE() << adjustment.id() << " has no parameter " << id;
    // The default instance lives as long as the program, so the returned reference stays valid. It
    // has no schema set, so a caller's has_number() or has_curve() assertion then stops the test.
    return v1::Parameter::default_instance();
}

TEST(ListAdjustments, AnEmptyIdListsTheWholeCatalogueInItsOrder) {
    const v1::ListAdjustmentsResponse response = list();
    const auto catalogue = adjustments::adjustment_catalogue();
    // This has to be an ASSERT: the loop uses catalogue positions to index the response, and a
    // shorter response would be read past its end.
    ASSERT_EQ(static_cast<std::size_t>(response.adjustments_size()), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const v1::Adjustment& adjustment = response.adjustments(static_cast<int>(i));
        SCOPED_TRACE(adjustment.id());
        // Ids are compared position by position, so the right adjustments in another order would
        // still fail.
        EXPECT_EQ(adjustment.id(), catalogue[i]->id);
        EXPECT_EQ(static_cast<std::size_t>(adjustment.parameters_size()),
                  catalogue[i]->parameters.size());
        // By protobuf convention UNSPECIFIED is the zero value, which is what a field reads as
        // when it was not filled in.
        EXPECT_NE(adjustment.ui_group(), v1::UI_GROUP_UNSPECIFIED);
        EXPECT_NE(adjustment.badge_category(), v1::BADGE_CATEGORY_UNSPECIFIED);
        for (const v1::Parameter& parameter : adjustment.parameters()) {
            // SCHEMA_NOT_SET is the generated case for a oneof with no member chosen, so each
            // parameter must carry some schema, whichever kind it is.
            EXPECT_NE(parameter.schema_case(), v1::Parameter::SCHEMA_NOT_SET) << parameter.id();
        }
    }
}

TEST(ListAdjustments, AKnownIdListsThatAdjustmentWithEveryText) {
    const v1::ListAdjustmentsResponse response = list("white_balance");
    ASSERT_EQ(response.adjustments_size(), 1);
    const v1::Adjustment& adjustment = response.adjustments(0);
    EXPECT_EQ(adjustment.id(), "white_balance");
    EXPECT_EQ(adjustment.version(), 1u);
    EXPECT_EQ(adjustment.label_key(), "adjustment.white_balance.label");
    EXPECT_EQ(adjustment.label_en(), "White balance");
    EXPECT_EQ(adjustment.description_key(), "adjustment.white_balance.description");
    EXPECT_EQ(adjustment.description_en(),
              "The colour of the light the photo was taken in, which the engine renders as "
              "neutral.");
    EXPECT_EQ(adjustment.ui_group(), v1::UI_GROUP_COLOR);
    EXPECT_EQ(adjustment.ui_hint(), "custom:white_balance");
    EXPECT_EQ(adjustment.badge_category(), v1::BADGE_CATEGORY_BASIC);
    EXPECT_TRUE(adjustment.presettable());
    // Parameters are addressed by index below, so the count is asserted first. That also pins mode
    // as the first of exactly three.
    ASSERT_EQ(adjustment.parameters_size(), 3);
    EXPECT_EQ(adjustment.parameters(0).id(), "mode");
    EXPECT_EQ(adjustment.parameters(0).label_key(), "adjustment.white_balance.mode.label");
    EXPECT_EQ(adjustment.parameters(0).label_en(), "Mode");
    EXPECT_EQ(adjustment.parameters(0).description_key(),
              "adjustment.white_balance.mode.description");
    // Only the presence of the English text is checked, so rewording this description does not
    // break the test.
    EXPECT_FALSE(adjustment.parameters(0).description_en().empty());
}

TEST(ListAdjustments, ANumberParameterHasItsSixNumbersUnitDisplayScaleAndVisibility) {
    // Copies the adjustment out of the temporary response. A reference to adjustments(0) would
    // dangle once this statement ends, and so would the parameter references taken from it.
    const v1::Adjustment adjustment = list("white_balance").adjustments(0);
    const v1::Parameter& temperature = parameter_of(adjustment, "temperature_k");
    // Reading number() while another schema is set gives a default message full of zeros, so the
    // case is asserted before the numbers are compared.
    ASSERT_TRUE(temperature.has_number());
    const v1::NumberSchema& number = temperature.number();
    // Whole numbers of this size compare exactly even in floating point, so plain equality is
    // enough. The soft range equals the hard one here, 2000 to 50000.
    EXPECT_EQ(number.hard_minimum(), 2000);
    EXPECT_EQ(number.hard_maximum(), 50000);
    EXPECT_EQ(number.soft_minimum(), 2000);
    EXPECT_EQ(number.soft_maximum(), 50000);
    EXPECT_EQ(number.default_value(), 5500);
    EXPECT_EQ(number.step(), 10);
    EXPECT_EQ(number.unit(), v1::UNIT_KELVIN);
    EXPECT_EQ(number.display_scale(), v1::DISPLAY_SCALE_LOGARITHMIC);
    ASSERT_TRUE(temperature.has_visibility());
    // The rule names another parameter of the same adjustment and the values of it that count,
    // here only custom, the last value in mode's enumeration.
    EXPECT_EQ(temperature.visibility().parameter(), "mode");
    // Copying the repeated field into a vector lets one comparison check both the number of values
    // and their content.
    EXPECT_EQ(std::vector<std::string>(temperature.visibility().values().begin(),
                                       temperature.visibility().values().end()),
              std::vector<std::string>{"custom"});

    // The lut amount is the contrasting case: another unit, a linear scale, and no visibility
    // message at all rather than an empty one.
    const v1::Adjustment lut = list("lut").adjustments(0);
    const v1::Parameter& amount = parameter_of(lut, "amount");
    ASSERT_TRUE(amount.has_number());
    EXPECT_EQ(amount.number().unit(), v1::UNIT_PERCENT);
    EXPECT_EQ(amount.number().display_scale(), v1::DISPLAY_SCALE_LINEAR);
    EXPECT_FALSE(amount.has_visibility()) << "the descriptor has no visibility rule";
}

TEST(ListAdjustments, AnEnumerationHasItsValuesInOrderWithTheirImpliedValues) {
    const v1::Adjustment adjustment = list("white_balance").adjustments(0);
    const v1::Parameter& mode = parameter_of(adjustment, "mode");
    ASSERT_TRUE(mode.has_enumeration());
    const v1::EnumerationSchema& enumeration = mode.enumeration();
    EXPECT_EQ(enumeration.default_value(), "as_shot");
    std::vector<std::string> ids;
    for (const v1::EnumerationValue& value : enumeration.values()) ids.push_back(value.id());
    // Comparing the whole list pins order and completeness together, so adding a mode to the
    // engine means adding it here.
    EXPECT_EQ(ids, (std::vector<std::string>{"as_shot", "daylight", "cloudy", "shade", "tungsten",
                                             "fluorescent", "flash", "custom"}));
    // The default, as_shot, comes first and implies no values for other parameters, unlike
    // tungsten below.
    EXPECT_TRUE(enumeration.values(0).implies().empty());
    // Index 4 counts from zero through the list above: as_shot 0, daylight 1, cloudy 2, shade 3,
    // tungsten 4.
    const v1::EnumerationValue& tungsten = enumeration.values(4);
    EXPECT_EQ(tungsten.label_key(), "adjustment.white_balance.mode.tungsten");
    EXPECT_EQ(tungsten.label_en(), "Tungsten");
    ASSERT_EQ(tungsten.implies_size(), 2);
    EXPECT_EQ(tungsten.implies(0).parameter(), "temperature_k");
    EXPECT_EQ(tungsten.implies(0).number(), 2850);
    EXPECT_EQ(tungsten.implies(1).parameter(), "tint");
    // The zero tint is an entry of its own: the size of 2 asserted above shows that it was written
    // out and not dropped as a default.
    EXPECT_EQ(tungsten.implies(1).number(), 0);
    EXPECT_FALSE(mode.has_visibility());
}

TEST(ListAdjustments, ACurveParameterHasTheDefaultCurveOfAFreshAdjustment) {
    const v1::Adjustment adjustment = list("tone_curve").adjustments(0);
    const v1::Parameter& curve = parameter_of(adjustment, "curve");
    ASSERT_TRUE(curve.has_curve());
    const v1::CurveValue& value = curve.curve().default_value();
    EXPECT_EQ(value.interpolation(), v1::CURVE_INTERPOLATION_MONOTONE_SPLINE);
    // Two points, (0, 0) and (1, 1), describe the straight line on which output equals input, so a
    // fresh tone curve changes nothing.
    ASSERT_EQ(value.points_size(), 2);
    EXPECT_EQ(value.points(0).x(), 0);
    EXPECT_EQ(value.points(0).y(), 0);
    EXPECT_EQ(value.points(1).x(), 1);
    EXPECT_EQ(value.points(1).y(), 1);
}

TEST(ListAdjustments, AReferenceParameterNamesItsKind) {
    const v1::Adjustment lut_adjustment = list("lut").adjustments(0);
    const v1::Parameter& lut = parameter_of(lut_adjustment, "lut");
    ASSERT_TRUE(lut.has_reference());
    EXPECT_EQ(lut.reference().kind(), "lut");
    const v1::Adjustment lens_correction = list("lens_correction").adjustments(0);
    const v1::Parameter& profile = parameter_of(lens_correction, "profile");
    ASSERT_TRUE(profile.has_reference());
    // The kind differs from the parameter's id here, profile against lens_profile. The lut case
    // alone could not show this, because there both are lut.
    EXPECT_EQ(profile.reference().kind(), "lens_profile");
}

TEST(ListAdjustments, AnIdThatMatchesNoAdjustmentByteForByteIsNotFound) {
    // The near misses differ by letter case, by a space after or before, and by a trailing NUL.
    // The explicit length 9 keeps that NUL: built from the literal alone, the string would stop
    // after the eight letters and be plain exposure.
    const std::vector<std::string> ids = {"Exposure", "exposure ", " exposure",
                                          std::string("exposure\0", 9), "no_such_adjustment"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        // The request is built by hand because the list helper expects success and would record a
        // failure for each of these ids.
        v1::ListAdjustmentsRequest request;
        request.set_adjustment_id(id);
        const Result<v1::ListAdjustmentsResponse> response =
            ModuleService::list_adjustments(request);
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().code(), ErrorCode::not_found);
        EXPECT_EQ(response.error().message(), "the engine has no such adjustment");
        // With exactly two details, and both looked up by key below, an extra detail cannot slip
        // in unnoticed.
        EXPECT_EQ(response.error().details().size(), 2u);
        EXPECT_EQ(response.error().details().at("entity"), DetailValue("adjustment"));
        // The id must come back unaltered, with its spaces or NUL byte, not trimmed or folded to
        // lower case.
        EXPECT_EQ(response.error().details().at("id"), DetailValue(id));
    }
}

TEST(ListLocalParameters, AnswersTheLocalParametersInOrderWithTheirGroups) {
    const Result<v1::ListLocalParametersResponse> response = ModuleService::list_local_parameters();
    ASSERT_TRUE(response.ok());
    const auto locals = adjustments::local_parameters();
    ASSERT_EQ(static_cast<std::size_t>(response->parameters_size()), locals.size());
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const v1::LocalParameter& local = response->parameters(static_cast<int>(i));
        SCOPED_TRACE(local.parameter().id());
        EXPECT_EQ(local.parameter().id(), locals[i].parameter.id);
        // The expected group goes through detail::ui_group_of, whose mapping WireEnumerations
        // checks against literals. This line therefore checks that each position has its own
        // group, not the mapping itself.
        EXPECT_EQ(local.ui_group(), detail::ui_group_of(locals[i].ui_group));
        EXPECT_NE(local.parameter().schema_case(), v1::Parameter::SCHEMA_NOT_SET);
    }
}

TEST(ListOperators, AnswersTheRegistryInOrderWithRetouchAsSixAndGeometryAsFive) {
    const Result<v1::ListOperatorsResponse> response = ModuleService::list_operators();
    ASSERT_TRUE(response.ok());
    const auto registry = operators::operator_registry();
    ASSERT_EQ(static_cast<std::size_t>(response->operators_size()), registry.size());
    // The stage checks sit inside conditions, so a registry without such operators would pass them
    // without comparing anything. These flags make that case fail at the end.
    bool saw_retouch = false;
    bool saw_geometry = false;
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const v1::Operator& written = response->operators(static_cast<int>(i));
        SCOPED_TRACE(written.id());
        EXPECT_EQ(written.id(), registry[i].id);
        EXPECT_EQ(written.version(), registry[i].version);
        if (registry[i].stage == operators::PipelineStage::retouch) {
            EXPECT_EQ(written.stage(), v1::PIPELINE_STAGE_RETOUCH);
            saw_retouch = true;
        }
        if (registry[i].stage == operators::PipelineStage::geometry) {
            EXPECT_EQ(written.stage(), v1::PIPELINE_STAGE_GEOMETRY);
            saw_geometry = true;
        }
    }
    EXPECT_TRUE(saw_retouch);
    EXPECT_TRUE(saw_geometry);
}

TEST(WireEnumerations, EachEngineValueMapsToItsWireValue) {
    using adjustments::BadgeCategory;
    using adjustments::DisplayScale;
    using adjustments::UiGroup;
    using adjustments::Unit;
    using operators::PipelineStage;
    // The tables here are written out by hand, so an enumerator added to the engine is not covered
    // until it gets a row.
    const std::vector<std::pair<Unit, v1::Unit>> units = {
        {Unit::none, v1::UNIT_NONE},       {Unit::ev, v1::UNIT_EV},
        {Unit::kelvin, v1::UNIT_KELVIN},   {Unit::percent, v1::UNIT_PERCENT},
        {Unit::degrees, v1::UNIT_DEGREES},
    };
    for (const auto& [engine, wire] : units) EXPECT_EQ(detail::unit_of(engine), wire);

    const std::vector<std::pair<DisplayScale, v1::DisplayScale>> scales = {
        {DisplayScale::linear, v1::DISPLAY_SCALE_LINEAR},
        {DisplayScale::logarithmic, v1::DISPLAY_SCALE_LOGARITHMIC},
        {DisplayScale::symmetric_logarithmic, v1::DISPLAY_SCALE_SYMMETRIC_LOGARITHMIC},
    };
    for (const auto& [engine, wire] : scales) EXPECT_EQ(detail::display_scale_of(engine), wire);

    const std::vector<std::pair<UiGroup, v1::UiGroup>> groups = {
        {UiGroup::light, v1::UI_GROUP_LIGHT},       {UiGroup::color, v1::UI_GROUP_COLOR},
        {UiGroup::detail, v1::UI_GROUP_DETAIL},     {UiGroup::optics, v1::UI_GROUP_OPTICS},
        {UiGroup::geometry, v1::UI_GROUP_GEOMETRY}, {UiGroup::effects, v1::UI_GROUP_EFFECTS},
        {UiGroup::quality, v1::UI_GROUP_QUALITY},
    };
    for (const auto& [engine, wire] : groups) EXPECT_EQ(detail::ui_group_of(engine), wire);

    const std::vector<std::pair<BadgeCategory, v1::BadgeCategory>> badges = {
        {BadgeCategory::basic, v1::BADGE_CATEGORY_BASIC},
        {BadgeCategory::geometry, v1::BADGE_CATEGORY_GEOMETRY},
        {BadgeCategory::local, v1::BADGE_CATEGORY_LOCAL},
        {BadgeCategory::retouch, v1::BADGE_CATEGORY_RETOUCH},
        {BadgeCategory::ai, v1::BADGE_CATEGORY_AI},
        {BadgeCategory::look, v1::BADGE_CATEGORY_LOOK},
        {BadgeCategory::detail, v1::BADGE_CATEGORY_DETAIL},
    };
    for (const auto& [engine, wire] : badges) EXPECT_EQ(badge_category_message(engine), wire);

    // The operator test compares stages only for retouch and geometry, while this table covers the
    // other eight as well.
    const std::vector<std::pair<PipelineStage, v1::PipelineStage>> stages = {
        {PipelineStage::source, v1::PIPELINE_STAGE_SOURCE},
        {PipelineStage::raw, v1::PIPELINE_STAGE_RAW},
        {PipelineStage::scene_input, v1::PIPELINE_STAGE_SCENE_INPUT},
        {PipelineStage::restoration, v1::PIPELINE_STAGE_RESTORATION},
        {PipelineStage::retouch, v1::PIPELINE_STAGE_RETOUCH},
        {PipelineStage::geometry, v1::PIPELINE_STAGE_GEOMETRY},
        {PipelineStage::global_adjustments, v1::PIPELINE_STAGE_GLOBAL_ADJUSTMENTS},
        {PipelineStage::local_adjustments, v1::PIPELINE_STAGE_LOCAL_ADJUSTMENTS},
        {PipelineStage::look, v1::PIPELINE_STAGE_LOOK},
        {PipelineStage::output, v1::PIPELINE_STAGE_OUTPUT},
    };
    for (const auto& [engine, wire] : stages) EXPECT_EQ(detail::stage_of(engine), wire);
}

// EXPECT_DEATH runs its statement in a child process and matches the child's error output against
// the pattern, so the test itself carries on. GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST(WireEnumerationsDeathTest, AValueOutsideTheEnginesRangeEndsTheProcess) {
    // Each number is the first past the end when enumerators count from 0: five units take 0 to 4,
    // ten stages 0 to 9 and seven badge categories 0 to 6.
    EXPECT_DEATH(detail::unit_of(static_cast<adjustments::Unit>(5)), "unknown unit");
    EXPECT_DEATH(detail::stage_of(static_cast<operators::PipelineStage>(10)),
                 "unknown pipeline stage");
    EXPECT_DEATH(badge_category_message(static_cast<adjustments::BadgeCategory>(7)),
                 "unknown badge category");
}

}  // namespace
}  // namespace palomir::service
