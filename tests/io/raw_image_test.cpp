/*
 * Pins down how a RawImage hands out its sample buffer: only in the type the image declares, and
 * only when the buffer is exactly as long as its dimensions require. Each test starts from
 * image_of, which fixes a 3 × 2 picture and lets the caller vary the component count, the sample
 * type and the length. One test checks that metadata() carries the description over, and the death
 * test expects each broken rule to stop the process with a report naming the failed condition.
 */
#include "palomir/io/raw_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "death_pattern.hpp"

namespace palomir::io {
namespace {

using palomir::testing::contract_report;

// A non-zero `extra_bytes` makes the buffer longer than the dimensions allow, which the death test
// relies on.
RawImage image_of(RawDecoder decoder, std::uint8_t components, SampleType type,
                  std::size_t extra_bytes = 0) {
    RawImage image;
    image.decoder = decoder;
    image.width = 3;
    image.height = 2;
    image.components = components;
    image.sample_type = type;
    // Comes after the dimensions and components are set, because sample_count() is computed from
    // them: 3 × 2 × 4 gives 24 samples, so 96 bytes as float32.
    image.samples =
        PageAlignedBuffer::allocate(image.sample_count() * sample_size(type) + extra_bytes).value();
    return image;
}

TEST(RawImage, SamplesAreViewedInTheirOwnType) {
    RawImage mosaic = image_of(RawDecoder::libraw, 1, SampleType::uint16);
    EXPECT_EQ(mosaic.sample_count(), 6u);
    // Index 5 is the last of the six samples; it is written through the mutable view and read back
    // through the const one.
    mosaic.uint16_samples()[5] = 4095;
    const RawImage& view = mosaic;
    ASSERT_EQ(view.uint16_samples().size(), 6u);
    EXPECT_EQ(view.uint16_samples()[5], 4095);

    RawImage linear = image_of(RawDecoder::libraw, 4, SampleType::float32);
    EXPECT_EQ(linear.sample_count(), 24u);
    linear.float32_samples()[23] = 0.5f;
    EXPECT_EQ(std::as_const(linear).float32_samples()[23], 0.5f);
}

TEST(RawImage, MetadataCopiesTheDescription) {
    struct Case {
        RawDecoder decoder;
        std::uint8_t components;
        bool mosaic;
    };
    // A single component means a mosaic, while three or four mean a developed picture, so
    // `developed` must come out as the opposite of is_mosaic().
    for (const Case c : {Case{RawDecoder::libraw, 1, true}, Case{RawDecoder::libraw, 3, false},
                         Case{RawDecoder::core_image, 4, false}}) {
        RawImage image = image_of(c.decoder, c.components, SampleType::float32);
        image.camera = {"Make", "Model", "Norm Make", "Norm Model"};
        image.orientation = Orientation::quarter_clockwise;
        image.as_shot_multipliers = std::array<float, 4>{2.0f, 1.0f, 1.5f, 1.0f};
        image.xyz_to_camera = {{1.0f, 0.0f, 0.0f}};
        image.iso = 400;
        image.capture.lens = "A lens";
        image.baseline_exposure = 0.5;
        image.warnings = {"unused"};
        const RawMetadata m = image.metadata();
        EXPECT_EQ(image.is_mosaic(), c.mosaic);
        EXPECT_EQ(m.decoder, c.decoder);
        EXPECT_TRUE(m.decodable);
        EXPECT_EQ(m.developed, !c.mosaic);
        EXPECT_EQ(m.camera, image.camera);
        EXPECT_EQ(m.width, 3u);
        EXPECT_EQ(m.height, 2u);
        EXPECT_EQ(m.orientation, Orientation::quarter_clockwise);
        EXPECT_EQ(m.as_shot_multipliers, image.as_shot_multipliers);
        EXPECT_EQ(m.xyz_to_camera, image.xyz_to_camera);
        EXPECT_EQ(m.iso, 400u);
        EXPECT_EQ(m.capture, image.capture);
        EXPECT_EQ(m.baseline_exposure, 0.5);
    }
}

TEST(RawImageDeath, SamplesAreNeverReinterpreted) {
    const RawImage floats = image_of(RawDecoder::libraw, 1, SampleType::float32);
    EXPECT_DEATH((void)floats.uint16_samples(), contract_report("sample_type == SampleType::uint16",
                                                                "RawImage samples are not uint16"));
    const RawImage shorts = image_of(RawDecoder::libraw, 1, SampleType::uint16);
    EXPECT_DEATH(
        (void)shorts.float32_samples(),
        contract_report("sample_type == SampleType::float32", "RawImage samples are not float32"));
    // Two extra bytes are one whole uint16, 14 bytes instead of 12, so a check for divisibility
    // alone would miss the mismatch.
    const RawImage longer = image_of(RawDecoder::libraw, 1, SampleType::uint16, 2);
    EXPECT_DEATH((void)longer.uint16_samples(),
                 contract_report("samples.size() == sample_count() * sizeof(std::uint16_t)",
                                 "RawImage sample buffer size mismatch"));
    const RawImage longer_float = image_of(RawDecoder::libraw, 1, SampleType::float32, 4);
    EXPECT_DEATH((void)longer_float.float32_samples(),
                 contract_report("samples.size() == sample_count() * sizeof(float)",
                                 "RawImage sample buffer size mismatch"));
}

}  // namespace
}  // namespace palomir::io
