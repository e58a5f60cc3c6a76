/*
 * Remembers noted paths so that a note can be taken once, with one mutex guarding the state.
 * noted_ finds a note by its normalised path text, while order_ queues iterators to the notes in
 * the order they were first noted, with noted_.end() standing where a note was taken. A note's
 * index in order_ is its place minus first_place_, so whatever pops the front must also raise
 * first_place_.
 */
#include "palomir/service/own_writes.hpp"

namespace palomir::service::detail {
namespace {

std::string normal_text(const std::filesystem::path& path) {
    return path.lexically_normal().native();
}

}  // namespace

void OwnWrites::note(const std::filesystem::path& path) { note(path, Clock::now()); }

void OwnWrites::note(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto [entry, added] =
        noted_.try_emplace(normal_text(path), Note{.time = now, .place = 0});
    entry->second.time = now;
    if (added) {
        // With first_place_ at 5 and three places queued, the new note gets place 8 and sits at
        // index 3.
        entry->second.place = first_place_ + order_.size();
        order_.push_back(entry);
    }
    prune(now);
}

bool OwnWrites::take(const std::filesystem::path& path) { return take(path, Clock::now()); }

bool OwnWrites::take(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    prune(now);
    const auto found = noted_.find(normal_text(path));
    if (found == noted_.end()) {
        return false;
    }
    // The place is blanked before the erase, because found is still needed to read it.
    order_[found->second.place - first_place_] = noted_.end();
    noted_.erase(found);
    prune(now);
    compact();
    return true;
}

std::size_t OwnWrites::places() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

void OwnWrites::prune(Clock::time_point now) {
    while (!order_.empty()) {
        const Notes::iterator front = order_.front();
        if (front != noted_.end()) {
            const bool young = now - front->second.time <= k_lifetime;
            if (young && noted_.size() <= k_most_entries) {
                return;
            }
            noted_.erase(front);
        }
        order_.pop_front();
        ++first_place_;
    }
}

void OwnWrites::compact() {
    // A few stale places are not worth a pass over every note.
    constexpr std::size_t k_slack = 64;
    // Ten notes allow 84 places; an 85th starts the pass, which renumbers the notes from 0.
    if (order_.size() <= 2 * noted_.size() + k_slack) {
        return;
    }
    std::erase(order_, noted_.end());
    first_place_ = 0;
    for (std::size_t place = 0; place < order_.size(); ++place) {
        order_[place]->second.place = place;
    }
}

}  // namespace palomir::service::detail
