/*
 * Pins down which retouch spots the validator accepts and which failure it returns for the others.
 * Most tests take a valid spot, alter it through changed(), and hand a table of Case rows to
 * run(), which checks the status against the expected Error or against success. The error helpers
 * rebuild the failure with its reason and details, so a reworded reason or a renamed field must be
 * changed here too. Later tests cover the order of the rules, a shape that holds no value, whole
 * lists of spots, and equality.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "special_numbers.hpp"

namespace palomir::document {
namespace {

using testing::brush_points;
using testing::expect_failure;
using testing::expect_success;
using testing::retouch_spot;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

Error spot_error(std::string_view id, std::string_view field, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid retouch spot")
        .with_detail("adjustment", "retouch")
        .with_detail("retouch_spot", std::string(id))
        .with_detail("field", std::string(field))
        .with_detail("reason", std::move(reason));
}

// These three fix the identifier at "spot", so they only fit spots that keep the identifier given
// by changed(). A case that alters the identifier calls spot_error directly.
Error ellipse_error(std::string reason) { return spot_error("spot", "ellipse", std::move(reason)); }
Error brush_error(std::string reason) { return spot_error("spot", "brush", std::move(reason)); }
Error offset_error(std::string reason) {
    return spot_error("spot", "source_offset", std::move(reason));
}

// Starts from a fresh valid spot on each call, so a case breaks only what its own change touches
// and no row depends on another.
RetouchSpot changed(const std::function<void(RetouchSpot&)>& change) {
    RetouchSpot spot = retouch_spot("spot");
    change(spot);
    return spot;
}

// Works only while the shape holds an ellipse, as it does in the fixture spot; std::get throws
// std::bad_variant_access once a brush has replaced it.
RetouchEllipse& ellipse(RetouchSpot& spot) { return std::get<RetouchEllipse>(spot.shape); }

// The strokes are copies of one prototype, so the total is the product of the arguments:
// brush_of(256, 256) holds 65536 points.
RetouchBrush brush_of(std::size_t strokes, std::size_t points_each) {
    return RetouchBrush{
        .strokes = std::vector<RetouchStroke>(
            strokes, RetouchStroke{.radius = 0.01, .points = brush_points(points_each)})};
}

// The name is only a view, so it must outlive the run; the string literals used in the tables do.
struct Case {
    std::string_view name;
    RetouchSpot spot;
    std::optional<Error> expected;  // none: it passes
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status status = validate_retouch_spot(c.spot);
        if (c.expected) {
            expect_failure(status, *c.expected);
        } else {
            expect_success(status);
        }
    }
}

TEST(ValidateRetouchSpot, ChecksTheIdentifier) {
    // The length limit counts bytes: 64 pass and 65 fail. The accented case is only five bytes
    // long and fails because of its non-ASCII bytes. The expected error repeats the rejected
    // identifier unchanged, even when it is empty.
    const std::string reason = "the identifier is not 1 to 64 ASCII letters, digits, '-', or '_'";
    run({
        {"64 bytes", changed([](auto& s) { s.id = std::string(64, 'r'); }), std::nullopt},
        {"mixed", changed([](auto& s) { s.id = "Spot_9-a"; }), std::nullopt},
        {"65 bytes", changed([](auto& s) { s.id = std::string(65, 'r'); }),
         spot_error(std::string(65, 'r'), "id", reason)},
        {"empty", changed([](auto& s) { s.id = ""; }), spot_error("", "id", reason)},
        {"a space", changed([](auto& s) { s.id = "a b"; }), spot_error("a b", "id", reason)},
        {"accented", changed([](auto& s) { s.id = "\xc3\xa9t\xc3\xa9"; }),
         spot_error("\xc3\xa9t\xc3\xa9", "id", reason)},
    });
}

TEST(ValidateRetouchSpot, ChecksEllipses) {
    // Both coordinates may run from -4 to 5 with the ends included, which is four units beyond
    // either side of 0 to 1. NaN needs its own row because it compares false with both bounds, so
    // a test for "too low or too high" alone would let it pass.
    const Error centre =
        ellipse_error("the centre is not finite or lies too far outside the photo");
    // The range is open at 0 and closed at 0.25. Both radii are tried, so a check that looked at
    // radius_x alone would fail here.
    const Error radius = ellipse_error("a radius is not above 0 and at most 0.25");
    const Error rotation = ellipse_error("the rotation is not from -360 to 360");
    run({
        {"valid", retouch_spot("spot"), std::nullopt},
        {"centre at the edges of the area", changed([](auto& s) {
             // One spot covers both ends of the area: x sits on the lowest allowed value and y on
             // the highest.
             ellipse(s).centre = {-4, 5};
         }),
         std::nullopt},
        {"centre.x 5.0001", changed([](auto& s) { ellipse(s).centre.x = 5.0001; }), centre},
        {"centre.y NaN", changed([](auto& s) { ellipse(s).centre.y = k_nan; }), centre},
        {"radius_x 0.25", changed([](auto& s) { ellipse(s).radius_x = 0.25; }), std::nullopt},
        {"radius_x 0.2500001", changed([](auto& s) { ellipse(s).radius_x = 0.2500001; }), radius},
        {"radius_x 0", changed([](auto& s) { ellipse(s).radius_x = 0; }), radius},
        {"radius_y 0.2500001", changed([](auto& s) { ellipse(s).radius_y = 0.2500001; }), radius},
        {"radius_y NaN", changed([](auto& s) { ellipse(s).radius_y = k_nan; }), radius},
        {"rotation 360", changed([](auto& s) { ellipse(s).rotation = 360; }), std::nullopt},
        {"rotation -360.0001", changed([](auto& s) { ellipse(s).rotation = -360.0001; }), rotation},
        {"rotation infinite", changed([](auto& s) { ellipse(s).rotation = k_infinity; }), rotation},
    });
}

TEST(ValidateRetouchSpot, ChecksBrushes) {
    // The starting brush has two strokes of three points, so a change may index strokes 0 and 1
    // and points 0 to 2. Most rows damage stroke 1, which shows that the check goes past the first
    // stroke. Capturing by reference works because changed() runs the lambda before it returns.
    const auto brush = [](const std::function<void(RetouchBrush&)>& change) {
        RetouchBrush b = brush_of(2, 3);
        change(b);
        return changed([&](auto& s) { s.shape = b; });
    };
    const Error strokes = brush_error("not 1 to 256 strokes");
    // The -0 row fails because -0.0 compares equal to 0 and so is not above it.
    const Error radius = brush_error("a radius is not above 0 and at most 0.25");
    const Error point = brush_error(
        "a point is not finite, lies too far outside the photo, or has a pressure not from 0 to 1");
    run({
        {"valid", brush([](auto&) {}), std::nullopt},
        {"256 strokes", brush([](auto& b) { b = brush_of(256, 1); }), std::nullopt},
        {"no strokes", brush([](auto& b) { b.strokes.clear(); }), strokes},
        {"257 strokes", brush([](auto& b) { b = brush_of(257, 1); }), strokes},
        {"radius 0.25", brush([](auto& b) { b.strokes[1].radius = 0.25; }), std::nullopt},
        {"radius 0.2500001", brush([](auto& b) { b.strokes[1].radius = 0.2500001; }), radius},
        {"radius -0", brush([](auto& b) { b.strokes[1].radius = -0.0; }), radius},
        {"no points", brush([](auto& b) { b.strokes[1].points.clear(); }),
         brush_error("a stroke has no points")},
        {"points at the edges", brush([](auto& b) {
             // The two points put x and y on opposite ends of -4 to 5, and the pressures on both
             // ends of 0 to 1.
             b.strokes[1].points = {{-4, 5, 0}, {5, -4, 1}};
         }),
         std::nullopt},
        {"x -4.0001", brush([](auto& b) { b.strokes[1].points[2].x = -4.0001; }), point},
        {"y NaN", brush([](auto& b) { b.strokes[1].points[0].y = k_nan; }), point},
        {"pressure 1.0001", brush([](auto& b) { b.strokes[1].points[1].pressure = 1.0001; }),
         point},
        {"pressure -0.0001", brush([](auto& b) { b.strokes[0].points[1].pressure = -0.0001; }),
         point},
        {"65536 points in all", brush([](auto& b) { b = brush_of(256, 256); }), std::nullopt},
        {"65537 points in all", brush([](auto& b) {
             // 256 strokes of 256 points make exactly 65536, which passes. One more point gives
             // 65537 while the stroke count stays at its limit of 256, so only the rule on the
             // total is broken.
             b = brush_of(256, 256);
             b.strokes.back().points.push_back({0.5, 0.5, 0.5});
         }),
         brush_error("more than 65536 points")},
        // The total is tested after the last stroke, so a later bad point wins.
        {"too many points, then a bad point", brush([](auto& b) {
             // These 131072 points break the total, and the very last one also breaks the pressure
             // rule.
             b = brush_of(2, 65536);
             b.strokes[1].points.back().pressure = 2;
         }),
         point},
    });
}

TEST(ValidateRetouchSpot, ChecksTheSourceOffsetByMode) {
    // Mode and offset are set together because the mode decides which offsets are valid: (0, 0) is
    // required for a removal and refused for healing and cloning.
    const auto spot = [](RetouchMode mode, SourcePoint offset) {
        return changed([&](auto& s) {
            s.mode = mode;
            s.source_offset = offset;
        });
    };
    // Zero is meant by value, so -0.0 passes in either component. NaN equals nothing, not even
    // itself, and therefore fails.
    const Error removal = offset_error("a removal has no source, so its offset is zero");
    // Each component is limited to -1 to 1 by itself: (-1, 1) passes although its length is about
    // 1.41. Only both components being zero counts as a zero offset, so (1, 0) passes and (-0, 0)
    // fails.
    const Error source = offset_error("the offset is not finite, larger than the photo, or zero");
    run({
        {"removal (0, 0)", spot(RetouchMode::remove, {0, 0}), std::nullopt},
        {"removal (0, -0)", spot(RetouchMode::remove, {0, -0.0}), std::nullopt},
        {"removal (-0, -0)", spot(RetouchMode::remove, {-0.0, -0.0}), std::nullopt},
        {"removal (0.1, 0)", spot(RetouchMode::remove, {0.1, 0}), removal},
        {"removal (0, NaN)", spot(RetouchMode::remove, {0, k_nan}), removal},
        {"healing (-1, 1)", spot(RetouchMode::heal, {-1, 1}), std::nullopt},
        {"healing (0, 0)", spot(RetouchMode::heal, {0, 0}), source},
        {"healing (-0, 0)", spot(RetouchMode::heal, {-0.0, 0}), source},
        {"healing (1.5, 0)", spot(RetouchMode::heal, {1.5, 0}), source},
        {"healing (0, -1.0001)", spot(RetouchMode::heal, {0, -1.0001}), source},
        {"healing (NaN, 0.5)", spot(RetouchMode::heal, {k_nan, 0.5}), source},
        {"cloning (1, 0)", spot(RetouchMode::clone, {1, 0}), std::nullopt},
        {"cloning (0, 0)", spot(RetouchMode::clone, {0, 0}), source},
        {"cloning (infinite, 0)", spot(RetouchMode::clone, {k_infinity, 0}), source},
    });
}

TEST(ValidateRetouchSpot, ChecksFeatherAndOpacity) {
    // Feather and opacity share one failure, and its field is "feather" even when the opacity is
    // the bad value, as in the 100.0001 row.
    const Error bad =
        spot_error("spot", "feather", "the feather or the opacity is not from 0 to 100");
    run({
        {"0 and 100", changed([](auto& s) {
             s.feather = 0;
             s.opacity = 100;
         }),
         std::nullopt},
        {"100 and -0", changed([](auto& s) {
             // Here -0.0 passes, unlike for a radius, because this range includes 0.
             s.feather = 100;
             s.opacity = -0.0;
         }),
         std::nullopt},
        {"feather -0.0001", changed([](auto& s) { s.feather = -0.0001; }), bad},
        {"feather NaN", changed([](auto& s) { s.feather = k_nan; }), bad},
        {"opacity 100.0001", changed([](auto& s) { s.opacity = 100.0001; }), bad},
    });
}

TEST(ValidateRetouchSpot, ReportsTheFirstBrokenRuleInOrder) {
    // Breaks rule number from and the ones after it. The failure that comes back then shows which
    // rule is tested first: identifier, shape, offset, then feather and opacity. With from = 2 the
    // identifier and the ellipse are valid, while the zero offset and the opacity of 101 are both
    // wrong, and the offset is reported.
    const auto broken_from = [](int from) {
        return changed([&](auto& s) {
            if (from <= 0) s.id = "";
            if (from <= 1) ellipse(s).radius_x = 1;
            if (from <= 2) s.source_offset = {0, 0};
            s.opacity = 101;
        });
    };
    expect_failure(
        validate_retouch_spot(broken_from(0)),
        spot_error("", "id", "the identifier is not 1 to 64 ASCII letters, digits, '-', or '_'"));
    expect_failure(validate_retouch_spot(broken_from(1)),
                   ellipse_error("a radius is not above 0 and at most 0.25"));
    expect_failure(validate_retouch_spot(broken_from(2)),
                   offset_error("the offset is not finite, larger than the photo, or zero"));
    expect_failure(
        validate_retouch_spot(broken_from(3)),
        spot_error("spot", "feather", "the feather or the opacity is not from 0 to 100"));
}

TEST(ValidateRetouchSpot, AValuelessShapeIsAProgrammingErrorNotAFailure) {
    // Throwing from the conversion interrupts emplace after the old ellipse is gone and before a
    // brush exists, which leaves the variant without a value.
    struct Throws {
        operator RetouchBrush() const { throw 1; }  // NOLINT: the conversion that fails
    };
    RetouchSpot spot = retouch_spot("spot");
    EXPECT_ANY_THROW(spot.shape.emplace<RetouchBrush>(Throws{}));
    // The standard says only that the variant might lose its value here, so this is confirmed
    // before the validator is called.
    ASSERT_TRUE(spot.shape.valueless_by_exception());
    EXPECT_THROW((void)validate_retouch_spot(spot), std::bad_variant_access);
}

TEST(ValidateRetouchSpots, AnEmptyListPasses) { expect_success(validate_retouch_spots({})); }

TEST(ValidateRetouchSpots, LimitsTheListBeforeLookingAtItems) {
    std::vector<RetouchSpot> list;
    // The identifiers s0 to s1023 differ because a repeated one would be a failure of its own and
    // hide the result for the size.
    for (int i = 0; i < 1024; ++i) list.push_back(retouch_spot("s" + std::to_string(i)));
    expect_success(validate_retouch_spots(list));

    // Each copy has an empty identifier and repeats the others, yet the size is what gets
    // reported. The expected error names no spot and no field, since it concerns the list as a
    // whole.
    list.assign(1025, retouch_spot(""));
    expect_failure(validate_retouch_spots(list),
                   Error(ErrorCode::invalid_parameter, "too many retouch spots")
                       .with_detail("adjustment", "retouch")
                       .with_detail("reason", "more than 1024"));
}

TEST(ValidateRetouchSpots, ReportsTheEarliestFailureAndRepeatedIdentifiers) {
    std::vector<RetouchSpot> list{retouch_spot("a"), retouch_spot("b"), retouch_spot("a"),
                                  retouch_spot("c")};
    // Item 2 repeats the identifier of item 0, and item 3 has a bad feather. The repeat is
    // reported because it comes earlier in the list.
    list[3].feather = -1;
    expect_failure(validate_retouch_spots(list),
                   spot_error("a", "id", "another retouch spot has the identifier"));

    // Now item 2 is both a repeat and invalid in itself. The feather is reported, so a spot's own
    // rules come before the comparison with earlier identifiers.
    list[2].feather = -1;
    expect_failure(validate_retouch_spots(list),
                   spot_error("a", "feather", "the feather or the opacity is not from 0 to 100"));
}

TEST(RetouchSpotEquality, ComparesEveryField) {
    const RetouchSpot base = retouch_spot("spot");
    EXPECT_EQ(base, retouch_spot("spot"));
    // Each entry must assign a value that the fixture spot does not already have, or the
    // inequality below fails. The shape appears twice: once with a new rotation inside the
    // ellipse, once with a different alternative. A new field of RetouchSpot needs an entry here.
    const std::function<void(RetouchSpot&)> changes[] = {
        [](auto& s) { s.id = "other"; },
        [](auto& s) { s.enabled = false; },
        [](auto& s) { s.mode = RetouchMode::clone; },
        [](auto& s) { ellipse(s).rotation = 16; },
        [](auto& s) { s.shape = brush_of(1, 1); },
        [](auto& s) { s.source_offset.y = 0.1; },
        [](auto& s) { s.feather = 41; },
        [](auto& s) { s.opacity = 99; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh copy each time keeps the changes from adding up, so each field has to make the
        // difference alone.
        RetouchSpot other = base;
        changes[i](other);
        EXPECT_NE(other, base) << "change " << i;
    }
}

}  // namespace
}  // namespace palomir::document
