#include "palomir/service/own_writes.hpp"

#include <algorithm>
#include <bit>
#include <span>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::service::detail {
namespace {

// Neither table is made smaller, nor given back below this size.
constexpr std::size_t k_least_room = 16;

Hash128 key_of(const std::filesystem::path& path) {
    const std::string text = path.lexically_normal().native();
    return hash_bytes(std::as_bytes(std::span(text)));
}

std::size_t room_for(std::size_t entries) { return std::max(k_least_room, std::bit_ceil(entries)); }

}  // namespace

void OwnWrites::note(const std::filesystem::path& path) { note(path, Clock::now()); }

void OwnWrites::note(const std::filesystem::path& path, Clock::time_point now) {
    const Hash128 key = key_of(path);
    std::lock_guard lock(mutex_);
    const std::uint32_t place = find(key);
    if (place == k_empty) {
        append(key, now);
    } else {
        ring_[place].time = now;
    }
    prune(now);
}

bool OwnWrites::take(const std::filesystem::path& path) { return take(path, Clock::now()); }

bool OwnWrites::take(const std::filesystem::path& path, Clock::time_point now) {
    const Hash128 key = key_of(path);
    std::lock_guard lock(mutex_);
    prune(now);
    const std::uint32_t place = find(key);
    if (place == k_empty) {
        return false;
    }
    unindex(key);
    ring_[place].time = k_taken;
    prune(now);
    compact();
    return true;
}

std::size_t OwnWrites::places() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void OwnWrites::prune(Clock::time_point now) {
    while (count_ > 0) {
        const Place& front = ring_[first_];
        if (front.time != k_taken) {
            const bool young = now - front.time <= k_lifetime;
            if (young && held_ <= k_most_entries) {
                return;
            }
            unindex(front.key);
        }
        first_ = (first_ + 1) & (ring_.size() - 1);
        --count_;
    }
    // Nothing is held: what a large job made the tables grow to goes back.
    if (ring_.size() > k_least_room) {
        ring_ = {};
        index_ = {};
        first_ = 0;
    }
}

void OwnWrites::compact() {
    // A few stale places are not worth a pass over every note.
    constexpr std::size_t k_slack = 64;
    if (count_ > 2 * held_ + k_slack) {
        rebuild(room_for(held_ + 1));
    }
}

std::uint32_t OwnWrites::find(const Hash128& key) const {
    return index_.empty() ? k_empty : index_[slot_of(key)];
}

std::size_t OwnWrites::slot_of(const Hash128& key) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = key.low & mask;
    while (index_[slot] != k_empty && ring_[index_[slot]].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void OwnWrites::append(const Hash128& key, Clock::time_point now) {
    if (count_ == ring_.size()) {
        // Laid out again in a ring twice the size, or in one of this size
        // when taken notes' places free a quarter of it: either way the next
        // lay-out is as many notings away as this one costs.
        const bool stale = 4 * (count_ - held_) >= count_ && count_ > 0;
        rebuild(stale ? ring_.size() : std::max(k_least_room, 2 * ring_.size()));
    }
    if (2 * (held_ + 1) > index_.size()) {
        rebuild(ring_.size());
    }
    const std::size_t place = (first_ + count_) & (ring_.size() - 1);
    ring_[place] = Place{.key = key, .time = now};
    ++count_;
    index_[slot_of(key)] = static_cast<std::uint32_t>(place);
    ++held_;
}

void OwnWrites::unindex(const Hash128& key) {
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = slot_of(key);
    PALOMIR_CHECK(index_[hole] != k_empty, "only a held note is taken out of the index");
    // Later entries of the run move back into the hole unless that would put
    // them before their home slot, so that no search stops short of them.
    for (std::size_t next = (hole + 1) & mask; index_[next] != k_empty; next = (next + 1) & mask) {
        const std::size_t home = ring_[index_[next]].key.low & mask;
        const bool stays = hole < next ? hole < home && home <= next : hole < home || home <= next;
        if (!stays) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = k_empty;
    --held_;
}

void OwnWrites::rebuild(std::size_t capacity) {
    std::vector<Place> ring(capacity);
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < count_; ++offset) {
        const Place& place = ring_[(first_ + offset) & (ring_.size() - 1)];
        if (place.time != k_taken) ring[count++] = place;
    }
    ring_ = std::move(ring);
    first_ = 0;
    count_ = count;
    // At most half full, with room for the next note.
    index_.assign(room_for(2 * (held_ + 1)), k_empty);
    for (std::size_t place = 0; place < count_; ++place) {
        index_[slot_of(ring_[place].key)] = static_cast<std::uint32_t>(place);
    }
}

}  // namespace palomir::service::detail
