/*
 * Compares two ways of making a JPEG file: write_picture with the whole picture in memory, and a
 * JpegStream fed chunk by chunk whose result goes to write_jpeg_stream. Both start from the same
 * pattern samples and the files are compared byte for byte, with the whole picture's file as the
 * reference. streamed() drives the stream in order: open a range, fill its rows, report them
 * written, and take the result after the last range. A final test puts an error among the encoded
 * strips and expects a failed write that leaves nothing on disk.
 */
#include "palomir/io/jpeg_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "palomir/foundation/parallel_parts.hpp"
#include "picture/jpeg_strips.hpp"
#include "picture_test_files.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

namespace fs = std::filesystem;
using testing::pattern_samples;

// A file that cannot be opened gives an empty vector, not an error. The tests therefore check that
// the reference is not empty before they compare, since two missing files would count as equal.
std::vector<char> written_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. Binary mode keeps line endings from being
    // translated, which would spoil a byte comparison.
    return {std::istreambuf_iterator<char>(in), {}};
}

// The values are constants, with nothing read from the clock or the machine, so files written from
// separate calls can be compared.
PictureMetadata some_metadata() {
    PictureMetadata metadata;
    metadata.camera.make = "Fujifilm";
    metadata.camera.model = "X-T5";
    metadata.capture.capture_time = 1714557600;
    metadata.capture.exposure_time = 1.0 / 125.0;
    metadata.capture.lens = "XF16-55mmF2.8 R LM WR";
    metadata.iso = 800;
    metadata.software = "Palomir";
    return metadata;
}

// The strips write_picture cuts a picture of this size and quality into.
detail::StripLayout layout_of(std::uint32_t width, std::uint32_t height, float quality) {
    // No pixels are given, so the layout has to follow from the numbers alone. Channels and bits
    // must match what the tests write, three channels of 8 bits, or the expected strip count would
    // belong to another picture.
    return detail::jpeg_strip_layout({.width = width,
                                      .height = height,
                                      .channels = 3,
                                      .bits = 8,
                                      .samples = nullptr,
                                      .quality = quality,
                                      .icc = {},
                                      .exif = {}});
}

// How a stream's picture is taken once its rows are written.
enum class StreamEnd {
    finished,     // JpegStream::finish, every strip encoded
    handed_over,  // JpegStream::hand_over, the last strips possibly not yet
};

// Streams `samples` through a JpegStream `chunk` rows at a time, as a render
// hands them over: open, fill, then written.
EncodedJpeg streamed(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                     std::uint32_t height, PictureColor color, float quality, std::uint32_t chunk,
                     StreamEnd end = StreamEnd::finished) {
    // Held by unique_ptr because hand_over takes the stream over; finish works on it in place, and
    // it is then destroyed when this function returns.
    auto stream = std::make_unique<JpegStream>(width, height, color, quality);
    const std::size_t row_bytes = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; y += chunk) {
        // The last chunk is cut to the rows that remain: 1024 rows in chunks of 37 are 27 full
        // chunks (999 rows) and one of 25.
        const std::uint32_t rows = std::min(chunk, height - y);
        // A fatal ASSERT returns without a value, which a function returning an EncodedJpeg cannot
        // do, hence EXPECT.
        EXPECT_TRUE(stream->open_rows(y, rows).ok());
        for (std::uint32_t row = y; row < y + rows; ++row) {
            // row() takes the row's number in the whole picture, not in the chunk, so the same
            // index finds the source row.
            std::memcpy(stream->row(row), samples.data() + row * row_bytes, row_bytes);
        }
        // The argument is one past the last finished row, counted from the top: after the second
        // chunk of 37 it is 74.
        stream->rows_written(y + rows);
    }
    if (end == StreamEnd::handed_over) return JpegStream::hand_over(std::move(stream));
    return stream->finish();
}

// A large picture's rows, taken up in chunks of four MCU rows and its four
// strips: 8 rows an MCU at quality 0.9, 16 below.
std::uint32_t several_strips_height(std::uint32_t mcu_rows) {
    // Rounds 1000 up to a multiple of strips * mcu_rows in integers. For 8 rows an MCU that is
    // (1000 + 31) / 32 = 32 times 32, for 16 it is (1000 + 63) / 64 = 16 times 64: 1024 both
    // times. Callers add a few rows, 3 or 21, when they want a short last strip.
    const std::uint32_t strips = 4;
    return strips * mcu_rows * ((1000 + strips * mcu_rows - 1) / (strips * mcu_rows));
}

struct StreamCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    float quality;
    PictureColor color;
    std::uint32_t chunk;  // rows handed over at a time
    // Checked against the computed layout; the writers are not told of it.
    bool short_last_strip;
};

TEST(JpegStream, WritesTheBytesOfTheWholePicturesFile) {
    const StreamCase cases[] = {
        {"one strip", 640, 480, 0.9f, PictureColor::srgb, 100, false},
        {"several strips", 1100, several_strips_height(8), 0.9f, PictureColor::display_p3, 37,
         false},
        {"a short last strip", 1100, several_strips_height(8) + 3, 0.9f, PictureColor::srgb, 512,
         true},
        {"subsampled colour", 1203, several_strips_height(16) + 21, 0.8f, PictureColor::adobe_rgb,
         64, true},
    };
    const palomir::testing::TempDir folder;
    const PictureMetadata metadata = some_metadata();
    for (const StreamCase& one : cases) {
        SCOPED_TRACE(one.name);
        const detail::StripLayout layout = layout_of(one.width, one.height, one.quality);
        // The name takes part in this check, so renaming the "one strip" case fails it. Together
        // with the next assertion it makes sure that the sizes still give the layouts the cases
        // are meant to cover.
        ASSERT_EQ(layout.strips > 1, std::string(one.name) != "one strip");
        ASSERT_EQ(layout.strips * layout.rows_per_strip != one.height, one.short_last_strip);

        const std::vector<std::uint8_t> samples = pattern_samples(one.width, one.height, 8);
        const OutputPicture picture{one.width, one.height, 8,
                                    BulkBytes(samples.begin(), samples.end()), std::nullopt};
        const fs::path whole = folder / "whole.jpg";
        ASSERT_TRUE(write_picture(whole, picture, PictureFormat::jpeg, one.color, metadata, true,
                                  one.quality)
                        .ok());

        // Read into memory at once, because the write without metadata goes to the same path.
        const std::vector<char> expected = written_bytes(whole);
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(
            write_picture(whole, picture, PictureFormat::jpeg, one.color, {}, true, one.quality)
                .ok());
        const std::vector<char> expected_bare = written_bytes(whole);

        // A picture handed over before its last strips are encoded is written
        // the same, and written again (another name tried) the same as well.
        for (const StreamEnd end : {StreamEnd::finished, StreamEnd::handed_over}) {
            SCOPED_TRACE(end == StreamEnd::finished ? "finished" : "handed over");
            const EncodedJpeg jpeg =
                streamed(samples, one.width, one.height, one.color, one.quality, one.chunk, end);
            const fs::path stream = folder / "streamed.jpg";
            const Status written = write_jpeg_stream(stream, jpeg, metadata, true);
            ASSERT_TRUE(written.ok()) << describe_error(written.error());
            EXPECT_EQ(encoded_strips(jpeg).size(), layout.strips);
            // Compared inside EXPECT_TRUE, so a mismatch does not print the contents of two whole
            // files.
            EXPECT_TRUE(written_bytes(stream) == expected);

            // Without metadata the file differs by the Exif marker alone, as
            // write_picture's does.
            ASSERT_TRUE(write_jpeg_stream(stream, jpeg, {}, true).ok());
            EXPECT_TRUE(written_bytes(stream) == expected_bare);
        }
    }
}

// The file a picture is written to has the same bytes whatever the number of
// processors: those of the machines it is exported on, and the rows handed
// over in any chunks.
TEST(JpegStream, WritesTheSameBytesAtAnyThreadCount) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        float quality;
        std::uint32_t chunk;
    };
    const Case cases[] = {
        {"four strips, the last short", 1100, 1001, 0.9f, 129},
        {"subsampled colour", 1203, 997, 0.8f, 37},
    };
    const palomir::testing::TempDir folder;
    const PictureMetadata metadata = some_metadata();
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const std::vector<std::uint8_t> samples = pattern_samples(one.width, one.height, 8);
        const OutputPicture picture{one.width, one.height, 8,
                                    BulkBytes(samples.begin(), samples.end()), std::nullopt};
        std::vector<char> first;
        for (const std::uint32_t threads : {1U, 2U, 3U, 7U}) {
            SCOPED_TRACE(threads);
            // Lives to the end of the iteration, so the whole picture's write and the streamed one
            // both run while it is in place.
            const palomir::detail::ProcessorThreadsInPlace in_place(threads);
            const fs::path whole = folder / "whole.jpg";
            ASSERT_TRUE(write_picture(whole, picture, PictureFormat::jpeg, PictureColor::srgb,
                                      metadata, true, one.quality)
                            .ok());
            const std::vector<char> bytes = written_bytes(whole);
            ASSERT_FALSE(bytes.empty());
            // The pass with one thread sets the reference; the passes with 2, 3 and 7 are held
            // against it, as is the streamed file of every pass.
            if (first.empty()) first = bytes;
            EXPECT_TRUE(bytes == first);

            const EncodedJpeg jpeg = streamed(samples, one.width, one.height, PictureColor::srgb,
                                              one.quality, one.chunk);
            const fs::path stream = folder / "streamed.jpg";
            ASSERT_TRUE(write_jpeg_stream(stream, jpeg, metadata, true).ok());
            EXPECT_TRUE(written_bytes(stream) == first);
        }
    }
}

TEST(JpegStream, AStripThatCouldNotBeEncodedFailsTheWrite) {
    const std::uint32_t width = 1100;
    const std::uint32_t height = several_strips_height(8);
    EncodedJpeg jpeg =
        streamed(pattern_samples(width, height, 8), width, height, PictureColor::srgb, 0.9f, 128);
    // Guards the index below, which needs a second strip.
    ASSERT_GE(jpeg.strips.size(), 2U);
    // The first strip stays good, so the failure has to be found among the later ones.
    jpeg.strips[1] = Error(ErrorCode::internal, "Huffman table 0x00 was not defined");

    const palomir::testing::TempDir folder;
    const fs::path target = folder / "failed.jpg";
    const Status written = write_jpeg_stream(target, jpeg, some_metadata(), true);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(written.error().message(), "the picture cannot be written");
    // The strip's own text about the Huffman table is not what the caller gets here: message and
    // reason are the general ones of a failed write.
    const auto reason = written.error().details().find("reason");
    ASSERT_NE(reason, written.error().details().end());
    EXPECT_EQ(std::get<std::string>(reason->second), "the picture encoder cannot write jpeg");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(folder.path())) << "no temporary file is left";
}

}  // namespace
}  // namespace palomir::io
