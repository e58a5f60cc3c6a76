// DNG files written here, and the mosaic test files, as LibRaw reads them.

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>

#include "mosaic_dng.hpp"
#include "palomir/io/dng_color.hpp"
#include "palomir/io/dng_writer.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using palomir::testing::TempDir;

// Opens the file and hands over the LibRaw object that owns what was read. open_file reads the
// headers only, so sample data needs a later unpack(). A failed open is a non-fatal EXPECT because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value; the caller still
// gets an object, and its own checks run on it.
std::unique_ptr<LibRaw> open_with_libraw(const std::filesystem::path& path) {
    auto raw = std::make_unique<LibRaw>();
    const int opened = raw->open_file(path.c_str());
    EXPECT_EQ(opened, LIBRAW_SUCCESS) << libraw_strerror(opened);
    return raw;
}

// ColorMatrix1 as LibRaw keeps it, with its illuminant (D65).
void expect_matrix(const LibRaw& raw, const color::Matrix3& m) {
    EXPECT_EQ(raw.imgdata.color.dng_color[0].illuminant, 21);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The tolerance covers rounding: a DNG stores the matrix as rationals and LibRaw keeps
            // it as floats, so exact equality with the source would be too strict.
            EXPECT_NEAR(raw.imgdata.color.dng_color[0].colormatrix[row][column], m.at(row, column),
                        1e-6);
        }
    }
}

TEST(LibRawReads, TheLinearDngWriter) {
    TempDir dir;
    DngDescription d;
    d.width = 40;
    d.height = 300;
    d.camera = {"Maker", "Model X", "", ""};
    d.color_matrix = color::Matrix3{{0.8, -0.2, -0.1, -0.3, 1.25, 0.05, -0.05, 0.1, 0.5}};
    const Status written = write_dng(
        dir / "a.dng", d,
        [](std::uint32_t, std::uint32_t, std::span<std::uint16_t> s) {
            // 0x3800 is a half float: sign 0, exponent field 14, mantissa 0, giving 2^(14-15) =
            // 0.5. The position arguments are ignored because each sample has the same value.
            for (auto& v : s) v = 0x3800;  // 0.5
            return Status();
        },
        ExistingFile::keep);
    ASSERT_TRUE(written.ok());
    const std::unique_ptr<LibRaw> raw = open_with_libraw(dir / "a.dng");
    EXPECT_EQ(raw->imgdata.sizes.raw_width, 40);
    EXPECT_EQ(raw->imgdata.sizes.raw_height, 300);
    EXPECT_EQ(raw->imgdata.idata.colors, 3);
    // LibRaw sets filters to 0 for a picture without a mosaic, so this and the three colours show
    // it took the file as linear RGB.
    EXPECT_EQ(raw->imgdata.idata.filters, 0u);
    EXPECT_STREQ(raw->imgdata.idata.make, "Maker");
    expect_matrix(*raw, d.color_matrix);
}

struct MosaicCase {
    const char* name;
    io::CfaPattern cfa;
    bool xtrans;
};

TEST(LibRawReads, MosaicTestFiles) {
    const std::vector<MosaicCase> cases = {{"bayer", palomir::testing::bayer_rggb(), false},
                                           {"xtrans", palomir::testing::xtrans(), true}};
    for (const MosaicCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        palomir::testing::MosaicDng layout;
        layout.cfa = c.cfa;
        // The first channel rises with x and the third with y, so swapped axes or colours change
        // the expected sample: (13, 7) gives 13/64, 0.5 and 7/48.
        const palomir::testing::LinearPicture picture = [](std::uint32_t x, std::uint32_t y) {
            return std::array<float, 3>{x / 64.0f, 0.5f, y / 48.0f};
        };
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(dir / "m.dng", layout, picture).ok());

        const std::unique_ptr<LibRaw> raw = open_with_libraw(dir / "m.dng");
        EXPECT_EQ(raw->imgdata.sizes.raw_width, layout.width);
        EXPECT_EQ(raw->imgdata.sizes.raw_height, layout.height);
        // LibRaw marks an X-Trans layout with the special filters value 9; a Bayer layout has a
        // bit pattern there instead.
        EXPECT_EQ(raw->imgdata.idata.filters == 9, c.xtrans);
        EXPECT_EQ(raw->imgdata.idata.colors, 3);
        // LibRaw numbers the second green of a Bayer layout 3.
        for (int y = 0; y < 12; ++y) {
            // Twelve positions each way span two 6 by 6 X-Trans periods and six 2 by 2 Bayer ones.
            // COLOR takes the row first while cfa.at takes x first.
            for (int x = 0; x < 12; ++x) {
                const int libraw_colour = raw->COLOR(y, x);
                EXPECT_EQ(libraw_colour == 3 ? 1 : libraw_colour, static_cast<int>(c.cfa.at(x, y)))
                    << x << ", " << y;
            }
        }
        expect_matrix(*raw, layout.color_matrix);
        // raw_image is filled by unpack(), so a failure must stop the test before the samples are
        // read.
        ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
        const auto& colour = raw->imgdata.color;
        // The one level, wherever this LibRaw keeps a level of one position.
        const unsigned pattern = colour.cblack[4] * colour.cblack[5] == 1 ? colour.cblack[6] : 0;
        // LibRaw splits the black level into a common part, a part per channel and a repeating
        // pattern, and the parts add up.
        const unsigned black = colour.black + colour.cblack[0] + pattern;
        EXPECT_EQ(black, layout.black_level);
        EXPECT_EQ(colour.maximum, layout.white_level);
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{13u, 7u}, std::pair{63u, 47u}}) {
            EXPECT_EQ(raw->imgdata.rawdata.raw_image[y * layout.width + x],
                      palomir::testing::mosaic_sample(layout, picture, x, y));
        }
    }
}

}  // namespace
}  // namespace palomir::io
