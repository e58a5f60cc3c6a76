#pragma once

// The application's in-memory cache of decoded thumbnails, for every screen
// that shows photos. Requested sizes are quantised to four levels; pictures are
// kept by version and level within a byte budget taken from the machine's
// memory; concurrent requests for one version and level share one backend
// request; and a result that an invalidation of its version has made stale is
// handed to its waiters but never cached. Nothing is kept on disk.
//
// Threads: the tables live on a serial queue of the store's own and are
// touched only there. A load runs outside the queue: GetThumbnail as a task of
// the thread that made the store (the GUI thread), then the decoding on the
// process's thumbnail decoding threads; its completion and a caller's
// withdrawal are posted to the queue. Loads are told apart by their numbers.
// Requests, invalidations and budget changes are posted in the order they are
// made.
//
// The store is made and destroyed on the GUI thread. Destroying it cancels
// every load; a caller still waiting then receives CANCELLED.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "palomir/client/call.hpp"
#include "palomir/client/task.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/library/thumbnail.hpp"

namespace palomir::client {
class PalomirHost;
}

namespace palomir::library {

namespace detail {
class StoreLink;
class LoadOutcome;
class LoadPromise;
class LoadControl;
}  // namespace detail

class ThumbnailStore {
  public:
    struct Key {
        Key(std::string version, std::uint32_t level) : version(std::move(version)), level(level) {}
        std::string version;
        // The long edge of the level in pixels: 256, 512, 1024 or 2048.
        std::uint32_t level;
        auto operator<=>(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string>()(key.version) ^
                   (std::size_t(key.level) * 0x9E3779B97F4A7C15ULL);
        }
    };

    struct Entry {
        Entry(Thumbnail thumbnail, std::int64_t bytes, std::int64_t used)
            : thumbnail(std::move(thumbnail)), bytes(bytes), used(used) {}
        Thumbnail thumbnail;
        // The decoded picture's bytes per line times its height.
        std::int64_t bytes;
        // The store's clock at the last hit or at the insertion.
        std::int64_t used;
    };

    // A backend request and its decoding in flight.
    struct Load {
        std::uint64_t number;
        // Callers awaiting it that have not withdrawn.
        int waiters;
        // The version's generation when the load started.
        std::int64_t generation;
        std::shared_ptr<detail::LoadControl> task;
        std::shared_ptr<detail::LoadOutcome> outcome;
    };

    // What the store holds, as read on its queue (for tests and diagnostics).
    struct Contents {
        std::map<Key, std::int64_t> entryBytes;
        std::map<Key, std::int64_t> entryUsed;
        // Waiters of each load in flight.
        std::map<Key, int> loads;
        std::map<std::string, std::int64_t> generations;
        std::int64_t bytes = 0;
        std::int64_t clock = 0;
        std::int64_t limit = 0;
    };

    // The machine's physical memory divided by 32, read once per process.
    static std::int64_t baseLimit();

    // The base budget is `baseLimit()`, or the given one (tests).
    ThumbnailStore();
    explicit ThumbnailStore(std::int64_t base);
    ~ThumbnailStore();
    ThumbnailStore(const ThumbnailStore&) = delete;
    ThumbnailStore& operator=(const ThumbnailStore&) = delete;

    // The level that covers a requested long edge: 256, 512, 1024, else 2048.
    static std::uint32_t level(std::uint32_t requested);

    // Decodes the whole picture at once, a tagged one converted to sRGB;
    // nothing when the bytes are no picture.
    static std::optional<Thumbnail> decode(std::string_view bytes, bool isRender);

    // The thumbnail of `version` at the level of `size`: from the cache, from
    // a load in flight, or from a new load through `host`. A cancelled caller
    // withdraws from the load and still receives its result; the last one to
    // withdraw cancels the backend call.
    client::Task<ThumbnailResult> thumbnail(std::string version, std::uint32_t size,
                                            std::shared_ptr<client::PalomirHost> host);

    // Forgets every cached level of the version and makes the results of its
    // loads in flight uncacheable.
    void invalidate(std::string version);
    // The same when awaited, ending once the store has done it (CANCELLED
    // when the store is gone), so that a caller can ask again after it.
    client::Call<void> invalidating(std::string version);

    // The budget becomes `fraction` of the base budget; entries are evicted
    // down to it at once.
    void setLimitFraction(double fraction);

    client::Call<Contents> contents() const;

    // Ends once every load asked for before it has sent its backend request
    // (or ended); CANCELLED when the store is gone. Calls made after it reach
    // the backend behind those thumbnails.
    client::Call<void> sent();

  private:
    friend class detail::StoreLink;
    struct Ask;

    // A caller's request, from asking the queue to the load's result.
    static client::Task<ThumbnailResult> ask(std::shared_ptr<detail::StoreLink> link, Key key,
                                             std::shared_ptr<client::PalomirHost> host);
    // One load, as a task of the store's scope.
    static client::Task<> runLoad(std::shared_ptr<detail::StoreLink> link, Key key,
                                  std::uint64_t number, std::shared_ptr<client::PalomirHost> host,
                                  std::shared_ptr<detail::LoadPromise> promise);
    // Any thread: hands a load's result to the queue, and its waiters.
    static void completeLoad(const std::shared_ptr<detail::StoreLink>& link, const Key& key,
                             std::uint64_t number, const ThumbnailResult& result,
                             const std::shared_ptr<detail::LoadPromise>& promise);

    // The rest runs on the queue.
    Ask request(const Key& key, const std::shared_ptr<client::PalomirHost>& host);
    void invalidateOnQueue(const std::string& version);
    void abandon(const Key& key, std::uint64_t load);
    void forgetGeneration(const std::string& version);
    void finish(const Key& key, std::uint64_t load, const ThumbnailResult& result);
    void setLimitFractionOnQueue(double fraction);
    void insert(const Thumbnail& thumbnail, const Key& key);
    void trim();
    std::int64_t generation(const std::string& version) const;
    Contents contentsOnQueue() const;

    // The GUI thread.
    void startLoad(const Key& key, std::uint64_t number, std::shared_ptr<client::PalomirHost> host,
                   std::shared_ptr<detail::LoadPromise> promise,
                   const std::shared_ptr<detail::LoadControl>& control);

    const std::shared_ptr<detail::StoreLink> link_;
    const std::int64_t base_;
    mutable SerialQueue queue_;

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::unordered_map<Key, Load, KeyHash> loads_;
    std::unordered_map<std::string, std::int64_t> generations_;
    std::int64_t bytes_ = 0;
    std::int64_t clock_ = 0;
    std::int64_t limit_;
    std::uint64_t lastLoad_ = 0;

    // Last: goes first, with the loads it runs.
    client::TaskScope scope_;
};

}  // namespace palomir::library
