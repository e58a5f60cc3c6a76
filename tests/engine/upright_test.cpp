/*
 * Checks the fit that turns guide lines on a photo into a rotation angle and a vertical and a
 * horizontal perspective value. Where a guide has to end up straight, the test does not rely on
 * the fitted numbers alone: it writes them into a copy of the document, builds the coordinate
 * mapping from it, and measures how far the guide still leans in the output. Guides are given as
 * fractions of the photo's width and height, so directions have to be worked out in pixels.
 * Further tests cover the angle's limit and the guides that are refused.
 */
#include "palomir/engine/upright.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "palomir/engine/coordinate_mapping.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

class UprightTest : public ::testing::Test {
  protected:
    Result<Upright> fit(const std::vector<Guide>& guides) const {
        return upright_from_guides(source_, document_, guides, definitions_);
    }

    // The guide's tilt from its wanted direction once the fitted values are
    // applied, as the sine the fit minimises.
    double tilt_after(const Upright& fitted, const Guide& guide) const {
        // The values go into a copy, so the document that later fits start from stays unedited.
        document::EditDocument applied = document_;
        palomir::testing::set_value(applied, "crop_rotate", "angle", fitted.angle);
        palomir::testing::set_value(applied, "perspective", "vertical", fitted.vertical);
        palomir::testing::set_value(applied, "perspective", "horizontal", fitted.horizontal);
        const Result<CoordinateMapping> mapping =
            coordinate_mapping(source_, applied, definitions_);
        EXPECT_TRUE(mapping.ok());
        const auto start = mapping.value().map(CoordinateSpace::source, CoordinateSpace::output,
                                               guide.start.x, guide.start.y);
        const auto end = mapping.value().map(CoordinateSpace::source, CoordinateSpace::output,
                                             guide.end.x, guide.end.y);
        // The mapped points are fractions of the output, whose size is taken from the mapping with
        // the fitted values applied. Scaling by that size restores true proportions; on a picture
        // that is not square, the fractions alone would give a wrong direction.
        const pipeline::ImageSize size = mapping.value().output_size();
        const double dx = (end->first - start->first) * size.width;
        const double dy = (end->second - start->second) * size.height;
        // The part of the line that should vanish is divided by its length. A vertical guide that
        // runs 3 pixels sideways and 4 down gives 3 / 5 = 0.6, and a straight one gives 0.
        return (guide.horizontal ? dy : dx) / std::hypot(dx, dy);
    }

    // The document is built from the source, so the source has to be declared first.
    Source source_ = palomir::testing::sized_picture(600, 400);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryDefinitions definitions_;
};

// A guide through the centre of the 600 x 400 photo at `degrees` from vertical
// (or from horizontal).
Guide tilted(double degrees, bool horizontal) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double along = 150.0;
    // For 4 degrees from vertical, dx is about 10.5 and dy about 149.6, so the guide runs from
    // pixel (289.5, 50.4) to (310.5, 349.6). Half a length of 150 keeps it inside the photo, whose
    // half height is 200.
    const double dx = horizontal ? along * std::cos(radians) : along * std::sin(radians);
    const double dy = horizontal ? along * std::sin(radians) : along * std::cos(radians);
    return Guide{{(300.0 - dx) / 600.0, (200.0 - dy) / 400.0},
                 {(300.0 + dx) / 600.0, (200.0 + dy) / 400.0},
                 horizontal};
}

TEST_F(UprightTest, StraightGuidesNeedNothing) {
    const Result<Upright> fitted =
        fit({Guide{{0.5, 0.1}, {0.5, 0.9}, false}, Guide{{0.1, 0.3}, {0.8, 0.3}, true}});
    ASSERT_TRUE(fitted.ok());
    // The comparison is exact: guides that are already straight must leave the values at zero,
    // without a small remainder.
    EXPECT_EQ(fitted.value().angle, 0.0);
    EXPECT_EQ(fitted.value().vertical, 0.0);
    EXPECT_EQ(fitted.value().horizontal, 0.0);
}

TEST_F(UprightTest, ATiltedGuideIsStraightened) {
    for (const bool horizontal : {false, true}) {
        const Guide guide = tilted(4.0, horizontal);
        const Result<Upright> fitted = fit({guide});
        ASSERT_TRUE(fitted.ok()) << describe_error(fitted.error());
        // The sign depends on which way the guide leans, so only the size is compared. The angle
        // may be half a degree off, but the tilt left over must practically vanish.
        EXPECT_NEAR(std::abs(fitted.value().angle), 4.0, 0.5) << horizontal;
        EXPECT_NEAR(tilt_after(fitted.value(), guide), 0.0, 1e-6) << horizontal;
    }
}

TEST_F(UprightTest, ConvergingVerticalsAreCorrectedByPerspective) {
    // Two verticals leaning towards each other at the top, as a building
    // photographed from below.
    const std::vector<Guide> guides{Guide{{0.2, 0.9}, {0.25, 0.1}, false},
                                    Guide{{0.8, 0.9}, {0.75, 0.1}, false}};
    // The guides mirror each other about the centre, each leaning 30 pixels sideways over 320 of
    // height. A rotation would straighten one and worsen the other, so the angle stays near zero
    // and the vertical perspective does the work.
    const Result<Upright> fitted = fit(guides);
    ASSERT_TRUE(fitted.ok()) << describe_error(fitted.error());
    EXPECT_NE(fitted.value().vertical, 0.0);
    EXPECT_NEAR(fitted.value().angle, 0.0, 0.01);
    for (const Guide& guide : guides) {
        EXPECT_NEAR(tilt_after(fitted.value(), guide), 0.0, 1e-4);
    }
}

TEST_F(UprightTest, TheFitStaysWithinTheBounds) {
    const Result<Upright> fitted = fit({tilted(60.0, false)});
    ASSERT_TRUE(fitted.ok()) << describe_error(fitted.error());
    // A guide 60 degrees off asks for more than the angle allows. The fit still succeeds and stops
    // exactly at 45, in either direction.
    EXPECT_EQ(std::abs(fitted.value().angle), 45.0);
}

TEST_F(UprightTest, RefusesGuidesThatCannotBeFitted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Guide good{{0.5, 0.1}, {0.5, 0.9}, false};
    const Guide point{{0.4, 0.4}, {0.4, 0.4}, false};
    const Guide unfinite{{0.1, nan}, {0.5, 0.5}, true};
    // Sixteen guides are accepted and seventeen refused. The two mixed lists hold the same bad
    // guides in opposite order, and the reason given is that of the first bad guide in the list.
    const struct {
        std::vector<Guide> guides;
        const char* reason;  // empty: accepted
    } cases[] = {
        {{}, "no guide"},
        {std::vector<Guide>(16, good), ""},
        {std::vector<Guide>(17, good), "more than 16 guides"},
        {{good, point, unfinite}, "a guide's ends are the same point"},
        {{unfinite, point}, "a guide's end is not finite"},
    };
    for (const auto& each : cases) {
        const Result<Upright> fitted = fit(each.guides);
        if (std::string(each.reason).empty()) {
            EXPECT_TRUE(fitted.ok()) << each.guides.size();
            continue;
        }
        ASSERT_FALSE(fitted.ok()) << each.reason;
        EXPECT_EQ(fitted.error().message(), "an argument is not valid");
        EXPECT_EQ(palomir::testing::text_detail(fitted.error(), "argument"), "guides");
        EXPECT_EQ(palomir::testing::text_detail(fitted.error(), "reason"), each.reason);
    }
}

}  // namespace
}  // namespace palomir::engine
