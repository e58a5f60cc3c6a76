/*
 * Computes 128-bit XXH3 hashes, either in one call or piece by piece through Hasher. The add
 * operations all end in update, which gathers small pieces in a pending buffer and passes them to
 * the library's state in larger runs. finish empties that buffer before it reads the digest. The
 * digest depends on the bytes and their order, not on how they were buffered, so changing an add
 * operation's width or order changes the hashes.
 */
#include "palomir/foundation/hash.hpp"

#define XXH_STATIC_LINKING_ONLY
#include <fmt/format.h>
#include <xxhash.h>

#include <bit>
#include <cstring>

#include "palomir/foundation/check.hpp"

namespace palomir {

// Stored hashes are defined over little-endian encodings; a big-endian build
// would need byte swaps in the add operations.
static_assert(std::endian::native == std::endian::little);
// The library needs its state aligned to 64 bytes; plain new honours this because the type itself
// carries the alignment.
static_assert(alignof(XXH3_state_s) >= 64);

namespace detail {

// Defined here because delete needs the complete type, which xxhash.h gives only with
// XXH_STATIC_LINKING_ONLY.
void HasherStateDeleter::operator()(XXH3_state_s* state) const noexcept { delete state; }

}  // namespace detail

Hasher::Hasher() : state_(new XXH3_state_s()) {  // value-initialised: zero-filled
    const XXH_errorcode result = XXH3_128bits_reset(state_.get());
    PALOMIR_CHECK(result == XXH_OK, "XXH3_128bits_reset fails only for a null state");
}

void Hasher::update(const void* data, std::size_t size) {
    PALOMIR_CHECK(state_ != nullptr, "a hasher is used only while it has not been moved from");
    if (size == 0) return;  // adds nothing; spares the library a possibly null pointer
    if (pending_size_ + size > k_pending_capacity) {
        // Pending bytes go first to keep the order. A piece that would fill the buffer alone then
        // skips the copy; a smaller one now fits. With a capacity of 256 and 250 pending, adding
        // 10 flushes 250 and leaves 10.
        flush();
        if (size >= k_pending_capacity) {
            const XXH_errorcode result = XXH3_128bits_update(state_.get(), data, size);
            PALOMIR_CHECK(result == XXH_OK,
                          "XXH3_128bits_update fails only for a null state or "
                          "null data with a length");
            return;
        }
    }
    std::memcpy(pending_.data() + pending_size_, data, size);
    pending_size_ += size;
}

// Const so that finish can call it. Callers check state_ beforehand.
void Hasher::flush() const {
    if (pending_size_ == 0) return;
    const XXH_errorcode result = XXH3_128bits_update(state_.get(), pending_.data(), pending_size_);
    PALOMIR_CHECK(result == XXH_OK,
                  "XXH3_128bits_update fails only for a null state or null data with a length");
    pending_size_ = 0;
}

Hasher& Hasher::add_bytes(std::span<const std::byte> bytes) {
    update(bytes.data(), bytes.size());
    return *this;
}

// Hashes the bit pattern, so 0.0 and -0.0 give different hashes although they compare equal.
Hasher& Hasher::add_float(float value) {
    update(&value, sizeof value);
    return *this;
}

Hasher& Hasher::add_double(double value) {
    update(&value, sizeof value);
    return *this;
}

Hasher& Hasher::add_uint64(std::uint64_t value) {
    update(&value, sizeof value);
    return *this;
}

Hasher& Hasher::add_uint32(std::uint32_t value) {
    update(&value, sizeof value);
    return *this;
}

Hasher& Hasher::add_uint8(std::uint8_t value) {
    update(&value, sizeof value);
    return *this;
}

Hasher& Hasher::add_bool(bool value) { return add_uint8(value ? 1 : 0); }

Hasher& Hasher::add_hash(Hash128 hash) { return add_uint64(hash.high).add_uint64(hash.low); }

// The length goes first to mark where each text ends: "ab" then "c" differs from "a" then "bc".
Hasher& Hasher::add_string(std::string_view text) {
    const std::uint64_t length = text.size();
    update(&length, sizeof length);
    update(text.data(), text.size());
    return *this;
}

// Reading the digest leaves the state as it was, so more can be added afterwards.
Hash128 Hasher::finish() const {
    PALOMIR_CHECK(state_ != nullptr, "a hasher is used only while it has not been moved from");
    flush();
    const XXH128_hash_t digest = XXH3_128bits_digest(state_.get());
    return Hash128{digest.high64, digest.low64};
}

Hash128 hash_bytes(std::span<const std::byte> bytes) {
    const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
    return Hash128{digest.high64, digest.low64};
}

// Zero padding keeps the text at 32 digits, so different hashes can't share one text.
std::string hash_hex(Hash128 hash) { return fmt::format("{:016x}{:016x}", hash.high, hash.low); }

std::string hash_text(Hash128 hash) { return "xxh3-128:" + hash_hex(hash); }

}  // namespace palomir
