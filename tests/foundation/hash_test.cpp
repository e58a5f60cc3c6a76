/*
 * Checks the 128-bit hash in its two forms: hash_bytes over a finished block, and a Hasher fed in
 * steps. One known value pins hash_bytes, which then serves as the reference: a test feeds a
 * Hasher and compares finish with hash_bytes over the bytes the add calls should have produced,
 * which also fixes the byte layout of the typed calls. Further tests follow the stream through
 * moves, make a moved-from Hasher end the process, and pin the text form.
 */
#include "palomir/foundation/hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir {

// Failure messages show hashes in their text form.
static void PrintTo(const Hash128& hash, std::ostream* out) { *out << hash_text(hash); }

namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Longer than the library's internal buffer and its stripe blocks, so
// streaming crosses every boundary of the state.
std::vector<std::byte> sample_bytes() {
    // Since 131 and 251 share no factor, the values run through all of 0 to 250 before they
    // repeat: 7, 138, 18 and so on. The period of 251 does not line up with power-of-two blocks,
    // so a block skipped or taken twice changes the data.
    std::vector<std::byte> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::byte>((i * 131 + 7) % 251);
    }
    return bytes;
}

// EXPECT_DEATH reads this as a regular expression; it holds no special characters, so it needs no
// escaping.
constexpr const char* k_moved_from =
    "assertion failed: state_ != nullptr: a hasher is used only while it has not been moved from";

TEST(HashBytes, OfTheEmptyInputIsTheKnownXxh3Value) {
    // Pins the algorithm and the order of the fields: stored hashes depend on both.
    EXPECT_EQ(hash_bytes({}), (Hash128{0x99aa06d3014798d8, 0x6001c324468d497f}));
}

TEST(Hasher, FreshFinishEqualsTheHashOfNoBytes) { EXPECT_EQ(Hasher().finish(), hash_bytes({})); }

TEST(Hasher, OneAddBytesEqualsTheOneShotHash) {
    const std::vector<std::byte> bytes = sample_bytes();
    EXPECT_EQ(Hasher().add_bytes(bytes).finish(), hash_bytes(bytes));
    EXPECT_NE(hash_bytes(bytes), hash_bytes({}));
}

TEST(Hasher, StreamingInPiecesEqualsTheOneShotHash) {
    const std::vector<std::byte> bytes = sample_bytes();
    const std::span<const std::byte> all(bytes);
    // The sizes sit on and beside powers of two, and few divide 5000 evenly: pieces of 1024 leave
    // a last one of 904, and 4999 leaves a single byte.
    for (const std::size_t piece : {1u, 63u, 64u, 255u, 1024u, 4999u}) {
        Hasher hasher;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            hasher.add_bytes(all.subspan(at, std::min(piece, all.size() - at)));
        }
        EXPECT_EQ(hasher.finish(), hash_bytes(bytes)) << "pieces of " << piece;
    }
    // Small pieces gathered before a large one, and a finish in between.
    Hasher mixed;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < all.size(); ++turn) {
        const std::size_t piece = std::min<std::size_t>(turn % 2 == 0 ? 7 : 300, all.size() - at);
        mixed.add_bytes(all.subspan(at, piece));
        at += piece;
        // Turns 0 to 5 add 7 and 300 bytes alternately, so at is 921 here. It has already moved
        // past the piece just added, so first(at) is exactly what the hasher has seen.
        if (turn == 5) {
            EXPECT_EQ(mixed.finish(), hash_bytes(all.first(at)));
        }
    }
    EXPECT_EQ(mixed.finish(), hash_bytes(bytes));
}

TEST(Hasher, StringLengthPrefixKeepsTextsApart) {
    // Both sides add the same three letters, so only the lengths in front of them can make the
    // hashes differ.
    EXPECT_NE(Hasher().add_string("ab").add_string("c").finish(),
              Hasher().add_string("a").add_string("bc").finish());
}

TEST(Hasher, AddStringIsTheLittleEndianLengthThenTheBytes) {
    EXPECT_EQ(Hasher().add_string("").finish(), hash_bytes(std::array<std::byte, 8>{}));

    // The explicit size of 11, eight length bytes and three letters, is needed because the text
    // would otherwise end at its first zero byte.
    const std::string_view expected("\3\0\0\0\0\0\0\0abc", 11);
    EXPECT_EQ(Hasher().add_string("abc").finish(), hash_bytes(bytes_of(expected)));
}

TEST(Hasher, FloatsAreHashedByTheirBits) {
    // Zero and minus zero compare equal but differ in the sign bit, so hashing by value would make
    // these two the same.
    EXPECT_NE(Hasher().add_float(0.0f).finish(), Hasher().add_float(-0.0f).finish());
    EXPECT_NE(Hasher().add_double(0.0).finish(), Hasher().add_double(-0.0).finish());

    const float f = 1.5f;
    const double d = 1.5;
    EXPECT_EQ(Hasher().add_float(f).finish(), hash_bytes(std::as_bytes(std::span(&f, 1))));
    EXPECT_EQ(Hasher().add_double(d).finish(), hash_bytes(std::as_bytes(std::span(&d, 1))));
}

TEST(Hasher, IntegersAndFlagsAreTheirLittleEndianBytes) {
    Hasher typed;
    typed.add_uint64(0x0102030405060708)
        .add_uint32(0x0a0b0c0d)
        .add_uint8(0xee)
        .add_bool(true)
        .add_bool(false)
        .add_hash(Hash128{.high = 0x1112131415161718, .low = 0x2122232425262728});
    // The fields follow each other without padding or lengths: 8 + 4 + 1 + 1 + 1 + 8 + 8 = 31
    // bytes. Each integer has its lowest byte first, and a hash gives its high half before its low
    // half. The size is passed because the byte for false is zero.
    const std::string expected(
        "\x08\x07\x06\x05\x04\x03\x02\x01"
        "\x0d\x0c\x0b\x0a"
        "\xee\x01\x00"
        "\x18\x17\x16\x15\x14\x13\x12\x11"
        "\x28\x27\x26\x25\x24\x23\x22\x21",
        31);
    EXPECT_EQ(typed.finish(), hash_bytes(bytes_of(expected)));
}

TEST(Hasher, FinishLeavesTheStreamOpen) {
    Hasher hasher;
    hasher.add_bytes(bytes_of("first part, "));
    const Hash128 once = hasher.finish();
    EXPECT_EQ(hasher.finish(), once);

    hasher.add_bytes(bytes_of("second part"));
    EXPECT_EQ(hasher.finish(), hash_bytes(bytes_of("first part, second part")));
}

TEST(Hasher, MovingHandsTheStreamOver) {
    Hasher source;
    source.add_bytes(bytes_of("kept"));
    Hasher target(std::move(source));
    EXPECT_EQ(target.finish(), hash_bytes(bytes_of("kept")));

    Hasher assigned;
    assigned.add_bytes(bytes_of("discarded"));
    // The target already holds a stream of its own, which the assignment must replace, not extend.
    assigned = std::move(target);
    EXPECT_EQ(assigned.add_bytes(bytes_of("!")).finish(), hash_bytes(bytes_of("kept!")));

    // A moved-from hasher may be assigned to and then used again.
    source = Hasher();
    EXPECT_EQ(source.finish(), hash_bytes({}));
}

TEST(Hasher, UsingAMovedFromHasherIsAContractFailure) {
    const auto moved_from = [] {
        Hasher hasher;
        Hasher taker(std::move(hasher));
        return hasher;  // NOLINT(bugprone-use-after-move): deliberately moved from
    };
    // The lambda runs inside the death statement, so both the move and the forbidden call happen
    // in the child process.
    EXPECT_DEATH(moved_from().add_bytes(bytes_of("x")), k_moved_from);
    EXPECT_DEATH(moved_from().add_float(1.0f), k_moved_from);
    EXPECT_DEATH(moved_from().add_double(1.0), k_moved_from);
    EXPECT_DEATH(moved_from().add_string(""), k_moved_from);
    EXPECT_DEATH((void)moved_from().finish(), k_moved_from);
}

TEST(HashText, IsThePrefixAndThirtyTwoLowerCaseDigits) {
    // The high half comes first, and both halves are padded to 16 digits: 1 becomes fifteen zeros
    // and a 1, and 255 ends in ff.
    const Hash128 hash{1, 255};
    EXPECT_EQ(hash_hex(hash), "000000000000000100000000000000ff");
    EXPECT_EQ(hash_text(hash), "xxh3-128:000000000000000100000000000000ff");
    EXPECT_EQ(hash_text(Hash128{0xABCDEF0123456789, 0}),
              "xxh3-128:abcdef01234567890000000000000000");
}

}  // namespace
}  // namespace palomir
