#pragma once

// The parsed lens profiles that were loaded last, shared by every catalog and
// thread of the process: every rendering asks again for the profiles its
// document names, and a hit spares the read, decompression, hash and parse.
//
// The mutex is held only to search, reorder, insert and evict. Two threads
// that miss on one profile at once both insert it; the list then holds the
// identifier twice until eviction, and a lookup takes the first.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace palomir::io {
struct LensProfile;
}  // namespace palomir::io

namespace palomir::catalog::detail {

class ParsedLensProfileCache {
  public:
    static constexpr std::size_t k_capacity = 8;

    // The profile cached under `id`, made the most recently used; null when
    // there is none.
    std::shared_ptr<const io::LensProfile> find(std::string_view id);

    // Puts the profile first and drops the least recently used beyond the
    // capacity.
    void insert(std::string id, std::shared_ptr<const io::LensProfile> profile);

  private:
    struct Entry {
        std::string id;
        std::shared_ptr<const io::LensProfile> profile;
    };

    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

// The process's cache, made on first use and destroyed at exit.
ParsedLensProfileCache& parsed_lens_profile_cache();

}  // namespace palomir::catalog::detail
