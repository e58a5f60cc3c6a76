#pragma once

// The images of checkpoint nodes, kept from one render to the next: one grid
// cell of one node's image per entry, keyed by the node's content hash and the
// cell. The cache holds them within a byte budget and evicts by GreedyDual-Size:
// an entry's priority is the running floor plus its cost per byte, the lowest
// priority goes first and the floor rises to each evicted priority, so entries
// unused for long age out.
//
// Ownership: entries are shared, immutable images. The cache never destroys a
// texture: every image it lets go of is handed back to the caller, which keeps
// it until GPU work that may read it has finished.
// Threads: no lock; the owning executor calls it from one thread at a time.
// Cached images may be read from any thread that holds a pointer.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

struct CachedImage {
    gpu::Texture texture;    // the image; its pixel_bytes() are the entry's size
    PixelRegion region;      // the region of the node's image the texture holds
    std::uint64_t cost = 0;  // pixels of work that produced it
};

// The hash of the node hash (16 bytes) and the region's x, y, width and height
// (4 bytes each).
Hash128 cache_key(const Hash128& node_hash, const PixelRegion& region);

class NodeCache {
  public:
    using Image = std::shared_ptr<const CachedImage>;

    explicit NodeCache(std::uint64_t budget);

    // Stores `image` under `key` (which must not be null). Returns what the cache
    // let go of: an image formerly under the key, `image` itself when it is
    // larger than the whole budget, and the entries evicted to stay within it.
    std::vector<Image> insert(const Hash128& key, Image image);
    // The image under `key`, or null. A hit counts as a use and raises the
    // entry's priority.
    Image find(const Hash128& key);
    // Whether `key` is cached, without counting as a use.
    bool contains(const Hash128& key) const;
    // Sets the budget and returns the images evicted to meet it, lowest
    // priority first.
    std::vector<Image> set_budget(std::uint64_t bytes);
    // Takes the image under `key` out of the cache and returns it, or null when
    // the key is not cached. The floor stays: nothing was evicted.
    Image remove(const Hash128& key);

    std::uint64_t budget() const { return budget_; }
    std::uint64_t used() const { return used_; }
    std::size_t size() const { return entries_.size(); }

  private:
    struct HashLess {
        bool operator()(const Hash128& a, const Hash128& b) const {
            return std::tie(a.high, a.low) < std::tie(b.high, b.low);
        }
    };
    struct Element {
        double priority = 0.0;
        std::uint64_t sequence = 0;
        Hash128 key;

        bool operator<(const Element& other) const {
            return std::tie(priority, sequence, key.high, key.low) <
                   std::tie(other.priority, other.sequence, other.key.high, other.key.low);
        }
    };
    using Order = std::set<Element>;
    struct Entry {
        Image image;
        Order::iterator position;
    };

    Order::iterator place(const Hash128& key, const CachedImage& image);
    void evict(std::vector<Image>& released);

    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    double floor_ = 0.0;
    std::uint64_t sequence_ = 0;
    Order order_;
    std::map<Hash128, Entry, HashLess> entries_;
};

}  // namespace palomir::pipeline
