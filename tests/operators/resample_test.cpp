#include "palomir/operators/resample.hpp"

#include <gtest/gtest.h>

namespace palomir::operators {
namespace {

using pipeline::ImageSize;

TEST(ResampleData, AcceptsAnyOtherSizeUpToTheLongestAxis) {
    const struct {
        ImageSize input;
        ImageSize output;
    } cases[] = {
        {{6000, 4000}, {6000, 3999}},
        {{6000, 4000}, {1, 1}},
        {{10, 10}, {16777216, 3}},
        {{16777216, 10}, {100, 100}},
        {{0, 0}, {5, 5}},
    };
    for (const auto& c : cases) {
        const Result<ResampleData> data = resample_data(c.input, c.output);
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        EXPECT_EQ(data->output, c.output);
    }
}

TEST(ResampleData, RefusesInTheOrderOfItsChecks) {
    const struct {
        ImageSize input;
        ImageSize output;
        const char* reason;
    } cases[] = {
        {{100, 100}, {0, 100}, "the output size must not be empty"},
        {{0, 100}, {0, 100}, "the output size must not be empty"},
        {{16777217, 10}, {100, 0}, "the output size must not be empty"},
        {{6000, 4000}, {6000, 4000}, "the output size equals the input size"},
        {{16777217, 10}, {16777217, 10}, "the output size equals the input size"},
        {{16777217, 10}, {100, 100}, "the size 16777217x10 has an axis longer than 16777216 pixels"},
        {{10, 16777217}, {16777218, 1}, "the size 10x16777217 has an axis longer than 16777216 pixels"},
        {{100, 100}, {1, 16777217}, "the size 1x16777217 has an axis longer than 16777216 pixels"},
    };
    for (const auto& c : cases) {
        const Result<ResampleData> data = resample_data(c.input, c.output);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument("output_size", c.reason, "the image cannot be resampled"));
    }
}

}  // namespace
}  // namespace palomir::operators
