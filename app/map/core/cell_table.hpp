#pragma once

// Cell key -> a small number, for the cluster grid. When the keys asked for lie
// within a range not much larger than their number, one flat array indexed by
// key holds them: no hashing, and the neighbouring cells of a row, which a
// merging pass looks up together, share a cache line. Otherwise open addressing
// with linear probing in one flat array, since node-based maps spend most of
// their time allocating; there most cells a merging pass looks up around a
// cluster are empty, and one bit per key hash in a filter small enough to stay
// in the processor's cache answers most of those without reaching into the table.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace palomir::map::detail {

class CellTable {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Room for `count` keys, each within lowest...highest.
    CellTable(std::size_t count, std::int64_t lowest, std::int64_t highest) {
        reset(count, lowest, highest);
    }

    // Empty again, with room for `count` keys within lowest...highest, in the
    // arrays it has already.
    void reset(std::size_t count, std::int64_t lowest, std::int64_t highest) {
        lowest_ = lowest;
        dense_ = isDenseEnough(count, lowest, highest);
        if (dense_) {
            values_.assign(static_cast<std::size_t>(highest - lowest) + 1, kNone);
            return;
        }
        // A load of at most one half.
        mask_ = std::bit_ceil(count * 2 + 2) - 1;
        slots_.assign(mask_ + 1, Slot{});
        filterMask_ = std::bit_ceil(count * 16 + 64) - 1;
        filter_.assign((filterMask_ + 1) / 64, 0);
    }

    // The value of a key, or `value` stored for it when the key is new; the second
    // is whether it was new.
    std::pair<std::uint32_t, bool> findOrAdd(std::int64_t key, std::uint32_t value) {
        if (dense_) {
            std::uint32_t& held = values_[offset(key)];
            if (held == kNone) {
                held = value;
                return {value, true};
            }
            return {held, false};
        }
        const std::uint64_t h = hash(key);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.value == kNone) {
                slot = {key, value};
                const std::size_t bit = (h >> 32) & filterMask_;
                filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
                return {value, true};
            }
            if (slot.key == key) {
                return {slot.value, false};
            }
        }
    }

    // Asks the processor to fetch where the key is kept, for a lookup soon after:
    // lookups of scattered keys wait on memory, and fetching a few ahead overlaps
    // the waits. Any key.
    void prefetch(std::int64_t key) const {
        if (dense_) {
            if (inRange(key)) {
                __builtin_prefetch(&values_[offset(key)], 1);
            }
            return;
        }
        __builtin_prefetch(&slots_[hash(key) & mask_], 1);
    }

    // The same for a key that is likely to be looked up and likely to be there:
    // the filter answers first for the keys that are certainly missing.
    void prefetchIfPresent(std::int64_t key) const {
        if (dense_) {
            if (inRange(key)) {
                __builtin_prefetch(&values_[offset(key)]);
            }
            return;
        }
        const std::uint64_t h = hash(key);
        const std::size_t bit = (h >> 32) & filterMask_;
        if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0) {
            __builtin_prefetch(&slots_[h & mask_]);
        }
    }

    // Any key.
    std::uint32_t find(std::int64_t key) const {
        if (dense_) {
            return inRange(key) ? values_[offset(key)] : kNone;
        }
        const std::uint64_t h = hash(key);
        const std::size_t bit = (h >> 32) & filterMask_;
        if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
            return kNone;
        }
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == kNone || slot.key == key) {
                return slot.value;
            }
        }
    }

    // A flat array of up to sixteen entries per key (four bytes each) costs less
    // to clear than the probing it saves.
    static bool isDenseEnough(std::size_t count, std::int64_t lowest, std::int64_t highest) {
        if (highest < lowest) {
            return false;
        }
        const auto span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
        return span < std::uint64_t{16} * count + 4096 && span < (std::uint64_t{1} << 26);
    }

  private:
    struct Slot {
        std::int64_t key = 0;
        std::uint32_t value = kNone;
    };

    // Wrapping arithmetic: a key below the range lands far above it.
    std::size_t offset(std::int64_t key) const {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(key) -
                                        static_cast<std::uint64_t>(lowest_));
    }
    bool inRange(std::int64_t key) const { return offset(key) < values_.size(); }

    // Neighbouring cells have neighbouring keys: mix them apart. The low bits pick
    // the slot, the high bits the filter's bit.
    static std::uint64_t hash(std::int64_t key) {
        std::uint64_t h = static_cast<std::uint64_t>(key) + 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        return h ^ (h >> 31);
    }

    std::int64_t lowest_ = 0;
    bool dense_ = false;
    std::vector<std::uint32_t> values_;  // dense: by key - lowest
    std::size_t mask_ = 0;
    std::vector<Slot> slots_;
    std::size_t filterMask_ = 0;
    std::vector<std::uint64_t> filter_;
};

}  // namespace palomir::map::detail
