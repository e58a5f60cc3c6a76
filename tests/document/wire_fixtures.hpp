/*
 * Builds the sample data from small pieces up to a whole document. changed_states() walks the
 * adjustment catalogue and asks changed_value() for each parameter, so new catalogue entries are
 * picked up without an edit here. Local adjustments and spots are written out by hand, mostly
 * through with_part(), and a new kind or mode has to be added to them. edited_document() joins the
 * three sets, and expect_error() checks the failure side.
 */
#pragma once

// Documents for the tests of the wire and JSON forms: one that changes every
// parameter of every adjustment, local adjustments of every kind of selection
// part, and spots of every shape and mode; and small helpers to compare
// failures.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "document_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/parameter.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document::testing {

// Serves both as the value of reference parameters and as the image of the image mask, so the same
// identifier occurs in several places of an edited document.
inline const std::string k_reference_id = "00112233445566778899aabbccddeeff";

// A valid value of the parameter that differs from its default.
inline adjustments::ParameterValue changed_value(
    const adjustments::ParameterDescriptor& parameter) {
    using namespace adjustments;
    // The case numbers are positions in the schema variant. If its alternatives are reordered,
    // std::get throws for numbers and enumerations, but a curve or reference would silently get
    // the wrong kind of value.
    switch (parameter.schema.index()) {
        case 0: {
            const auto& schema = std::get<NumberSchema>(parameter.schema);
            // Halfway between the default and a bound: inside the range and
            // not representable by a short decimal in every case.
            const double bound = schema.hard_maximum != schema.default_value ? schema.hard_maximum
                                                                             : schema.hard_minimum;
            // Moves a third of the way from the default to the bound. With a default of 0 and a
            // maximum of 100 this gives 33.33...; a default of 100 that is already the maximum,
            // with a minimum of 0, gives 66.66... instead.
            return schema.default_value + (bound - schema.default_value) / 3;
        }
        case 1: {
            const auto& schema = std::get<EnumerationSchema>(parameter.schema);
            // Takes the first listed value that is not the default.
            for (const EnumerationValue& value : schema.values) {
                if (value.id != schema.default_value) return std::string(value.id);
            }
            // Reached only when no listed value differs from the default; the parameter then keeps
            // its default.
            return std::string(schema.default_value);
        }
        case 2:
            return CurveValue{.points = {{0, 0.05}, {0.25, 0.35}, {0.7, 0.72}, {1, 0.95}},
                              .interpolation = CurveInterpolation::cubic_spline};
        // Any further kind of schema would also end up here and receive a reference.
        default:
            return Reference(k_reference_id);
    }
}

// Every adjustment with every parameter changed, and its enabled flag turned
// over.
inline AdjustmentStates changed_states() {
    AdjustmentStates states;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        // The flag comes out false only for an adjustment that is enabled by default and not
        // limited to raw photos. A raw-only one gets true, whatever its default says.
        AdjustmentState state{.version = descriptor->version,
                              .enabled = !(descriptor->enabled_by_default && !descriptor->raw_only),
                              .values = {}};
        for (const adjustments::ParameterDescriptor& parameter : descriptor->parameters) {
            state.values.emplace(std::string(parameter.id), changed_value(parameter));
        }
        states.emplace(std::string(descriptor->id), std::move(state));
    }
    return states;
}

// Gives each adjustment the same name, amount and settings, so that entries differ in their
// identifier and selection. The selection starts with exactly one part; callers append more if
// they need them.
inline LocalAdjustment with_part(std::string id, SelectionKind kind,
                                 SelectionMode mode = SelectionMode::add, bool invert = false) {
    LocalAdjustment adjustment;
    adjustment.id = std::move(id);
    adjustment.name = "Zone \xc3\xa9t\xc3\xa9 \"quoted\"";  // UTF-8 and a quote survive JSON
    adjustment.enabled = true;
    adjustment.amount = 62.5;
    adjustment.selection.parts.push_back(
        SelectionPart{.kind = std::move(kind), .mode = mode, .invert = invert});
    adjustment.settings = {{"exposure", 0.7}, {"contrast", -12}};
    return adjustment;
}

// One local adjustment per kind of selection part, in the order of the kinds,
// with both modes, inversion, a disabled element and a combined selection.
inline std::vector<LocalAdjustment> every_local_kind() {
    std::vector<LocalAdjustment> list;
    // The y values -0.2 and 1.3 lie outside 0 to 1, so negative coordinates and ones above 1 are
    // covered too.
    list.push_back(with_part("linear", LinearGradient{.start = {0.1, -0.2}, .end = {0.9, 1.3}}));
    list.push_back(with_part("radial",
                             RadialGradient{.centre = {0.5, 0.45},
                                            .radius_x = 0.3,
                                            .radius_y = 0.2,
                                            .rotation = -30,
                                            .feather = 75},
                             SelectionMode::subtract, true));
    // The two strokes differ in each field, including paint against erase and auto_mask on against
    // off. The last number of a point takes the values 0, 0.5 and 1.
    list.push_back(with_part(
        "brush", BrushSelection{.strokes = {
                                    BrushStroke{.id = "s1",
                                                .mode = BrushMode::paint,
                                                .radius = 0.05,
                                                .feather = 50,
                                                .flow = 80,
                                                .points = {{0.1, 0.2, 0.5}, {0.15, 0.25, 1}},
                                                .auto_mask = true},
                                    BrushStroke{.id = "s2",
                                                .mode = BrushMode::erase,
                                                .radius = 0.02,
                                                .feather = 0,
                                                .flow = 100,
                                                .points = {{0.12, 0.22, 0}},
                                                .auto_mask = false},
                                }}));
    list.push_back(with_part("luminance", LuminanceRange{.low = 10, .high = 60.25, .falloff = 20}));
    // The second sample has one component above 1 and one below 0, so a form that clamped colours
    // to 0 to 1 would not give them back.
    list.push_back(
        with_part("color", ColorRange{.samples = {{0.2, 0.3, 0.4}, {1.5, -0.01, 0}}, .range = 25}));
    list.push_back(with_part(
        "ai", AiSelection{.task = AiSelectionTask::sky, .instances = {{0.5, 0.1}, {0.7, 0.2}}}));
    list.push_back(with_part(
        "image",
        ImageMask{
            .image_id = k_reference_id, .centre = {0.25, 0.75}, .scale = 2.5, .rotation = 90}));
    // Starts as a single AI part with no instances and is then altered, which makes it the one
    // entry with two parts.
    LocalAdjustment combined =
        with_part("combined", AiSelection{.task = AiSelectionTask::person, .instances = {}});
    combined.selection.parts.push_back(
        SelectionPart{.kind = LuminanceRange{.low = 0, .high = 100, .falloff = 0},
                      .mode = SelectionMode::subtract,
                      .invert = true});
    // This inverts the selection as a whole and is separate from the invert flag of the part added
    // above.
    combined.selection.invert = true;
    combined.enabled = false;
    // An empty name and empty settings cover the case where there is nothing to write for them.
    combined.name.clear();
    combined.settings.clear();
    list.push_back(std::move(combined));
    // Sky and person are used above, so these add two more tasks. The identifier is chosen by a
    // two-way test: a third task in this list would also be called "ground" and repeat that
    // identifier.
    for (const AiSelectionTask task : {AiSelectionTask::subject, AiSelectionTask::ground}) {
        list.push_back(with_part(task == AiSelectionTask::subject ? "subject" : "ground",
                                 AiSelection{.task = task, .instances = {}}));
    }
    return list;
}

// Spots of both shapes and all three modes, one of them disabled.
inline std::vector<RetouchSpot> every_spot_shape() {
    // The values fit the rules for spots while touching several limits: a radius of 0.25, a
    // rotation of -360, and feather and opacity at 0 and 100. The removal has a zero offset
    // because that mode allows no other, and the other two have offsets that are not zero.
    return {
        RetouchSpot{
            .id = "heal",
            .enabled = true,
            .mode = RetouchMode::heal,
            .shape =
                RetouchEllipse{
                    .centre = {0.3, 0.4}, .radius_x = 0.02, .radius_y = 0.03, .rotation = 15},
            .source_offset = {0.05, -0.02},
            .feather = 40,
            .opacity = 100},
        RetouchSpot{.id = "clone",
                    .enabled = false,
                    .mode = RetouchMode::clone,
                    .shape =
                        RetouchBrush{
                            .strokes = {RetouchStroke{.radius = 0.01,
                                                      .points = {{0.6, 0.6, 1}, {0.61, 0.62, 0.5}}},
                                        RetouchStroke{.radius = 0.25, .points = {{-1, 4.5, 0}}}}},
                    .source_offset = {-0.1, 0.1},
                    .feather = 0,
                    .opacity = 33.3},
        RetouchSpot{
            .id = "remove",
            .enabled = true,
            .mode = RetouchMode::remove,
            .shape =
                RetouchEllipse{
                    .centre = {0.9, 0.1}, .radius_x = 0.1, .radius_y = 0.05, .rotation = -360},
            .source_offset = {0, 0},
            .feather = 100,
            .opacity = 0},
    };
}

// The default document with every adjustment changed and both lists filled.
inline EditDocument edited_document() {
    EditDocument document = document_with(every_local_kind(), every_spot_shape());
    // The loop keeps the returned states alive until it ends, so each one can be moved into the
    // document instead of copied.
    for (auto& [id, state] : changed_states()) {
        document.set_adjustment(id, std::move(state));
    }
    return document;
}

// The assertion on ok() leaves the function at once when the result is a success, so error() is
// read only when there is one. Such an assertion needs a function that returns void.
template <typename T>
void expect_error(const Result<T>& result, const Error& expected) {
    ASSERT_FALSE(result.ok()) << "expected " << describe_error(expected);
    EXPECT_EQ(result.error(), expected) << describe_error(result.error());
}

}  // namespace palomir::document::testing
