/*
 * Checks selection_data, which turns a shape, an invert flag, an amount and a source mapping into
 * a checked record or an error, and the small helpers around it: the brush colour query and the
 * planes of a mask raster. The tests build their strokes and rasters with two local helpers, then
 * compare whole errors or the fields of the record. Nothing is rendered here; the rig serves to
 * allocate buffers. Bad arguments come back as an error result, while a bad plane request on a
 * raster ends the process, so the last test is a death test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/selection.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// A valid source grid for the cases that test something else, so that the mapping is not what gets
// refused.
const SourceMapping k_mapping{{40, 30}};

// The byte count is given apart from the dimensions so that a test can make a buffer that does not
// fit its raster. 4 x 3 samples in 2 channels need 24 bytes, so 23 makes one that is a single byte
// short. The contents are not set, so a test that reads samples must write them first.
std::shared_ptr<const MaskRaster> data_raster_of(palomir::testing::OperatorRig& rig,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t channels, std::size_t bytes) {
    Result<gpu::Buffer> buffer = rig.device().create_buffer(bytes, "mask");
    EXPECT_TRUE(buffer.ok());
    auto raster = std::make_shared<MaskRaster>();
    raster->width = width;
    raster->height = height;
    raster->channels = channels;
    raster->samples = std::make_shared<const gpu::Buffer>(std::move(buffer).value());
    return raster;
}

// Leaves the mode and the automatic mask at their defaults; a test that needs an automatic mask
// sets it on the stroke afterwards.
BrushStroke data_stroke(double radius, double feather, double flow,
                        std::vector<BrushPoint> points) {
    BrushStroke s;
    s.radius = radius;
    s.feather = feather;
    s.flow = flow;
    s.points = std::move(points);
    return s;
}

// Some rows break two rules at once, and the expected reason shows which check comes first. The
// first row has both an amount of 1.5 and an empty grid and must name the amount. The brush whose
// second stroke has radius 1.5 and no points must name the radius. Reordering the checks in
// selection_data therefore fails here even if the same inputs are still refused.
TEST(SelectionData, RefusesInTheOrderOfItsChecks) {
    palomir::testing::OperatorRig rig;
    const auto raster = data_raster_of(rig, 4, 3, 2, 24);
    const auto short_raster = data_raster_of(rig, 4, 3, 2, 23);
    const auto empty_raster = data_raster_of(rig, 0, 3, 1, 8);
    // One refusal: the first three fields go to selection_data, the last two are the argument and
    // the reason that its error must carry. The raster row with instances 1, 2 and 3 has channels
    // 0 and 1, so 1 passes and the reason names 2, the first one missing.
    const struct {
        SelectionShape shape;
        double amount;
        SourceMapping mapping;
        const char* argument;
        std::string reason;
    } cases[] = {
        {WholeImage{}, 1.5, {{0, 0}}, "amount", "the amount is not from 0 to 1"},
        {WholeImage{}, k_nan, k_mapping, "amount", "the amount is not from 0 to 1"},
        {WholeImage{}, 1.0, {{0, 5}}, "mapping", "the source grid is empty"},
        {LinearGradient{0, 0, 5.5, 1}, 1.0, k_mapping, "linear",
         "a point is not finite or lies too far outside the source"},
        {LinearGradient{k_infinity, 0, 0, 1}, 1.0, k_mapping, "linear",
         "a point is not finite or lies too far outside the source"},
        {LinearGradient{0.3, 0.2, 0.3, 0.2}, 1.0, k_mapping, "linear",
         "the start and the end are the same point"},
        {RadialGradient{-4.5, 0, 1, 1, 0, 0}, 1.0, k_mapping, "radial",
         "the centre is not finite or lies too far outside the source"},
        {RadialGradient{0.5, 0.5, 0, 1, 0, 0}, 1.0, k_mapping, "radial",
         "a radius is not above 0 and at most 4"},
        {RadialGradient{0.5, 0.5, 1, 4.1, 0, 0}, 1.0, k_mapping, "radial",
         "a radius is not above 0 and at most 4"},
        {RadialGradient{0.5, 0.5, 1, 1, 361, 0}, 1.0, k_mapping, "radial",
         "the rotation is not from -360 to 360 degrees, or the feather not from 0 to 1"},
        {RadialGradient{0.5, 0.5, 1, 1, 0, k_nan}, 1.0, k_mapping, "radial",
         "the rotation is not from -360 to 360 degrees, or the feather not from 0 to 1"},
        {BrushSelection{{data_stroke(0.1, 0, 1, {{0.5, 0.5, 1}}), data_stroke(1.5, 0, 1, {})}}, 1.0,
         k_mapping, "brush",
         "a radius is not above 0 and at most 1, or a feather or flow not from 0 to 1"},
        {BrushSelection{{data_stroke(0.1, 0, 1.2, {{0.5, 0.5, 1}})}}, 1.0, k_mapping, "brush",
         "a radius is not above 0 and at most 1, or a feather or flow not from 0 to 1"},
        {BrushSelection{{data_stroke(0.1, 0, 1, {})}}, 1.0, k_mapping, "brush",
         "a stroke has no points"},
        {BrushSelection{{data_stroke(0.1, 0, 1, {{0.5, 0.5, 1}, {0.5, 0.5, 1.01}})}}, 1.0,
         k_mapping, "brush",
         "a point is not finite, lies too far outside, or has a pressure not from 0 to 1"},
        {BrushSelection{{data_stroke(0.1, 0, 1, {{k_nan, 0.5, 1}})}}, 1.0, k_mapping, "brush",
         "a point is not finite, lies too far outside, or has a pressure not from 0 to 1"},
        {LuminanceRange{0.6, 0.5, 0.1}, 1.0, k_mapping, "luminance",
         "not 0 <= low <= high <= 1, or the falloff not from 0 to 1"},
        {LuminanceRange{0, 1, 1.1}, 1.0, k_mapping, "luminance",
         "not 0 <= low <= high <= 1, or the falloff not from 0 to 1"},
        {ColorRange{{}, 0.5}, 1.0, k_mapping, "color", "not 1 to 16 samples"},
        {ColorRange{std::vector<WorkingColor>(17, WorkingColor{0.1, 0.2, 0.3}), 0.5}, 1.0,
         k_mapping, "color", "not 1 to 16 samples"},
        {ColorRange{{{0.1, k_infinity, 0.3}}, 0.5}, 1.0, k_mapping, "color",
         "a sample is not finite"},
        {ColorRange{{{0.1, 0.2, 0.3}}, 0.0}, 1.0, k_mapping, "color",
         "the range is not above 0 and at most 1"},
        {RasterSelection{nullptr, {}, {}}, 1.0, k_mapping, "raster",
         "there is no raster, or it is empty"},
        {RasterSelection{empty_raster, {}, {}}, 1.0, k_mapping, "raster",
         "there is no raster, or it is empty"},
        {RasterSelection{short_raster, {0}, {}}, 1.0, k_mapping, "raster",
         "the buffer does not hold the raster's samples"},
        {RasterSelection{raster, {1, 2, 3}, {}}, 1.0, k_mapping, "raster",
         "the raster has no instance 2"},
        {RasterSelection{raster, {0}, RasterPlacement{0.5, 0.5, 16.5, 0}}, 1.0, k_mapping, "raster",
         "the centre is not finite or lies too far outside the source, the scale is not above 0 "
         "and "
         "at most 16, or the rotation not from -360 to 360"},
    };
    for (const auto& c : cases) {
        const Result<SelectionData> data = selection_data(c.shape, false, c.amount, c.mapping);
        ASSERT_FALSE(data.ok()) << c.reason;
        // Compares the whole error, so a changed argument name or consequence fails as well as a
        // changed reason.
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "the selection cannot be evaluated"));
    }
}

// The counterpart of the refusals: values exactly on a limit must pass. Points may lie from -4 to
// 5, so -4.5 and 5.5 are refused above while -4 and 5 are taken here.
TEST(SelectionData, AcceptsTheEdgesOfTheRangesAndKeepsTheArguments) {
    palomir::testing::OperatorRig rig;
    const auto raster = data_raster_of(rig, 4, 3, 2, 24);
    // Besides the numeric limits, these hold forms that are easy to refuse by mistake: a brush
    // with no strokes, a stroke with flow and pressure 0, a luminance range of zero width, colour
    // samples below 0 and above 1, and instances out of order.
    const SelectionShape shapes[] = {
        WholeImage{},
        BrushSelection{},
        LinearGradient{-4, 5, 5, -4},
        RadialGradient{0.5, 0.5, 4, 4, -360, 1},
        BrushSelection{{data_stroke(1, 1, 0, {{-4, 5, 0}})}},
        LuminanceRange{0, 0, 0},
        ColorRange{std::vector<WorkingColor>(16, WorkingColor{-1, 0, 7}), 1},
        RasterSelection{raster, {1, 0}, RasterPlacement{5, -4, 16, 360}},
    };
    for (const SelectionShape& shape : shapes) {
        // Negative zero compares equal to 0, so it passes the range check like 0 does.
        for (const double amount : {0.0, -0.0, 1.0}) {
            const Result<SelectionData> data = selection_data(shape, true, amount, k_mapping);
            ASSERT_TRUE(data.ok()) << describe_error(data.error());
            EXPECT_EQ(data->shape.index(), shape.index());
            EXPECT_TRUE(data->invert);
            // Compares the signs because an equality test could not tell -0.0 from 0.0; the record
            // must keep the amount as it was given.
            EXPECT_EQ(std::signbit(data->amount), std::signbit(amount));
            EXPECT_EQ(data->mapping.source, k_mapping.source);
        }
    }
}

// The limit holds for the points of the strokes together. Two strokes of half the limit pass, and
// one more point in the second is refused although neither stroke comes near the limit alone.
TEST(SelectionData, BoundsTheNumberOfBrushPoints) {
    BrushSelection brush{
        {data_stroke(0.1, 0, 1, std::vector<BrushPoint>(k_max_brush_points / 2, {0.5, 0.5, 1})),
         data_stroke(0.1, 0, 1, std::vector<BrushPoint>(k_max_brush_points / 2, {0.5, 0.5, 1}))}};
    EXPECT_TRUE(selection_data(brush, false, 1.0, k_mapping).ok());
    brush.strokes[1].points.push_back({0.5, 0.5, 1});
    const Result<SelectionData> data = selection_data(brush, false, 1.0, k_mapping);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(), invalid_argument("brush", "the strokes have more than 4194304 points",
                                             "the selection cannot be evaluated"));
}

// One automatic-mask stroke among plain ones is enough to need the colours, and a brush without
// strokes needs none. The selection node takes a second input on the same condition.
TEST(SelectionData, TellsWhenABrushNeedsItsColours) {
    std::vector<BrushStroke> strokes{data_stroke(0.1, 0, 1, {{0.5, 0.5, 1}})};
    EXPECT_FALSE(needs_brush_colors(strokes));
    strokes.push_back(data_stroke(0.1, 0, 1, {{0.5, 0.5, 1}}));
    strokes.back().auto_mask = true;
    EXPECT_TRUE(needs_brush_colors(strokes));
    EXPECT_FALSE(needs_brush_colors({}));
}

// Planes lie one after another, not interleaved. With 3 x 2 samples a plane has 6 bytes, so plane
// 1 covers bytes 6 to 11, which hold 60 to 110.
TEST(MaskRaster, GivesThePlanesOfItsSamples) {
    palomir::testing::OperatorRig rig;
    auto raster = data_raster_of(rig, 3, 2, 2, 12);
    auto* bytes = const_cast<gpu::Buffer&>(*raster->samples).bytes().data();
    for (int i = 0; i < 12; ++i) bytes[i] = static_cast<std::byte>(i * 10);
    const std::span<const std::uint8_t> second = raster->plane(1);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second[0], 60);
    EXPECT_EQ(second[5], 110);
}

using MaskRasterDeathTest = ::testing::Test;

// Both are broken preconditions, so plane() ends the process instead of returning an error.
// EXPECT_DEATH runs the call in a child process and matches its report. Channel 2 is the first one
// past the planes 0 and 1.
TEST_F(MaskRasterDeathTest, ThePlaneAndTheSamplesMustExist) {
    palomir::testing::OperatorRig rig;
    const auto raster = data_raster_of(rig, 3, 2, 2, 12);
    EXPECT_DEATH(raster->plane(2), palomir::testing::contract_report("channel < channels",
                                                                     "the raster has the plane"));
    // Plane 0 needs 6 bytes and would fit in these 11, but the check covers the whole raster,
    // which needs 12.
    const auto short_raster = data_raster_of(rig, 3, 2, 2, 11);
    EXPECT_DEATH(short_raster->plane(0),
                 palomir::testing::contract_report("holds_samples(*this)",
                                                   "the buffer holds the raster's samples"));
}

}  // namespace
}  // namespace palomir::operators
