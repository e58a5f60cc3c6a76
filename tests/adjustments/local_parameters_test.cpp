/*
 * Covers the parameters of local adjustments: their table, reading a setting with fallback to the
 * default, the neutral test and validation. Settings map parameter ids to numbers and may leave
 * ids out; an absent id means the default, while an unknown id is an error of its own. Expected
 * errors are built by setting_error and compared whole.
 */
#include "palomir/adjustments/local_parameters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace palomir::adjustments {
namespace {

TEST(LocalParameters, ListTheFourteenParametersInInspectorOrder) {
    // Order matters: entry i is compared with table entry i. The default has no column, since it
    // is 0 for all fourteen.
    const std::tuple<std::string_view, UiGroup, double, double> expected[] = {
        {"exposure", UiGroup::light, -5, 5},        {"contrast", UiGroup::light, -100, 100},
        {"highlights", UiGroup::light, -100, 100},  {"shadows", UiGroup::light, -100, 100},
        {"whites", UiGroup::light, -100, 100},      {"blacks", UiGroup::light, -100, 100},
        {"temperature", UiGroup::color, -100, 100}, {"tint", UiGroup::color, -100, 100},
        {"hue", UiGroup::color, -180, 180},         {"saturation", UiGroup::color, -100, 100},
        {"clarity", UiGroup::detail, -100, 100},    {"texture", UiGroup::detail, -100, 100},
        {"sharpness", UiGroup::detail, 0, 300},     {"dehaze", UiGroup::detail, -100, 100},
    };
    const auto table = local_parameters();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [id, group, minimum, maximum] = expected[i];
        const LocalParameter& p = table[i];
        EXPECT_EQ(p.parameter.id, id);
        EXPECT_EQ(p.ui_group, group) << id;
        EXPECT_EQ(number_schema(p).hard_minimum, minimum) << id;
        EXPECT_EQ(number_schema(p).hard_maximum, maximum) << id;
        EXPECT_EQ(number_schema(p).default_value, 0) << id;
        EXPECT_EQ(p.parameter.label_key, "local." + std::string(id) + ".label");
        EXPECT_EQ(p.parameter.description_key, "local." + std::string(id) + ".description");
        EXPECT_FALSE(p.parameter.visibility.has_value());
        // The lookup must return the address inside the table, not a copy, which is why p is a
        // reference.
        EXPECT_EQ(find_local_parameter(id), &p);
    }
    EXPECT_EQ(find_local_parameter("Exposure"), nullptr);
    // The catalogue's color_adjust has a vibrance, but there is no local one.
    EXPECT_EQ(find_local_parameter("vibrance"), nullptr);
}

TEST(LocalValue, FallsBackToTheDefault) {
    const LocalSettings empty;
    for (const LocalParameter& p : local_parameters()) {
        EXPECT_EQ(local_value(empty, p.parameter.id), 0);
    }
    EXPECT_EQ(local_value({{"shadows", 35}}, "shadows"), 35);
    // An unknown id aborts instead of reading as 0. EXPECT_DEATH runs the call in a child process
    // and matches the text as a regular expression against its stderr.
    EXPECT_DEATH(local_value(empty, "vibrance"),
                 "assertion failed: parameter != nullptr: the local parameter exists");
}

TEST(LocalSettingsNeutral, HoldsOnlyForKnownParametersAtTheirDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty map is neutral, and -0.0 counts as 0 because the two compare equal. An unknown id
    // such as grain makes the settings non-neutral even at 0, and NaN does so because it equals
    // nothing.
    const std::pair<LocalSettings, bool> cases[] = {
        {{}, true},
        {{{"sharpness", 0}}, true},
        {{{"sharpness", -0.0}, {"hue", 0}}, true},
        {{{"sharpness", 0}, {"grain", 0}}, false},
        {{{"exposure", 0.01}}, false},
        {{{"exposure", nan}}, false},
    };
    for (const auto& [settings, neutral] : cases) {
        EXPECT_EQ(local_settings_neutral(settings), neutral) << ::testing::PrintToString(settings);
    }
}

// Builds the part that the refusals share. Cases about a number out of range or not finite add
// minimum and maximum themselves; an unknown parameter has no range to report.
Error setting_error(std::string parameter, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid local adjustment setting")
        .with_detail("adjustment", std::string("local_adjustments"))
        .with_detail("parameter", std::move(parameter))
        .with_detail("reason", std::move(reason));
}

TEST(ValidateLocalSettings, RefusesTheFirstBadEntryInIdOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Entries are visited by id, so blacks is reported ahead of vibrance, and vibrance ahead of
    // whites, whatever the kind of fault. An unknown id is refused even with the value 0. NaN is
    // reported as not finite yet still carries the range.
    const std::pair<LocalSettings, std::optional<Error>> cases[] = {
        {{}, std::nullopt},
        {{{"exposure", 5}, {"sharpness", 300}, {"hue", -180}}, std::nullopt},
        {{{"exposure", 5.000001}},
         setting_error("exposure", "5.000001 is outside [-5, 5]")
             .with_detail("minimum", -5.0)
             .with_detail("maximum", 5.0)},
        {{{"vibrance", 10}}, setting_error("vibrance", "there is no such local parameter")},
        {{{"vibrance", 10}, {"whites", 1000}},
         setting_error("vibrance", "there is no such local parameter")},
        {{{"blacks", 200}, {"vibrance", 10}},
         setting_error("blacks", "200 is outside [-100, 100]")
             .with_detail("minimum", -100.0)
             .with_detail("maximum", 100.0)},
        {{{"Exposure", 1}}, setting_error("Exposure", "there is no such local parameter")},
        {{{"grain", 0}, {"sharpness", 0}},
         setting_error("grain", "there is no such local parameter")},
        {{{"saturation", nan}},
         setting_error("saturation", "nan is not finite")
             .with_detail("minimum", -100.0)
             .with_detail("maximum", 100.0)},
    };
    for (const auto& [settings, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(settings));
        const Status status = validate_local_settings(settings);
        if (!expected) {
            // The streamed text is evaluated just when the expectation fails, so error() is not
            // called on a status that is ok.
            EXPECT_TRUE(status.ok()) << describe_error(status.error());
        } else {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), *expected) << describe_error(status.error());
        }
    }
}

}  // namespace
}  // namespace palomir::adjustments
