/*
 * Keeps rendered images within a byte budget and gives up those that are cheapest to compute again
 * for their size. An entry's priority is its cost per byte plus a floor, which rises to the
 * priority of each evicted entry, so entries left unused for long fall behind new ones. The map,
 * the order and the byte count describe the same set of images and must change together.
 */
#include "palomir/pipeline/node_cache.hpp"

#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {

Hash128 cache_key(const Hash128& node_hash, const PixelRegion& region) {
    Hasher hasher;
    hasher.add_hash(node_hash);
    hasher.add_uint32(region.x).add_uint32(region.y);
    hasher.add_uint32(region.width).add_uint32(region.height);
    return hasher.finish();
}

NodeCache::NodeCache(std::uint64_t budget) : budget_(budget) {}

// With a floor of 3, an image of cost 8 and 4 bytes gets priority 3 + 8 / 4 = 5. The caller must
// erase any older position of the key first and store the returned one.
NodeCache::Order::iterator NodeCache::place(const Hash128& key, const CachedImage& image) {
    const std::uint64_t bytes = image.texture.pixel_bytes();
    const double ratio =
        bytes == 0 ? 0.0 : static_cast<double>(image.cost) / static_cast<double>(bytes);
    // Equal priorities leave in the order they were given.
    ++sequence_;
    return order_.insert(Element{floor_ + ratio, sequence_, key}).first;
}

// Returns every image the cache lets go of: the one replaced under this key, those evicted, or the
// new image itself if it was refused.
std::vector<NodeCache::Image> NodeCache::insert(const Hash128& key, Image image) {
    PALOMIR_CHECK(image != nullptr, "NodeCache::insert needs an image");
    std::vector<Image> released;
    if (const auto old = entries_.find(key); old != entries_.end()) {
        used_ -= old->second.image->texture.pixel_bytes();
        order_.erase(old->second.position);
        released.push_back(std::move(old->second.image));
        entries_.erase(old);
    }
    const std::uint64_t bytes = image->texture.pixel_bytes();
    // Storing it would evict everything and still not fit. An older image under the key is gone by
    // now all the same.
    if (bytes > budget_) {
        released.push_back(std::move(image));
        return released;
    }
    const Order::iterator position = place(key, *image);
    entries_.emplace(key, Entry{std::move(image), position});
    used_ += bytes;
    evict(released);
    return released;
}

NodeCache::Image NodeCache::find(const Hash128& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    // A hit is ranked anew with the present floor, so even a lookup changes the order.
    order_.erase(found->second.position);
    found->second.position = place(key, *found->second.image);
    return found->second.image;
}

bool NodeCache::contains(const Hash128& key) const { return entries_.contains(key); }

std::vector<NodeCache::Image> NodeCache::set_budget(std::uint64_t bytes) {
    budget_ = bytes;
    std::vector<Image> released;
    evict(released);
    return released;
}

NodeCache::Image NodeCache::remove(const Hash128& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    used_ -= found->second.image->texture.pixel_bytes();
    order_.erase(found->second.position);
    Image image = std::move(found->second.image);
    entries_.erase(found);
    return image;
}

void NodeCache::evict(std::vector<Image>& released) {
    // used_ is the sum over the entries, so while it exceeds the budget there is an entry left to
    // evict.
    while (used_ > budget_) {
        const auto lowest = order_.begin();
        floor_ = lowest->priority;
        const auto entry = entries_.find(lowest->key);
        used_ -= entry->second.image->texture.pixel_bytes();
        released.push_back(std::move(entry->second.image));
        entries_.erase(entry);
        order_.erase(lowest);
    }
}

}  // namespace palomir::pipeline
