// The synthetic RAW fixtures the build makes from the Elephants photograph
// come out with the same bytes on every run, and the read noise they carry
// has the asked-for spread and repeats with its seed.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elephants_mosaic.hpp"
#include "mosaic_dng.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "raw_fixtures.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using palomir::testing::TempDir;

std::vector<char> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(SyntheticRawFixtures, AreWrittenWithTheSameBytesOnEveryRun) {
    const char* const names[] = {"synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng"};
    for (const char* name : names) PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(name);
    TempDir dir;
    const Status written = palomir::testing::write_synthetic_raw_fixtures(dir.path());
    ASSERT_TRUE(written) << describe_error(written.error());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::vector<char> again = bytes_of(dir / name);
        ASSERT_FALSE(again.empty());
        EXPECT_TRUE(again == bytes_of(palomir::testing::raw_fixture_path(name)));
    }
}

// A flat grey mosaic with noise: samples spread by σ around the grey level,
// below the black level too, the same for the same seed and not for another.
TEST(SyntheticRawFixtures, ReadNoiseHasItsSpreadAndRepeatsWithItsSeed) {
    TempDir dir;
    palomir::testing::MosaicDng layout;
    layout.width = 240;
    layout.height = 200;
    layout.read_noise = 2.0;
    const palomir::testing::LinearPicture black = [](std::uint32_t, std::uint32_t) {
        return std::array<float, 3>{0.0f, 0.0f, 0.0f};
    };
    const auto samples_of = [&](const std::string& name, std::uint64_t seed) {
        layout.noise_seed = seed;
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(dir / name, layout, black));
        const std::vector<char> chars = bytes_of(dir / name);
        std::vector<std::byte> bytes(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
        const RawImage image = decode_raw(bytes, "dng").value();
        return std::vector<std::uint16_t>(image.uint16_samples().begin(),
                                          image.uint16_samples().end());
    };
    const std::vector<std::uint16_t> first = samples_of("a.dng", 7);
    double sum = 0.0;
    double squares = 0.0;
    std::size_t below_black = 0;
    for (const std::uint16_t s : first) {
        const double d = static_cast<double>(s) - layout.black_level;
        sum += d;
        squares += d * d;
        below_black += s < layout.black_level ? 1 : 0;
    }
    const double n = static_cast<double>(first.size());
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    // Rounding to whole DN adds 1/12 to the variance.
    EXPECT_NEAR(std::sqrt(squares / n - (sum / n) * (sum / n)), std::sqrt(4.0 + 1.0 / 12), 0.05);
    EXPECT_GT(below_black, first.size() / 4);
    EXPECT_EQ(samples_of("b.dng", 7), first);
    EXPECT_NE(samples_of("c.dng", 8), first);
}

}  // namespace
}  // namespace palomir::io
