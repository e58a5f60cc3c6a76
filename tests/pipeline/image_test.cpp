/*
 * Pins down how pixel layouts, image descriptors and processor images fit together. The layout
 * fixes the channel count and texture format, the descriptor gives the full image size, and
 * CpuImage::zeros allocates values for just one region of that image. Pixels are then addressed in
 * image coordinates, not region coordinates, which the offset checks work out by hand. The death
 * tests cover the other side: an unknown layout, a region beyond the image and a pixel or channel
 * outside the region each end the process with a report of the broken condition.
 */
#include "palomir/pipeline/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::contract_report;

TEST(PixelLayout, ChannelCountAndTextureFormat) {
    struct Case {
        PixelLayout layout;
        std::size_t channels;
        gpu::PixelFormat format;
    };
    const Case cases[] = {
        {PixelLayout::four_channel, 4, gpu::PixelFormat::rgba32_float},
        {PixelLayout::single_channel, 1, gpu::PixelFormat::r32_float},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channel_count(c.layout), c.channels);
        EXPECT_EQ(texture_format(c.layout), c.format);
        // A texture of the layout holds one 32-bit float per channel.
        EXPECT_EQ(gpu::bytes_per_pixel(texture_format(c.layout)), c.channels * sizeof(float));
    }
}

TEST(PixelLayoutDeathTest, AValueOutsideTheEnumerationEndsTheProcess) {
    // The cast makes a value that neither switch-like lookup knows, which no named enumerator
    // could do.
    const auto bad = static_cast<PixelLayout>(2);
    EXPECT_DEATH(channel_count(bad),
                 contract_report("false", "every PixelLayout value has a channel count"));
    EXPECT_DEATH(texture_format(bad),
                 contract_report("false", "every PixelLayout value has a texture format"));
}

TEST(ImageDescriptor, DefaultIsAnEmptyFourChannelSceneLinearImage) {
    const ImageDescriptor descriptor;
    EXPECT_EQ(descriptor.size, (ImageSize{0, 0}));
    EXPECT_EQ(descriptor.layout, PixelLayout::four_channel);
    EXPECT_EQ(descriptor.encoding, PixelEncoding::scene_linear);
    EXPECT_FALSE(descriptor.cfa.has_value());
    EXPECT_EQ(descriptor.white, 1.0f);
    EXPECT_FALSE(descriptor.output_color.has_value());
}

// Sets just the size and layout, leaving the encoding, white level and the optional fields at the
// defaults checked above.
ImageDescriptor image_of(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    ImageDescriptor descriptor;
    descriptor.size = {.width = width, .height = height};
    descriptor.layout = layout;
    return descriptor;
}

TEST(CpuImage, ZerosHoldsEveryChannelOfTheRegion) {
    struct Case {
        PixelLayout layout;
        PixelRegion region;
        std::size_t values;
    };
    // The expected count is width * height * channels of the region, not of the 8x6 image: a 3x2
    // region holds 3 * 2 * 4 = 24 values with four channels and 6 with one.
    const Case cases[] = {
        {PixelLayout::four_channel, {1, 2, 3, 2}, 24},
        {PixelLayout::single_channel, {1, 2, 3, 2}, 6},
        {PixelLayout::four_channel, {0, 0, 8, 6}, 192},
        {PixelLayout::four_channel, {4, 4, 0, 2}, 0},
        // An empty region may have any origin, even outside the image.
        {PixelLayout::single_channel, {100, 100, 5, 0}, 0},
    };
    for (const Case& c : cases) {
        const ImageDescriptor descriptor = image_of(8, 6, c.layout);
        const CpuImage image = CpuImage::zeros(descriptor, c.region);
        EXPECT_EQ(image.region, c.region);
        EXPECT_EQ(image.descriptor.layout, c.layout);
        EXPECT_EQ(image.values.size(), c.values);
        EXPECT_TRUE(std::all_of(image.values.begin(), image.values.end(),
                                [](float v) { return v == 0.0f; }));
    }
}

TEST(CpuImageDeathTest, ZerosOfARegionBeyondTheImageNamesBothSizes) {
    const ImageDescriptor descriptor = image_of(8, 6, PixelLayout::four_channel);
    // Each region fits on one axis and runs over by one on the other: here columns reach 5 + 4 = 9
    // in an image 8 wide, and below rows reach 1 + 6 = 7 in one 6 high.
    EXPECT_DEATH(CpuImage::zeros(descriptor, PixelRegion{5, 0, 4, 6}),
                 contract_report("bounds(descriptor.size).contains(region)",
                                 "region 4x6 at (5, 0) lies within the image (8x6)"));
    EXPECT_DEATH(CpuImage::zeros(descriptor, PixelRegion{0, 1, 8, 6}),
                 contract_report("bounds(descriptor.size).contains(region)",
                                 "region 8x6 at (0, 1) lies within the image (8x6)"));
}

TEST(CpuImage, ValuesAreRowMajorWithInterleavedChannelsInImageCoordinates) {
    CpuImage image = CpuImage::zeros(image_of(300, 300, PixelLayout::four_channel),
                                     PixelRegion{100, 200, 10, 5});
    // 2 + 4 * (10 * 1 + 1)
    EXPECT_EQ(&image.value_ref(101, 201, 2) - image.values.data(), 46);
    // The region's own origin maps to the first value, and its last pixel and channel to the last
    // one: 3 + 4 * (10 * 4 + 9) = 199 of 200 values.
    EXPECT_EQ(&image.value_ref(100, 200, 0) - image.values.data(), 0);
    EXPECT_EQ(&image.value_ref(109, 204, 3) - image.values.data(), 199);

    image.value_ref(101, 201, 2) = 0.5f;
    EXPECT_EQ(image.values[46], 0.5f);
    // std::as_const reads through a const reference, so value() has to work on an image that
    // cannot be changed and see what value_ref() wrote.
    EXPECT_EQ(std::as_const(image).value(101, 201, 2), 0.5f);

    CpuImage single =
        CpuImage::zeros(image_of(20, 20, PixelLayout::single_channel), PixelRegion{3, 4, 6, 2});
    // With one channel there is no factor of four: (5 - 3) + 6 * (5 - 4) = 8.
    EXPECT_EQ(&single.value_ref(5, 5, 0) - single.values.data(), 8);
}

TEST(CpuImageDeathTest, APixelOrChannelOutsideTheRegionEndsTheProcess) {
    CpuImage image = CpuImage::zeros(image_of(300, 300, PixelLayout::four_channel),
                                     PixelRegion{100, 200, 10, 5});
    // This is the text of the checked condition, shared by the expectations below, so rewording
    // the check means changing it here too.
    const char* condition =
        "image.region.contains({.x = x, .y = y, .width = 1, .height = 1}) && channel < channels";
    // The region covers columns 100 to 109 and rows 200 to 204, so 110, 99 and 205 each miss it by
    // one although all of them lie inside the 300x300 image.
    EXPECT_DEATH(image.value(110, 200, 0),
                 contract_report(condition,
                                 "pixel (110, 200) channel 0 lies within the image "
                                 "region 10x5 at (100, 200) with 4 channels"));
    EXPECT_DEATH(image.value_ref(99, 200, 0), contract_report(condition, "pixel (99, 200)"));
    EXPECT_DEATH(image.value(100, 205, 0), contract_report(condition, "pixel (100, 205)"));
    EXPECT_DEATH(image.value_ref(100, 200, 4),
                 contract_report(condition,
                                 "pixel (100, 200) channel 4 lies within the image "
                                 "region 10x5 at (100, 200) with 4 channels"));

    CpuImage single =
        CpuImage::zeros(image_of(20, 20, PixelLayout::single_channel), PixelRegion{3, 4, 6, 2});
    // Channel 1 would exist in a four-channel image; here the limit comes from the single-channel
    // layout.
    EXPECT_DEATH(single.value(3, 4, 1),
                 contract_report(condition,
                                 "pixel (3, 4) channel 1 lies within the image region "
                                 "6x2 at (3, 4) with 1 channels"));
}

}  // namespace
}  // namespace palomir::pipeline
