/*
 * Builds small TIFF files in memory and checks how the reader finds directory entries and turns
 * them into numbers or text. The usual path runs from the builder's bytes through view to found,
 * whose entry then goes to read_tiff_numbers or read_tiff_text. Damaged input comes from cutting
 * the buffer, moving the base or writing entries whose count or offset does not fit. Error texts
 * are compared in full, so rewording one in the reader breaks a test here.
 */
#include "palomir/io/tiff_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::ByteWriter;
using testing::TiffBuilder;

// A TIFF header takes eight bytes, and the builder puts the first directory right behind it.
constexpr std::uint32_t k_ifd0 = 8;

TiffData view(const Bytes& bytes, bool little_endian = true, std::uint64_t base = 0) {
    return TiffData{bytes, base, little_endian};
}

// Uses EXPECT because ASSERT macros return without a value and so cannot stand in a function that
// returns one. When the lookup fails the test is marked failed and goes on with an empty entry.
// The two stars unwrap the result first and the optional second.
TiffEntry found(const TiffData& data, std::uint16_t tag, std::uint32_t ifd = k_ifd0) {
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd, tag);
    EXPECT_TRUE(entry.ok()) << (entry.ok() ? "" : entry.error());
    EXPECT_TRUE(entry.ok() && entry->has_value()) << "no entry with tag " << tag;
    return entry.ok() && entry->has_value() ? **entry : TiffEntry{};
}

TEST(TiffReader, DirectoryWithoutEntriesMatchesNothing) {
    const Bytes file = TiffBuilder().build();
    // 0 and 65535 are the ends of the 16-bit tag range. A tag that is absent gives a successful
    // result holding no entry, which keeps it apart from a directory that cannot be read.
    for (const std::uint16_t tag : {0, 256, 50721, 65535}) {
        const auto entry = find_tiff_entry(view(file), k_ifd0, static_cast<std::uint16_t>(tag));
        ASSERT_TRUE(entry.ok());
        EXPECT_FALSE(entry->has_value());
    }
}

TEST(TiffReader, FirstOfTwoEntriesWithTheSameTagWins) {
    const Bytes file = TiffBuilder().shorts(300, {1}).shorts(300, {2}).build();
    const TiffData data = view(file);
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 300)), std::vector<double>{1.0});
}

TEST(TiffReader, ValuesOfFourBytesOrLessStayInTheEntry) {
    // Entries follow the count at 8 + 2; the value field is the entry's last four bytes.
    const Bytes file = TiffBuilder(false)
                           .shorts(1, {7, 8})
                           .shorts(2, {7, 8, 9})
                           .bytes(3, {1, 2, 3, 4})
                           .bytes(4, {1, 2, 3, 4, 5})
                           .build();
    const TiffData data = view(file, false);
    // Out-of-line values start after the count, four 12-byte entries and the 4-byte offset of the
    // next directory: 8 + 2 + 48 + 4 = 62. Entry 2 needs 6 bytes and sits at 62, so entry 4
    // follows at 68. Entries 1 and 3 need exactly 4 bytes, and their value offset points into the
    // entry itself.
    const std::uint64_t values_at = 8 + 2 + 4 * 12 + 4;
    EXPECT_EQ(found(data, 1), (TiffEntry{3, 2, 8 + 2 + 8}));
    EXPECT_EQ(found(data, 2), (TiffEntry{3, 3, values_at}));
    EXPECT_EQ(found(data, 3), (TiffEntry{1, 4, 8 + 2 + 2 * 12 + 8}));
    EXPECT_EQ(found(data, 4), (TiffEntry{1, 5, values_at + 6}));
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 2)), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 4)), (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(TiffReader, CutDirectoryStillFindsEntriesBeforeTheCut) {
    Bytes file = TiffBuilder()
                     .shorts(1, {1})
                     .shorts(2, {2})
                     .shorts(3, {3})
                     .shorts(4, {4})
                     .shorts(5, {5})
                     .build();
    file.resize(8 + 2 + 4 * 12 + 6);  // the fifth entry ends halfway
    const TiffData data = view(file);
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 2)), std::vector<double>{2.0});
    // Entries are checked as the search reaches them, so tag 2 is found although the fifth entry
    // is cut. Tag 6 matches none of the four whole entries, and the search then meets the cut one.
    // That is an error, not "no such tag", because the rest of the directory is unknown.
    const auto missing = find_tiff_entry(data, k_ifd0, 6);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "an entry of the IFD at 8 lies beyond the end of the file");
}

TEST(TiffReader, DirectoryOutsideTheDataFails) {
    const Bytes file = TiffBuilder().shorts(1, {1}).build();
    struct Case {
        std::uint64_t base;
        std::uint32_t ifd;
    };
    // The first case leaves one byte for the two-byte entry count, and the last starts exactly at
    // the end. In the third, the base plus 8 wraps round 64 bits to 3, a position inside the file,
    // so a check made on the wrapped sum would let it pass.
    for (const Case c : {Case{0, static_cast<std::uint32_t>(file.size()) - 1}, Case{0, 0xFFFFFFFF},
                         Case{~std::uint64_t{0} - 4, 8}, Case{file.size(), 0}}) {
        const auto entry = find_tiff_entry(view(file, true, c.base), c.ifd, 1);
        ASSERT_FALSE(entry.ok()) << c.base << " + " << c.ifd;
        EXPECT_EQ(entry.error(),
                  "an IFD at " + std::to_string(c.ifd) + " lies beyond the end of the file");
    }
}

TEST(TiffReader, OffsetsCountFromTheBase) {
    Bytes prefix(100, std::byte{0xEE});
    const Bytes tiff = TiffBuilder(false).ascii(271, "Maker").longs(1, {5, 6}).build();
    prefix.insert(prefix.end(), tiff.begin(), tiff.end());
    const TiffData data = view(prefix, false, 100);
    // The text and the two longs are too big for their entries, so the base has to be added to
    // value offsets as well as to the directory's.
    EXPECT_EQ(*read_tiff_text(data, found(data, 271)), "Maker");
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 1)), (std::vector<double>{5, 6}));
    // Without the base the directory's offset lands in the filler, whose entry
    // count of 0xEEEE runs past the end.
    const auto unbased = find_tiff_entry(view(prefix, false), k_ifd0, 271);
    ASSERT_FALSE(unbased.ok());
    EXPECT_EQ(unbased.error(), "an entry of the IFD at 8 lies beyond the end of the file");
}

TEST(TiffReader, ReadsEveryNumericTypeInEitherByteOrder) {
    for (const bool little : {true, false}) {
        // Each tag equals the type code of its entry, so a failure message names the type at
        // fault. The integers are chosen to expose a wrong sign: 4000000000 read as signed would
        // be negative, and -300 read as unsigned would be 65236. The fractions 0.25, -0.5 and 0.75
        // are exact in binary, which allows comparison without a tolerance.
        const Bytes file = TiffBuilder(little)
                               .bytes(1, {200})
                               .shorts(3, {65535})
                               .longs(4, {4000000000u})
                               .rationals(5, {{1, 4}})
                               .entry(8, 8, 1, ByteWriter(little).i16(-300).take())
                               .entry(9, 9, 1, ByteWriter(little).i32(-70000).take())
                               .srationals(10, {{-1, 2}})
                               .floats(11, {0.75f})
                               .doubles(12, {-2.5e-7})
                               .build();
        const TiffData data = view(file, little);
        const std::pair<std::uint16_t, double> expected[] = {{1, 200},   {3, 65535}, {4, 4e9},
                                                             {5, 0.25},  {8, -300},  {9, -70000},
                                                             {10, -0.5}, {11, 0.75}, {12, -2.5e-7}};
        for (const auto& [tag, value] : expected) {
            const auto numbers = read_tiff_numbers(data, found(data, tag));
            ASSERT_TRUE(numbers.ok()) << tag << ": " << numbers.error();
            EXPECT_EQ(*numbers, std::vector<double>{value}) << "tag " << tag;
        }
    }
}

TEST(TiffReader, RefusesNumbersItCannotRead) {
    const Bytes file = TiffBuilder()
                           .rationals(1, {{1, 2}, {1, 0}})
                           .ascii(2, "text")
                           .entry(3, 6, 1, Bytes(1))
                           .entry(4, 13, 1, Bytes(4))
                           .entry_field(5, 4, 4000000000u, 8)
                           .entry_field(6, 3, 2, 0)  // inline, so no offset to check
                           .entry_field(7, 5, 1, 0xFFFFFFF8)
                           .build();
    const TiffData data = view(file);
    // One bad rational refuses the whole entry, even though 1/2 comes before it. Tag 7 is a single
    // 8-byte rational at 0xFFFFFFF8, whose end is exactly 2 to the power 32: summed in 32 bits it
    // would wrap to 0 and seem to fit.
    const std::pair<std::uint16_t, std::string> expected[] = {
        {1, "a rational has a denominator of 0"},     {2, "expected numbers, found type 2"},
        {3, "expected numbers, found type 6"},        {4, "expected numbers, found type 13"},
        {5, "values lie beyond the end of the file"}, {7, "values lie beyond the end of the file"},
    };
    for (const auto& [tag, text] : expected) {
        const auto numbers = read_tiff_numbers(data, found(data, tag));
        ASSERT_FALSE(numbers.ok()) << "tag " << tag;
        EXPECT_EQ(numbers.error(), text) << "tag " << tag;
    }
    EXPECT_EQ(*read_tiff_numbers(data, found(data, 6)), (std::vector<double>{0, 0}));
    // With a count of 0 there is nothing to read, so an offset far outside the file does not
    // matter.
    EXPECT_TRUE(read_tiff_numbers(data, TiffEntry{5, 0, 0xFFFFFFFFFF})->empty());
}

TEST(TiffReader, ValuesCutByTheEndFail) {
    Bytes file = TiffBuilder().longs(1, {1, 2, 3}).build();
    // The lost byte belongs to the third long. The first two are still whole, yet the read fails
    // instead of returning a shorter list.
    file.resize(file.size() - 1);
    const TiffData data = view(file);
    const auto numbers = read_tiff_numbers(data, found(data, 1));
    ASSERT_FALSE(numbers.ok());
    EXPECT_EQ(numbers.error(), "values lie beyond the end of the file");
    // An offset that wraps once the base is added.
    const auto wrapped = read_tiff_numbers(view(file, true, ~std::uint64_t{0}), {4, 1, 1});
    // The largest 64-bit base plus offset 1 gives 0, where four bytes would fit, so the wrap
    // itself must be noticed.
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error(), "values lie beyond the end of the file");
}

TEST(TiffReader, TextEndsAtItsFirstZeroByte) {
    const Bytes padded = ByteWriter(true).text("Hello").u8(0).text("junk").take();
    const Bytes raw = ByteWriter(true).text("ab\xff").take();
    const Bytes file = TiffBuilder()
                           .entry(1, 2, static_cast<std::uint32_t>(padded.size()), padded)
                           .undefined(2, raw)
                           .bytes(3, {'x', 'y'})
                           .entry(4, 2, 0, {})
                           .build();
    const TiffData data = view(file);
    // Text is accepted from types 2, 7 and 1. It stops at a zero byte or at the entry's count,
    // whichever comes first, and a byte such as 0xFF that is not valid UTF-8 comes back unchanged.
    EXPECT_EQ(*read_tiff_text(data, found(data, 1)), "Hello");
    EXPECT_EQ(*read_tiff_text(data, found(data, 2)), "ab\xff");
    EXPECT_EQ(*read_tiff_text(data, found(data, 3)), "xy");
    EXPECT_EQ(*read_tiff_text(data, found(data, 4)), "");
}

TEST(TiffReader, RefusesTextItCannotRead) {
    Bytes file = TiffBuilder().shorts(1, {65}).ascii(2, "cut off here").build();
    const TiffData whole = view(file);
    const auto wrong_type = read_tiff_text(whole, found(whole, 1));
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error(), "expected text, found type 3");

    file.resize(file.size() - 6);  // the text and its zero byte run past the end
    const TiffData cut = view(file);
    const auto beyond = read_tiff_text(cut, found(cut, 2));
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "text lies beyond the end of the file");
    // A zero byte before the end ends the text, so the missing rest does not matter.
    const auto huge = read_tiff_text(cut, TiffEntry{7, 4000000000u, 0});
    ASSERT_TRUE(huge.ok());
    // Offset 0 is the header of a little-endian file: I, I, then 42 as two bytes, low one first.
    // 42 is the character "*", and the zero high byte ends the text.
    EXPECT_EQ(*huge, "II*");
}

TEST(TiffReader, HugeCountInASmallBufferFailsWithoutReserving) {
    const Bytes file = TiffBuilder(false).entry_field(1, 4, 4000000000u, 8).build();
    const TiffData data = view(file, false);
    // Sixteen thousand million bytes could not be reserved: the test would end
    // with an allocation failure if the reader trusted the count.
    const auto numbers = read_tiff_numbers(data, found(data, 1));
    ASSERT_FALSE(numbers.ok());
    EXPECT_EQ(numbers.error(), "values lie beyond the end of the file");
}

TEST(TiffReader, ReadingTheValueOfAFailedResultIsAContractFailure) {
    const TiffResult<int> failed = TiffError{"broken"};
    // The statement runs in a child process that has to die with this message. The pattern is a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)failed.value(),
                 "assertion failed: ok\\(\\): the value of a TiffResult is read only when it "
                 "succeeded");
}

}  // namespace
}  // namespace palomir::io
