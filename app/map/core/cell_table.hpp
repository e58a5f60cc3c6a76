#pragma once

// Cell key -> a small number, for the cluster grid: open addressing with linear
// probing in one flat array, since a clustering looks up every marker's cell and
// node-based maps spend most of that time allocating. Most cells a merging pass
// looks up around a cluster are empty: one bit per key hash in a filter small
// enough to stay in the processor's cache answers most of those without reaching
// into the table.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace palomir::map::detail {

class CellTable {
  public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Room for `count` keys at a load of at most one half.
    explicit CellTable(std::size_t count)
        : mask_(std::bit_ceil(count * 2 + 2) - 1),
          slots_(mask_ + 1),
          filterMask_(std::bit_ceil(count * 16 + 64) - 1),
          filter_((filterMask_ + 1) / 64) {}

    // The value of a key, or `value` stored for it when the key is new; the second
    // is whether it was new.
    std::pair<std::uint32_t, bool> findOrAdd(std::int64_t key, std::uint32_t value) {
        const std::uint64_t h = hash(key);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.value == none) {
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

    // Asks the processor to fetch the key's first slot, for a lookup soon after:
    // lookups of scattered keys wait on memory, and fetching a few ahead overlaps
    // the waits.
    void prefetch(std::int64_t key) const {
        __builtin_prefetch(&slots_[hash(key) & mask_], 1);
    }

    // The same for a key that is likely to be looked up and likely to be there:
    // the filter answers first for the keys that are certainly missing.
    void prefetchIfPresent(std::int64_t key) const {
        const std::uint64_t h = hash(key);
        const std::size_t bit = (h >> 32) & filterMask_;
        if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0) {
            __builtin_prefetch(&slots_[h & mask_]);
        }
    }

    std::uint32_t find(std::int64_t key) const {
        const std::uint64_t h = hash(key);
        const std::size_t bit = (h >> 32) & filterMask_;
        if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
            return none;
        }
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == none || slot.key == key) {
                return slot.value;
            }
        }
    }

  private:
    struct Slot {
        std::int64_t key = 0;
        std::uint32_t value = none;
    };

    // Neighbouring cells have neighbouring keys: mix them apart. The low bits pick
    // the slot, the high bits the filter's bit.
    static std::uint64_t hash(std::int64_t key) {
        std::uint64_t h = static_cast<std::uint64_t>(key) + 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        return h ^ (h >> 31);
    }

    std::size_t mask_;
    std::vector<Slot> slots_;
    std::size_t filterMask_;
    std::vector<std::uint64_t> filter_;
};

}  // namespace palomir::map::detail
