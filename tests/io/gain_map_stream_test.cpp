// Gain maps made while a picture and its rendition arrive a few rows at a
// time: the file they make beside the picture's strips against the one
// write_picture makes of the whole picture and its rendition.

#include "palomir/io/gain_map_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "hdr_scene.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "picture/gain_map.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

namespace fs = std::filesystem;
using testing::highlights_over_white;
using testing::k_rec709_luminance;

std::vector<char> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The picture and its rendition handed to the two streams as a render hands
// them over: blocks of `block_rows` rows from the top, each block in pieces
// `piece_width` wide from the left, the rows of a piece on several threads;
// the rendition's values four floats a pixel, with an alpha that is not read.
struct Streams {
    std::unique_ptr<JpegStream> jpeg;
    std::unique_ptr<GainMapStream> gains;
};

Streams streamed(const OutputPicture& picture, float quality, std::uint32_t block_rows,
                 std::uint32_t piece_width) {
    Streams streams{
        std::make_unique<JpegStream>(picture.width, picture.height, PictureColor::srgb, quality),
        std::make_unique<GainMapStream>(picture.width, picture.height, PictureColor::srgb,
                                        picture.hdr->luminance)};
    const std::size_t width = picture.width;
    // The last block may be shorter: 30 rows in blocks of 7 make four of 7 and one of 2. Both
    // streams open a block's rows before any piece of it is handed over.
    for (std::uint32_t y = 0; y < picture.height; y += block_rows) {
        const std::uint32_t rows = std::min(block_rows, picture.height - y);
        EXPECT_TRUE(streams.jpeg->open_rows(y, rows).ok());
        EXPECT_TRUE(streams.gains->open_rows(y, rows).ok());
        for (std::uint32_t x = 0; x < picture.width; x += piece_width) {
            const std::uint32_t count = std::min(piece_width, picture.width - x);
            // One slot a row, so the threads never write to the same element.
            std::vector<GainRange> ranges(rows);
            run_in_parts(rows, [&](std::uint32_t row) {
                // Three values a pixel in both the samples and the rendition: row 2, column 40 of
                // a picture 96 wide starts at (2 * 96 + 40) * 3 = 696.
                const std::size_t at = (std::size_t{y + row} * width + x) * 3;
                std::uint8_t* samples = streams.jpeg->row(y + row) + std::size_t{x} * 3;
                // The samples are in the JPEG stream's row before add_gains gets a pointer to
                // them, so the gains are taken against the bytes handed over for encoding.
                std::memcpy(samples, picture.samples.data() + at, std::size_t{count} * 3);
                // Each pixel is widened from three floats to four; 0.25 stays in the fourth, and
                // the final 4 given to add_gains is the step from pixel to pixel.
                std::vector<float> values(std::size_t{count} * 4, 0.25f);
                for (std::uint32_t pixel = 0; pixel < count; ++pixel) {
                    for (int c = 0; c < 3; ++c) {
                        values[pixel * 4 + c] = picture.hdr->values[at + pixel * 3 + c];
                    }
                }
                ranges[row] =
                    streams.gains->add_gains(x, y + row, count, samples, values.data(), 4);
            });
            // Ranges are merged after the parallel part, on the calling thread alone, so widen
            // meets no concurrent call.
            for (const GainRange& range : ranges) streams.gains->widen(range);
        }
        // Reported last: the gains of every piece have been taken from these rows of the JPEG
        // stream by then.
        streams.jpeg->rows_written(y + rows);
    }
    return streams;
}

// How far a gain scaled to [0, 255] between the map's smallest and largest
// lies from the nearest half, for every pixel of the picture.
std::vector<double> distances_from_halves(const OutputPicture& picture,
                                          const detail::GainMap& map) {
    const detail::GainWeights weights =
        detail::gain_weights(PictureColor::srgb, picture.hdr->luminance);
    // Needs a map with largest above smallest, or this divides by zero; the test goes on to its
    // next scene before that.
    const double scale = 255.0 / (map.largest - map.smallest);
    std::vector<double> distances;
    for (std::size_t pixel = 0; pixel < std::size_t{picture.width} * picture.height; ++pixel) {
        const double gain = detail::pixel_gain(weights, picture.samples.data() + pixel * 3,
                                               picture.hdr->values.data() + pixel * 3);
        const double scaled = (gain - map.smallest) * scale;
        // A half is where rounding to a byte changes its answer. A scaled gain of 37.48 gives a
        // distance of 0.02, and one of 37.0 gives 0.5, the greatest possible.
        distances.push_back(std::abs(scaled - std::floor(scaled) - 0.5));
    }
    return distances;
}

// A picture of mid tones whose rendition lies four and a half stops above it
// everywhere, its gains spread over only a few thousandths of a stop: the
// floats of gains that large hold fewer bits of that spread than those of the
// differences do.
OutputPicture far_and_narrow(std::uint32_t width, std::uint32_t height) {
    OutputPicture picture{width, height, 8, BulkBytes(std::size_t{width} * height * 3),
                          std::nullopt};
    HdrRendition rendition{4.5, std::vector<float>(std::size_t{width} * height * 3),
                           k_rec709_luminance};
    const detail::GainWeights weights =
        detail::gain_weights(PictureColor::srgb, k_rec709_luminance);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t{y} * width + x) * 3;
            const auto code = static_cast<std::uint8_t>(40 + (x * 7 + y * 3) % 180);
            std::fill_n(picture.samples.data() + at, 3, code);
            const double base = weights.decoded[code];
            // Between 4.5 and just under 4.503 stops; the remainder varies along and across the
            // rows so that neighbours differ.
            const double gain = 4.5 + 0.003 * static_cast<double>((x * 131 + y * 17) % 997) / 997.0;
            // Solves gain = log2((light + offset) / (base + offset)) for the light, so the stored
            // float stands for this gain up to its rounding.
            const double light =
                (base + detail::k_gain_map_offset) * std::exp2(gain) - detail::k_gain_map_offset;
            std::fill_n(rendition.values.data() + at, 3, static_cast<float>(light));
        }
    }
    picture.hdr = std::move(rendition);
    return picture;
}

// One gain everywhere: the map is all zeros.
OutputPicture one_gain(std::uint32_t width, std::uint32_t height) {
    // Equal samples and equal values in every pixel leave largest equal to smallest, which takes
    // the range test into its all-zero branch instead of a division by the range.
    OutputPicture picture{
        width, height, 8, BulkBytes(std::size_t{width} * height * 3, 128),
        HdrRendition{2.0, std::vector<float>(std::size_t{width} * height * 3, 0.9f),
                     k_rec709_luminance}};
    return picture;
}

struct SceneCase {
    const char* name;
    OutputPicture picture;
    std::uint32_t block_rows;
    std::uint32_t piece_width;
};

// Sizes that don't divide evenly exercise the short ends: 96 columns in pieces of 40 go as 40, 40
// and 16. The piece of 50 in the last scene covers a whole row at once.
std::vector<SceneCase> scenes() {
    std::vector<SceneCase> cases;
    cases.push_back({"highlights over white", highlights_over_white(96, 64, 8.0), 16, 40});
    cases.push_back(
        {"a large picture of several strips", highlights_over_white(1100, 1000, 6.0), 128, 256});
    cases.push_back({"far from zero and narrow", far_and_narrow(640, 360), 64, 200});
    cases.push_back({"one gain", one_gain(50, 30), 7, 50});
    return cases;
}

// The streamed map is held against gain_map_of, which sees the whole picture at once. Size, range
// and headroom must agree exactly; a byte may differ by one, and only where the exact gain lies
// almost on a rounding boundary.
TEST(GainMapStream, KeepsTheRangeAndEveryByteButOneAwayNextToAHalf) {
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        const Result<detail::GainMap> exact =
            detail::gain_map_of(scene.picture, PictureColor::srgb);
        ASSERT_TRUE(exact.ok());
        Streams streams = streamed(scene.picture, 0.9f, scene.block_rows, scene.piece_width);
        const double headroom = scene.picture.hdr->headroom;
        const Result<detail::GainMap> kept = streams.gains->quantised(headroom);
        ASSERT_TRUE(kept.ok()) << describe_error(kept.error());
        EXPECT_EQ(kept->width, exact->width);
        EXPECT_EQ(kept->height, exact->height);
        // Equality without tolerance: a slightly different range would rescale the gains and could
        // shift bytes far from any half.
        EXPECT_EQ(kept->smallest, exact->smallest);
        EXPECT_EQ(kept->largest, exact->largest);
        EXPECT_EQ(kept->headroom, headroom);
        ASSERT_EQ(kept->bytes.size(), exact->bytes.size());
        if (!(exact->largest > exact->smallest)) {
            EXPECT_TRUE(std::all_of(kept->bytes.begin(), kept->bytes.end(),
                                    [](std::uint8_t b) { return b == 0; }));
            continue;
        }
        const std::vector<double> distances = distances_from_halves(scene.picture, *exact);
        std::size_t near_halves = 0;
        for (std::size_t at = 0; at < exact->bytes.size(); ++at) {
            // Within 2^-16 of a byte step, about 0.000015, on either side of a half. Counted
            // before the comparison, so equal bytes are included.
            if (distances[at] < std::ldexp(1.0, -16)) ++near_halves;
            if (kept->bytes[at] == exact->bytes[at]) continue;
            ASSERT_EQ(std::abs(int{kept->bytes[at]} - int{exact->bytes[at]}), 1) << at;
            ASSERT_LT(distances[at], std::ldexp(1.0, -16)) << at;
        }
        // Every scene's gains are spread across the whole map.
        EXPECT_LT(near_halves, exact->bytes.size() / 1000);
    }
}

// Two routes to one file: write_picture with the whole picture, and the two streams joined by
// write_jpeg_stream, given the same metadata and quality.
TEST(GainMapStream, BesideTheStripsWritesTheFileWritePictureWrites) {
    PictureMetadata metadata;
    metadata.camera.make = "Fujifilm";
    metadata.camera.model = "X-T5";
    metadata.capture.capture_time = 1714557600;
    metadata.software = "Palomir";
    const palomir::testing::TempDir folder;
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        const double headroom = scene.picture.hdr->headroom;
        // The bytes of these scenes' maps are all the exact ones.
        Streams first = streamed(scene.picture, 0.9f, scene.block_rows, scene.piece_width);
        const Result<detail::GainMap> exact =
            detail::gain_map_of(scene.picture, PictureColor::srgb);
        const Result<detail::GainMap> kept = first.gains->quantised(headroom);
        ASSERT_TRUE(exact.ok() && kept.ok());
        // Checked first because the file comparison below can hold only if no byte uses the
        // one-step allowance of the test above.
        ASSERT_TRUE(kept->bytes == exact->bytes);

        const fs::path whole = folder / "whole.jpg";
        ASSERT_TRUE(write_picture(whole, scene.picture, PictureFormat::jpeg, PictureColor::srgb,
                                  metadata, true, 0.9f)
                        .ok());
        // finish works on a fresh pair of streams, not on the one quantised has been called on.
        Streams streams = streamed(scene.picture, 0.9f, scene.block_rows, scene.piece_width);
        // The order matters: hand_over gives the encoded picture, finish takes that to make the
        // map's bytes, and the map has to be in jpeg before write_jpeg_stream.
        EncodedJpeg jpeg = JpegStream::hand_over(std::move(streams.jpeg));
        Result<std::vector<std::uint8_t>> map = streams.gains->finish(headroom, 0.9f, jpeg);
        ASSERT_TRUE(map.ok()) << describe_error(map.error());
        jpeg.gain_map = std::move(map).value();
        const fs::path stream = folder / "streamed.jpg";
        const Status written = write_jpeg_stream(stream, jpeg, metadata, true);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
        EXPECT_TRUE(file_bytes(stream) == file_bytes(whole));
    }
}

using GainMapStreamDeathTest = ::testing::Test;

// Row 1 is entered at column 6 with nothing added to it before, so the contract stops the process.
// The rows are opened first, which leaves the missing start as the broken rule. Pixel 18 is 1 * 12
// + 6, that same row and column.
TEST_F(GainMapStreamDeathTest, ARowsGainsStartAtItsFirstColumn) {
    const OutputPicture picture = highlights_over_white(12, 4, 4.0);
    EXPECT_DEATH(
        {
            GainMapStream gains(12, 4, PictureColor::srgb, k_rec709_luminance);
            (void)gains.open_rows(0, 4);
            (void)gains.add_gains(6, 1, 6, picture.samples.data() + 18 * 3,
                                  picture.hdr->values.data() + 18 * 3, 3);
        },
        palomir::testing::contract_report("x == 0 || g.started[y] != 0",
                                          "a row's gains are added from its first column on"));
}

}  // namespace
}  // namespace palomir::io
