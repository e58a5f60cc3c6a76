/*
 * Checks output_color_of, which maps a picture colour to a pair of primaries and transfer
 * function: against a table written out by hand, for results that are all different, and for
 * ending the process on a value outside the enumeration.
 */
#include "palomir/pipeline/output_color.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using P = OutputPrimaries;
using T = TransferFunction;

struct Case {
    io::PictureColor color;
    OutputColor expected;
};

// The three linear rows repeat the primaries of earlier rows, so there the transfer function alone
// tells the pairs apart.
const Case k_table[] = {
    {io::PictureColor::srgb, {P::srgb, T::srgb}},
    {io::PictureColor::display_p3, {P::display_p3, T::srgb}},
    {io::PictureColor::adobe_rgb, {P::adobe_rgb, T::adobe_rgb}},
    {io::PictureColor::rec2020, {P::rec2020, T::srgb}},
    {io::PictureColor::linear_srgb, {P::srgb, T::linear}},
    {io::PictureColor::linear_display_p3, {P::display_p3, T::linear}},
    {io::PictureColor::linear_rec2020, {P::rec2020, T::linear}},
};

TEST(OutputColorOf, FollowsTheTable) {
    for (const Case& c : k_table) {
        const OutputColor color = output_color_of(c.color);
        EXPECT_EQ(color.primaries, c.expected.primaries) << static_cast<int>(c.color);
        EXPECT_EQ(color.transfer, c.expected.transfer) << static_cast<int>(c.color);
    }
}

// The engine maps an output colour back to its picture colour by the same
// table, which needs every picture colour to have an output colour of its own.
TEST(OutputColorOf, EveryPictureColourHasItsOwnOutputColour) {
    std::set<std::pair<P, T>> seen;
    // The bound matches the seven rows of k_table. A new picture colour needs a row there, a
    // higher bound here and a higher value in the death test.
    for (int value = 0; value <= 6; ++value) {
        const OutputColor color = output_color_of(static_cast<io::PictureColor>(value));
        // second is false when the pair is already in the set, that is, when two picture colours
        // share an output colour.
        EXPECT_TRUE(seen.emplace(color.primaries, color.transfer).second) << value;
    }
}

TEST(OutputColorOfDeathTest, AValueOutsideTheEnumerationEndsTheProcess) {
    EXPECT_DEATH(output_color_of(static_cast<io::PictureColor>(7)),
                 palomir::testing::contract_report(
                     "false", "every PictureColor value has an output colour"));
}

}  // namespace
}  // namespace palomir::pipeline
