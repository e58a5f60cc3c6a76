/*
 * Checks the small value functions of the merge interface: the name and wire number of each kind,
 * and the exposure value computed from a photo's facts. Each test walks a table of inputs and
 * expected results.
 */
#include "palomir/merge/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "palomir/v1/merge_service.pb.h"

namespace palomir::merge {
namespace {

// The two enums are converted by adding one, so a new kind has to be added at the same place in
// both, and to this table.
TEST(MergeKind, HasItsNameAndTheWireValueOneAbove) {
    struct Case {
        MergeKind kind;
        std::string_view name;
        v1::MergeKind wire;
    };
    const Case cases[] = {
        {MergeKind::noise, "noise", v1::MERGE_KIND_NOISE},
        {MergeKind::exposure, "exposure", v1::MERGE_KIND_EXPOSURE},
        {MergeKind::light_trails, "light_trails", v1::MERGE_KIND_LIGHT_TRAILS},
        {MergeKind::night_sky, "night_sky", v1::MERGE_KIND_NIGHT_SKY},
        {MergeKind::focus, "focus", v1::MERGE_KIND_FOCUS},
        {MergeKind::panorama, "panorama", v1::MERGE_KIND_PANORAMA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge_kind_name(c.kind), c.name);
        EXPECT_EQ(static_cast<int>(c.kind) + 1, static_cast<int>(c.wire)) << c.name;
    }
}

// The six kinds count from 0 to 5, so 6 is the first value without a name. The message is matched
// as a regular expression against what the dying child process prints.
TEST(MergeKindDeathTest, AValueOutsideTheTableHasNoName) {
    EXPECT_DEATH((void)merge_kind_name(static_cast<MergeKind>(6)),
                 "assertion failed: false: every MergeKind value has a name");
}

TEST(ExposureValue, IsLog2OfTimeTimesIsoOverFNumberSquared) {
    struct Case {
        std::optional<double> time;
        std::optional<double> f_number;
        std::uint32_t iso;
        std::optional<double> expected;
    };
    // First row: 0.01 * 100 / 4^2 = 1/16, whose log2 is -4. A missing, zero or negative input
    // gives no value rather than an infinity or NaN.
    const Case cases[] = {
        {0.01, 4.0, 100, -4.0},
        {1.0, 1.0, 1, 0.0},
        {0.5, 2.8, 800, std::log2(0.5 * 800 / (2.8 * 2.8))},
        {0.01, 4.0, 0, std::nullopt},
        {std::nullopt, 4.0, 100, std::nullopt},
        {0.01, std::nullopt, 100, std::nullopt},
        {0.0, 4.0, 100, std::nullopt},
        {0.01, 0.0, 100, std::nullopt},
        {-0.01, 4.0, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        PhotoFacts facts;
        facts.capture.exposure_time = c.time;
        facts.capture.aperture = c.f_number;
        facts.iso = c.iso;
        const std::optional<double> value = exposure_value(facts);
        // Ends the test on a mismatch, so `expected` is known to hold a value when it is read
        // below.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-12);
        }
    }
}

}  // namespace
}  // namespace palomir::merge
