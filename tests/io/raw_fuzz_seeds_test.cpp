// The seed inputs of the RAW decoder's fuzz target: small mosaic DNG files
// made by the tests' generator. Each committed seed (fuzz/corpus/raw_decoder)
// is checked to decode; with PALOMIR_WRITE_RAW_SEEDS set to a folder, the
// seeds are written there afresh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mosaic_dng.hpp"
#include "palomir/io/raw_decoder.hpp"

namespace palomir::io {
namespace {

const palomir::testing::LinearPicture k_picture = [](std::uint32_t x, std::uint32_t y) {
    return std::array<float, 3>{(x % 7) / 7.0f, (y % 5) / 5.0f, 0.5f};
};

TEST(RawFuzzSeeds, EverySeedDecodes) {
    if (const char* folder = std::getenv("PALOMIR_WRITE_RAW_SEEDS")) {
        palomir::testing::MosaicDng bayer;
        bayer.width = 32;
        bayer.height = 24;
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(std::filesystem::path(folder) / "bayer_32x24.dng",
                                                       bayer, k_picture));
        palomir::testing::MosaicDng xtrans = bayer;
        xtrans.width = 36;
        xtrans.cfa = palomir::testing::xtrans();
        xtrans.orientation = Orientation::quarter_anticlockwise;
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(std::filesystem::path(folder) / "xtrans_36x24.dng",
                                                       xtrans, k_picture));
    }
    const std::filesystem::path seeds = std::filesystem::path(PALOMIR_FUZZ_CORPUS_DIR) / "raw_decoder";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        const Result<RawImage> image = decode_raw(std::as_bytes(std::span(chars)), "dng");
        EXPECT_TRUE(image) << entry.path() << ": " << describe_error(image.error());
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace palomir::io
