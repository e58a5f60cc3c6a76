/*
 * Builds the bytes of one little-endian TIFF directory. The append functions encode values into
 * entries, in any order of tags; ifd_bytes then sorts the entries and lays them out for a given
 * file offset, with long values behind the directory. Fractional values pass through
 * nearest_fraction on the way. Nothing is shared between calls but the caller's entry vector.
 */
#include "palomir/io/tiff_ifd_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "palomir/foundation/check.hpp"

namespace palomir::io::detail {
namespace {

// 2^31 − 1, so that a numerator or denominator fits a signed 32-bit field as well as an unsigned
// one.
constexpr double k_largest_term = 2147483647.0;
// Serves both as the relative error at which a fraction is close enough and as the remainder
// treated as zero.
constexpr double k_negligible = 1e-12;
constexpr int k_max_steps = 32;

// Writes the low `size` bytes, least significant first: 0x0102 in two bytes is 02 01.
void put(std::vector<std::byte>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// The count is in values, not bytes, and each value takes sizeof(T) bytes, so T must have the
// width of `type`.
template <typename T>
void append_numbers(std::vector<IfdEntry>& entries, std::uint16_t tag, std::uint16_t type,
                    std::span<const T> values) {
    IfdEntry entry{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    for (const T v : values) put(entry.value, static_cast<std::uint64_t>(v), sizeof(T));
    entries.push_back(std::move(entry));
}

void append_fractions(std::vector<IfdEntry>& entries, std::uint16_t tag, std::uint16_t type,
                      std::span<const double> values, bool signed_) {
    IfdEntry entry{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    for (const double v : values) {
        const auto [numerator, denominator] = nearest_fraction(v, signed_);
        // The cast keeps the two's complement bits, so a numerator of −1 is stored as FF FF FF FF.
        put(entry.value, static_cast<std::uint32_t>(numerator), 4);
        put(entry.value, denominator, 4);
    }
    entries.push_back(std::move(entry));
}

}  // namespace

void append_byte_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                       std::span<const std::uint8_t> values) {
    append_numbers(entries, tag, k_tiff_byte, values);
}

void append_ascii_entry(std::vector<IfdEntry>& entries, std::uint16_t tag, std::string_view text) {
    // The count includes the terminating zero: "abc" has count 4.
    IfdEntry entry{tag, k_tiff_ascii, static_cast<std::uint32_t>(text.size() + 1), {}};
    for (const char c : text) entry.value.push_back(static_cast<std::byte>(c));
    entry.value.push_back(std::byte{0});
    entries.push_back(std::move(entry));
}

void append_short_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                        std::span<const std::uint16_t> values) {
    append_numbers(entries, tag, k_tiff_short, values);
}

void append_long_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                       std::span<const std::uint32_t> values) {
    append_numbers(entries, tag, k_tiff_long, values);
}

void append_rational_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                           std::span<const double> values) {
    append_fractions(entries, tag, k_tiff_rational, values, false);
}

void append_srational_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                            std::span<const double> values) {
    append_fractions(entries, tag, k_tiff_srational, values, true);
}

void append_undefined_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                            std::span<const std::byte> bytes) {
    entries.push_back(IfdEntry{tag, k_tiff_undefined, static_cast<std::uint32_t>(bytes.size()),
                               std::vector<std::byte>(bytes.begin(), bytes.end())});
}

// Expands the value as a continued fraction, each step giving a closer fraction p/q. For 0.75 the
// fractions are 0/1, 1/1 and 3/4, where the error is 0 and the loop ends. Negative values for an
// unsigned field, NaN, infinities and magnitudes from 2^31 − 1 upwards all give 0/1.
std::pair<std::int64_t, std::uint32_t> nearest_fraction(double value, bool signed_) {
    if (!signed_ && value < 0.0) return {0, 1};
    const double x = std::abs(value);
    if (!std::isfinite(x) || x >= k_largest_term) return {0, 1};
    const auto with_sign = [&](double p, double q) {
        const auto numerator = static_cast<std::int64_t>(p);
        return std::pair<std::int64_t, std::uint32_t>(value < 0.0 ? -numerator : numerator,
                                                      static_cast<std::uint32_t>(q));
    };

    const double w = std::trunc(x);
    double f = x - std::floor(x);
    // Whole numbers leave here as w/1; going on would divide by a remainder of zero.
    if (f <= k_negligible) return with_sign(w, 1.0);

    // Terms are whole numbers below 2^31 and each new one is checked before
    // use, so the double arithmetic below is exact.
    double p_previous = 1.0, q_previous = 0.0;
    double p = w, q = 1.0;
    const double tolerance = x * k_negligible;
    for (int step = 1; step <= k_max_steps; ++step) {
        const double a = std::trunc(1.0 / f);
        const double p_next = a * p + p_previous;
        const double q_next = a * q + q_previous;
        // The next fraction would not fit, so the last one that did is returned. For 2147483000.5
        // the next numerator is 4294966001, and the result is 2147483000/1.
        if (p_next > k_largest_term || q_next > k_largest_term) return with_sign(p, q);
        const double error = std::abs(p_next / q_next - x);
        f = 1.0 / f - std::floor(1.0 / f);
        p_previous = p;
        q_previous = q;
        p = p_next;
        q = q_next;
        // Stops when the fraction is close enough, or when the remainder is too small to invert
        // for another term.
        if (!(error > tolerance && f > k_negligible)) break;
    }
    return with_sign(p, q);
}

// `offset` is where the returned block will stand in the file; the value offsets written inside
// are right only there. The block is a 2-byte count, 12 bytes an entry, a 4-byte link and then the
// values. With offset 8 and two entries, the values start at 8 + 6 + 24 = 38.
Result<std::vector<std::byte>> ifd_bytes(std::uint32_t offset, std::vector<IfdEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    // Every offset of a directory, the end of its value area included, is a
    // 32-bit number. Entries and values are far below 2^64 bytes, so the sums
    // below are exact.
    constexpr std::uint64_t k_end_of_offsets = std::uint64_t{1} << 32;
    const auto beyond_offsets = [] {
        return invalid_argument("description",
                                "its directories would lie beyond the 4 GiB a DNG file's offsets "
                                "reach",
                                "the image is too large for a DNG file");
    };
    const std::uint64_t n = entries.size();
    const std::uint64_t values_start = std::uint64_t{offset} + 6 + 12 * n;
    // The entry count is stored in 16 bits, so more than 65535 entries are refused with the same
    // error.
    if (n > std::numeric_limits<std::uint16_t>::max() || values_start > k_end_of_offsets) {
        return beyond_offsets();
    }
    std::vector<std::byte> out;
    std::vector<std::byte> values;
    put(out, n, 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IfdEntry& entry = entries[i];
        // Sorting has put equal tags side by side, so comparing neighbours finds any duplicate.
        PALOMIR_CHECK(i == 0 || entries[i - 1].tag != entry.tag,
                      "the tags of a directory are unique");
        put(out, entry.tag, 2);
        put(out, entry.type, 2);
        put(out, entry.count, 4);
        if (entry.value.size() > 4) {
            const std::uint64_t at = values_start + values.size();
            if (entry.value.size() > k_end_of_offsets - at) return beyond_offsets();
            put(out, at, 4);
            values.insert(values.end(), entry.value.begin(), entry.value.end());
            // The padding makes the next value start an even distance into the value area; it is
            // not part of the entry's count.
            if (values.size() % 2 != 0) values.push_back(std::byte{0});
        } else {
            // Values of up to four bytes sit in the offset field itself, from its first byte, with
            // zeros after them: a single short of 1 becomes 01 00 00 00.
            std::vector<std::byte> field = entry.value;
            field.resize(4);
            out.insert(out.end(), field.begin(), field.end());
        }
    }
    // A zero link says that no further directory follows.
    put(out, 0, 4);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

}  // namespace palomir::io::detail
