#pragma once

// Cell key -> a small number, for the cluster grid: open addressing with linear
// probing in one flat array, since a clustering looks up every marker's cell and
// node-based maps spend most of that time allocating.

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
        : mask_(std::bit_ceil(count * 2 + 2) - 1), slots_(mask_ + 1) {}

    // The value of a key, or `value` stored for it when the key is new; the second
    // is whether it was new.
    std::pair<std::uint32_t, bool> findOrAdd(std::int64_t key, std::uint32_t value) {
        for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.value == none) {
                slot = {key, value};
                return {value, true};
            }
            if (slot.key == key) {
                return {slot.value, false};
            }
        }
    }

    std::uint32_t find(std::int64_t key) const {
        for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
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

    // Neighbouring cells have neighbouring keys: mix them apart.
    std::size_t slotOf(std::int64_t key) const {
        std::uint64_t h = static_cast<std::uint64_t>(key) + 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(h ^ (h >> 31)) & mask_;
    }

    std::size_t mask_;
    std::vector<Slot> slots_;
};

}  // namespace palomir::map::detail
