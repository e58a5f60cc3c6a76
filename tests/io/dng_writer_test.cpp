/*
 * Checks the files write_dng makes by reading them back through the TIFF and DNG readers. A test
 * fills a DngDescription, passes grey_rows or a row source of its own, and opens the result as
 * Written, which looks up tags in the main, Exif and GPS directories. Some offsets are compared as
 * exact numbers, so the layout of the file is part of what is checked. Other tests cover sizes
 * around the 4 GiB reach of 32-bit offsets, and failures, after which no target or temporary file
 * may remain.
 */
#include "palomir/io/dng_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "palomir/io/dng_color.hpp"
#include "palomir/io/tiff_ifd_writer.hpp"
#include "palomir/io/tiff_reader.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using palomir::testing::TempDir;

// Stream iterators deliver char, so the bytes are copied over afterwards. A file that cannot be
// opened gives an empty vector, which is why tests assert the write before reading.
std::vector<std::byte> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Half-precision 1.0, 0.5 and 0.25 by colour.
Status grey_rows(std::uint32_t, std::uint32_t, std::span<std::uint16_t> samples) {
    // The samples are interleaved by colour and i restarts at 0 in each call, so the pattern is
    // right as long as a span begins with the first sample of a pixel.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::array<std::uint16_t, 3>{0x3C00, 0x3800, 0x3400}[i % 3];
    }
    return {};
}

// The written file's directories, read back through the TIFF reader.
struct Written {
    std::vector<std::byte> bytes;
    TiffData data{};
    std::uint32_t ifd0 = 0;

    explicit Written(const std::filesystem::path& path) : bytes(read_all(path)) {
        data = TiffData{bytes, 0, true};
        // A TIFF header keeps the offset of its first directory at byte 4. The value is
        // dereferenced at once, so a Written needs a file that was written successfully.
        ifd0 = *detail::reader_of(data).u32(4);
    }
    // An absent tag gives nullopt without a failure, so tests can assert absence, while an
    // unreadable directory fails the test. numbers, text and fraction need a tag that is present.
    std::optional<TiffEntry> entry(std::uint32_t ifd, std::uint16_t tag) const {
        const TiffResult<std::optional<TiffEntry>> found = find_tiff_entry(data, ifd, tag);
        EXPECT_TRUE(found.ok());
        return found.ok() ? *found : std::nullopt;
    }
    std::uint32_t u32(std::uint64_t at) const { return *detail::reader_of(data).u32(at); }
    std::vector<double> numbers(std::uint32_t ifd, std::uint16_t tag) const {
        return *read_tiff_numbers(data, *entry(ifd, tag));
    }
    std::string text(std::uint32_t ifd, std::uint16_t tag) const {
        return *read_tiff_text(data, *entry(ifd, tag));
    }
    // Numerator and denominator of the first rational of an entry.
    std::pair<std::int32_t, std::uint32_t> fraction(std::uint32_t ifd, std::uint16_t tag,
                                                    std::uint32_t index = 0) const {
        // A rational takes 8 bytes, numerator first, so index 1 starts 8 bytes further on. The
        // numerator is read as signed: one above 2147483647 would come out negative.
        const std::uint64_t at = entry(ifd, tag)->value_offset + 8 * index;
        return {static_cast<std::int32_t>(u32(at)), u32(at + 4)};
    }
    // The entry's value is itself an offset, so it is read once more to get to the Exif directory.
    std::uint32_t exif() const { return u32(entry(ifd0, 34665)->value_offset); }
};

DngDescription description(std::uint32_t width, std::uint32_t height) {
    DngDescription d;
    d.width = width;
    d.height = height;
    d.camera = {"Maker", "Model X", "", ""};
    d.color_matrix = color::Matrix3{{0.8, -0.2, -0.1, -0.3, 1.25, 0.05, -0.05, 0.1, 0.5}};
    d.as_shot_neutral = {0.5, 1.0, 0.75};
    d.baseline_exposure = -0.5;
    d.software = "Palomir";
    return d;
}

TEST(DngWriter, WritesStripsThenExifThenMainDirectory) {
    TempDir dir;
    // One pixel keeps the layout easy to count: an 8-byte header, then 3 samples of 2 bytes at
    // offset 8, then the Exif directory at 14.
    ASSERT_TRUE(write_dng(dir / "one.dng", description(1, 1), grey_rows, ExistingFile::keep));
    const Written one(dir / "one.dng");
    EXPECT_EQ(one.numbers(one.ifd0, 273), std::vector<double>{8});
    EXPECT_EQ(one.numbers(one.ifd0, 279), std::vector<double>{6});
    EXPECT_EQ(one.exif(), 14u);
    EXPECT_EQ(one.u32(8), 0x38003C00u);  // red 1.0, green 0.5, low byte first

    ASSERT_TRUE(write_dng(dir / "tall.dng", description(5, 300), grey_rows, ExistingFile::keep));
    const Written tall(dir / "tall.dng");
    // A strip holds 256 rows, so 300 rows give two: 5 x 256 x 6 = 7680 bytes at offset 8, then the
    // other 44 rows, 1320 bytes, at 7688.
    EXPECT_EQ(tall.numbers(tall.ifd0, 273), (std::vector<double>{8, 8 + 5 * 256 * 6}));
    EXPECT_EQ(tall.numbers(tall.ifd0, 279), (std::vector<double>{5 * 256 * 6, 5 * 44 * 6}));
    EXPECT_EQ(tall.numbers(tall.ifd0, 278), std::vector<double>{256});
    EXPECT_EQ(tall.numbers(tall.ifd0, 262), std::vector<double>{34892});
    EXPECT_EQ(tall.numbers(tall.ifd0, 339), (std::vector<double>{3, 3, 3}));
    // The white level of 1 goes with the floating-point samples, where 1.0 is full scale.
    EXPECT_EQ(tall.numbers(tall.ifd0, 50717), std::vector<double>{1});
    EXPECT_EQ(tall.text(tall.ifd0, 50708), "Maker Model X");
    EXPECT_EQ(tall.numbers(tall.ifd0, 50706), (std::vector<double>{1, 4, 0, 0}));
    EXPECT_FALSE(tall.entry(tall.ifd0, 34853));  // no GPS without a location
    EXPECT_FALSE(tall.entry(tall.ifd0, 51022));  // no lens correction
    // A capture without facts still has its (empty) Exif directory.
    EXPECT_EQ(*detail::reader_of(tall.data).u16(tall.exif()), 0);
}

TEST(DngWriter, EmptyNamesAreStillWritten) {
    TempDir dir;
    DngDescription d = description(2, 2);
    d.camera = {};
    d.software.clear();
    ASSERT_TRUE(write_dng(dir / "a.dng", d, grey_rows, ExistingFile::keep));
    const Written w(dir / "a.dng");
    // An empty text is stored as its terminating zero alone, hence a count of 1. The camera model
    // in tag 50708 joins maker and model with a space, which is all that remains when both are
    // empty.
    for (const std::uint16_t tag : {271, 272, 305}) EXPECT_EQ(w.entry(w.ifd0, tag)->count, 1u);
    EXPECT_EQ(w.text(w.ifd0, 50708), " ");
}

TEST(DngWriter, ColourAndLensDataRoundTrip) {
    TempDir dir;
    DngDescription d = description(4, 3);
    LensCorrection lens;
    lens.distortion = RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.99, 0.96}};
    lens.vignetting = RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.9, 0.7}};
    lens.vignetting_centre = {0.45, 0.55};
    d.lens_correction = lens;
    ASSERT_TRUE(write_dng(dir / "a.dng", d, grey_rows, ExistingFile::keep));
    const std::vector<std::byte> file = read_all(dir / "a.dng");

    const Result<DngRenderingData> colour = read_dng_rendering_data(file);
    ASSERT_TRUE(colour.ok()) << colour.error().message();
    ASSERT_TRUE(colour->profile);
    ASSERT_EQ(colour->profile->calibrations.size(), 1u);
    EXPECT_EQ(colour->profile->calibrations[0].illuminant, 21);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(colour->profile->calibrations[0].color_matrix.elements[i],
                    d.color_matrix.elements[i], 1e-9);
    }
    EXPECT_NEAR(colour->baseline_exposure, -0.5, 1e-12);

    const Written w(dir / "a.dng");
    const TiffEntry list = *w.entry(w.ifd0, 51022);
    // The count of this entry is a number of bytes. w and file were read from the same path with
    // no write between, so an offset found through w is valid in file.
    const std::span<const std::byte> bytes(file.data() + list.value_offset, list.count);
    // Tag 51022 is the third opcode list, so its bytes take the last slot.
    const std::array<std::span<const std::byte>, 3> lists{std::span<const std::byte>(),
                                                          std::span<const std::byte>(), bytes};
    std::vector<std::string> notes;
    const Result<std::optional<LensCorrection>> back = read_dng_lens_correction(lists, notes);
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ((*back)->vignetting_centre, (LensCentre{0.45, 0.55}));
    // The profiles were given at 0, 0.5 and 1; radii 0.25 and 0.75 compare them between those
    // points too. The tolerances ask for a close match, not for identical factors.
    for (const double r : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        EXPECT_NEAR((*back)->distortion->at(r), lens.distortion->at(r), 0.005) << r;
        EXPECT_NEAR((*back)->vignetting->at(r), lens.vignetting->at(r), 0.02) << r;
    }
}

TEST(DngWriter, WritesTheCaptureFacts) {
    // clock is the wall time and time the instant, both in seconds from 1970. Their difference is
    // the zone offset, expected in the file only when zone_known is set and the difference can be
    // a zone's.
    struct Case {
        std::optional<std::int64_t> clock, time;
        bool zone_known;
        std::string date;
        std::optional<std::string> offset;
    };
    // Clock minus time is 3600 s for +01:00 and -5400 s for -01:30. 30 s is no whole number of
    // minutes and 54000 s is 15 hours, so neither is written. A clock of -1 must round down to the
    // previous day; division toward zero would place it in 1970.
    const std::vector<Case> cases = {
        {0, std::nullopt, false, "1970:01:01 00:00:00", std::nullopt},
        {-1, std::nullopt, false, "1969:12:31 23:59:59", std::nullopt},
        {951782400 + 86399, 951782400 + 86399 - 3600, true, "2000:02:29 23:59:59", "+01:00"},
        {1000, 1000 + 5400, true, "1970:01:01 00:16:40", "-01:30"},
        {1000, 970, true, "1970:01:01 00:16:40", std::nullopt},
        {100000, 100000 - 54000, true, "1970:01:02 03:46:40", std::nullopt},
        // A raw file's instant is its wall time read in this machine's zone:
        // no offset of the camera's.
        {1000, 1000, false, "1970:01:01 00:16:40", std::nullopt},
        {1000, 1000 + 3600, false, "1970:01:01 00:16:40", std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        DngDescription d = description(1, 1);
        d.capture.capture_clock = c.clock;
        d.capture.capture_time = c.time;
        d.capture.zone_known = c.zone_known;
        // The cases share one path, so the file has to be replaced; with keep the second case
        // would fail.
        ASSERT_TRUE(write_dng(dir / "a.dng", d, grey_rows, ExistingFile::replace));
        const Written w(dir / "a.dng");
        EXPECT_EQ(w.text(w.exif(), 36867), c.date);
        EXPECT_EQ(w.entry(w.exif(), 36867)->count, 20u);
        if (c.offset) {
            EXPECT_EQ(w.text(w.exif(), 36881), *c.offset);
        } else {
            EXPECT_FALSE(w.entry(w.exif(), 36881)) << c.date;
        }
    }

    DngDescription d = description(1, 1);
    // More than the 16-bit ISO tag can hold, so 65535 is written.
    d.iso = 100000;
    d.capture.exposure_time = 0.004;
    d.capture.aperture = 2.8;
    d.capture.focal_length = 50;
    d.capture.crop_factor = 1.5;
    // nearest_fraction answers 0/1 for this value, and that is what the file gets.
    d.capture.subject_distance = 3e9;
    d.capture.lens = "Lens 50mm";
    ASSERT_TRUE(write_dng(dir / "b.dng", d, grey_rows, ExistingFile::keep));
    const Written w(dir / "b.dng");
    const std::uint32_t exif = w.exif();
    EXPECT_EQ(w.numbers(exif, 34855), std::vector<double>{65535});
    EXPECT_EQ(w.fraction(exif, 33434), (std::pair<std::int32_t, std::uint32_t>{1, 250}));
    EXPECT_EQ(w.fraction(exif, 33437), (std::pair<std::int32_t, std::uint32_t>{14, 5}));
    EXPECT_EQ(w.fraction(exif, 37382), (std::pair<std::int32_t, std::uint32_t>{0, 1}));
    EXPECT_EQ(w.numbers(exif, 41989), std::vector<double>{75});
    EXPECT_EQ(w.text(exif, 42036), "Lens 50mm");

    d.iso = 0;
    // 50 x 0.001 = 0.05 would round to 0, but the equivalent focal length is written as at least
    // 1. The ISO of 0 leaves its tag out.
    d.capture.crop_factor = 0.001;
    ASSERT_TRUE(write_dng(dir / "c.dng", d, grey_rows, ExistingFile::keep));
    const Written small(dir / "c.dng");
    EXPECT_FALSE(small.entry(small.exif(), 34855));
    EXPECT_EQ(small.numbers(small.exif(), 41989), std::vector<double>{1});
}

TEST(DngWriter, WritesTheLocation) {
    struct Case {
        double latitude;
        std::string ref;
        std::array<std::pair<std::int32_t, std::uint32_t>, 3> dms;
    };
    // Degrees and minutes are whole and the rest goes into seconds: 48.8566 leaves 51.396 minutes,
    // and 0.396 x 60 = 23.76 = 594/25 seconds. As a double, 33.8 lies slightly below its decimal
    // value, so its minutes come out as 47 and its seconds, almost 60, as 60/1. The sign moves
    // into the letter, and 0.0 counts as north.
    const std::vector<Case> cases = {
        {-33.75, "S", {{{33, 1}, {45, 1}, {0, 1}}}},
        {48.8566, "N", {{{48, 1}, {51, 1}, {594, 25}}}},
        {0.0, "N", {{{0, 1}, {0, 1}, {0, 1}}}},
        {-33.8, "S", {{{33, 1}, {47, 1}, {60, 1}}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        DngDescription d = description(1, 1);
        d.capture.location = CaptureLocation{c.latitude, -2.5};
        ASSERT_TRUE(write_dng(dir / "a.dng", d, grey_rows, ExistingFile::replace));
        const Written w(dir / "a.dng");
        const std::uint32_t gps = w.u32(w.entry(w.ifd0, 34853)->value_offset);
        EXPECT_EQ(w.numbers(gps, 0), (std::vector<double>{2, 3, 0, 0}));
        EXPECT_EQ(w.text(gps, 1), c.ref);
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(w.fraction(gps, 2, i), c.dms[i]) << i;
        EXPECT_EQ(w.text(gps, 3), "W");
        EXPECT_EQ(w.fraction(gps, 4, 1), (std::pair<std::int32_t, std::uint32_t>{30, 1}));
    }
}

TEST(NearestFraction, FindsShortFractions) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        bool signed_;
        std::int64_t numerator;
        std::uint32_t denominator;
    };
    // 0/1 stands for what cannot be expressed: infinity, 3e9, a negative value where signed_ is
    // false, and 2147483647 where it is true. Other values give reduced fractions, so 2.8 is 14/5
    // and not 28/10.
    for (const Case c :
         {Case{0.004, false, 1, 250}, Case{1.0 / 3, false, 1, 3}, Case{2.8, false, 14, 5},
          Case{3e9, false, 0, 1}, Case{-2, false, 0, 1}, Case{-0.5, true, -1, 2},
          Case{inf, true, 0, 1}, Case{7, true, 7, 1}, Case{2147483647.0, true, 0, 1}}) {
        EXPECT_EQ(detail::nearest_fraction(c.value, c.signed_),
                  (std::pair<std::int64_t, std::uint32_t>{c.numerator, c.denominator}))
            << c.value;
    }
}

TEST(DngWriter, FailuresLeaveNothingBehind) {
    TempDir dir;
    // The folder sub does not exist at first. The failing writes leave it behind, empty; without
    // it the directory_iterator below would throw.
    const std::filesystem::path target = dir / "sub" / "a.dng";
    const Status empty = write_dng(target, description(0, 5), grey_rows, ExistingFile::keep);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(empty.error().message(), "an argument is not valid");
    EXPECT_EQ(std::get<std::string>(empty.error().details().at("reason")),
              "the image has no pixels");

    const Error stop(ErrorCode::cancelled, "stopped");
    const Status failed = write_dng(
        target, description(3, 600),
        [&](std::uint32_t first, std::uint32_t rows, std::span<std::uint16_t> s) -> Status {
            // The first strip is delivered and the second, from row 256, fails, so the writing is
            // already under way. The source's own error must come back unchanged.
            if (first > 0) return stop;
            return grey_rows(first, rows, s);
        },
        ExistingFile::keep);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), stop);

    const Status huge = write_dng(target, description(70000, 70000), grey_rows, ExistingFile::keep);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(), "the image is too large for a DNG file");
    EXPECT_EQ(std::get<std::string>(huge.error().details().at("reason")),
              "its samples pass the 4 GiB a DNG file's 32-bit offsets reach");
    EXPECT_FALSE(std::filesystem::exists(target));
    for (const auto& entry : std::filesystem::directory_iterator(dir / "sub")) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }

    // Earlier failures must not block the target. The second write is then refused because of
    // keep, and the stored width in tag 256 is still that of the first image.
    ASSERT_TRUE(write_dng(target, description(1, 1), grey_rows, ExistingFile::keep));
    const Status exists = write_dng(target, description(2, 2), grey_rows, ExistingFile::keep);
    ASSERT_FALSE(exists.ok());
    EXPECT_EQ(exists.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(Written(target).numbers(Written(target).ifd0, 256), std::vector<double>{1});
}

// An ASSERT in here ends this helper alone; the calling test goes on.
void expect_too_large(const Status& status, const std::string& reason) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(status.error().message(), "the image is too large for a DNG file");
    EXPECT_EQ(std::get<std::string>(status.error().details().at("argument")), "description");
    EXPECT_EQ(std::get<std::string>(status.error().details().at("reason")), reason);
}

TEST(DngWriter, RefusesSamplesWhoseSizeWouldWrapWithoutAllocating) {
    TempDir dir;
    const std::filesystem::path target = dir / "a.dng";
    // 4294967293 x 6 bytes a row, 3579139416 rows: the product passes 2^64 and
    // wraps to a few hundred bytes.
    int rows_asked = 0;
    // One row already takes 4294967293 x 6 = 25769803758 bytes, more than 4 GiB. The counter shows
    // that the refusal comes before a row is asked for.
    const Status status = write_dng(
        target, description(4294967293u, 3579139416u),
        [&](std::uint32_t, std::uint32_t, std::span<std::uint16_t>) -> Status {
            ++rows_asked;
            return {};
        },
        ExistingFile::keep);
    expect_too_large(status, "its samples pass the 4 GiB a DNG file's 32-bit offsets reach");
    EXPECT_EQ(rows_asked, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DngWriter, ARowSourceThatThrowsLeavesNoTemporaryFile) {
    TempDir dir;
    const auto throwing = [](std::uint32_t, std::uint32_t, std::span<std::uint16_t>) -> Status {
        throw std::runtime_error("the row source broke");
    };
    // The exception must reach the caller and not become a Status, and the temporary file has to
    // go while the stack unwinds. The cast drops the return value, which EXPECT_THROW does not
    // examine.
    EXPECT_THROW(static_cast<void>(
                     write_dng(dir / "a.dng", description(4, 4), throwing, ExistingFile::keep)),
                 std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(IfdBytes, RefusesADirectoryWhoseValuesWouldPass4GiB) {
    // A long Software text in a directory that starts just below the end of
    // the offsets' reach.
    std::vector<detail::IfdEntry> entries;
    detail::append_ascii_entry(entries, 305, std::string(2 * 1024 * 1024, 's'));
    // About 1 MiB remains before the end of the 32-bit range, and the text needs 2 MiB.
    const std::uint32_t near_the_end = 4294967295u - 1024 * 1024;
    const Result<std::vector<std::byte>> refused = detail::ifd_bytes(near_the_end, entries);
    ASSERT_FALSE(refused.ok());
    expect_too_large(refused.error(),
                     "its directories would lie beyond the 4 GiB a DNG file's offsets reach");

    // A value that ends exactly at 4 GiB still has a 32-bit offset.
    std::vector<detail::IfdEntry> fitting;
    detail::append_ascii_entry(fitting, 305, std::string(99, 's'));
    // The unsigned sum wraps to 0, so the start is 2^32 - 118. The directory takes 2 bytes for its
    // count, 12 for the entry and 4 for the next offset. The text, 99 characters and a zero, then
    // runs from 2^32 - 100 to exactly 2^32.
    const std::uint32_t last_start = 4294967295u + 1u - 100u - (6 + 12);
    const Result<std::vector<std::byte>> written = detail::ifd_bytes(last_start, fitting);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
    EXPECT_EQ(written->size(), 6u + 12u + 100u);
}

TEST(DngWriter, UnwritableFolderIsAWriteFailure) {
    TempDir dir;
    // A regular file stands where the target's folder would have to be, so that folder can be
    // neither used nor created.
    ASSERT_TRUE(write_file_atomically(dir / "file", "x", ExistingFile::keep));
    const Status status =
        write_dng(dir / "file" / "a.dng", description(1, 1), grey_rows, ExistingFile::keep);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(status.error().message(), "the DNG file cannot be written");
    EXPECT_EQ(std::get<std::string>(status.error().details().at("path")),
              (dir / "file" / "a.dng").string());
}

}  // namespace
}  // namespace palomir::io
