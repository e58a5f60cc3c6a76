#pragma once

// The store of baked results: every finished model result under its 128-bit
// key, in memory (least recently used out first, within a memory budget) and
// as a ".baked" file in a folder (oldest modification time out first, within
// a disk budget). A result that left memory is read back from its file; a file
// that fails any check is removed and counts as absent, so the result is
// computed again.
//
// ".baked" file, integers little-endian: "PALBAKE1", width, height, channels,
// format (u32 each), the sample byte count (u64), the XXH3-128 of the samples
// (high, then low 64 bits), then exactly that many sample bytes.
//
// Threads: every member may be called from any thread. One mutex guards the
// memory list and its budget; it is never held during file-system work, so
// files are written, read, evicted and cleared without it.

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "palomir/engine/baked_image.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::engine {

// A zero-filled image whose page-aligned samples hold at least one byte.
// Errors: INVALID_ARGUMENT "a baked result's size does not fit in memory"
// (details "width", "height", "channels") when its byte count overflows 64
// bits; the allocation's error unchanged.
Result<std::shared_ptr<BakedImage>> make_baked_image(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t channels, BakedFormat format);

class BakedResultStore {
  public:
    struct Options {
        // Empty: memory only; the store then never touches the disk.
        std::filesystem::path folder;
        std::uint64_t memory_budget = 0;
        std::uint64_t disk_budget = 0;
    };

    // Removes abandoned temporary files of ended processes from the folder
    // (a failure is logged), then evicts files beyond the disk budget.
    explicit BakedResultStore(Options options);

    BakedResultStore(const BakedResultStore&) = delete;
    BakedResultStore& operator=(const BakedResultStore&) = delete;

    // Keeps the result in memory (the newest result is never trimmed away)
    // and writes its file atomically; the write's status, the result staying
    // in memory either way. Contract: the image holds its samples.
    Status insert(const Hash128& key, const std::shared_ptr<const BakedImage>& image);

    // The result from memory, else from its file; null when neither has a
    // usable one. Reading a file marks it recently used.
    std::shared_ptr<const BakedImage> find(const Hash128& key);

    // Drops every result in memory and every ".baked" file; the bytes of the
    // files removed.
    std::uint64_t clear();

    // Keeps at most `bytes` in memory from now on; 0 empties the memory.
    void set_memory_budget(std::uint64_t bytes);

    std::uint64_t memory_bytes() const;

    // Removes the least recently used ".baked" files while the folder's
    // results exceed the disk budget, never the newest one.
    void evict_files() const;

    const Options& options() const { return options_; }

  private:
    struct KeyOrder {
        bool operator()(const Hash128& a, const Hash128& b) const {
            return std::pair(a.high, a.low) < std::pair(b.high, b.low);
        }
    };
    using Entries = std::list<std::pair<Hash128, std::shared_ptr<const BakedImage>>>;

    // Under mutex_.
    void remember(const Hash128& key, std::shared_ptr<const BakedImage> image);
    void trim(std::size_t keep);

    Options options_;
    mutable std::mutex mutex_;
    Entries entries_;  // most recently used first
    std::map<Hash128, Entries::iterator, KeyOrder> index_;
    std::uint64_t memory_bytes_ = 0;
};

namespace detail {

inline constexpr std::size_t k_baked_header_bytes = 48;

// "<32 lower-case hexadecimal digits of the key>.baked".
std::filesystem::path baked_file_name(const Hash128& key);

// The result in the file at `path` after every check of the format; null when
// it cannot be opened (the file stays) or fails a check (the file is removed).
// A result read has its file's modification time set to now.
std::shared_ptr<const BakedImage> read_baked_file(const std::filesystem::path& path);

}  // namespace detail

}  // namespace palomir::engine
