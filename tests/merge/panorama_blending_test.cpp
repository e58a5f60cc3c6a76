/*
 * Checks how panorama frames are weighted, blended into canvas planes and cropped to a covered
 * rectangle. The crop is compared with an exhaustive search and the weights with values worked out
 * by hand. The blending tests fill a RegionBuffer with a known pattern, blend it into CanvasPlanes
 * and read the whole canvas back through written. Most of them use a frame and a canvas that match
 * pixel for pixel, so the result can be predicted without resampling; the last uses a cylinder
 * that closes on itself.
 */
#include "palomir/merge/panorama_blending.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "panorama_views.hpp"

namespace palomir::merge::detail {
namespace {

constexpr double kPi = std::numbers::pi;

// Widened before the multiplication, so the product is formed in 64 bits.
std::uint64_t area(const CanvasRectangle& r) { return std::uint64_t{r.width} * r.height; }

// Any coverage above zero is enough. An empty rectangle passes, which the search test relies on
// when nothing is covered.
bool all_covered(const std::vector<float>& coverage, std::uint32_t width,
                 const CanvasRectangle& r) {
    for (std::uint32_t y = r.top; y < r.top + r.height; ++y) {
        for (std::uint32_t x = r.left; x < r.left + r.width; ++x) {
            if (!(coverage[std::size_t{y} * width + x] > 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

TEST(PanoramaBlending, LargestCoveredRectangleMatchesABruteForceSearch) {
    // The fixed seed makes the generator yield the same sequence on every run, so a failing trial
    // number can be reproduced.
    std::mt19937 random(11);
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t w = 1 + random() % 12;
        const std::uint32_t h = 1 + random() % 12;
        // Cycles through 0.25, 0.5, 0.75 and 1.0, so every fourth trial has a fully covered
        // canvas.
        const double density = (trial % 4 + 1) * 0.25;
        std::bernoulli_distribution covered(density);
        std::vector<float> coverage(std::size_t{w} * h);
        for (float& c : coverage) {
            // Half coverage instead of full shows that partly covered pixels belong to the
            // rectangle too.
            c = covered(random) ? 0.5f : 0.0f;
        }
        std::uint64_t best = 0;
        for (std::uint32_t top = 0; top < h; ++top) {
            for (std::uint32_t left = 0; left < w; ++left) {
                for (std::uint32_t bottom = top + 1; bottom <= h; ++bottom) {
                    for (std::uint32_t right = left + 1; right <= w; ++right) {
                        const CanvasRectangle r{left, top, right - left, bottom - top};
                        // Comparing the area first spares the pixel scan for rectangles that could
                        // not win anyway.
                        if (area(r) > best && all_covered(coverage, w, r)) {
                            best = area(r);
                        }
                    }
                }
            }
        }
        const CanvasRectangle found = largest_covered_rectangle(coverage, w, h);
        // Only areas are compared, since several rectangles can tie for the largest; the checks
        // below make sure the one found is covered and inside the canvas.
        EXPECT_EQ(area(found), best) << "trial " << trial;
        EXPECT_TRUE(all_covered(coverage, w, found)) << "trial " << trial;
        EXPECT_LE(found.left + found.width, w);
        EXPECT_LE(found.top + found.height, h);
    }
    EXPECT_EQ(largest_covered_rectangle(std::vector<float>(12, 0.0f), 4, 3), CanvasRectangle{});
}

// The feather is the product of the distances to the nearest edges, each divided by half the
// frame's side: (25, 8) gives 25/50 * 8/40 = 0.1. The blend weight multiplies it by 0.001 inside
// the margin, by 1 from twice the margin on, and by a ramp between. At x = 15, half way up the
// ramp, that is 0.3 * 0.5005 = 0.15015. Points outside the frame get zero, not a negative weight.
TEST(PanoramaBlending, FrameWeightsFallTowardsTheEdges) {
    struct Case {
        double x;
        double y;
        float feather;
        float blend;
    };
    // A 100 x 80 frame with a margin of 10 pixels.
    const Case cases[] = {
        {50.0, 40.0, 1.0f, 1.0f},
        {0.0, 40.0, 0.0f, 0.0f},
        {100.0, 40.0, 0.0f, 0.0f},
        {5.0, 40.0, 0.1f, 0.1f * 0.001f},
        {15.0, 40.0, 0.3f, 0.3f * (0.5f * 0.999f + 0.001f)},
        {20.0, 40.0, 0.4f, 0.4f},
        {25.0, 8.0, 0.5f * 0.2f, 0.5f * 0.2f * 0.001f},
        {-3.0, 40.0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const FrameWeights weights = frame_weights({c.x, c.y}, 100.0, 80.0, 10.0);
        EXPECT_NEAR(weights.feather, c.feather, 1e-6) << c.x << ", " << c.y;
        EXPECT_NEAR(weights.blend, c.blend, 1e-6) << c.x << ", " << c.y;
    }
}

// A frame of 64 x 48 pixels that meets a flat canvas of the same size pixel
// for pixel.
constexpr std::uint32_t kW = 64;
constexpr std::uint32_t kH = 48;
// Used for the canvas and for each frame blended onto it, which keeps their scale at one to one.
constexpr double kFocal = 100.0;

PanoramaFrame flat_frame() {
    PanoramaFrame frame;
    frame.description.full_size = {kW, kH};
    // Without a rotation the frame looks straight at the centre of the flat canvas.
    frame.rotation = color::Matrix3::identity();
    return frame;
}

PanoramaCanvas flat_canvas() {
    // The origin is half the size to the left and above, (-32, -24), which centres the canvas on
    // the view axis. The sizes are unsigned, so they become double before the minus sign;
    // otherwise they would wrap round.
    return PanoramaCanvas{.projection = Projection::rectilinear,
                          .focal = kFocal,
                          .left = -double(kW) / 2.0,
                          .top = -double(kH) / 2.0,
                          .size = {kW, kH},
                          .wraps = false};
}

// The value function gets coordinates counted from the region's own corner, not the canvas's; the
// wrapping test adds region.left for that reason.
RegionBuffer filled_region(const CanvasRegion& region, float alpha,
                           const std::function<float(std::uint32_t, std::uint32_t)>& value) {
    Result<RegionBuffer> made = RegionBuffer::make(region);
    EXPECT_TRUE(made.ok());
    RegionBuffer buffer = std::move(made).value();
    std::span<float> samples = buffer.samples();
    for (std::uint32_t j = 0; j < region.size.height; ++j) {
        for (std::uint32_t i = 0; i < region.size.width; ++i) {
            // Four samples a pixel, row by row: with 64 columns, pixel (2, 1) starts at sample
            // 264. The fourth sample is the coverage, here the same throughout.
            float* pixel = samples.data() + (std::size_t{j} * region.size.width + i) * 4;
            pixel[0] = pixel[1] = pixel[2] = value(i, j);
            pixel[3] = alpha;
        }
    }
    return buffer;
}

// Reads the full canvas in one go, three samples a pixel, so callers index with (y * width + x) *
// 3.
std::vector<float> written(const CanvasPlanes& planes) {
    const pipeline::ImageSize size = planes.canvas().size;
    const CanvasRectangle all{0, 0, size.width, size.height};
    std::vector<float> light(std::size_t{size.width} * size.height * 3, 0.0f);
    EXPECT_TRUE(planes.bands(all, 0, size.height, light).ok());
    return light;
}

TEST(PanoramaBlending, PixelsNotFullyCoveredContributeNothing) {
    const CanvasRegion region{.left = 0, .top = 0, .size = {kW, kH}};
    const PanoramaFrame frame = flat_frame();
    const auto flat = [](std::uint32_t, std::uint32_t) { return 1.0f; };
    // Values run from 5 to 11.3 and change from pixel to pixel, so even a slight contribution
    // would show against the flat 1.0.
    const auto bright = [](std::uint32_t i, std::uint32_t j) { return 5.0f + 0.1f * float(i ^ j); };

    CanvasPlanes alone = CanvasPlanes::make(flat_canvas()).value();
    RegionBuffer first = filled_region(region, 1.0f, flat);
    ASSERT_TRUE(alone.blend(frame, kFocal, 1.0, first).ok());

    CanvasPlanes both = CanvasPlanes::make(flat_canvas()).value();
    RegionBuffer again = filled_region(region, 1.0f, flat);
    ASSERT_TRUE(both.blend(frame, kFocal, 1.0, again).ok());
    RegionBuffer almost = filled_region(region, 0.998f, bright);
    ASSERT_TRUE(both.blend(frame, kFocal, 1.0, almost).ok());
    // Exact equality is intended: a nearly covered region must leave both the light and the
    // weights untouched, not just change them little.
    EXPECT_EQ(written(both), written(alone));

    CanvasPlanes none = CanvasPlanes::make(flat_canvas()).value();
    RegionBuffer only = filled_region(region, 0.998f, bright);
    ASSERT_TRUE(none.blend(frame, kFocal, 1.0, only).ok());
    // A canvas that has received only such pixels must look as if nothing had been blended.
    for (float c : none.coverage()) {
        ASSERT_EQ(c, 0.0f);
    }
    for (float v : written(none)) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(PanoramaBlending, OnATieTheFrameBlendedFirstKeepsTheDetail) {
    const CanvasRegion region{.left = 0, .top = 0, .size = {kW, kH}};
    const PanoramaFrame frame = flat_frame();
    // The checker averages 1.1, the same as the flat picture, so the two frames differ in fine
    // detail alone and not in their broad brightness.
    const auto checker = [](std::uint32_t i, std::uint32_t j) {
        return (i + j) % 2 == 0 ? 1.2f : 1.0f;
    };
    const auto flat = [](std::uint32_t, std::uint32_t) { return 1.1f; };
    // The spread of the written values around the canvas's centre.
    const auto spread = [](const std::vector<float>& light) {
        float lowest = 1e9f;
        float highest = -1e9f;
        // An 8 x 8 block in the middle of the 64 x 48 canvas, far from the borders.
        for (std::uint32_t y = 20; y < 28; ++y) {
            for (std::uint32_t x = 28; x < 36; ++x) {
                const float v = light[(std::size_t{y} * kW + x) * 3 + 1];
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
        return highest - lowest;
    };
    for (const bool checker_first : {true, false}) {
        CanvasPlanes planes = CanvasPlanes::make(flat_canvas()).value();
        // Neither lambda captures anything, so both convert to the same function pointer type,
        // which lets the conditional choose between them.
        RegionBuffer a = filled_region(region, 1.0f, checker_first ? checker : flat);
        RegionBuffer b = filled_region(region, 1.0f, checker_first ? flat : checker);
        ASSERT_TRUE(planes.blend(frame, kFocal, 1.0, a).ok());
        ASSERT_TRUE(planes.blend(frame, kFocal, 1.0, b).ok());
        if (checker_first) {
            // The first frame's detail survives whole: 1.2 - 1.0 = 0.2. An even mix of both frames
            // would leave about 0.1 and fail in either order.
            EXPECT_NEAR(spread(written(planes)), 0.2f, 0.01f);
        } else {
            EXPECT_LT(spread(written(planes)), 0.01f);
        }
    }
}

// A full-turn cylinder 256 pixels around; the frame looks 157.5 degrees to the
// left so that its region starts 8 columns left of the canvas's origin.
TEST(PanoramaBlending, AWrappingCanvasContinuesOnTheOtherSide) {
    constexpr std::uint32_t kAround = 256;
    constexpr std::uint32_t kTall = 32;
    // One column then covers 360 / 256 = 1.40625 degrees, and the canvas starts at -128.
    const double focal = kAround / (2.0 * kPi);
    const PanoramaCanvas canvas{.projection = Projection::cylindrical,
                                .focal = focal,
                                .left = -kPi * focal,
                                .top = -double(kTall) / 2.0,
                                .size = {kAround, kTall},
                                .wraps = true};
    PanoramaFrame frame;
    frame.description.full_size = {48, kTall};
    frame.rotation = testing::camera_rotation(-157.5, 0.0);
    // The view at -157.5 degrees is centred 112 columns left of the middle, at column 128 - 112 =
    // 16. Half of the 48 columns lie before it, so the region starts at -8 and its first 8 columns
    // belong at 248 to 255.
    const CanvasRegion region{.left = -8, .top = 0, .size = {48, kTall}};
    // The sine repeats after 256 columns, so the light itself has no step at the seam and a jump
    // there can come only from the blending. It stays between 0.8 and 1.2.
    const auto light_of_column = [&](std::int64_t column) {
        return 1.0f + 0.2f * static_cast<float>(std::sin(2.0 * kPi * double(column) / kAround));
    };
    RegionBuffer buffer = filled_region(region, 1.0f, [&](std::uint32_t i, std::uint32_t) {
        return light_of_column(region.left + i);
    });
    CanvasPlanes planes = CanvasPlanes::make(canvas).value();
    ASSERT_TRUE(planes.blend(frame, focal, 1.0, buffer).ok());

    const std::vector<float> light = written(planes);
    const std::uint32_t row = kTall / 2;
    for (std::int64_t column = -4; column < 28; ++column) {
        // The circumference is added first because the remainder of a negative number is negative
        // in C++: column -4 becomes 252.
        const auto x = static_cast<std::size_t>((column + kAround) % kAround);
        EXPECT_GT(planes.coverage()[row * kAround + x], 0.0f) << column;
        // Within the blend weights' uneven pull on the low band near the
        // frame's edges; a band that did not wrap would be off by the whole
        // light there.
        EXPECT_NEAR(light[(row * kAround + x) * 3], light_of_column(column), 0.03) << column;
    }
}

}  // namespace
}  // namespace palomir::merge::detail
