#pragma once

// The bounds-checked reader of TIFF structures in memory: image file
// directories (IFDs) of DNG files and of RAW makernotes. It never reads outside
// the given bytes: every offset taken from the data is checked before use, and a
// structure that points outside the data yields an error text instead of a
// value. Storage for values is reserved only once the values are known to lie
// within the data. The reader does not look at the TIFF header and never
// follows a chain of directories: callers pass the offset of each directory
// they want.
//
// TiffData views bytes it does not own; the caller keeps them alive while the
// view and the entries found through it are used. The functions are free of
// state; any number of threads may read the same TiffData at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/io/tiff_bytes.hpp"

namespace palomir::io {

struct TiffData {
    // The whole buffer that offsets may point into.
    std::span<const std::byte> bytes;
    // Added to every offset before use: 0 for a whole file, the position of the
    // structure's origin for a makernote whose offsets count from its own start.
    std::uint64_t base = 0;
    // "II" when true, "MM" when false: the order of every 16-, 32- and 64-bit value.
    bool little_endian = true;
};

struct TiffEntry {
    std::uint16_t type = 0;   // the TIFF field type as stored
    std::uint32_t count = 0;  // the number of values as stored
    // Where the first value lies, relative to `base`: the entry's own value field
    // when the values fit in four bytes, otherwise the offset stored there.
    std::uint64_t value_offset = 0;

    friend bool operator==(const TiffEntry&, const TiffEntry&) = default;
};

// Why a TIFF structure could not give a value: a plain text that callers wrap
// in an Error with their own code and prefix.
struct TiffError {
    std::string text;
};

// A value of T, or the error text of the structure that could not give it.
template <typename T>
class [[nodiscard]] TiffResult {
  public:
    TiffResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    TiffResult(TiffError error)                                                // NOLINT
        : state_(std::in_place_index<1>, std::move(error.text)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        PALOMIR_CHECK(ok(), "the value of a TiffResult is read only when it succeeded");
        return std::get<0>(state_);
    }
    T&& value() && {
        PALOMIR_CHECK(ok(), "the value of a TiffResult is read only when it succeeded");
        return std::get<0>(std::move(state_));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const {
        PALOMIR_CHECK(!ok(), "the error of a TiffResult is read only when it failed");
        return std::get<1>(state_);
    }

  private:
    std::variant<T, std::string> state_;
};

// The size of one value of a TIFF field type; 1 for types the table does not know.
std::uint64_t tiff_type_unit(std::uint16_t type);

// The first entry with `tag` in the directory at `ifd` (relative to `base`), in
// stored order; nothing when no entry has the tag. Fails when the directory, or
// an entry visited before the match, lies beyond the end of the data.
TiffResult<std::optional<TiffEntry>> find_tiff_entry(const TiffData& data, std::uint32_t ifd,
                                                     std::uint16_t tag);

// All `count` values of a numeric entry (BYTE, SHORT, LONG, RATIONAL, SSHORT,
// SLONG, SRATIONAL, FLOAT, DOUBLE) as doubles, in stored order.
TiffResult<std::vector<double>> read_tiff_numbers(const TiffData& data, const TiffEntry& entry);

// The text of a BYTE, ASCII or UNDEFINED entry, up to its first zero byte, as
// stored (no character-set conversion, no trimming).
TiffResult<std::string> read_tiff_text(const TiffData& data, const TiffEntry& entry);

namespace detail {

// The reader over a TiffData's bytes in its byte order.
inline BoundedReader reader_of(const TiffData& data) {
    return BoundedReader(data.bytes,
                         data.little_endian ? ByteOrder::little_endian : ByteOrder::big_endian);
}

}  // namespace detail

}  // namespace palomir::io
