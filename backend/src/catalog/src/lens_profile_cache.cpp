/*
 * Keeps parsed profiles in one process-wide list whose order is the age of last use: a hit or an
 * insertion moves an entry to the front, and eviction takes from the back.
 */
#include "lens_profile_cache.hpp"

#include <iterator>
#include <utility>

namespace palomir::catalog::detail {

std::shared_ptr<const io::LensProfile> ParsedLensProfileCache::find(std::string_view id) {
    const std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->id == id) {
            // Relinks the node without copying it, so the entry is now the front one.
            entries_.splice(entries_.begin(), entries_, entry);
            return entries_.front().profile;
        }
    }
    return nullptr;
}

void ParsedLensProfileCache::insert(std::string id,
                                    std::shared_ptr<const io::LensProfile> profile) {
    std::list<Entry> evicted;  // freed after the mutex is released
    const std::lock_guard lock(mutex_);
    entries_.push_front(Entry{.id = std::move(id), .profile = std::move(profile)});
    // One insertion adds one entry, so dropping one is enough: the ninth pushes out the eighth.
    if (entries_.size() > k_capacity)
        evicted.splice(evicted.end(), entries_, std::prev(entries_.end()));
}

ParsedLensProfileCache& parsed_lens_profile_cache() {
    static ParsedLensProfileCache cache;
    return cache;
}

}  // namespace palomir::catalog::detail
