// The masks of detected boxes: each follows the picture's edges inside its box and
// selects nothing outside it.

#include "palomir/engine/box_masks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace palomir::engine {
namespace {

// A dark picture with a bright upright figure, 40 x 60 pixels from (30, 20), and a bright
// square far from it.
ai::Rgba8Image figure_picture() {
    ai::Rgba8Image picture{.width = 120, .height = 100, .samples = {}};
    // The fill sets all four channels to 20, alpha included. The loop then raises red, green and
    // blue to 230 in the bright parts and sets alpha to 255 everywhere, so dark pixels end as 20,
    // 20, 20, 255.
    picture.samples.assign(std::size_t{120} * 100 * 4, 20);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            const bool figure = x >= 30 && x < 70 && y >= 20 && y < 80;
            const bool square = x >= 100 && y < 15;
            std::uint8_t* p = picture.samples.data() + (std::size_t{y} * 120 + x) * 4;
            if (figure || square) p[0] = p[1] = p[2] = 230;
            p[3] = 255;
        }
    }
    return picture;
}

// The row stride of 120 is the width of figure_picture(), so this reads only masks of that
// picture. (50, 50) is element 50 * 120 + 50 = 6050. Nothing checks the range, so x must stay
// below 120 and y below 100.
std::uint8_t at(const std::vector<std::uint8_t>& mask, int x, int y) {
    return mask[static_cast<std::size_t>(y) * 120 + x];
}

TEST(BoxMasks, AMaskFollowsTheFigureInsideItsBoxAndNothingOutside) {
    const ai::Rgba8Image picture = figure_picture();
    // A detector's box: loose around the figure (from 20 to 80 across, 10 to 90 down).
    const std::vector<ai::DetectedObject> boxes = {{.left = 20.0 / 120,
                                                    .top = 0.1,
                                                    .right = 80.0 / 120,
                                                    .bottom = 0.9,
                                                    .score = 0.9,
                                                    .category = 1}};
    const ai::InstanceMasks masks = box_masks(picture, boxes);
    ASSERT_EQ(masks.width, 120u);
    ASSERT_EQ(masks.height, 100u);
    // Fatal, because the next line takes a reference to the first mask.
    ASSERT_EQ(masks.masks.size(), 1u);
    const std::vector<std::uint8_t>& mask = masks.masks[0];
    EXPECT_GT(at(mask, 50, 50), 200) << "the figure's middle";
    EXPECT_GT(at(mask, 34, 50), 128) << "the figure near its edge";
    // x = 24 lies inside the box, which starts at 20, but left of the figure, which starts at 30.
    // A mask that merely filled its box would fail here.
    EXPECT_LT(at(mask, 24, 50), 64) << "the dark margin of the box beside the figure";
    EXPECT_LT(at(mask, 50, 14), 64) << "the dark margin above it";
    // Left of the box, in the bright square, and below the box. Outside the box the value must be
    // exactly 0, even on a pixel as bright as the figure.
    for (const auto& [x, y] : {std::pair{10, 50}, std::pair{110, 5}, std::pair{50, 95}}) {
        EXPECT_EQ(at(mask, x, y), 0) << x << ", " << y;
    }
}

TEST(BoxMasks, EachBoxGivesOneMaskInOrderAndAnEmptyBoxAnEmptyMask) {
    const ai::Rgba8Image picture = figure_picture();
    // The first box spans 95 to 120 across and 0 to 20 down, around the bright square. The second
    // has left equal to right, so it has no width, yet it still takes its place in the result.
    const std::vector<ai::DetectedObject> boxes = {
        {.left = 95.0 / 120, .top = 0.0, .right = 1.0, .bottom = 0.2, .score = 0.8},
        {.left = 0.5, .top = 0.5, .right = 0.5, .bottom = 0.9, .score = 0.8},
    };
    const ai::InstanceMasks masks = box_masks(picture, boxes);
    ASSERT_EQ(masks.masks.size(), 2u);
    EXPECT_GT(at(masks.masks[0], 110, 7), 128);
    // This pixel is bright, but it belongs to the figure, outside the first box.
    EXPECT_EQ(at(masks.masks[0], 50, 50), 0);
    for (const std::uint8_t value : masks.masks[1]) ASSERT_EQ(value, 0);
    EXPECT_TRUE(box_masks(picture, {}).masks.empty());
}

}  // namespace
}  // namespace palomir::engine
