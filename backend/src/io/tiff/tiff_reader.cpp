/*
 * Looks up entries in TIFF directories and reads their values as doubles or text, checking
 * positions against the data before reading. find_tiff_entry resolves where the value lies, and
 * its entry is then handed to read_tiff_numbers or read_tiff_text with the same TiffData. Offsets
 * in an entry count from `data.base`, which each reading function adds with an overflow check. Bad
 * data comes back as a TiffError carrying a message.
 */
#include "palomir/io/tiff_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace palomir::io {
namespace {

using detail::BoundedReader;
using detail::checked_add;

constexpr std::uint64_t k_entry_size = 12;

std::string ifd_beyond(std::uint32_t ifd) {
    return fmt::format("an IFD at {} lies beyond the end of the file", ifd);
}

std::string entry_beyond(std::uint32_t ifd) {
    return fmt::format("an entry of the IFD at {} lies beyond the end of the file", ifd);
}

// Must list the same types as number_at, which reports an error for any type it has no case for.
bool is_numeric(std::uint16_t type) {
    switch (type) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            return true;
        default:
            return false;
    }
}

// The value at `at` of a numeric type, or the error text of a rational with a
// zero denominator. The caller has checked that the value lies within the data.
TiffResult<double> number_at(const BoundedReader& reader, std::uint64_t at, std::uint16_t type) {
    switch (type) {
        case 1:
            return static_cast<double>(*reader.u8(at));
        case 3:
            return static_cast<double>(*reader.u16(at));
        case 4:
            return static_cast<double>(*reader.u32(at));
        case 8:
            return static_cast<double>(*reader.i16(at));
        case 9:
            return static_cast<double>(*reader.i32(at));
        case 11:
            return static_cast<double>(*reader.f32(at));
        case 12:
            return *reader.f64(at);
        case 5: {
            // A rational is two 32-bit numbers, the numerator first, so the denominator is four
            // bytes on.
            const std::uint32_t denominator = *reader.u32(at + 4);
            if (denominator == 0) return TiffError{"a rational has a denominator of 0"};
            return static_cast<double>(*reader.u32(at)) / static_cast<double>(denominator);
        }
        case 10: {
            const std::int32_t denominator = *reader.i32(at + 4);
            if (denominator == 0) return TiffError{"a rational has a denominator of 0"};
            // Both parts become doubles before dividing, so −2147483648 / −1 does not overflow.
            return static_cast<double>(*reader.i32(at)) / static_cast<double>(denominator);
        }
        default:
            break;
    }
    return TiffError{fmt::format("expected numbers, found type {}", type)};
}

}  // namespace

// Bytes taken by one value; a rational counts as 8. Unknown types count as 1 byte, so a size can
// be computed for any entry.
std::uint64_t tiff_type_unit(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

// Scans the entries in stored order without relying on sorted tags; of several entries with the
// tag, the first wins. A tag that is absent gives an empty optional, not an error.
TiffResult<std::optional<TiffEntry>> find_tiff_entry(const TiffData& data, std::uint32_t ifd,
                                                     std::uint16_t tag) {
    const BoundedReader reader = detail::reader_of(data);
    const std::optional<std::uint64_t> start = checked_add(data.base, ifd);
    // Empty both when base + ifd overflows and when the count cannot be read there.
    const std::optional<std::uint16_t> count = start ? reader.u16(*start) : std::nullopt;
    if (!count) return TiffError{ifd_beyond(ifd)};

    for (std::uint64_t j = 0; j < *count; ++j) {
        // start + 2 + 12 × 65535 cannot wrap: start is at most the buffer's size.
        const std::uint64_t entry = *start + 2 + k_entry_size * j;
        // Checked entry by entry, so a tag stored before the point where a file is cut off is
        // still found.
        if (!reader.contains(entry, k_entry_size)) return TiffError{entry_beyond(ifd)};
        if (*reader.u16(entry) != tag) continue;

        TiffEntry found;
        found.type = *reader.u16(entry + 2);
        found.count = *reader.u32(entry + 4);
        // count × unit is below 2^35: no overflow in 64 bits.
        if (std::uint64_t{found.count} * tiff_type_unit(found.type) <= 4) {
            found.value_offset = std::uint64_t{ifd} + 2 + k_entry_size * j + 8;
        } else {
            found.value_offset = *reader.u32(entry + 8);
        }
        return std::optional<TiffEntry>(found);
    }
    return std::optional<TiffEntry>();
}

TiffResult<std::vector<double>> read_tiff_numbers(const TiffData& data, const TiffEntry& entry) {
    // An entry without values is an empty list whatever its type or offset.
    if (entry.count == 0) return std::vector<double>();
    const BoundedReader reader = detail::reader_of(data);
    const std::uint64_t unit = tiff_type_unit(entry.type);
    const std::optional<std::uint64_t> first = checked_add(data.base, entry.value_offset);

    // How many of the values lie within the data; values are read in stored order
    // and the first one beyond the end ends the reading.
    const std::uint64_t fitting =
        first ? std::min<std::uint64_t>(entry.count, reader.remaining(*first) / unit) : 0;
    // Comes before the type test, so an entry with wrong type and no reachable value reports the
    // missing data.
    if (fitting == 0) return TiffError{"values lie beyond the end of the file"};
    if (!is_numeric(entry.type)) {
        return TiffError{fmt::format("expected numbers, found type {}", entry.type)};
    }

    std::vector<double> values;
    // A damaged count can be as large as 4294967295; reserving only when all values fit keeps it
    // from asking for some 34 GB.
    if (fitting == entry.count) values.reserve(entry.count);
    for (std::uint64_t i = 0; i < entry.count; ++i) {
        // Fails only after the values that fit were read, so a zero denominator among them is the
        // error reported. It also keeps number_at within the data.
        if (i == fitting) return TiffError{"values lie beyond the end of the file"};
        TiffResult<double> value = number_at(reader, *first + i * unit, entry.type);
        if (!value) return TiffError{value.error()};
        values.push_back(*value);
    }
    return values;
}

TiffResult<std::string> read_tiff_text(const TiffData& data, const TiffEntry& entry) {
    // All three types have one byte a value, so the count is a length in bytes.
    if (entry.type != 1 && entry.type != 2 && entry.type != 7) {
        return TiffError{fmt::format("expected text, found type {}", entry.type)};
    }
    if (entry.count == 0) return std::string();
    const BoundedReader reader = detail::reader_of(data);
    const std::optional<std::uint64_t> first = checked_add(data.base, entry.value_offset);
    const std::uint64_t available =
        first ? std::min<std::uint64_t>(entry.count, reader.remaining(*first)) : 0;

    // The first zero byte ends the text, so bytes past it need not exist.
    const std::span<const std::byte> bytes =
        available > 0 ? *reader.bytes(*first, available) : std::span<const std::byte>();
    const auto* chars = reinterpret_cast<const char*>(bytes.data());
    // An empty span may hold a null pointer, which memchr must not be given.
    const void* zero = bytes.empty() ? nullptr : std::memchr(chars, 0, bytes.size());
    // With a count of 10 but only six bytes left, "abc", a zero and two more bytes still give
    // "abc".
    if (zero != nullptr) return std::string(chars, static_cast<const char*>(zero));
    // Without a zero byte the whole count is the text, so all of it has to be there.
    if (available < entry.count) return TiffError{"text lies beyond the end of the file"};
    return std::string(chars, bytes.size());
}

}  // namespace palomir::io
