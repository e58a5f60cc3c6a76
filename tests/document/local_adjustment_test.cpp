/*
 * Tests the validation of local adjustments with values just inside and just outside the allowed
 * bounds, and compares whole errors so that the field, the reason and the part index are fixed
 * too. Most tables start from a valid fixture, change one thing and go through run. A selection
 * under test is placed after a valid gradient, so its errors must name part 1. Other tests break
 * several rules at once to fix which one is reported, since validation stops at the first. The
 * closing tests cover is_photo_specific and equality.
 */
#include "palomir/document/local_adjustment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/adjustments/local_parameters.hpp"
#include "special_numbers.hpp"

namespace palomir::document {
namespace {

using testing::brush_points;
using testing::brush_stroke;
using testing::expect_failure;
using testing::expect_success;
using testing::local_adjustment;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Used for adjustment identifiers only. A bad stroke identifier is reported in other words, which
// also cover repetition.
constexpr const char* k_identifier_reason =
    "the identifier is not 1 to 64 ASCII letters, digits, '-', or '_'";

// The field is either a member such as "amount" or, for a broken part, the kind of selection such
// as "brush". The identifier is repeated as given, even when it is itself the invalid value.
Error field_error(std::string_view id, std::string_view field, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid local adjustment")
        .with_detail("adjustment", "local_adjustments")
        .with_detail("local_adjustment", std::string(id))
        .with_detail("field", std::string(field))
        .with_detail("reason", std::move(reason));
}

// Fits adjustments built with the identifier "adj", as with_part and changed build them. Parts are
// counted from 0.
Error part_error(std::int64_t part, std::string_view kind, std::string reason) {
    return field_error("adj", kind, std::move(reason)).with_detail("part", part);
}

// An adjustment whose second part is `part`, after a valid gradient, so a
// failure names part 1.
LocalAdjustment with_part(SelectionKind part) {
    LocalAdjustment adjustment = local_adjustment("adj");
    adjustment.selection.parts.push_back(SelectionPart{.kind = std::move(part)});
    return adjustment;
}

struct Case {
    // A view, not a copy: the text must outlive the case, which string literals do.
    std::string_view name;
    LocalAdjustment adjustment;
    std::optional<Error> expected;  // none: it passes
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the row in each failure message. The assertion in expect_failure returns from that
        // helper alone, so later rows still run after a failure.
        SCOPED_TRACE(c.name);
        const Status status = validate_local_adjustment(c.adjustment);
        if (c.expected) {
            expect_failure(status, *c.expected);
        } else {
            expect_success(status);
        }
    }
}

// Starts from a new fixture on each call, so changes in one row cannot leak into the next.
LocalAdjustment changed(const std::function<void(LocalAdjustment&)>& change) {
    LocalAdjustment adjustment = local_adjustment("adj");
    change(adjustment);
    return adjustment;
}

TEST(IsIdentifier, FollowsTheIdentifierRule) {
    // The length runs from 1 to 64 bytes. The text with a zero byte is built with an explicit
    // length of 4; without it the string would end at "nul" and be a valid identifier.
    const std::pair<std::string, bool> cases[] = {
        {"a", true},
        {"Sky-mask_02", true},
        {"AZaz09-_", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"", false},
        {"a.b", false},
        {"a b", false},
        {"caf\xc3\xa9", false},  // é: bytes above 127
        {"tab\t", false},
        {std::string("nul\0", 4), false},
        {"a/b", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(is_identifier(text), expected) << '"' << text << '"';
    }
}

// The tables below change one thing in this fixture, so if this test fails, their results say
// little about the rule they name.
TEST(ValidateLocalAdjustment, TheFixtureIsValid) {
    expect_success(validate_local_adjustment(local_adjustment("adj")));
}

TEST(ValidateLocalAdjustment, ChecksItsOwnFieldsAtTheirBounds) {
    const Error amount = field_error("adj", "amount", "the amount is not from 0 to 100");
    const Error name = field_error("adj", "name", "the name is longer than 256 bytes");
    std::string accented;
    // The name is limited in bytes, not letters: 128 letters of two bytes fill the 256 exactly,
    // and adding "s" makes 257.
    for (int i = 0; i < 128; ++i) accented += "\xc3\xa9";  // 128 letters, 256 bytes
    // An empty name, no settings and no parts are all allowed; an empty identifier is not. Minus
    // zero passes as it equals 0. NaN must fail, and because each comparison with it is false, a
    // test written as "below 0 or above 100" would let it through; the range has to be required
    // instead.
    run({
        {"64-byte id", changed([](auto& a) { a.id = std::string(64, 'i'); }), std::nullopt},
        {"65-byte id", changed([](auto& a) { a.id = std::string(65, 'i'); }),
         field_error(std::string(65, 'i'), "id", k_identifier_reason)},
        {"empty id", changed([](auto& a) { a.id = ""; }),
         field_error("", "id", k_identifier_reason)},
        {"id with a full stop", changed([](auto& a) { a.id = "a.b"; }),
         field_error("a.b", "id", k_identifier_reason)},
        {"empty name", changed([](auto& a) { a.name = ""; }), std::nullopt},
        {"256-byte name", changed([](auto& a) { a.name = std::string(256, 'n'); }), std::nullopt},
        {"257-byte name", changed([](auto& a) { a.name = std::string(257, 'n'); }), name},
        {"128 two-byte letters", changed([&](auto& a) { a.name = accented; }), std::nullopt},
        {"128 two-byte letters and one more byte",
         changed([&](auto& a) { a.name = accented + "s"; }), name},
        {"amount 0", changed([](auto& a) { a.amount = 0; }), std::nullopt},
        {"amount -0", changed([](auto& a) { a.amount = -0.0; }), std::nullopt},
        {"amount 100", changed([](auto& a) { a.amount = 100; }), std::nullopt},
        {"amount -0.0001", changed([](auto& a) { a.amount = -0.0001; }), amount},
        {"amount 100.0001", changed([](auto& a) { a.amount = 100.0001; }), amount},
        {"amount NaN", changed([](auto& a) { a.amount = k_nan; }), amount},
        {"amount infinite", changed([](auto& a) { a.amount = k_infinity; }), amount},
        {"no settings", changed([](auto& a) { a.settings.clear(); }), std::nullopt},
        {"no parts", changed([](auto& a) { a.selection.parts.clear(); }), std::nullopt},
    });
}

TEST(ValidateLocalAdjustment, ReturnsASettingsFailureWithTheAdjustmentNamed) {
    // Both lists are refused by validate_local_settings, the second with a valid exposure beside
    // the entry at fault.
    for (const adjustments::LocalSettings& settings : {
             adjustments::LocalSettings{{"exposure", 5.5}},
             adjustments::LocalSettings{{"exposure", 1}, {"vibrance", 10}},
         }) {
        LocalAdjustment adjustment = local_adjustment("adj");
        adjustment.settings = settings;
        // The expected error is taken from the settings check itself, so its wording is fixed
        // elsewhere and this test covers just what is added to it.
        Error expected = adjustments::validate_local_settings(settings).error();
        // Without this the test could not show that validate_local_adjustment is what adds the
        // name.
        ASSERT_FALSE(expected.details().contains("local_adjustment"));
        expected.with_detail("local_adjustment", "adj");
        expect_failure(validate_local_adjustment(adjustment), expected);
    }
}

TEST(ValidateLocalAdjustment, CountsPartsBeforeExaminingAny) {
    // A gradient of no length, which fails as soon as it is examined.
    const SelectionPart broken{.kind = LinearGradient{.start = {0, 0}, .end = {0, 0}}};
    const SelectionPart valid = local_adjustment("x").selection.parts.front();

    LocalAdjustment adjustment = local_adjustment("adj");
    adjustment.selection.parts.assign(64, valid);
    expect_success(validate_local_adjustment(adjustment));

    // Each of the 65 parts would fail by itself with a "linear_gradient" error, so getting the
    // "selection" error shows that the count comes first.
    adjustment.selection.parts.assign(65, broken);
    expect_failure(validate_local_adjustment(adjustment),
                   field_error("adj", "selection", "more than 64 parts"));
}

TEST(ValidateLocalAdjustment, ReportsTheFirstBrokenRuleInOrder) {
    // Breaks the rule numbered `from` and those after it, so raising `from` by one mends the
    // earliest fault and uncovers the next. The order this fixes is identifier, name, amount,
    // settings, number of parts, and then the parts themselves.
    const auto all_broken = [](int from) {
        LocalAdjustment a = local_adjustment("adj");
        if (from <= 0) a.id = "bad id";
        if (from <= 1) a.name = std::string(300, 'n');
        if (from <= 2) a.amount = 101;
        if (from <= 3) a.settings = {{"exposure", 99}};
        // The added parts are default ones placed after the fixture's gradient, which stays at the
        // front.
        if (from <= 4) a.selection.parts.resize(65);
        // Not conditional, so all_broken(5) still has one fault: a single part, at index 0, whose
        // start and end coincide.
        a.selection.parts.front().kind = LinearGradient{};  // the same point twice
        return a;
    };
    expect_failure(validate_local_adjustment(all_broken(0)),
                   field_error("bad id", "id", k_identifier_reason));
    expect_failure(validate_local_adjustment(all_broken(1)),
                   field_error("adj", "name", "the name is longer than 256 bytes"));
    expect_failure(validate_local_adjustment(all_broken(2)),
                   field_error("adj", "amount", "the amount is not from 0 to 100"));
    const Status settings = validate_local_adjustment(all_broken(3));
    ASSERT_FALSE(settings.ok());
    // The message alone tells that the settings were at fault; the details belong to the settings
    // check.
    EXPECT_EQ(settings.error().message(), "invalid local adjustment setting");
    expect_failure(validate_local_adjustment(all_broken(4)),
                   field_error("adj", "selection", "more than 64 parts"));
    expect_failure(validate_local_adjustment(all_broken(5)),
                   field_error("adj", "linear_gradient", "the start and the end are the same point")
                       .with_detail("part", std::int64_t{0}));
}

TEST(ValidateLocalAdjustment, ChecksLinearGradients) {
    const auto gradient = [](SourcePoint start, SourcePoint end) {
        return with_part(LinearGradient{.start = start, .end = end});
    };
    const Error point =
        part_error(1, "linear_gradient", "a point is not finite or lies too far outside the photo");
    const Error same = part_error(1, "linear_gradient", "the start and the end are the same point");
    // Each coordinate may run from -4 to 5, both included. Start and end need not be equal bit for
    // bit to count as the same point: a distance of 1e-7 is refused and one of 1e-6 accepted, so
    // the tolerance lies between them.
    run({
        {"corners of the allowed area", gradient({-4, -4}, {5, 5}), std::nullopt},
        {"start.x -4.0001", gradient({-4.0001, 0}, {1, 1}), point},
        {"start.y 5.0001", gradient({0, 5.0001}, {1, 1}), point},
        {"end.x NaN", gradient({0, 0}, {k_nan, 1}), point},
        {"end.y infinite", gradient({0, 0}, {1, k_infinity}), point},
        {"the same point", gradient({0.5, 0.5}, {0.5, 0.5}), same},
        {"1e-7 apart", gradient({0.5, 0.5}, {0.5, 0.5000001}), same},
        {"1e-6 apart", gradient({0.5, 0.5}, {0.5, 0.500001}), std::nullopt},
    });
}

TEST(ValidateLocalAdjustment, ChecksRadialGradients) {
    const auto radial = [](const std::function<void(RadialGradient&)>& change) {
        RadialGradient g{
            .centre = {0.5, 0.5}, .radius_x = 0.3, .radius_y = 0.2, .rotation = 30, .feather = 50};
        change(g);
        return with_part(g);
    };
    const Error centre = part_error(1, "radial_gradient",
                                    "the centre is not finite or lies too far outside the photo");
    const Error radius = part_error(1, "radial_gradient", "a radius is not above 0 and at most 4");
    // One reason serves for both rotation and feather, so a row's name, not the error, tells which
    // was out of range.
    const Error shape =
        part_error(1, "radial_gradient",
                   "the rotation is not from -360 to 360, or the feather not from 0 to 100");
    // Zero is outside the range of a radius, so minus zero fails here although it passes as an
    // amount. Rotation is allowed a full turn either way, with both ends included.
    run({
        {"valid", radial([](auto&) {}), std::nullopt},
        {"centre.x -4", radial([](auto& g) { g.centre.x = -4; }), std::nullopt},
        {"centre.x -4.0001", radial([](auto& g) { g.centre.x = -4.0001; }), centre},
        {"centre.y NaN", radial([](auto& g) { g.centre.y = k_nan; }), centre},
        {"radius_x 4", radial([](auto& g) { g.radius_x = 4; }), std::nullopt},
        {"radius_x 4.0001", radial([](auto& g) { g.radius_x = 4.0001; }), radius},
        {"radius_x 0", radial([](auto& g) { g.radius_x = 0; }), radius},
        {"radius_y -0", radial([](auto& g) { g.radius_y = -0.0; }), radius},
        {"radius_y NaN", radial([](auto& g) { g.radius_y = k_nan; }), radius},
        {"rotation -360", radial([](auto& g) { g.rotation = -360; }), std::nullopt},
        {"rotation 360.0001", radial([](auto& g) { g.rotation = 360.0001; }), shape},
        {"rotation infinite", radial([](auto& g) { g.rotation = k_infinity; }), shape},
        {"feather 0 and 100", radial([](auto& g) { g.feather = 100; }), std::nullopt},
        {"feather -0.0001", radial([](auto& g) { g.feather = -0.0001; }), shape},
        {"feather 100.0001", radial([](auto& g) { g.feather = 100.0001; }), shape},
    });
}

TEST(ValidateLocalAdjustment, ChecksBrushStrokes) {
    const auto brush = [](const std::function<void(BrushStroke&)>& change) {
        BrushStroke stroke = brush_stroke("s1");
        change(stroke);
        // The stroke under test comes second, after a valid "s0", which gives the
        // repeated-identifier row something to collide with.
        return with_part(BrushSelection{.strokes = {brush_stroke("s0"), stroke}});
    };
    // One text covers a malformed and a repeated identifier. The identifier is quoted as given, so
    // an empty one shows as a pair of quotes with nothing between.
    const auto identifier = [](std::string_view id) {
        return part_error(1, "brush",
                          "the stroke identifier '" + std::string(id) +
                              "' is not 1 to 64 letters, digits, '-', or '_', or it is repeated");
    };
    // The part index cannot tell strokes apart, so the reasons for a stroke's shape and points
    // begin with its identifier.
    const Error shape = part_error(1, "brush",
                                   "stroke 's1': the radius is not above 0 and at most 1, or the "
                                   "feather or the flow not from 0 to 100");
    const Error point = part_error(1, "brush",
                                   "stroke 's1': a point is not finite, lies too far outside the "
                                   "photo, or has a pressure not from 0 to 1");
    // A brush part without strokes is valid, but a stroke without points is not. The radius must
    // be above 0 and may be 1, while feather and flow may be 0.
    run({
        {"valid", brush([](auto&) {}), std::nullopt},
        {"no strokes", with_part(BrushSelection{}), std::nullopt},
        {"64-byte stroke id", brush([](auto& s) { s.id = std::string(64, 's'); }), std::nullopt},
        {"65-byte stroke id", brush([](auto& s) { s.id = std::string(65, 's'); }),
         identifier(std::string(65, 's'))},
        {"empty stroke id", brush([](auto& s) { s.id = ""; }), identifier("")},
        {"repeated stroke id", brush([](auto& s) { s.id = "s0"; }), identifier("s0")},
        {"radius 1", brush([](auto& s) { s.radius = 1; }), std::nullopt},
        {"radius 1.0001", brush([](auto& s) { s.radius = 1.0001; }), shape},
        {"radius 0", brush([](auto& s) { s.radius = 0; }), shape},
        {"feather 0 and flow 100", brush([](auto& s) { s.feather = 0; }), std::nullopt},
        {"feather 100.0001", brush([](auto& s) { s.feather = 100.0001; }), shape},
        {"flow -0.0001", brush([](auto& s) { s.flow = -0.0001; }), shape},
        {"flow NaN", brush([](auto& s) { s.flow = k_nan; }), shape},
        {"no points", brush([](auto& s) { s.points.clear(); }),
         part_error(1, "brush", "stroke 's1' has no points")},
        {"points at the edges of the area", brush([](auto& s) {
             // Opposite corners of the allowed area, carrying the lowest and the highest pressure,
             // so both bounds of all three numbers are tried at once.
             s.points = {{-4, 5, 0}, {5, -4, 1}};
         }),
         std::nullopt},
        {"x -4.0001", brush([](auto& s) { s.points.back().x = -4.0001; }), point},
        {"y infinite", brush([](auto& s) { s.points.back().y = -k_infinity; }), point},
        {"pressure 1.0001", brush([](auto& s) { s.points.back().pressure = 1.0001; }), point},
        {"pressure -0.0001", brush([](auto& s) { s.points.back().pressure = -0.0001; }), point},
        {"pressure NaN", brush([](auto& s) { s.points.back().pressure = k_nan; }), point},
    });
}

// Names the strokes from "s" plus `first` upwards and gives each a single point, so that 4096 of
// them stay far below the limit of 262144 points and only the number of strokes is tested.
std::vector<BrushStroke> numbered_strokes(std::size_t count, std::size_t first) {
    std::vector<BrushStroke> strokes;
    strokes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        strokes.push_back(brush_stroke("s" + std::to_string(first + i), 1));
    }
    return strokes;
}

SelectionPart brush_part(std::vector<BrushStroke> strokes) {
    return SelectionPart{.kind = BrushSelection{.strokes = std::move(strokes)}};
}

TEST(ValidateLocalAdjustment, LimitsStrokesOverAllBrushPartsBeforeLookingAtThem) {
    LocalAdjustment adjustment = local_adjustment("adj");
    // The limit applies to the selection as a whole: 2048 + 2048 is exactly 4096. The second list
    // starts at 2048, right after "s2047", to keep the identifiers distinct.
    adjustment.selection.parts = {brush_part(numbered_strokes(2048, 0)),
                                  brush_part(numbered_strokes(2048, 2048))};
    expect_success(validate_local_adjustment(adjustment));

    // The third part's only stroke has no points and repeats an identifier,
    // yet the count is what fails.
    BrushStroke broken = brush_stroke("s0");
    broken.points.clear();
    adjustment.selection.parts.push_back(brush_part({broken}));
    // The error names part 2, the part whose stroke takes the total to 4097.
    expect_failure(
        validate_local_adjustment(adjustment),
        field_error("adj", "brush", "more than 4096 strokes").with_detail("part", std::int64_t{2}));
}

TEST(ValidateLocalAdjustment, StrokeIdentifiersAreUniqueAcrossTheBrushPartsOfOneAdjustment) {
    LocalAdjustment adjustment = local_adjustment("adj");
    // A gradient stands between the two brush parts, so the identifiers seen so far must be kept
    // across parts of other kinds. The second "b" fails in part 2.
    adjustment.selection.parts = {brush_part({brush_stroke("a"), brush_stroke("b")}),
                                  local_adjustment("x").selection.parts.front(),
                                  brush_part({brush_stroke("c"), brush_stroke("b")})};
    expect_failure(validate_local_adjustment(adjustment),
                   field_error("adj", "brush",
                               "the stroke identifier 'b' is not 1 to 64 letters, digits, '-', "
                               "or '_', or it is repeated")
                       .with_detail("part", std::int64_t{2}));

    // Another adjustment may use the same stroke identifiers.
    LocalAdjustment first = local_adjustment("first");
    first.selection.parts = {brush_part({brush_stroke("a")})};
    LocalAdjustment second = first;
    // The adjustment identifiers must differ, or the list would fail for that reason and say
    // nothing about strokes.
    second.id = "second";
    const std::vector<LocalAdjustment> list{first, second};
    expect_success(validate_local_adjustments(list));
}

TEST(ValidateLocalAdjustment, LimitsBrushPointsAfterEachBrushPart) {
    LocalAdjustment adjustment = local_adjustment("adj");
    // A single stroke that uses up the whole allowance of points.
    BrushStroke big = brush_stroke("big", 262144);
    adjustment.selection.parts = {brush_part({big})};
    expect_success(validate_local_adjustment(adjustment));

    const Error too_many = field_error("adj", "brush", "more than 262144 points");
    // One more point in a separate part makes 262145, so the total runs on from part to part and
    // the error names the part that passes it.
    adjustment.selection.parts.push_back(brush_part({brush_stroke("one", 1)}));
    expect_failure(validate_local_adjustment(adjustment),
                   Error(too_many).with_detail("part", std::int64_t{1}));

    // Within one part the total is tested after its last stroke: a bad point
    // in a later stroke of the same part is reported instead.
    BrushStroke bad = brush_stroke("bad", 1);
    bad.points.front().pressure = 2;
    adjustment.selection.parts = {brush_part({brush_stroke("big", 262145), bad})};
    expect_failure(validate_local_adjustment(adjustment),
                   field_error("adj", "brush",
                               "stroke 'bad': a point is not finite, lies too far outside the "
                               "photo, or has a pressure not from 0 to 1")
                       .with_detail("part", std::int64_t{0}));
    // The same large stroke without the bad one after it: now nothing else is wrong, and the total
    // is reported for part 0.
    adjustment.selection.parts = {brush_part({brush_stroke("big", 262145)})};
    expect_failure(validate_local_adjustment(adjustment),
                   Error(too_many).with_detail("part", std::int64_t{0}));
}

TEST(ValidateLocalAdjustment, ChecksLuminanceRanges) {
    const auto range = [](double low, double high, double falloff) {
        return with_part(LuminanceRange{.low = low, .high = high, .falloff = falloff});
    };
    const Error bad = part_error(1, "luminance_range",
                                 "not 0 <= low <= high <= 100, or the falloff not from 0 to 100");
    // Equal ends are allowed, so a range may be a single value, here 40 with no falloff. With a
    // NaN at either end the chain of comparisons is not true, and the part must be refused.
    run({
        {"the whole range", range(0, 100, 100), std::nullopt},
        {"low equals high", range(40, 40, 0), std::nullopt},
        {"-0 to -0", range(-0.0, -0.0, -0.0), std::nullopt},
        {"low above high", range(60, 40, 10), bad},
        {"low -0.0001", range(-0.0001, 40, 10), bad},
        {"high 100.0001", range(0, 100.0001, 10), bad},
        {"low NaN", range(k_nan, 40, 10), bad},
        {"high NaN", range(0, k_nan, 10), bad},
        {"falloff 100.0001", range(0, 50, 100.0001), bad},
        {"falloff -0.0001", range(0, 50, -0.0001), bad},
    });
}

TEST(ValidateLocalAdjustment, ChecksColourRanges) {
    // The sample has a component below 0 and one above 1 and still passes: samples need to be
    // finite and are not held to a range.
    const auto colours = [](std::size_t count, double range) {
        return with_part(
            ColorRange{.samples = std::vector<WorkingColor>(count, WorkingColor{0.2, -0.1, 1.5}),
                       .range = range});
    };
    const Error samples = part_error(1, "color_range", "not 1 to 16 samples");
    const Error range = part_error(1, "color_range", "the range is not above 0 and at most 100");
    // The infinity sits in the middle component of the second sample and the NaN in the first
    // component of a lone sample, so looking at just one sample or one component would miss a
    // case.
    ColorRange infinite{.samples = {{0.2, 0.2, 0.2}, {0.1, k_infinity, 0.3}}, .range = 20};
    ColorRange not_a_number{.samples = {{k_nan, 0.2, 0.2}}, .range = 20};
    // At least one sample is required, unlike the instance points of a machine learning selection,
    // which may be absent. The range must be above 0, so 0 is refused and 100 accepted.
    run({
        {"one sample", colours(1, 20), std::nullopt},
        {"16 samples", colours(16, 20), std::nullopt},
        {"no samples", colours(0, 20), samples},
        {"17 samples", colours(17, 20), samples},
        {"an infinite component", with_part(infinite),
         part_error(1, "color_range", "a sample is not finite")},
        {"a NaN component", with_part(not_a_number),
         part_error(1, "color_range", "a sample is not finite")},
        {"range 100", colours(1, 100), std::nullopt},
        {"range 100.0001", colours(1, 100.0001), range},
        {"range 0", colours(1, 0), range},
        {"range NaN", colours(1, k_nan), range},
    });
}

TEST(ValidateLocalAdjustment, ChecksMachineLearningSelections) {
    const auto ai = [](std::size_t count) {
        return with_part(AiSelection{.task = AiSelectionTask::person,
                                     .instances = std::vector<SourcePoint>(count, {0.4, 0.6})});
    };
    // The limit of 16 points is included. In the last row the second point is the bad one, so
    // examining the first alone is not enough.
    run({
        {"no instance points", ai(0), std::nullopt},
        {"16 instance points", ai(16), std::nullopt},
        {"17 instance points", ai(17), part_error(1, "ai_selection", "more than 16 points")},
        {"a point beyond the area",
         with_part(AiSelection{.instances = {{0.5, 0.5}, {5.0001, 0.5}}}),
         part_error(1, "ai_selection", "a point is not finite or lies too far outside the photo")},
    });
}

TEST(ValidateLocalAdjustment, ChecksImageMasks) {
    const auto mask = [](const std::function<void(ImageMask&)>& change) {
        // Exactly 32 digits in lower case. The "xxh3-128:" prefix that a content hash has in a
        // document's JSON is refused here.
        ImageMask m{.image_id = "0123456789abcdef0123456789abcdef",
                    .centre = {0.5, 0.5},
                    .scale = 1,
                    .rotation = 0};
        change(m);
        return with_part(m);
    };
    const Error name =
        part_error(1, "image_mask", "the image is not named by 32 lower-case hexadecimal digits");
    const Error centre =
        part_error(1, "image_mask", "the centre is not finite or lies too far outside the photo");
    const Error placement =
        part_error(1, "image_mask",
                   "the scale is not above 0 and at most 16, or the rotation not from -360 to 360");
    // Scale and rotation share one reason, as rotation and feather do for a radial gradient. A
    // scale of 0 fails and 16 passes.
    run({
        {"valid", mask([](auto&) {}), std::nullopt},
        {"upper-case digits",
         mask([](auto& m) { m.image_id = "0123456789ABCDEF0123456789ABCDEF"; }), name},
        {"31 digits", mask([](auto& m) { m.image_id.pop_back(); }), name},
        {"33 digits", mask([](auto& m) { m.image_id += "0"; }), name},
        {"with a prefix", mask([](auto& m) { m.image_id = "xxh3-128:" + m.image_id; }), name},
        {"centre 5", mask([](auto& m) {
             m.centre = {5, 5};
         }),
         std::nullopt},
        {"centre.y 5.0001", mask([](auto& m) { m.centre.y = 5.0001; }), centre},
        {"scale 16", mask([](auto& m) { m.scale = 16; }), std::nullopt},
        {"scale 16.0001", mask([](auto& m) { m.scale = 16.0001; }), placement},
        {"scale 0", mask([](auto& m) { m.scale = 0; }), placement},
        {"rotation 360", mask([](auto& m) { m.rotation = 360; }), std::nullopt},
        {"rotation -360.0001", mask([](auto& m) { m.rotation = -360.0001; }), placement},
        {"rotation NaN", mask([](auto& m) { m.rotation = k_nan; }), placement},
    });
}

TEST(ValidateLocalAdjustment, ReportsTheFirstBrokenPart) {
    LocalAdjustment adjustment = local_adjustment("adj");
    // Part 1 has its ends swapped, 80 above 20, and part 2 has no samples. Parts are examined in
    // order, so the luminance range is reported.
    adjustment.selection.parts.push_back(
        SelectionPart{.kind = LuminanceRange{.low = 80, .high = 20}});
    adjustment.selection.parts.push_back(SelectionPart{.kind = ColorRange{}});
    expect_failure(validate_local_adjustment(adjustment),
                   part_error(1, "luminance_range",
                              "not 0 <= low <= high <= 100, or the falloff not from 0 to 100"));
}

TEST(ValidateLocalAdjustment, AValuelessPartIsAProgrammingErrorNotAFailure) {
    // A variant's emplace destroys the old value before it builds the new one. Throwing from this
    // conversion, in the middle of that, leaves the variant with no value at all, a state that is
    // hard to reach otherwise.
    struct Throws {
        operator ColorRange() const { throw 1; }  // NOLINT: the conversion that fails
    };
    LocalAdjustment adjustment = local_adjustment("adj");
    SelectionKind& kind = adjustment.selection.parts.front().kind;
    EXPECT_ANY_THROW(kind.emplace<ColorRange>(Throws{}));
    // The rest of the test is meaningless unless the variant really lost its value, so this
    // asserts it.
    ASSERT_TRUE(kind.valueless_by_exception());
    // No Status describes this state: the exception of the standard variant passes through to the
    // caller.
    EXPECT_THROW((void)validate_local_adjustment(adjustment), std::bad_variant_access);
}

TEST(ValidateLocalAdjustments, AnEmptyListPasses) {
    expect_success(validate_local_adjustments({}));
}

TEST(ValidateLocalAdjustments, LimitsTheListBeforeLookingAtItems) {
    std::vector<LocalAdjustment> list;
    // Identifiers "a0" to "a255" are distinct, so 256 items, the most allowed, pass.
    for (int i = 0; i < 256; ++i) list.push_back(local_adjustment("a" + std::to_string(i)));
    expect_success(validate_local_adjustments(list));

    // All 257 items share an identifier that is also malformed because of its spaces, yet the
    // count is what gets reported. That error concerns the list, so it names no single adjustment
    // and no field.
    list.assign(257, local_adjustment("not unique and not valid"));
    expect_failure(validate_local_adjustments(list),
                   Error(ErrorCode::invalid_parameter, "too many local adjustments")
                       .with_detail("adjustment", "local_adjustments")
                       .with_detail("reason", "more than 256"));
}

TEST(ValidateLocalAdjustments, ARepeatedIdentifierFailsOnTheLaterItem) {
    // A valid item separates the two equal ones, so comparing neighbours would not find the
    // repetition. The error holds the identifier, not the position in the list.
    const std::vector<LocalAdjustment> list{local_adjustment("one"), local_adjustment("two"),
                                            local_adjustment("one")};
    expect_failure(validate_local_adjustments(list),
                   field_error("one", "id", "another local adjustment has the identifier"));

    // Identifiers compare byte for byte.
    const std::vector<LocalAdjustment> cased{local_adjustment("one"), local_adjustment("One")};
    expect_success(validate_local_adjustments(cased));
}

TEST(ValidateLocalAdjustments, ReportsTheEarliestBrokenItem) {
    std::vector<LocalAdjustment> list{local_adjustment("one"), local_adjustment("two"),
                                      local_adjustment("three"), local_adjustment("two")};
    // Item 2 has a bad amount; item 3 has a bad amount and also repeats "two". The first check
    // must stop at item 2.
    list[2].amount = -1;
    list[3].amount = -1;
    expect_failure(validate_local_adjustments(list),
                   field_error("three", "amount", "the amount is not from 0 to 100"));

    // An item's own failure comes before the test of its identifier.
    list[2].amount = 1;
    // With item 2 mended, item 3 is the first to fail, and its amount is reported before its
    // repeated identifier.
    expect_failure(validate_local_adjustments(list),
                   field_error("two", "amount", "the amount is not from 0 to 100"));
}

TEST(IsPhotoSpecific, HoldsForBrushesMasksAndPickedInstances) {
    Selection selection;
    // With no parts, nothing ties the selection to one photo.
    EXPECT_FALSE(is_photo_specific(selection));

    // Gradients, ranges of luminance or colour, and a machine learning selection without picked
    // points: none of them counts as specific, alone or together.
    selection.parts = {
        SelectionPart{.kind = LinearGradient{.start = {0, 0}, .end = {1, 1}}},
        SelectionPart{.kind = RadialGradient{.centre = {0.5, 0.5}, .radius_x = 1, .radius_y = 1}},
        SelectionPart{.kind = LuminanceRange{.low = 10, .high = 90}},
        SelectionPart{.kind = ColorRange{.samples = {{0.1, 0.2, 0.3}}, .range = 10}},
        SelectionPart{.kind = AiSelection{.task = AiSelectionTask::sky, .instances = {}}},
    };
    EXPECT_FALSE(is_photo_specific(selection));

    Selection with_mask = selection;
    // An empty mask is enough, as is an empty brush below: the kind decides, not its content, and
    // the selection does not have to be valid.
    with_mask.parts.push_back(SelectionPart{.kind = ImageMask{}});
    EXPECT_TRUE(is_photo_specific(with_mask));

    Selection with_brush = selection;
    with_brush.parts.push_back(SelectionPart{.kind = BrushSelection{}});
    EXPECT_TRUE(is_photo_specific(with_brush));

    Selection with_instances = selection;
    // For a machine learning selection the points decide: the sky part above has none and does not
    // count, while this one has a single point and does.
    with_instances.parts.push_back(SelectionPart{
        .kind = AiSelection{.task = AiSelectionTask::subject, .instances = {{0.5, 0.5}}}});
    EXPECT_TRUE(is_photo_specific(with_instances));
}

TEST(LocalAdjustmentEquality, ComparesEveryFieldAndFloatingPointValues) {
    const LocalAdjustment base = local_adjustment("adj");
    EXPECT_EQ(base, local_adjustment("adj"));

    // Each entry changes one thing, so a field left out of the comparison shows up as the one
    // change that goes unnoticed. The last adds a setting with the value 0, which still differs
    // from having no such setting.
    const std::function<void(LocalAdjustment&)> changes[] = {
        [](auto& a) { a.id = "other"; },
        [](auto& a) { a.name = "Other"; },
        [](auto& a) { a.enabled = false; },
        [](auto& a) { a.amount = 99; },
        [](auto& a) { a.selection.invert = true; },
        [](auto& a) { a.selection.parts.front().mode = SelectionMode::subtract; },
        [](auto& a) { a.selection.parts.front().invert = true; },
        [](auto& a) { std::get<LinearGradient>(a.selection.parts.front().kind).end.y = 0.7; },
        [](auto& a) { a.selection.parts.front().kind = RadialGradient{}; },
        [](auto& a) { a.settings["contrast"] = 0; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A new copy for each change, so that two changes never combine.
        LocalAdjustment other = base;
        changes[i](other);
        // The changes have no names, so the message gives the index, counted from 0.
        EXPECT_NE(other, base) << "change " << i;
    }

    // Floating-point equality: -0 equals 0, NaN equals nothing.
    LocalAdjustment zero = base;
    zero.amount = 0;
    LocalAdjustment negative_zero = base;
    negative_zero.amount = -0.0;
    EXPECT_EQ(zero, negative_zero);
    LocalAdjustment not_a_number = base;
    not_a_number.amount = k_nan;
    // Compares an object with itself, so equality must not take the shortcut of treating the same
    // address as equal. Code that looks for changes by comparing will see one wherever a NaN is
    // held.
    EXPECT_NE(not_a_number, not_a_number);
}

}  // namespace
}  // namespace palomir::document
