/*
 * Checks the size a scale gives an image, the contract failures for scales and sizes out of range,
 * and the reason carried by the error of an unfinished render.
 */
#include "palomir/engine/render_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "death_pattern.hpp"
#include "signal.hpp"

namespace palomir::engine {
namespace {

TEST(ScaledSize, RoundsEachSideHalfAwayFromZeroWithinOneAndTheSide) {
    struct Case {
        pipeline::ImageSize size;
        double scale;
        pipeline::ImageSize expected;
    };
    // In the third row 4000 x 0.0001 is 0.4 and 3000 x 0.0001 is 0.3, which would both round to 0,
    // so the expected {1, 1} shows the lower bound of one pixel a side.
    const Case cases[] = {
        {{4000, 3000}, 0.5, {2000, 1500}},
        {{3, 3}, 0.5, {2, 2}},  // 1.5 rounds up
        {{4000, 3000}, 0.0001, {1, 1}},
        {{4000, 3000}, 1.0, {4000, 3000}},
        {{5, 7}, 0.3, {2, 2}},  // 1.5 up, 2.1 down
        {{1, 1}, 0.01, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_size(c.size, c.scale), c.expected)
            << c.size.width << "x" << c.size.height << " at " << c.scale;
    }
}

TEST(ScaledSizeDeathTest, ScaleOutsideTheUnitIntervalIsAContractFailure) {
    const std::string report = palomir::testing::contract_report(
        "scale > 0.0 && scale <= 1.0", "a render reduces the image or keeps its resolution");
    // NaN compares false with everything, so it fails this condition as written; the negated form
    // "scale <= 0 || scale > 1" would let it through.
    for (const double scale : {0.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_DEATH((void)scaled_size({10, 10}, scale), report) << scale;
    }
}

TEST(ScaledSizeDeathTest, AnEmptySideIsAContractFailure) {
    const std::string report = palomir::testing::contract_report(
        "size.width > 0 && size.height > 0", "an image has pixels");
    // Each side is emptied on its own, so a check of only one of them would not pass.
    EXPECT_DEATH((void)scaled_size({0, 10}, 0.5), report);
    EXPECT_DEATH((void)scaled_size({10, 0}, 0.5), report);
}

TEST(RenderNotFinished, CarriesTheReasonAsItsOnlyDetail) {
    const Error error = render_not_finished("superseded");
    EXPECT_EQ(error.code(), ErrorCode::cancelled);
    EXPECT_EQ(testing::reason_of(Status(error)), "superseded");
}

}  // namespace
}  // namespace palomir::engine
