#pragma once

// The backend's one content hash: the unseeded 128-bit XXH3 of xxHash, with
// fixed byte encodings for the values callers feed in and a fixed text form.
// Stored hashes (catalogs, sidecars, file names) depend on these encodings, so
// changing any of them changes the file formats.
//
// A Hasher owns its streaming state and is used by one thread at a time; it may
// move between threads. Distinct hashers and the free functions are independent
// and may run on any threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct XXH3_state_s;

namespace palomir {

struct Hash128 {
    std::uint64_t high = 0;  // the upper 64 bits of the XXH3-128 value
    std::uint64_t low = 0;   // the lower 64 bits

    friend bool operator==(const Hash128&, const Hash128&) = default;
};

namespace detail {

struct HasherStateDeleter {
    void operator()(XXH3_state_s* state) const noexcept;
};

}  // namespace detail

// Streaming XXH3-128. Multi-byte values are added in the machine's
// little-endian order; floating-point values by their bits, unnormalised, so
// 0.0 and -0.0 hash differently. Using a moved-from hasher for anything but
// destruction or assignment is a contract failure.
class Hasher {
  public:
    Hasher();

    Hasher(Hasher&&) noexcept = default;
    // Frees this hasher's own state, then takes the source's.
    Hasher& operator=(Hasher&&) noexcept = default;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher() = default;

    // The bytes, unchanged.
    Hasher& add_bytes(std::span<const std::byte> bytes);
    // The 4 bytes of the IEEE 754 single-precision value.
    Hasher& add_float(float value);
    // The 8 bytes of the IEEE 754 double-precision value.
    Hasher& add_double(double value);
    // Fixed-width integers in 8, 4 and 1 bytes; counts, lengths and indices go
    // in as add_uint64.
    Hasher& add_uint64(std::uint64_t value);
    Hasher& add_uint32(std::uint32_t value);
    Hasher& add_uint8(std::uint8_t value);
    // One byte, 0 or 1.
    Hasher& add_bool(bool value);
    // The high word, then the low word, 8 bytes each.
    Hasher& add_hash(Hash128 hash);
    // The length as an unsigned 64-bit integer, then the bytes: the prefix keeps
    // consecutive texts apart ("ab" + "c" differs from "a" + "bc").
    Hasher& add_string(std::string_view text);

    // The hash of everything added so far. Leaves the stream open: values added
    // afterwards continue it.
    Hash128 finish() const;

  private:
    void update(const void* data, std::size_t size);
    // Hands the gathered small pieces to the streaming state.
    void flush() const;

    // Small pieces (a double, a count) are gathered here first: one library
    // call per piece would cost more than hashing the bytes.
    static constexpr std::size_t k_pending_capacity = 256;

    // 64-byte aligned, as the library requires; null only after a move.
    std::unique_ptr<XXH3_state_s, detail::HasherStateDeleter> state_;
    mutable std::array<std::byte, k_pending_capacity> pending_{};
    mutable std::size_t pending_size_ = 0;
};

// The one-shot hash; equal to a fresh hasher's finish() after add_bytes(bytes).
Hash128 hash_bytes(std::span<const std::byte> bytes);

// The 32 lower-case hexadecimal digits, `high` first.
std::string hash_hex(Hash128 hash);

// "xxh3-128:" followed by hash_hex(hash).
std::string hash_text(Hash128 hash);

}  // namespace palomir
