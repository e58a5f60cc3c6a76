#pragma once

// The one bounded reader through which every parser of outside bytes in this
// module reads (file heads, TIFF and DNG structures, opcode lists), and which
// the fuzz targets drive too. Each read names an offset and a length; the
// reader answers with nothing unless the whole range lies inside its bytes, and
// no offset arithmetic can wrap. Callers size allocations only from counts the
// reader has confirmed to fit.
//
// A BoundedReader is a view: it does not own its bytes, which the caller keeps
// alive and unchanged while the reader is used. It has no mutable state, so any
// number of threads may read through the same reader at once.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>

namespace palomir::io::detail {

// a + b, or nothing when the sum does not fit in 64 bits.
constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

// a × b, or nothing when the product does not fit in 64 bits.
constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
    return a * b;
}

enum class ByteOrder : std::uint8_t {
    little_endian = 0,  // "II"
    big_endian = 1,     // "MM"
};

class BoundedReader {
  public:
    explicit BoundedReader(std::span<const std::byte> bytes,
                           ByteOrder order = ByteOrder::big_endian)
        : bytes_(bytes), order_(order) {}

    std::uint64_t size() const { return bytes_.size(); }
    ByteOrder order() const { return order_; }

    // True when `length` bytes from `offset` lie within the bytes.
    bool contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }

    // True when `count` items of `unit` bytes each from `offset` lie within the
    // bytes: the test to pass before reserving storage for `count` items.
    bool contains_items(std::uint64_t offset, std::uint64_t count, std::uint64_t unit) const {
        const std::optional<std::uint64_t> length = checked_mul(count, unit);
        return length && contains(offset, *length);
    }

    // How many bytes lie from `offset` to the end; 0 beyond the end.
    std::uint64_t remaining(std::uint64_t offset) const {
        return offset < size() ? size() - offset : 0;
    }

    std::optional<std::span<const std::byte>> bytes(std::uint64_t offset,
                                                    std::uint64_t length) const {
        if (!contains(offset, length)) return std::nullopt;
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    // True when the bytes from `offset` are exactly `pattern`.
    bool matches(std::uint64_t offset, std::initializer_list<std::uint8_t> pattern) const {
        if (!contains(offset, pattern.size())) return false;
        std::size_t at = static_cast<std::size_t>(offset);
        for (const std::uint8_t expected : pattern) {
            if (std::to_integer<std::uint8_t>(bytes_[at++]) != expected) return false;
        }
        return true;
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) const {
        if (!contains(offset, 1)) return std::nullopt;
        return std::to_integer<std::uint8_t>(bytes_[static_cast<std::size_t>(offset)]);
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        return unsigned_at<std::uint16_t>(offset);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        return unsigned_at<std::uint32_t>(offset);
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const {
        return unsigned_at<std::uint64_t>(offset);
    }
    std::optional<std::int8_t> i8(std::uint64_t offset) const {
        return as<std::int8_t>(u8(offset));
    }
    std::optional<std::int16_t> i16(std::uint64_t offset) const {
        return as<std::int16_t>(u16(offset));
    }
    std::optional<std::int32_t> i32(std::uint64_t offset) const {
        return as<std::int32_t>(u32(offset));
    }
    // IEEE single and double precision, in the reader's byte order.
    std::optional<float> f32(std::uint64_t offset) const { return as<float>(u32(offset)); }
    std::optional<double> f64(std::uint64_t offset) const { return as<double>(u64(offset)); }

  private:
    template <typename U>
    std::optional<U> unsigned_at(std::uint64_t offset) const {
        if (!contains(offset, sizeof(U))) return std::nullopt;
        U value = 0;
        const std::byte* at = bytes_.data() + offset;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            const std::size_t index = order_ == ByteOrder::big_endian ? i : sizeof(U) - 1 - i;
            value = static_cast<U>((value << 8) | std::to_integer<U>(at[index]));
        }
        return value;
    }

    template <typename To, typename From>
    static std::optional<To> as(std::optional<From> raw) {
        if (!raw) return std::nullopt;
        return std::bit_cast<To>(*raw);
    }

    std::span<const std::byte> bytes_;
    ByteOrder order_;
};

}  // namespace palomir::io::detail
