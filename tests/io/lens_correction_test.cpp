/*
 * Builds small Sony, Fujifilm RAF and DNG inputs in memory and checks the lens corrections read
 * from them. For each format, helpers lay out numbers as the bytes of a file or opcode list, and
 * the tests then follow one pattern: good data give profiles with values worked out by hand,
 * missing or neutral data give an empty optional, and broken data give an error with an exact
 * reason. The radial profile functions are tested first on their own. The same builders supply the
 * fuzz seeds at the end, so a change to a builder changes the seeds as well.
 */
#include "palomir/io/lens_correction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/io/tiff_ifd_writer.hpp"
#include "palomir/io/tiff_reader.hpp"
#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using detail::IfdEntry;
using testing::Bytes;
using testing::ByteWriter;
using testing::OpcodeListBuilder;

// The reason is expected twice: after a fixed prefix in the message, and bare in the details.
// Rewording the prefix therefore touches this one place, while the reasons are spelt out in the
// tests.
void expect_lens_error(const Error& error, const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::decode_failed);
    EXPECT_EQ(error.message(), "the lens correction data are not usable: " + reason);
    EXPECT_EQ(std::get<std::string>(error.details().at("reason")), reason);
}

void append(Bytes& out, const std::vector<std::byte>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A directory of the small files below, which always fits.
void append(Bytes& out, const Result<std::vector<std::byte>>& directory) {
    append(out, directory.value());
}

// --- profiles -------------------------------------------------------------

TEST(RadialProfile, InterpolatesBetweenPointsAndHoldsTheEnds) {
    // Between points the value is linear in the radius: 0.7 lies halfway from 0.4 to 1.0, so it
    // gives 2.0 + 0.5 * (0.5 - 2.0) = 1.25. Below 0.2 and above 1.0 the end values hold, with no
    // extrapolation.
    const RadialProfile p{{0.2, 0.4, 1.0}, {1.0, 2.0, 0.5}};
    struct Case {
        double r, expected;
    };
    for (const Case c : {Case{-1.0, 1.0}, Case{0.2, 1.0}, Case{0.3, 1.5}, Case{0.4, 2.0},
                         Case{0.7, 1.25}, Case{1.0, 0.5}, Case{3.0, 0.5}}) {
        EXPECT_DOUBLE_EQ(p.at(c.r), c.expected) << c.r;
    }
    // With a single point there is no interval to interpolate in, so its value holds at every
    // radius.
    const RadialProfile one{{0.5}, {0.8}};
    EXPECT_EQ(one.at(0.0), 0.8);
    EXPECT_EQ(one.at(9.0), 0.8);
}

TEST(RadialProfileDeath, AnEmptyProfileHasNoValue) {
    // The expected report quotes the checked condition and its explanation word for word, so
    // rewording either one has to be matched here.
    EXPECT_DEATH((void)RadialProfile{}.at(0.5),
                 palomir::testing::contract_report(
                     "!radii.empty() && radii.size() == values.size()",
                     "a radial profile has at least one point and one value per radius"));
}

TEST(CheckedProfile, RefusesShapelessOrNonFiniteProfiles) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string shape = "a profile has no points, or not one value per radius";
    const std::string order = "a profile's radii do not increase, or a value is not finite";
    struct Case {
        RadialProfile profile;
        std::string reason;
    };
    // The first two fail on the number of entries, the others on their content. Equal neighbouring
    // radii are refused like falling ones, as they leave an interval of width zero to interpolate
    // in.
    const std::vector<Case> cases = {
        {{{}, {}}, shape},
        {{{0.0, 1.0}, {1.0}}, shape},
        {{{0.0, 0.0}, {1.0, 1.0}}, order},
        {{{0.5, 0.2}, {1.0, 1.0}}, order},
        {{{0.0, inf}, {1.0, 1.0}}, order},
        {{{0.0, 1.0}, {1.0, nan}}, order},
    };
    for (const Case& c : cases) {
        const Result<RadialProfile> checked = checked_profile(c.profile);
        ASSERT_FALSE(checked.ok());
        expect_lens_error(checked.error(), c.reason);
    }
    // A profile that passes comes back unchanged.
    const RadialProfile good{{0.0, 0.5}, {1.0, 0.9}};
    EXPECT_EQ(checked_profile(good).value(), good);
}

TEST(InvertedRadii, DividesEvenlySpacedRadiiByTheirRatio) {
    // The 33 radii are a / d(a) for a = 2 * i / 32. At i = 16, a is 1 and d(a) is 1.5, which gives
    // 1 / 1.5; at i = 32, a is 2 and d(a) is 2, which gives 1.
    const RadialProfile d{{0.0, 2.0}, {1.0, 2.0}};
    const std::vector<double> radii = inverted_radii(d, 2.0);
    ASSERT_EQ(radii.size(), 33u);
    EXPECT_EQ(radii[0], 0.0);
    EXPECT_DOUBLE_EQ(radii[16], 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(radii[32], 1.0);
}

// --- Sony -----------------------------------------------------------------

struct SonyValues {
    // Raw entries as stored in the file, each list starting with its own count; sony_values builds
    // them and sony_file leaves out an empty one.
    std::vector<std::int16_t> d, c, v;
};

std::vector<std::byte> shorts_bytes(const std::vector<std::int16_t>& values) {
    ByteWriter w(true);
    for (const auto v : values) w.i16(v);
    return w.take();
}

// A little-endian TIFF whose IFD0 points through SubIFDs to a directory with
// the three correction entries (each left out when empty).
Bytes sony_file(const SonyValues& values) {
    // The header takes 8 bytes, and a directory with one entry takes 2 + 12 + 4 = 18, so the next
    // directory starts at 26. A second entry in IFD0 would move it to 38, and each 26 here and in
    // the tests that patch bytes would have to follow.
    Bytes file = ByteWriter(true).text("II").u16(42).u32(8).take();
    std::vector<IfdEntry> ifd0;
    const std::array<std::uint32_t, 1> sub{26};
    // A single LONG fits in the entry itself, so nothing is stored after the directory.
    detail::append_long_entry(ifd0, 330, sub);
    append(file, detail::ifd_bytes(8, ifd0));
    std::vector<IfdEntry> entries;
    const std::array<std::pair<std::uint16_t, const std::vector<std::int16_t>*>, 3> tags{
        {{0x7037, &values.d}, {0x7035, &values.c}, {0x7032, &values.v}}};
    for (const auto& [tag, list] : tags) {
        if (list->empty()) continue;
        // Type 8 is TIFF's signed 16-bit integer, and the count is in values, not bytes.
        entries.push_back(
            IfdEntry{tag, 8, static_cast<std::uint32_t>(list->size()), shorts_bytes(*list)});
    }
    append(file, detail::ifd_bytes(26, entries));
    return file;
}

// Makes n knots that rise in even steps from 0. The second list announces 2 * n because it holds
// two runs, the other with the sign turned: n = 4 and c = 10 give 8, 0, 10, 20, 30, 0, -10, -20,
// -30. With n = 0 each list still holds its count, so the entries exist but have no knots.
SonyValues sony_values(int n, std::int16_t d, std::int16_t c, std::int16_t v) {
    SonyValues s;
    s.d.push_back(static_cast<std::int16_t>(n));
    s.c.push_back(static_cast<std::int16_t>(2 * n));
    s.v.push_back(static_cast<std::int16_t>(n));
    for (int i = 0; i < n; ++i) {
        s.d.push_back(static_cast<std::int16_t>(d * i));
        s.c.push_back(static_cast<std::int16_t>(c * i));
        s.v.push_back(static_cast<std::int16_t>(v * i));
    }
    for (int i = 0; i < n; ++i) s.c.push_back(static_cast<std::int16_t>(-c * i));
    return s;
}

TEST(SonyLensCorrection, TurnsKnotsIntoProfiles) {
    const Bytes file = sony_file(sony_values(16, 100, 64, 512));
    const Result<std::optional<LensCorrection>> read = read_sony_lens_correction(file);
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    const LensCorrection& c = **read;
    EXPECT_EQ(c.source, LensCorrectionSource::sony);
    EXPECT_EQ(c.centre, (LensCentre{0.5, 0.5}));
    ASSERT_TRUE(c.distortion && c.chromatic_red && c.chromatic_blue && c.vignetting);
    ASSERT_EQ(c.distortion->radii.size(), 16u);
    // Knot i of n lies at (i + 0.5) / (n - 1), so with 16 knots the first is at 0.5 / 15 and not
    // at the centre.
    EXPECT_DOUBLE_EQ(c.distortion->radii.front(), 0.5 / 15);
    EXPECT_DOUBLE_EQ(c.distortion->radii.back(), 15.5 / 15);  // beyond the corner
    EXPECT_EQ(c.vignetting->radii, c.distortion->radii);
    // Index 3 holds the raw value 100 * 3 = 300, and the ratio is 1 + raw / 16384. The colour
    // ratios have the same form with the much finer divisor 2^21.
    EXPECT_DOUBLE_EQ(c.distortion->values[3], 300.0 / 16384 + 1);
    EXPECT_DOUBLE_EQ(c.chromatic_red->values[3], 192.0 / (1 << 21) + 1);
    EXPECT_DOUBLE_EQ(c.chromatic_blue->values[3], -192.0 / (1 << 21) + 1);
    // The factor is 2^(0.5 - 2^(raw / 8192 - 1)). For raw 0 the inner power is 0.5 and the factor
    // is 1; for raw 1024 the inner power is about 0.545 and the factor about 0.969.
    EXPECT_EQ(c.vignetting->values[0], 1.0);  // a value of 0 leaves the brightness
    EXPECT_DOUBLE_EQ(c.vignetting->values[2],
                     std::pow(2.0, 0.5 - std::pow(2.0, 1024.0 / 8192 - 1)));
    EXPECT_LT(c.vignetting->values[2], 1.0);
}

TEST(SonyLensCorrection, MissingOrNeutralDataGiveNoCorrection) {
    // One missing entry is enough to give no correction, although the other two hold values that
    // are not neutral.
    SonyValues missing = sony_values(4, 10, 10, 10);
    missing.c.clear();
    // An absent correction is an ordinary outcome, so each of these files must read without an
    // error and give an empty optional.
    const std::vector<Bytes> files = {
        ByteWriter(true).text("II").u16(42).u32(8).u16(0).u32(0).take(),  // no SubIFDs
        sony_file(missing), sony_file(sony_values(0, 0, 0, 0)),           // no knots
        sony_file(sony_values(8, 0, 0, 0)),                               // all identity
    };
    for (const Bytes& file : files) {
        const Result<std::optional<LensCorrection>> read = read_sony_lens_correction(file);
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_FALSE(read->has_value());
    }
}

TEST(SonyLensCorrection, RefusesBrokenData) {
    SonyValues disagree = sony_values(4, 1, 1, 1);
    // Four knots call for a count of 8 in this list, so 7 contradicts the other two.
    disagree.c[0] = 7;
    SonyValues short_c = sony_values(4, 1, 1, 1);
    // The count still says 8, but 8 values in all leave just 7 after it.
    short_c.c.resize(8);
    Bytes wrong_type = sony_file(sony_values(4, 1, 1, 1));
    // The directory starts at 26; 2 bytes of entry count and 2 of tag lead to the type, whose low
    // byte comes first.
    wrong_type[26 + 2 + 2] = std::byte{3};  // the first entry's type becomes SHORT
    Bytes empty_entry = sony_file(sony_values(4, 1, 1, 1));
    // Bytes 4 to 7 of the entry are its value count, so the entry remains but claims no values.
    std::fill(empty_entry.begin() + 26 + 2 + 4, empty_entry.begin() + 26 + 2 + 8, std::byte{0});
    Bytes beyond = sony_file(sony_values(4, 1, 1, 1));
    // The directory is whole, but the values stored last lose their final 4 bytes.
    beyond.resize(beyond.size() - 4);
    Bytes sub_beyond = ByteWriter(true).text("II").u16(42).u32(8).take();
    append(sub_beyond, ByteWriter(true).u16(1).u16(330).u16(4).u32(1).u32(0).u32(0).take());
    sub_beyond[8 + 2 + 8] = std::byte{0xF0};  // SubIFDs stored beyond the end

    struct Case {
        Bytes file;
        std::string reason;
    };
    // The 7-byte file is one byte short of a TIFF header. One knot is refused, as the spacing (i +
    // 0.5) / (n - 1) would divide by zero, and so are 17, while 16 are accepted above.
    const std::vector<Case> cases = {
        {Bytes(7, std::byte{'I'}), "the file is not a TIFF file"},
        {ByteWriter(true).text("XX").u16(42).u32(8).take(), "the file is not a TIFF file"},
        {ByteWriter(true).text("II").u16(42).u32(800).take(),
         "an IFD at 800 lies beyond the end of the file"},
        {sony_file(sony_values(1, 1, 1, 1)), "the Sony corrections disagree on their 1 knots"},
        {sony_file(sony_values(17, 1, 1, 1)), "the Sony corrections disagree on their 17 knots"},
        {sony_file(disagree), "the Sony corrections disagree on their 4 knots"},
        {sony_file(short_c), "the Sony corrections disagree on their 4 knots"},
        {wrong_type, "expected signed 16-bit values, found type 3"},
        {empty_entry, "a Sony correction has no values"},
        {beyond, "values lie beyond the end of the file"},
    };
    for (const Case& c : cases) {
        const Result<std::optional<LensCorrection>> read = read_sony_lens_correction(c.file);
        ASSERT_FALSE(read.ok()) << c.reason;
        expect_lens_error(read.error(), c.reason);
    }
}

// --- Fujifilm -------------------------------------------------------------

struct RafValues {
    std::vector<double> d, c, v;
};

// Nine knots at 0.1 … 0.9 (or from 0 when `from_zero`), a barrel distortion
// of up to −2 %, colour ratios and a fall-off to 60 %.
RafValues raf_nine(bool from_zero = false) {
    // The layout is known by its lengths. The first and third lists hold 1 + 9 knots + 9 values =
    // 19; the second holds 1 + 9 knots + 9 + 9 values and one closing value = 29.
    RafValues r;
    r.d.push_back(0);
    r.c.push_back(0);
    r.v.push_back(0);
    std::vector<double> knots;
    for (int j = 0; j < 9; ++j) knots.push_back(from_zero ? j * 0.1 : 0.1 + j * 0.1);
    // The knots go into all three lists from one array, because the reader refuses lists whose
    // knots differ.
    for (const double k : knots) r.d.push_back(k), r.v.push_back(k), r.c.push_back(k);
    // Distortion is in percent: the last value is -0.25 * 8 = -2, a ratio of 0.98. The colour
    // values are plain offsets from 1, up to 0.008, and the vignetting is in percent of full
    // brightness, down to 60.
    for (int j = 0; j < 9; ++j) r.d.push_back(-0.25 * j);
    for (int j = 0; j < 9; ++j) r.c.push_back(0.001 * j);
    for (int j = 0; j < 9; ++j) r.c.push_back(-0.001 * j);
    r.c.push_back(0);
    for (int j = 0; j < 9; ++j) r.v.push_back(100 - 5 * j);
    return r;
}

// Here the lengths are 1 + 11 + 11 = 23 for the first and third lists and 1 + 10 + 10 + 10 = 31
// for the second, whose knots begin at 0.1 instead of 0.
RafValues raf_eleven() {
    RafValues r;
    r.d.push_back(0);
    r.c.push_back(0);
    r.v.push_back(0);
    for (int j = 0; j < 11; ++j) r.d.push_back(0.1 * j), r.v.push_back(0.1 * j);
    for (int j = 1; j < 11; ++j) r.c.push_back(0.1 * j);
    for (int j = 0; j < 11; ++j) r.d.push_back(-0.1 * j);
    for (int j = 1; j < 11; ++j) r.c.push_back(0.002);
    for (int j = 1; j < 11; ++j) r.c.push_back(-0.002);
    for (int j = 0; j < 11; ++j) r.v.push_back(100 - 2 * j);
    return r;
}

// The maker-note structure of a RAF preview that records `crop_mode`.
Bytes preview_with_crop_mode(std::uint16_t crop_mode) {
    // The note has offsets of its own: 8 letters and a 4-byte offset make 12 bytes, which is where
    // its directory starts.
    Bytes note = ByteWriter(true).text("FUJIFILM").u32(12).take();
    std::vector<IfdEntry> note_ifd;
    const std::array<std::uint16_t, 1> mode{crop_mode};
    detail::append_short_entry(note_ifd, 0x104D, mode);
    append(note, detail::ifd_bytes(12, note_ifd));

    Bytes preview = ByteWriter(true).u16(0xFFD8).text("Exif").u16(0).take();
    // Built apart from the preview, since its offsets 8 and 26 count from its own first byte; it
    // can then be appended whole behind "Exif" and two zeros.
    Bytes tiff = ByteWriter(true).text("II").u16(42).u32(8).take();
    std::vector<IfdEntry> ifd0;
    const std::array<std::uint32_t, 1> exif{26};
    detail::append_long_entry(ifd0, 34665, exif);
    append(tiff, detail::ifd_bytes(8, ifd0));
    std::vector<IfdEntry> exif_ifd;
    detail::append_undefined_entry(exif_ifd, 37500, note);
    append(tiff, detail::ifd_bytes(26, exif_ifd));
    append(preview, tiff);
    return preview;
}

// The header's numbers are big-endian, the TIFF behind it is little-endian. With no crop mode the
// preview has length 0 and the TIFF follows the 104-byte header directly, which tests that patch
// bytes rely on.
Bytes raf_file(const RafValues& values, std::optional<std::uint16_t> crop_mode = std::nullopt) {
    Bytes file = ByteWriter(false).text("FUJIFILMCCD-RAW 0201FF383501").take();
    file.resize(104);
    Bytes preview = crop_mode ? preview_with_crop_mode(*crop_mode) : Bytes();
    // Overwrites four bytes in place. It takes file.begin() anew on each call, so it stays valid
    // after an append has moved the buffer.
    const auto put_be = [&](std::size_t at, std::uint32_t v) {
        const Bytes b = ByteWriter(false).u32(v).take();
        std::copy(b.begin(), b.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put_be(84, 104);
    put_be(88, static_cast<std::uint32_t>(preview.size()));
    append(file, preview);
    // Taken after the preview is appended, so it is the place where the TIFF begins; the directory
    // offsets below count from there and not from the start of the file.
    const auto b = static_cast<std::uint32_t>(file.size());
    put_be(100, b);

    append(file, ByteWriter(true).text("II").u16(42).u32(8).take());
    std::vector<IfdEntry> ifd0;
    const std::array<std::uint32_t, 1> fuji{26};
    detail::append_long_entry(ifd0, 0xF000, fuji);
    append(file, detail::ifd_bytes(8, ifd0));
    std::vector<IfdEntry> entries;
    detail::append_srational_entry(entries, 0xF00B, values.d);
    detail::append_srational_entry(entries, 0xF00F, values.c);
    detail::append_srational_entry(entries, 0xF010, values.v);
    append(file, detail::ifd_bytes(26, entries));
    return file;
}

TEST(RafLensCorrection, ResamplesTheDistortionAtCorrectedRadii) {
    const Result<std::optional<LensCorrection>> read =
        read_raf_lens_correction(raf_file(raf_nine()));
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    const LensCorrection& c = **read;
    EXPECT_EQ(c.source, LensCorrectionSource::fujifilm);
    ASSERT_TRUE(c.distortion && c.chromatic_red && c.chromatic_blue && c.vignetting);
    // The vignetting keeps the knots, with the point (0, 1) put in front.
    ASSERT_EQ(c.vignetting->radii.size(), 10u);
    EXPECT_EQ(c.vignetting->radii[0], 0.0);
    EXPECT_EQ(c.vignetting->values[0], 1.0);
    EXPECT_NEAR(c.vignetting->values[9], 0.6, 1e-12);
    // Distortion: 33 corrected radii a / d(a) up to the last knot (0.9).
    ASSERT_EQ(c.distortion->radii.size(), 33u);
    // The last knot is 0.9 with a ratio of 1 - 0.02, so the corrected radius is 0.9 / 0.98, about
    // 0.918. The colour profiles end at the values of that same knot.
    const double last = 0.9 / (1.0 - 0.02);
    EXPECT_NEAR(c.distortion->radii.back(), last, 1e-9);
    EXPECT_NEAR(c.distortion->values.back(), 0.98, 1e-9);
    EXPECT_NEAR(c.chromatic_red->values.back(), 1.008, 1e-9);
    EXPECT_NEAR(c.chromatic_blue->values.back(), 0.992, 1e-9);
}

// With a knot at 0 already there, the vignetting keeps its nine points instead of gaining a tenth.
// Crop modes 2 and 4 stretch the radii by 1.25, so the last knot moves from 0.8 to 1.0. A file
// that records no mode reads as mode 0.
TEST(RafLensCorrection, KnotsFromZeroGainNoPointAndCropModesScaleRadii) {
    struct Case {
        std::optional<std::uint16_t> crop_mode;
        double scale;
    };
    for (const Case k :
         {Case{std::nullopt, 1.0}, Case{0, 1.0}, Case{1, 1.0}, Case{2, 1.25}, Case{4, 1.25}}) {
        const Bytes file = raf_file(raf_nine(true), k.crop_mode);
        EXPECT_EQ(raf_crop_mode(file), k.crop_mode.value_or(0));
        const Result<std::optional<LensCorrection>> read = read_raf_lens_correction(file);
        ASSERT_TRUE(read.ok() && read->has_value());
        const RadialProfile& v = *(*read)->vignetting;
        ASSERT_EQ(v.radii.size(), 9u);
        EXPECT_NEAR(v.radii[8], 0.8 * k.scale, 1e-12);
    }
}

// The second list has no value for the knot at 0, so the ratio there has to be filled in as
// exactly 1.
TEST(RafLensCorrection, ElevenKnotLayoutHasNoColourAtTheFirstKnot) {
    const Result<std::optional<LensCorrection>> read =
        read_raf_lens_correction(raf_file(raf_eleven()));
    ASSERT_TRUE(read.ok()) << read.error().message();
    const LensCorrection& c = **read;
    ASSERT_TRUE(c.chromatic_red && c.chromatic_blue);
    EXPECT_EQ(c.chromatic_red->values[0], 1.0);
    EXPECT_EQ(c.chromatic_blue->values[0], 1.0);
    EXPECT_NEAR(c.chromatic_red->values.back(), 1.002, 1e-9);
}

TEST(RafLensCorrection, MissingDataGiveNoCorrection) {
    Bytes no_tiff = raf_file(raf_nine());
    // raf_file without a crop mode puts the TIFF right behind the header, so this spoils the first
    // letter of its "II".
    const std::size_t b = 104;
    no_tiff[b] = std::byte{'X'};
    Bytes beyond = raf_file(raf_nine());
    // Pointing 7 bytes before the end leaves one byte too few for a TIFF header.
    const Bytes far = ByteWriter(false).u32(static_cast<std::uint32_t>(beyond.size() - 7)).take();
    std::copy(far.begin(), far.end(), beyond.begin() + 100);
    // Unlike the Sony reader, which refuses a file that is not TIFF, this one takes an unusable
    // inner TIFF as having no correction.
    for (const Bytes& file : {no_tiff, beyond}) {
        const Result<std::optional<LensCorrection>> read = read_raf_lens_correction(file);
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_FALSE(read->has_value());
    }
}

TEST(RafLensCorrection, RefusesBrokenData) {
    RafValues knots = raf_nine();
    // Index 3 is the third knot, as index 0 comes before the knots; it moves from 0.3 to 0.31 in
    // this list alone.
    knots.v[3] += 0.01;
    RafValues layout = raf_nine();
    layout.c.pop_back();
    RafValues folding = raf_nine();  // a distortion that maps two radii to one
    // Index 10 is the first value after the leading one and nine knots. The ratios become 1 + 10 *
    // j * j, so radius 0.1 maps to 0.1 but 0.2 maps to 0.2 / 11, about 0.018, and the order turns
    // round.
    for (int j = 0; j < 9; ++j) folding.d[10 + j] = 1000.0 * j * j;
    Bytes other_byte = raf_file(raf_nine());
    other_byte[15] = std::byte{'X'};
    Bytes short_file = raf_file(raf_nine());
    // The TIFF offset fills bytes 100 to 103, so 103 bytes cut off its last one.
    short_file.resize(103);

    struct Case {
        Bytes file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {short_file, "the file is not a RAF file"},
        {Bytes(200, std::byte{'F'}), "the file is not a RAF file"},
        {raf_file(knots), "the Fujifilm corrections disagree on their knots"},
        {raf_file(layout), "unknown layout of Fujifilm corrections with 19, 28, and 19 values"},
        {raf_file(folding), "the Fujifilm distortion does not map radii monotonically"},
    };
    for (const Case& c : cases) {
        const Result<std::optional<LensCorrection>> read = read_raf_lens_correction(c.file);
        ASSERT_FALSE(read.ok()) << c.reason;
        expect_lens_error(read.error(), c.reason);
    }
    // Byte 15 is not looked at.
    EXPECT_TRUE(read_raf_lens_correction(other_byte).ok());
}

// --- DNG opcodes ----------------------------------------------------------

Bytes vignette_parameters(std::array<double, 5> k, double cx = 0.5, double cy = 0.5) {
    // Five coefficients and the centre make the 7 big-endian doubles the reader asks for, 56
    // bytes.
    ByteWriter w(false);
    for (const double v : k) w.f64(v);
    return w.f64(cx).f64(cy).take();
}

// A 4-byte plane count, six doubles a plane, then the centre: 68 bytes for one plane, 164 for
// three. The default centre is not the middle of the image, so a reader that ignored it would be
// noticed.
Bytes warp_parameters(const std::vector<std::array<double, 6>>& planes, double cx = 0.4,
                      double cy = 0.6) {
    ByteWriter w(false);
    w.u32(static_cast<std::uint32_t>(planes.size()));
    for (const auto& plane : planes) {
        for (const double v : plane) w.f64(v);
    }
    return w.f64(cx).f64(cy).take();
}

Result<std::optional<LensCorrection>> read_lists(const std::vector<Bytes>& lists,
                                                 std::vector<std::string>& notes) {
    // The spans just view the lists, which the caller keeps alive for the length of the call.
    std::vector<std::span<const std::byte>> spans(lists.begin(), lists.end());
    return read_dng_lens_correction(spans, notes);
}

TEST(DngLensCorrection, ReadsWarpAndVignetteOpcodes) {
    // The opcode with number 9 is neither of the two kinds read here, and it is passed over
    // without a note.
    const Bytes list3 =
        OpcodeListBuilder()
            .add(9, Bytes(8))
            .add(3, vignette_parameters({0.1, 0, 0, 0, 0}))
            .add(1, warp_parameters(
                        {{1.0, 0.02, 0, 0, 0, 0}, {1.0, 0.01, 0, 0, 0, 0}, {1.0, 0.0, 0, 0, 0, 0}}))
            .add(3, vignette_parameters({0.3, 0, 0, 0, 0}, 0.25, 0.75))
            .build();
    std::vector<std::string> notes;
    const Result<std::optional<LensCorrection>> read = read_lists({{}, {}, list3}, notes);
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    const LensCorrection& c = **read;
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(c.source, LensCorrectionSource::dng);
    EXPECT_EQ(c.centre, (LensCentre{0.4, 0.6}));
    EXPECT_EQ(c.vignetting_centre, (LensCentre{0.25, 0.75}));  // the later opcode wins
    ASSERT_EQ(c.vignetting->radii.size(), 33u);
    // The opcode gives a gain of 1 + 0.3 * r^2, and the profile holds its inverse: 1 / 1.3 at
    // radius 1. The earlier opcode with 0.1 would have given 1 / 1.1.
    EXPECT_DOUBLE_EQ(c.vignetting->values[32], 1.0 / 1.3);
    // The middle plane becomes the distortion, 1 + 0.01 at radius 1, and the outer two are kept as
    // ratios to it, 1.02 / 1.01 and 1 / 1.01.
    EXPECT_DOUBLE_EQ(c.distortion->values[32], 1.01);
    EXPECT_DOUBLE_EQ(c.chromatic_red->values[32], 1.02 / 1.01);
    EXPECT_DOUBLE_EQ(c.chromatic_blue->values[32], 1.0 / 1.01);
}

TEST(DngLensCorrection, IdentityOrTangentialOpcodesGiveNoCorrection) {
    // The last warp has a radial term of 0.1 but also a tangential one, so the whole opcode is
    // dropped and noted. The two identity opcodes add no note.
    const Bytes list = OpcodeListBuilder()
                           .add(1, warp_parameters({{1.0, 0, 0, 0, 0, 0}}))
                           .add(3, vignette_parameters({0, 0, 0, 0, 0}))
                           .add(1, warp_parameters({{1.0, 0.1, 0, 0, 0.001, 0}}))
                           .build();
    // Starts with an entry to show that notes are appended and the caller's earlier ones kept.
    std::vector<std::string> notes{"earlier"};
    const Result<std::optional<LensCorrection>> read = read_lists({list}, notes);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_FALSE(read->has_value());
    EXPECT_EQ(notes,
              (std::vector<std::string>{"earlier", "WarpRectilinear: it has tangential terms"}));
}

TEST(DngLensCorrection, RefusesBrokenOpcodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Bytes list;
        std::string reason;
    };
    // The two-byte list is too short for its 4-byte count, and 48 bytes are 6 doubles instead of
    // 7. A coefficient of -2 makes the warp ratio 1 - 2 * r^2, which reaches 0 near radius 0.71. A
    // vignette term of -1 gives 1 / (1 - r^2), which is infinite at radius 1, so the general
    // profile check is what refuses it.
    const std::vector<Case> cases = {
        {ByteWriter(false).u16(1).take(), "an opcode list has no count"},
        {OpcodeListBuilder().add(3, Bytes(48)).build(),
         "a FixVignetteRadial opcode does not have 7 parameters"},
        {OpcodeListBuilder().add(3, vignette_parameters({0, 0, 0, 0, 0}, 1.5)).build(),
         "a FixVignetteRadial opcode's optical centre lies outside the image"},
        {OpcodeListBuilder().add(3, vignette_parameters({0, 0, 0, 0, 0}, 0.5, nan)).build(),
         "a FixVignetteRadial opcode's optical centre lies outside the image"},
        {OpcodeListBuilder()
             .add(1, warp_parameters({{1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}))
             .build(),
         "a WarpRectilinear opcode does not have 1 or 3 planes of coefficients"},
        {OpcodeListBuilder().add(1, warp_parameters({{1, 0, 0, 0, 0, 0}}, -0.1)).build(),
         "a WarpRectilinear opcode's optical centre lies outside the image"},
        {OpcodeListBuilder()
             .add(1, warp_parameters({{1, 0, 0, 0, 0, 0}, {1, -2, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}))
             .build(),
         "a WarpRectilinear opcode maps a radius to 0 or less"},
        {OpcodeListBuilder().add(3, vignette_parameters({-1, 0, 0, 0, 0})).build(),
         "a profile's radii do not increase, or a value is not finite"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> notes;
        const Result<std::optional<LensCorrection>> read = read_lists({c.list}, notes);
        ASSERT_FALSE(read.ok()) << c.reason;
        expect_lens_error(read.error(), c.reason);
    }
}

// --- fuzz seeds -----------------------------------------------------------

// The seed inputs of the lens correction fuzz target, one of each reader's
// files. Each seed is checked to read a correction; with
// PALOMIR_WRITE_LENS_CORRECTION_SEEDS set to a folder they are also written
// there (fuzz/corpus/lens_correction holds the committed set).
std::vector<std::pair<std::string, Bytes>> lens_correction_seeds() {
    // Used twice below: as a bare list, and wrapped in a TIFF entry, so that both ways in reach
    // the same correction.
    const Bytes opcodes =
        OpcodeListBuilder()
            .add(3, vignette_parameters({0.1, 0, 0, 0, 0}))
            .add(1, warp_parameters(
                        {{1.0, 0.02, 0, 0, 0, 0}, {1.0, 0.01, 0, 0, 0, 0}, {1.0, 0.0, 0, 0, 0, 0}}))
            .build();
    Bytes dng = ByteWriter(true).text("II").u16(42).u32(8).take();
    std::vector<IfdEntry> ifd0;
    detail::append_undefined_entry(ifd0, 51022, opcodes);
    append(dng, detail::ifd_bytes(8, ifd0));
    return {
        {"sony_arw", sony_file(sony_values(16, 100, 64, 512))},
        {"raf_nine_knots_cropped", raf_file(raf_nine(), 2)},
        {"raf_eleven_knots", raf_file(raf_eleven())},
        {"dng_opcode_list", opcodes},
        {"dng_with_opcode_list_3", dng},
    };
}

// The start of the name picks the reader, and a name that matches no test goes to the TIFF branch.
// A new seed has to be named accordingly.
TEST(LensCorrectionFuzzSeeds, EachSeedReadsACorrection) {
    for (const auto& [name, bytes] : lens_correction_seeds()) {
        SCOPED_TRACE(name);
        Result<std::optional<LensCorrection>> read = std::optional<LensCorrection>();
        std::vector<std::string> notes;
        if (name.starts_with("sony")) {
            read = read_sony_lens_correction(bytes);
        } else if (name.starts_with("raf")) {
            read = read_raf_lens_correction(bytes);
        } else if (name == "dng_opcode_list") {
            read = read_lists({{}, {}, bytes}, notes);
        } else {
            const TiffData view{bytes, 0, true};
            // The inner dereference takes the Result's value, the outer one the entry in the
            // optional. 8 is where IFD0 was put when the seed was built.
            const TiffEntry entry = **find_tiff_entry(view, 8, 51022);
            read = read_lists({{},
                               {},
                               Bytes(bytes.begin() + entry.value_offset,
                                     bytes.begin() + entry.value_offset + entry.count)},
                              notes);
        }
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_TRUE(read->has_value());
    }

    // Without the variable the test ends here, after its checks. A seed that reads with an error
    // has already stopped the test, so in that case nothing is written.
    const char* folder = std::getenv("PALOMIR_WRITE_LENS_CORRECTION_SEEDS");
    if (folder == nullptr) return;
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : lens_correction_seeds()) {
        // The seed's name is the file name, so an earlier file of that name is replaced.
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
}

}  // namespace
}  // namespace palomir::io
