// The seed inputs of the RAW decoder's fuzz target: small mosaic DNG files
// made by the tests' generator, and inputs the fuzz target found crashing
// LibRaw 0.20's TIFF parser. Each committed DNG seed (fuzz/corpus/raw_decoder)
// is checked to decode, each other seed to be refused as a damaged structure;
// with PALOMIR_WRITE_RAW_SEEDS set to a folder, the DNG seeds are written
// there afresh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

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
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(
            std::filesystem::path(folder) / "bayer_32x24.dng", bayer, k_picture));
        palomir::testing::MosaicDng xtrans = bayer;
        xtrans.width = 36;
        xtrans.cfa = palomir::testing::xtrans();
        xtrans.orientation = Orientation::quarter_anticlockwise;
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(
            std::filesystem::path(folder) / "xtrans_36x24.dng", xtrans, k_picture));
    }
    const std::filesystem::path seeds =
        std::filesystem::path(PALOMIR_FUZZ_CORPUS_DIR) / "raw_decoder";
    std::size_t sound = 0;
    std::size_t damaged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        const Result<RawImage> image = decode_raw(std::as_bytes(std::span(chars)), "dng");
        if (entry.path().extension() == ".dng") {
            EXPECT_TRUE(image) << entry.path() << ": " << describe_error(image.error());
            ++sound;
            continue;
        }
        // Inputs that once crashed LibRaw's TIFF parser: refused before it sees them.
        ASSERT_FALSE(image) << entry.path();
        EXPECT_EQ(image.error().code(), ErrorCode::decode_failed) << entry.path();
        const auto reason = image.error().details().find("reason");
        ASSERT_NE(reason, image.error().details().end()) << entry.path();
        EXPECT_TRUE(std::get<std::string>(reason->second)
                        .starts_with("the file's TIFF structure is damaged: "))
            << entry.path() << ": " << describe_error(image.error());
        ++damaged;
    }
    EXPECT_EQ(sound, 2u);
    EXPECT_EQ(damaged, 6u);
}

}  // namespace
}  // namespace palomir::io
