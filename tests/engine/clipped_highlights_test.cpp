// Highlights the sensor clipped render white, also on a camera whose sensor
// saturates below the white level its maker's data give.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "mosaic_dng.hpp"
#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/source_cache.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "plan_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

std::vector<std::byte> clipped_fixture_bytes(std::string_view name) {
    std::ifstream file(palomir::testing::raw_fixture_path(name), std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    const auto* begin = reinterpret_cast<const std::byte*>(chars.data());
    return std::vector<std::byte>(begin, begin + chars.size());
}

// The rendered picture of the camera default document, as the display shows it.
std::vector<float> rendered_default(palomir::testing::OperatorRig& rig, const Source& source) {
    const document::EditDocument document = palomir::testing::default_document_of(source);
    const Result<RenderPlan> planned =
        plan(source, document, palomir::testing::request(RenderPurpose::output, 1.0), {}, {});
    EXPECT_TRUE(planned.ok()) << describe_error(planned.error());
    if (!planned.ok()) return {};
    const pipeline::PixelRegion whole = pipeline::bounds(planned.value().output_size);
    Result<pipeline::CpuImage> image =
        rig.render(planned.value().graph, planned.value().sink, whole, 512);
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    if (!image.ok()) return {};
    return std::move(image.value().values);
}

// (max − min) / max of a displayed pixel.
double saturation_of(const float* rgb) {
    const float high = std::clamp(std::max({rgb[0], rgb[1], rgb[2]}), 0.0f, 1.0f);
    const float low = std::clamp(std::min({rgb[0], rgb[1], rgb[2]}), 0.0f, 1.0f);
    return high > 0.0f ? (high - low) / high : 0.0;
}

TEST(ClippedHighlights, ALightClippedBelowTheWhiteLevelRendersWhite) {
    // A grey ramp with a light four times too bright for the sensor, which
    // saturates at 94 % of the file's white level; balanced as shot by
    // (2, 1, 1.43), the clipped light would turn pink.
    constexpr std::uint32_t k_width = 192;
    constexpr std::uint32_t k_height = 128;
    const auto inside = [](std::uint32_t x, std::uint32_t y) {
        return x >= 120 && x < 170 && y >= 40 && y < 90;
    };
    palomir::testing::TempDir folder;
    palomir::testing::MosaicDng layout;
    layout.width = k_width;
    layout.height = k_height;
    layout.read_noise = 4.0;
    layout.as_shot_neutral = {0.5, 1.0, 0.7};
    const std::filesystem::path path = folder / "clipped_light.dng";
    ASSERT_TRUE(
        palomir::testing::write_mosaic_dng(path, layout, [&](std::uint32_t x, std::uint32_t y) {
            const float grey = 0.4f * x / k_width;
            const std::array<float, 3> scene =
                inside(x, y) ? std::array<float, 3>{2.0f, 4.0f, 2.8f}
                             : std::array<float, 3>{0.5f * grey, grey, 0.7f * grey};
            return std::array<float, 3>{std::min(scene[0], 0.94f), std::min(scene[1], 0.94f),
                                        std::min(scene[2], 0.94f)};
        }).ok());
    palomir::testing::OperatorRig rig;
    SourceCache cache(rig.device(), std::uint64_t{1} << 30);
    const Result<Source> source = cache.open(path);
    ASSERT_TRUE(source.ok()) << describe_error(source.error());
    const std::vector<float> picture = rendered_default(rig, source.value());
    ASSERT_EQ(picture.size(), std::size_t{k_width} * k_height * 4);
    double saturation = 0.0;
    double brightest = 0.0;
    std::size_t pixels = 0;
    // The light's inside, clear of the demosaic's reach at its edges.
    for (std::uint32_t y = 44; y < 86; ++y) {
        for (std::uint32_t x = 124; x < 166; ++x) {
            const float* rgb = &picture[(std::size_t{y} * k_width + x) * 4];
            saturation += saturation_of(rgb);
            brightest = std::max<double>(brightest, std::min({rgb[0], rgb[1], rgb[2]}));
            ++pixels;
        }
    }
    EXPECT_LT(saturation / static_cast<double>(pixels), 0.02);
    EXPECT_GT(brightest, 0.9);
}

TEST(ClippedHighlights, TheClippedLightsOfTheD30RenderNearlyNeutral) {
    // A lit tree at night; the sensor saturates at raw values of 3795 to 3870,
    // about 94 % of the white level of 4095 LibRaw gives for the camera.
    constexpr const char* k_name = "canon_eos_d30.crw";
    constexpr std::uint16_t k_clipped = 3790;
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(k_name);
    const std::vector<std::byte> bytes = clipped_fixture_bytes(k_name);
    const Result<io::RawImage> mosaic = io::decode_raw(bytes, "crw");
    ASSERT_TRUE(mosaic.ok()) << describe_error(mosaic.error());
    const std::span<const std::uint16_t> sites = mosaic.value().uint16_samples();
    const std::uint32_t mosaic_width = mosaic.value().width;

    palomir::testing::OperatorRig rig;
    const Source source = palomir::testing::raw_fixture(rig.device(), k_name);
    const std::vector<float> picture = rendered_default(rig, source);
    ASSERT_FALSE(picture.empty());
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = mosaic_width;
    std::uint32_t height = mosaic.value().height;
    if (const auto& crop = mosaic.value().default_crop) {
        left = crop->x;
        top = crop->y;
        width = crop->width;
        height = crop->height;
    }
    ASSERT_EQ(picture.size(), std::size_t{width} * height * 4);

    // The pixels whose whole 2 × 2 block of photosites is clipped.
    double saturation = 0.0;
    std::size_t clipped = 0;
    for (std::uint32_t y = 0; y + 1 < height; y += 2) {
        for (std::uint32_t x = 0; x + 1 < width; x += 2) {
            const std::size_t site = std::size_t{top + y} * mosaic_width + left + x;
            if (std::min({sites[site], sites[site + 1], sites[site + mosaic_width],
                          sites[site + mosaic_width + 1]}) < k_clipped) {
                continue;
            }
            saturation += saturation_of(&picture[(std::size_t{y} * width + x) * 4]);
            ++clipped;
        }
    }
    ASSERT_GT(clipped, 1000U);
    // darktable 4.2's export of the file: 0.18.
    EXPECT_LE(saturation / static_cast<double>(clipped), 0.18);
}

}  // namespace
}  // namespace palomir::engine
