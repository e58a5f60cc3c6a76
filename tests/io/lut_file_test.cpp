/*
 * Checks how Cube text and Hald pictures become a Lut3D, and how unreadable input is reported. The
 * Cube tests build text in memory, pass it through bytes_of to read_cube_lut, and compare either
 * the table or the error's code, message and details. The Hald tests encode small generated PNGs
 * and read them back, directly or through read_lut_file, which picks a reader from the file name.
 * The last test reads seed files from a directory fixed at compile time, so it depends on those
 * files being present.
 */
#include "palomir/io/lut_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture_writers.hpp"

namespace palomir::io {
namespace {

// The span borrows the characters and copies nothing. A temporary string given to it lives until
// the end of the full statement, which is long enough for a read call in that statement but not
// for a span kept afterwards.
std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A missing key gives an empty string, so the comparison fails with a readable message. A detail
// that exists but is not a string makes std::get throw.
std::string detail_text(const Error& error, const char* key) {
    const auto it = error.details().find(key);
    return it == error.details().end() ? std::string() : std::get<std::string>(it->second);
}

// Unlike detail_text, this throws when the detail is absent, because at() has no fallback.
std::int64_t detail_line(const Error& error) {
    return std::get<std::int64_t>(error.details().at("line"));
}

// Entries of a cube of size 2, red fastest, one per line.
std::string cube2_entries(int count) {
    std::string text;
    // Bits 0, 1 and 2 of i are red, green and blue, so i = 6 writes "0 1 1". Eight lines fill the
    // cube; a count of 7 or 9 gives a table one short or one too long, and i = 8 wraps round to "0
    // 0 0".
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " +
                std::to_string((i >> 2) & 1) + "\n";
    }
    return text;
}

TEST(CubeLut, ReadsACubeWithTitleDomainAndComments) {
    // The text mixes the details a reader can trip over: CRLF line ends, a # inside the quoted
    // title that belongs to it, a # after the title that starts a comment, an exponent in a bound,
    // and a blank line before the data.
    const std::string text =
        "# a comment\r\n"
        "TITLE \"Warm # look\" # trailing\r\n"
        "LUT_3D_SIZE 2\r\n"
        "DOMAIN_MIN 0 0 0\r\n"
        "DOMAIN_MAX 1 2 1e0\r\n"
        "\r\n" +
        cube2_entries(8);
    const Result<Lut3D> table = read_cube_lut(bytes_of(text));
    ASSERT_TRUE(table) << describe_error(table.error());
    EXPECT_EQ(table->dimension, 3u);
    EXPECT_EQ(table->size, 2u);
    EXPECT_EQ(table->title, "Warm # look");
    EXPECT_EQ(table->domain_max, (std::array<float, 3>{1.0f, 2.0f, 1.0f}));
    // Eight entries of three numbers. The size is asserted because the indexes below would
    // otherwise run past the end.
    ASSERT_EQ(table->values.size(), 24u);
    // Entries keep the file's order: the second entry is red 1.
    EXPECT_EQ(table->values[3], 1.0f);
    EXPECT_EQ(table->values[4], 0.0f);
    // Index 23 is the blue value of the last entry, 7 * 3 + 2, and that entry is "1 1 1".
    EXPECT_EQ(table->values[23], 1.0f);
}

TEST(CubeLut, ReadsCurvesAndLeadingZeroSizes) {
    // Values outside 0 to 1 are kept and not clamped: -0.5 stays negative and .5e1 becomes 5.
    const Result<Lut3D> curves = read_cube_lut(bytes_of("LUT_1D_SIZE 2\n0 0 0\n-0.5 1 .5e1\n"));
    ASSERT_TRUE(curves) << describe_error(curves.error());
    EXPECT_EQ(curves->dimension, 1u);
    EXPECT_EQ(curves->values, (std::vector<float>{0, 0, 0, -0.5f, 1, 5}));

    const Result<Lut3D> cube = read_cube_lut(bytes_of("LUT_3D_SIZE 002\n" + cube2_entries(8)));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->size, 2u);
}

TEST(CubeLut, InputRangeAndDomainKeywordsShareTheBounds) {
    // The range line sets both bounds for all three channels, then DOMAIN_MAX replaces the upper
    // ones only, so the result is 0 to 2. Both keywords may come before the size.
    const Result<Lut3D> later_wins = read_cube_lut(
        bytes_of("LUT_3D_INPUT_RANGE 0 1\nDOMAIN_MAX 2 2 2\nLUT_3D_SIZE 2\n" + cube2_entries(8)));
    ASSERT_TRUE(later_wins);
    EXPECT_EQ(later_wins->domain_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(later_wins->domain_max, (std::array<float, 3>{2, 2, 2}));
}

// One malformed text with the 1-based line and the exact reason its error must carry.
struct CubeFailure {
    std::string text;
    std::int64_t line;
    std::string reason;
};

TEST(CubeLut, RefusesEveryMalformedFileOnTheRightLine) {
    const std::string size2 = "LUT_3D_SIZE 2\n";
    const CubeFailure cases[] = {
        {"TITLE no quotes\n", 1, "the title is not in double quotes"},
        {"TITLE \"one\n", 1, "the title is not in double quotes"},
        {"LUT_3D_SIZE 66\n", 1, "the size is not from 2 to 65"},
        {"LUT_3D_SIZE 1\n", 1, "the size is not from 2 to 65"},
        {"LUT_3D_SIZE 3.0\n", 1, "the size is not from 2 to 65"},
        {"LUT_3D_SIZE +3\n", 1, "the size is not from 2 to 65"},
        {"LUT_3D_SIZE 3 3\n", 1, "the size is not from 2 to 65"},
        {"LUT_3D_SIZE 99999999999\n", 1, "the size is not from 2 to 65"},
        {"LUT_1D_SIZE 65537\n", 1, "the size is not from 2 to 65536"},
        {"LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n", 2, "LUT_3D_SIZE is given twice"},
        {"lut_3d_size 2\n", 1, "the keyword 'lut_3d_size' is not part of the format"},
        {"DOMAIN_MIN 0 0\n", 1, "DOMAIN_MIN is not three finite numbers"},
        {"DOMAIN_MAX 1 1 inf\n", 1, "DOMAIN_MAX is not three finite numbers"},
        {"DOMAIN_MAX 1 1 1e31\n", 1, "DOMAIN_MAX is not three finite numbers"},
        {"LUT_1D_INPUT_RANGE 0 nan\n", 1, "LUT_1D_INPUT_RANGE is not two finite numbers"},
        {"LUT_3D_INPUT_RANGE 0 1e39\n", 1, "LUT_3D_INPUT_RANGE is not two finite numbers"},
        {"0 0 0\n", 1, "the data begin before LUT_1D_SIZE or LUT_3D_SIZE"},
        {"LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n", 3,
         "the file holds a curve and a cube, which is not supported"},
        {size2 + "+1 0 0\n", 2, "an entry is not three finite numbers"},
        {size2 + "1 0\n", 2, "an entry is not three finite numbers"},
        {size2 + "1 0 0 0\n", 2, "an entry is not three finite numbers"},
        {size2 + "1 0 1e31\n", 2, "an entry is not three finite numbers"},
        {size2 + "1,5 0 0\n", 2, "an entry is not three finite numbers"},
        {size2 + "0 0 0\nnan nan nan\n", 3, "a keyword follows the data"},
        {size2 + "0 0 0\nTITLE \"late\"\n", 3, "a keyword follows the data"},
        {size2 + cube2_entries(9), 10, "the table holds more than 8 entries"},
        {size2 + cube2_entries(7), 9, "the table holds 7 entries, not 8"},
        {size2, 2, "the file holds no entries"},
        {"", 1, "the file holds no entries"},
        {"# only\n# comments\nTITLE \"t\"\n", 4, "the file holds no entries"},
        {"DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\n" + size2 + cube2_entries(8), 12,
         "a domain's maximum is not above its minimum"},
    };
    for (const CubeFailure& c : cases) {
        const Result<Lut3D> table = read_cube_lut(bytes_of(c.text));
        // Stops here on an unexpected success, since the error is read next.
        ASSERT_FALSE(table) << c.text;
        const Error& error = table.error();
        EXPECT_EQ(error.code(), ErrorCode::decode_failed) << c.text;
        EXPECT_EQ(error.message(), "the Cube file cannot be read");
        EXPECT_EQ(detail_text(error, "decoder"), "cube");
        EXPECT_EQ(detail_text(error, "reason"), c.reason) << c.text;
        EXPECT_EQ(detail_line(error), c.line) << c.text;
    }
}

TEST(LutFile, ChoosesTheReaderByExtension) {
    const std::string cube = "LUT_3D_SIZE 2\n" + cube2_entries(8);
    // The extension is matched without regard to case. In the names below only the last suffix
    // counts, so "look.cube.bak" is refused, and a bare "cube" has no extension at all.
    EXPECT_TRUE(read_lut_file(bytes_of(cube), "Look.CUBE"));
    for (const char* name : {"look.jpg", "look", "cube", "look.cube.bak"}) {
        const Result<Lut3D> table = read_lut_file(bytes_of(cube), name);
        ASSERT_FALSE(table) << name;
        EXPECT_EQ(table.error().code(), ErrorCode::decode_unsupported);
        EXPECT_EQ(table.error().message(), "the file is not a lookup table");
        EXPECT_EQ(detail_text(table.error(), "decoder"), "lut");
        EXPECT_EQ(detail_text(table.error(), "reason"),
                  "the extension is not .cube, .png, .tif, or .tiff");
    }
    // A Cube text named as a picture goes to the Hald reader, which cannot
    // decode it.
    const Result<Lut3D> hald = read_lut_file(bytes_of(cube), "look.TIFF");
    ASSERT_FALSE(hald);
    // The decoder detail tells which stage refused the file: "lut" would mean the extension check
    // and "hald" the check of the picture's size, while "image_io" means the picture never
    // decoded.
    EXPECT_EQ(detail_text(hald.error(), "decoder"), "image_io");
}

// An 8-bit RGB PNG whose pixel n is (n mod 256, n / 256 mod 256, 7).
std::vector<std::uint8_t> png_of_size(std::uint32_t width, std::uint32_t height) {
    // Widening to size_t before multiplying keeps the product out of 32-bit arithmetic.
    std::vector<std::uint8_t> samples(std::size_t{width} * height * 3);
    for (std::size_t n = 0; n < std::size_t{width} * height; ++n) {
        // The casts keep the low byte, so pixel 300 is stored as 44, 1, 7. Together the two bytes
        // identify a pixel among 65536.
        samples[n * 3] = static_cast<std::uint8_t>(n);
        samples[n * 3 + 1] = static_cast<std::uint8_t>(n >> 8);
        samples[n * 3 + 2] = 7;
    }
    detail::RasterToWrite raster;
    raster.width = width;
    raster.height = height;
    // The raster only points at the samples, so the vector must stay alive until write_png
    // returns.
    raster.samples = samples.data();
    return *detail::write_png(raster);
}

TEST(HaldClut, ReadsTheCubeInPixelOrder) {
    // A Hald picture of level L is L^3 pixels a side and holds a cube of L^2 entries a side. Here
    // L is 2: 8 by 8 pixels are 64 entries, which is 4 * 4 * 4.
    const std::vector<std::uint8_t> png = png_of_size(8, 8);
    const Result<Lut3D> table = read_lut_file(std::as_bytes(std::span(png)), "identity.png");
    ASSERT_TRUE(table) << describe_error(table.error());
    EXPECT_EQ(table->dimension, 3u);
    EXPECT_EQ(table->size, 4u);
    EXPECT_TRUE(table->title.empty());
    ASSERT_EQ(table->values.size(), 64u * 3);
    // Pixel 5 becomes entry 5, and its 8-bit samples are divided by 255.
    EXPECT_FLOAT_EQ(table->values[5 * 3], 5.0f / 255.0f);
    EXPECT_FLOAT_EQ(table->values[5 * 3 + 2], 7.0f / 255.0f);
}

TEST(HaldClut, ALargestLevelGivesSixtyFourEntriesASide) {
    // Level 8: 512 is 8^3, and 512 * 512 pixels equal 64^3 entries.
    const std::vector<std::uint8_t> png = png_of_size(512, 512);
    const Result<Lut3D> table = read_hald_clut(std::as_bytes(std::span(png)));
    ASSERT_TRUE(table) << describe_error(table.error());
    EXPECT_EQ(table->size, 64u);
    EXPECT_EQ(table->values.size(), std::size_t{64} * 64 * 64 * 3);
}

TEST(HaldClut, RefusesPicturesOfTheWrongSize) {
    // Each case fails for a single reason. A side of 64 is 4^3, so the first picture is wrong only
    // in not being square; 4096 is 16^3, a true cube but of a level above 8; 9 is no cube of a
    // whole number.
    const struct {
        std::uint32_t width, height;
        const char* reason;
    } cases[] = {
        {64, 32, "the picture is 64 by 32 pixels, not square"},
        {4096, 4096, "the side of 4096 pixels is not the cube of a level from 2 to 8"},
        {9, 9, "the side of 9 pixels is not the cube of a level from 2 to 8"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> png = png_of_size(c.width, c.height);
        const Result<Lut3D> table = read_hald_clut(std::as_bytes(std::span(png)));
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().code(), ErrorCode::decode_failed);
        EXPECT_EQ(table.error().message(), "the Hald CLUT cannot be read");
        EXPECT_EQ(detail_text(table.error(), "decoder"), "hald");
        EXPECT_EQ(detail_text(table.error(), "reason"), c.reason);
    }
}

TEST(LutFuzzSeeds, EverySeedReads) {
    const struct {
        const char* name;
        std::uint32_t dimension;
        std::uint32_t size;
    } seeds[] = {{"identity_cube_3.cube", 3, 3},
                 {"curves_4.cube", 1, 4},
                 {"hald_level_2.png", 3, 4},
                 {"hald_level_2.tif", 3, 4}};
    for (const auto& seed : seeds) {
        std::ifstream in(std::string(PALOMIR_FUZZ_CORPUS_DIR) + "/lut_file/" + seed.name,
                         std::ios::binary);
        // The empty braces are the end-of-stream iterator. A file that could not be opened yields
        // an empty vector, which the next check reports by name instead of as a decoding error.
        const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(bytes.empty()) << seed.name;
        const Result<Lut3D> table = read_lut_file(std::as_bytes(std::span(bytes)), seed.name);
        ASSERT_TRUE(table) << seed.name << ": " << describe_error(table.error());
        EXPECT_EQ(table->dimension, seed.dimension);
        EXPECT_EQ(table->size, seed.size);
    }
}

}  // namespace
}  // namespace palomir::io
