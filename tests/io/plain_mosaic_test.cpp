/*
 * Checks that mosaic samples read straight from a file's bytes match those LibRaw's own loader
 * gives. A DNG is built in memory from a small case description, both decoders run on the same
 * bytes, and one shared helper compares the two results field by field, errors included. Where the
 * direct reader takes a layout on, the samples are also checked against the formula that made
 * them, so two decoders agreeing on a wrong picture would still fail. Stored fixture files then go
 * through the same comparison.
 */
#include "raw/plain_mosaic.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "palomir/io/libraw_decoder.hpp"
#include "raw_fixtures.hpp"
#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::TiffBuilder;

// A row must fill whole bytes at each bit depth in use, because row_bytes is an integer division:
// 40 * 16 / 8 = 80 and 40 * 12 / 8 = 60.
constexpr std::uint32_t k_plain_width = 40;
constexpr std::uint32_t k_plain_height = 30;

// How a built mosaic DNG stores its samples.
struct PlainDngCase {
    const char* name;
    bool little_endian = true;
    // Must not be 0, as the strip count divides by it. The default puts the whole image in one
    // strip.
    std::uint32_t rows_per_strip = k_plain_height;
    bool linearization = false;
    bool active_area = false;
    bool masked_area = false;
    std::uint16_t bits = 16;
    std::uint32_t data_bytes = 0;  // 0: as many as the samples take
    bool reads_plain = true;       // what decode_with_libraw reads itself
};

// The sample stored at (x, y) of the raw image, below 4000.
std::uint16_t plain_stored_sample(std::uint32_t x, std::uint32_t y) {
    // Neighbours differ (0,0 gives 20, 1,0 gives 57, 0,1 gives 121), so a shifted row or column
    // shows up in the comparison.
    return static_cast<std::uint16_t>((x * 37 + y * 101) % 3980 + 20);
}

// A linearization table entry: not the identity, and increasing.
std::uint16_t plain_linearized(std::uint16_t stored) {
    // The largest table index, 4095, gives 6149, so the cast loses nothing.
    return static_cast<std::uint16_t>(stored * 3 / 2 + 7);
}

// A Bayer DNG of k_plain_width x k_plain_height raw pixels laid out as `c`
// says, its samples after the directory.
Bytes plain_mosaic_dng(const PlainDngCase& c) {
    // Rounds up so that a short last strip counts too: 30 rows in strips of 7 give 36 / 7 = 5
    // strips, the last with 2 rows.
    const std::uint32_t strips = (k_plain_height + c.rows_per_strip - 1) / c.rows_per_strip;
    const std::uint32_t row_bytes = k_plain_width * c.bits / 8;
    // Runs twice, first with offset 0 just to learn the directory's size, then with the real data
    // offset. The size has to be the same both times, which holds because the offset only changes
    // the values of the strip offsets and not how many there are.
    const auto directory = [&](std::uint32_t data_offset) {
        TiffBuilder dng(c.little_endian);
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> counts;
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            const std::uint32_t rows =
                std::min(c.rows_per_strip, k_plain_height - strip * c.rows_per_strip);
            offsets.push_back(data_offset + strip * c.rows_per_strip * row_bytes);
            counts.push_back(rows * row_bytes);
        }
        dng.longs(254, {0})
            .longs(256, {k_plain_width})
            .longs(257, {k_plain_height})
            .shorts(258, {c.bits})
            .shorts(259, {1})
            .shorts(262, {32803})
            .ascii(271, "Palomir")
            .ascii(272, "Plain Mosaic")
            .longs(273, offsets)
            .shorts(277, {1})
            .longs(278, {c.rows_per_strip})
            .longs(279, counts)
            .shorts(33421, {2, 2})
            .bytes(33422, {0, 1, 1, 2})
            .bytes(50706, {1, 4, 0, 0})
            .ascii(50708, "Palomir Plain Mosaic");
        if (c.linearization) {
            // 4096 entries cover each stored sample, as those stay below 4000.
            std::vector<std::uint16_t> table(4096);
            for (std::uint32_t i = 0; i < table.size(); ++i) {
                table[i] = plain_linearized(static_cast<std::uint16_t>(i));
            }
            dng.shorts(50712, table);
        }
        dng.shorts(50713, {1, 1}).longs(50714, {64}).longs(50717, {6100});
        dng.decimals(50721, {0.9, -0.3, -0.1, -0.4, 1.3, 0.1, -0.05, 0.2, 0.6})
            .rationals(50728, {{1, 2}, {1, 1}, {7, 10}});
        // The order is top, left, bottom, right. This leaves columns 4 to 37 and rows 2 to 25, a
        // visible image of 34 x 24.
        if (c.active_area) dng.longs(50829, {2, 4, k_plain_height - 4, k_plain_width - 2});
        if (c.masked_area) dng.longs(50830, {0, 0, 2, k_plain_width});
        return dng.build();
    };
    // Rounds the directory's size up to an even offset: 501 becomes 502, while 500 stays.
    const auto data_offset = static_cast<std::uint32_t>(directory(0).size() + 1) / 2 * 2;
    Bytes file = directory(data_offset);
    // Fills the gap, if the rounding left one, so that the samples start exactly at data_offset.
    file.resize(data_offset);
    testing::ByteWriter samples(c.little_endian);
    if (c.bits == 16) {
        for (std::uint32_t y = 0; y < k_plain_height; ++y) {
            for (std::uint32_t x = 0; x < k_plain_width; ++x)
                samples.u16(plain_stored_sample(x, y));
        }
    } else {
        // The packed bytes need no meaning as samples, since this case is only compared between
        // the two decoders.
        for (std::uint32_t i = 0; i < row_bytes * k_plain_height; ++i) {
            samples.u8(static_cast<std::uint8_t>(i * 7));
        }
    }
    Bytes data = samples.take();
    // Cuts the data while the directory still announces all of it, for example 1000 of 40 * 30 * 2
    // = 2400 bytes.
    if (c.data_bytes != 0) data.resize(c.data_bytes);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Everything of `read` that LibRaw's loader decided in `loaded`.
void expect_plain_image_alike(const Result<RawImage>& read, const Result<RawImage>& loaded) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It also guards the
    // accesses below, since past it both results hold an image or both hold an error.
    ASSERT_EQ(read.ok(), loaded.ok());
    if (!loaded) {
        EXPECT_EQ(read.error().code(), loaded.error().code());
        EXPECT_EQ(read.error().message(), loaded.error().message());
        return;
    }
    EXPECT_EQ(read->width, loaded->width);
    EXPECT_EQ(read->height, loaded->height);
    EXPECT_EQ(read->visible_left, loaded->visible_left);
    EXPECT_EQ(read->visible_top, loaded->visible_top);
    EXPECT_EQ(read->cfa, loaded->cfa);
    EXPECT_EQ(read->black_levels, loaded->black_levels);
    EXPECT_EQ(read->white_level, loaded->white_level);
    EXPECT_EQ(read->warnings, loaded->warnings);
    // memcmp takes its length from `loaded`, so the sizes have to agree before it runs.
    ASSERT_EQ(read->samples.size(), loaded->samples.size());
    EXPECT_EQ(std::memcmp(read->samples.data(), loaded->samples.data(), loaded->samples.size()), 0);
}

TEST(PlainMosaic, SamplesReadFromTheFileAreThoseOfLibRawsLoader) {
    const PlainDngCase cases[] = {
        {.name = "little-endian, one strip"},
        {.name = "big-endian", .little_endian = false},
        {.name = "strips of 7 rows", .rows_per_strip = 7},
        {.name = "linearization table", .linearization = true},
        {.name = "active area inside margins", .active_area = true},
        {.name = "big-endian, linearized, in strips, with margins",
         .little_endian = false,
         .rows_per_strip = 4,
         .linearization = true,
         .active_area = true},
    };
    for (const PlainDngCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = plain_mosaic_dng(c);
        EXPECT_TRUE(detail::reads_plain_mosaic(bytes));
        // The callback has to run exactly once even though the samples are read without LibRaw's
        // loader.
        int calls = 0;
        const Result<RawImage> read = decode_with_libraw(bytes, [&] { ++calls; });
        ASSERT_TRUE(read) << describe_error(read.error());
        EXPECT_EQ(calls, 1);
        expect_plain_image_alike(read, detail::decode_with_libraw_loader(bytes));

        // The visible samples are the stored ones, through the table.
        const std::uint32_t left = c.active_area ? 4 : 0;
        const std::uint32_t top = c.active_area ? 2 : 0;
        ASSERT_EQ(read->width, k_plain_width - (c.active_area ? 6 : 0));
        ASSERT_EQ(read->height, k_plain_height - (c.active_area ? 6 : 0));
        const std::span<const std::uint16_t> samples = read->uint16_samples();
        for (std::uint32_t y = 0; y < read->height; ++y) {
            for (std::uint32_t x = 0; x < read->width; ++x) {
                // Visible coordinates are moved by the margins. With an active area, visible (0,
                // 0) is stored (4, 2): 148 + 202 + 20 = 370, or 562 after the table.
                const std::uint16_t stored = plain_stored_sample(left + x, top + y);
                ASSERT_EQ(samples[y * read->width + x],
                          c.linearization ? plain_linearized(stored) : stored)
                    << x << "," << y;
            }
        }
    }
}

TEST(PlainMosaic, OtherLayoutsAndShortFilesAreLeftToLibRawsLoader) {
    const PlainDngCase cases[] = {
        // Masked pixels set the black levels as LibRaw's loader reads them.
        {.name = "masked area", .masked_area = true, .reads_plain = false},
        {.name = "12-bit packed samples", .bits = 12, .reads_plain = false},
        {.name = "samples cut short", .data_bytes = 1000, .reads_plain = false},
    };
    for (const PlainDngCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = plain_mosaic_dng(c);
        EXPECT_EQ(detail::reads_plain_mosaic(bytes), c.reads_plain);
        // Nothing here demands that decoding succeeds: if both fail, the helper compares the
        // error's code and message instead.
        expect_plain_image_alike(decode_with_libraw(bytes),
                                 detail::decode_with_libraw_loader(bytes));
    }
}

std::vector<std::byte> plain_fixture_bytes(const std::string& name) {
    std::ifstream in(palomir::testing::raw_fixture_path(name), std::ios::binary);
    // Stream buffer iterators copy each byte as it is, without skipping whitespace. The detour
    // over char is needed because a char does not convert implicitly to std::byte.
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

TEST(PlainMosaic, EveryFixtureDecodesAsLibRawsLoaderDecodesIt) {
    struct FixtureReading {
        const char* name;
        bool plain;
    };
    const FixtureReading fixtures[] = {
        {"synthetic_bayer_rggb_1200.dng", true},
        {"synthetic_xtrans_1200.dng", true},
        {"blackmagic_pocket_cinema_4k.dng", false},
        {"canon_eos_6d_linearraw_lossy.dng", false},
        {"canon_eos_d30.crw", false},
        {"nikon_d1.nef", false},
    };
    palomir::testing::MissingRawFixtures missing;
    for (const FixtureReading& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // A missing file is noted and passed over, so the files that are there still get compared
        // before the test reports the gap.
        if (missing.leave_out(fixture.name)) continue;
        const std::vector<std::byte> bytes = plain_fixture_bytes(fixture.name);
        EXPECT_EQ(detail::reads_plain_mosaic(bytes), fixture.plain);
        expect_plain_image_alike(decode_with_libraw(bytes),
                                 detail::decode_with_libraw_loader(bytes));
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

}  // namespace
}  // namespace palomir::io
