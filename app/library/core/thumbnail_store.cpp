#include "palomir/library/thumbnail_store.hpp"

#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/thumbnail_decoders.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

namespace detail {

// The store as other threads and later turns reach it: jobs go to its queue
// until the store begins to go. Cut under the lock before the queue stops, so
// nothing is posted to a stopped queue.
class StoreLink {
  public:
    explicit StoreLink(ThumbnailStore* store) : store_(store) {}

    // False when the store is going; the job is then dropped.
    bool post(std::function<void(ThumbnailStore&)> job) {
        std::lock_guard lock(mutex_);
        if (store_ == nullptr) return false;
        ThumbnailStore* store = store_;
        store->queue_.post([store, job = std::move(job)] { job(*store); });
        return true;
    }

    void cut() {
        std::lock_guard lock(mutex_);
        store_ = nullptr;
    }

  private:
    std::mutex mutex_;
    ThumbnailStore* store_;
};

// What one load ends with, shared by the load and every caller awaiting it.
// The first delivery counts; a caller that comes later gets it at once.
class LoadOutcome : public std::enable_shared_from_this<LoadOutcome> {
  public:
    void deliver(const ThumbnailResult& result) {
        std::vector<client::CallCompletion<ThumbnailResult>> waiting;
        {
            std::lock_guard lock(mutex_);
            if (result_) return;
            result_.emplace(result);
            waiting = std::exchange(waiting_, {});
        }
        for (const auto& complete : waiting) complete(result);
    }

    // Ends with the outcome; `onCancel` runs when the awaiting task is
    // cancelled, and the call still ends with the outcome.
    client::Call<ThumbnailResult> await(std::function<void()> onCancel) {
        return client::Call<ThumbnailResult>(
            [self = shared_from_this()](const client::CallCompletion<ThumbnailResult>& complete) {
                std::optional<ThumbnailResult> known;
                {
                    std::lock_guard lock(self->mutex_);
                    if (self->result_) {
                        known = self->result_;
                    } else {
                        self->waiting_.push_back(complete);
                    }
                }
                if (known) complete(std::move(*known));
            },
            std::move(onCancel));
    }

  private:
    std::mutex mutex_;
    std::optional<ThumbnailResult> result_;
    std::vector<client::CallCompletion<ThumbnailResult>> waiting_;
};

// The producer's side of a load's outcome: a load that ends without a result
// (its task destroyed with the store, or never started) delivers CANCELLED,
// so no caller waits for ever.
class LoadPromise {
  public:
    explicit LoadPromise(std::shared_ptr<LoadOutcome> outcome) : outcome(std::move(outcome)) {}
    ~LoadPromise() {
        outcome->deliver(ThumbnailResult(ThumbnailFailure(client::PalomirError::cancelled())));
    }
    LoadPromise(const LoadPromise&) = delete;
    LoadPromise& operator=(const LoadPromise&) = delete;

    const std::shared_ptr<LoadOutcome> outcome;
};

// The load's task, known once it has started on the GUI thread. A cancellation
// that comes before that is kept and carried out when the task is attached.
class LoadControl {
  public:
    void attach(const client::TaskHandle& handle) {
        bool cancel = false;
        {
            std::lock_guard lock(mutex_);
            handle_ = handle;
            cancel = cancelled_;
        }
        if (cancel) handle.cancel();
    }

    // Cancels the task's backend call through the host's cancel path.
    void cancel() {
        std::optional<client::TaskHandle> handle;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            handle = handle_;
        }
        if (handle) handle->cancel();
    }

  private:
    std::mutex mutex_;
    std::optional<client::TaskHandle> handle_;
    bool cancelled_ = false;
};

}  // namespace detail

namespace {

// When the machine's memory cannot be read: what 16 GiB would give.
constexpr std::int64_t kFallbackBase = std::int64_t{512} << 20;
constexpr std::array<std::uint32_t, 4> kLevels = {256, 512, 1024, 2048};

ThumbnailResult failed(client::PalomirError error) {
    return ThumbnailResult(ThumbnailFailure(std::move(error)));
}

palomir::v1::GetThumbnailRequest thumbnailRequest(const ThumbnailStore::Key& key) {
    palomir::v1::GetThumbnailRequest request;
    request.set_version_id(key.version);
    request.set_long_edge(key.level);
    request.set_histogram(false);
    return request;
}

}  // namespace

// What the queue answers a request with: the cached picture, or the load to
// await.
struct ThumbnailStore::Ask {
    explicit Ask(Thumbnail thumbnail) : hit(std::move(thumbnail)) {}
    Ask(std::uint64_t load, std::shared_ptr<detail::LoadOutcome> outcome)
        : load(load), outcome(std::move(outcome)) {}

    std::optional<Thumbnail> hit;
    std::uint64_t load = 0;
    std::shared_ptr<detail::LoadOutcome> outcome;
};

std::int64_t ThumbnailStore::baseLimit() {
    static const std::int64_t base = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || pageSize <= 0) return kFallbackBase;
        return std::int64_t{pages} * std::int64_t{pageSize} / 32;
    }();
    return base;
}

ThumbnailStore::ThumbnailStore() : ThumbnailStore(baseLimit()) {}

ThumbnailStore::ThumbnailStore(std::int64_t base)
    : link_(std::make_shared<detail::StoreLink>(this)),
      base_(base),
      queue_("palomir.thumbnails"),
      limit_(base) {}

ThumbnailStore::~ThumbnailStore() {
    // Nothing reaches the queue any more; what it holds runs first. The scope
    // then cancels the loads, whose waiters receive CANCELLED.
    link_->cut();
    queue_.stop();
}

std::uint32_t ThumbnailStore::level(std::uint32_t requested) {
    for (const std::uint32_t level : kLevels) {
        if (requested <= level) return level;
    }
    return kLevels.back();
}

client::Task<ThumbnailResult> ThumbnailStore::thumbnail(std::string version, std::uint32_t size,
                                                        std::shared_ptr<client::PalomirHost> host) {
    return ask(link_, Key(std::move(version), level(size)), std::move(host));
}

client::Task<ThumbnailResult> ThumbnailStore::ask(std::shared_ptr<detail::StoreLink> link, Key key,
                                                  std::shared_ptr<client::PalomirHost> host) {
    client::Call<Ask> asking(
        [link, key, host](const client::CallCompletion<Ask>& complete) {
            const bool posted = link->post([key, host, complete](ThumbnailStore& store) {
                complete(store.request(key, host));
            });
            if (!posted) complete(client::PalomirError::cancelled());
        },
        {});
    client::Result<Ask> asked = co_await std::move(asking);
    if (!asked.ok()) co_return failed(asked.error());
    if (asked->hit) co_return std::move(*asked->hit);
    // A cancelled caller withdraws, on the queue, and goes on waiting: the
    // load's result reaches it whatever happens to the load.
    const std::uint64_t load = asked->load;
    std::function<void()> withdraw = [link, key, load] {
        link->post([key, load](ThumbnailStore& store) { store.abandon(key, load); });
    };
    client::Result<ThumbnailResult> waited = co_await asked->outcome->await(std::move(withdraw));
    co_return std::move(waited).value();
}

ThumbnailStore::Ask ThumbnailStore::request(const Key& key,
                                            const std::shared_ptr<client::PalomirHost>& host) {
    ++clock_;
    if (const auto entry = entries_.find(key); entry != entries_.end()) {
        entry->second.used = clock_;
        return Ask(entry->second.thumbnail);
    }
    const std::int64_t current = generation(key.version);
    // A load that began before an invalidation of its version would bring the
    // old picture: only a load of the current generation is joined. A new one
    // takes the older one's place, whose completion then matches nothing.
    if (const auto load = loads_.find(key);
        load != loads_.end() && load->second.generation == current) {
        ++load->second.waiters;
        return Ask(load->second.number, load->second.outcome);
    }
    const std::uint64_t number = ++lastLoad_;
    auto outcome = std::make_shared<detail::LoadOutcome>();
    auto control = std::make_shared<detail::LoadControl>();
    loads_.insert_or_assign(key, Load{number, 1, current, control, outcome});
    auto promise = std::make_shared<detail::LoadPromise>(outcome);
    // The scope lives until the queue has stopped; an invocation that arrives
    // after the scope has gone is dropped with its promise.
    QMetaObject::invokeMethod(
        &scope_,
        [this, key, number, host, promise, control] {
            startLoad(key, number, host, promise, control);
        },
        Qt::QueuedConnection);
    return Ask(number, outcome);
}

void ThumbnailStore::startLoad(const Key& key, std::uint64_t number,
                               std::shared_ptr<client::PalomirHost> host,
                               std::shared_ptr<detail::LoadPromise> promise,
                               const std::shared_ptr<detail::LoadControl>& control) {
    control->attach(scope_.start(runLoad(link_, key, number, std::move(host), std::move(promise))));
}

client::Task<> ThumbnailStore::runLoad(std::shared_ptr<detail::StoreLink> link, Key key,
                                       std::uint64_t number,
                                       std::shared_ptr<client::PalomirHost> host,
                                       std::shared_ptr<detail::LoadPromise> promise) {
    if (!host) {
        completeLoad(link, key, number, failed(client::PalomirError::hostClosed()), promise);
        co_return;
    }
    const client::CatalogServiceClient catalog(std::move(host));
    const palomir::v1::GetThumbnailRequest request = thumbnailRequest(key);
    client::Result<palomir::v1::GetThumbnailResponse> answer =
        co_await catalog.getThumbnail(request);
    // A failed call's error, cancellation included, goes to the waiters as it is.
    if (!answer.ok()) {
        completeLoad(link, key, number, failed(answer.error()), promise);
        co_return;
    }
    const bool isRender = answer->origin() == palomir::v1::THUMBNAIL_ORIGIN_RENDER;
    auto bytes = std::make_shared<const std::string>(std::move(*answer->mutable_image()));
    // Decoded on the decoding threads, off the GUI thread and the queue; the
    // completion goes from there to the queue.
    ThumbnailDecoders::shared().post([link, key, number, promise, bytes, isRender] {
        std::optional<Thumbnail> decoded = decode(*bytes, isRender);
        completeLoad(link, key, number,
                     decoded ? ThumbnailResult(std::move(*decoded))
                             : ThumbnailResult(ThumbnailFailure(UndecodableThumbnail())),
                     promise);
    });
}

void ThumbnailStore::completeLoad(const std::shared_ptr<detail::StoreLink>& link, const Key& key,
                                  std::uint64_t number, const ThumbnailResult& result,
                                  const std::shared_ptr<detail::LoadPromise>& promise) {
    // The tables first, then the waiters, as one job of the queue.
    const bool posted = link->post([key, number, result, promise](ThumbnailStore& store) {
        store.finish(key, number, result);
        promise->outcome->deliver(result);
    });
    if (!posted) promise->outcome->deliver(result);
}

void ThumbnailStore::abandon(const Key& key, std::uint64_t load) {
    const auto found = loads_.find(key);
    // A load that finished or was replaced is left alone.
    if (found == loads_.end() || found->second.number != load) return;
    if (--found->second.waiters >= 1) return;
    const std::shared_ptr<detail::LoadControl> control = found->second.task;
    loads_.erase(found);
    control->cancel();
    forgetGeneration(key.version);
}

void ThumbnailStore::forgetGeneration(const std::string& version) {
    const bool inFlight = std::any_of(loads_.begin(), loads_.end(), [&](const auto& load) {
        return load.first.version == version;
    });
    if (!inFlight) generations_.erase(version);
}

void ThumbnailStore::finish(const Key& key, std::uint64_t load, const ThumbnailResult& result) {
    const auto found = loads_.find(key);
    // Withdrawn by its last waiter, or replaced by a newer load: caches nothing.
    if (found == loads_.end() || found->second.number != load) return;
    const std::int64_t started = found->second.generation;
    loads_.erase(found);
    if (result.ok() && started == generation(key.version)) insert(result.value(), key);
    forgetGeneration(key.version);
}

void ThumbnailStore::invalidate(std::string version) {
    link_->post([version = std::move(version)](ThumbnailStore& store) {
        store.invalidateOnQueue(version);
    });
}

client::Call<void> ThumbnailStore::invalidating(std::string version) {
    return client::Call<void>(
        [link = link_, version = std::move(version)](const client::CallCompletion<void>& complete) {
            const bool posted = link->post([version, complete](ThumbnailStore& store) {
                store.invalidateOnQueue(version);
                complete(client::Status());
            });
            if (!posted) complete(client::PalomirError::cancelled());
        },
        {});
}

void ThumbnailStore::invalidateOnQueue(const std::string& version) {
    const bool inFlight = std::any_of(loads_.begin(), loads_.end(), [&](const auto& load) {
        return load.first.version == version;
    });
    if (inFlight) ++generations_[version];
    for (const std::uint32_t level : kLevels) {
        const auto entry = entries_.find(Key(version, level));
        if (entry == entries_.end()) continue;
        bytes_ -= entry->second.bytes;
        entries_.erase(entry);
    }
}

void ThumbnailStore::setLimitFraction(double fraction) {
    link_->post([fraction](ThumbnailStore& store) { store.setLimitFractionOnQueue(fraction); });
}

void ThumbnailStore::setLimitFractionOnQueue(double fraction) {
    // Truncated toward zero; a fraction that is no number counts as 0 and the
    // product stays within the integers.
    double limit = fraction * static_cast<double>(base_);
    if (!(limit > 0)) limit = 0;
    constexpr std::int64_t k_half_most = std::numeric_limits<std::int64_t>::max() / 2;
    limit = std::min(limit, static_cast<double>(k_half_most));
    limit_ = static_cast<std::int64_t>(limit);
    trim();
}

void ThumbnailStore::insert(const Thumbnail& thumbnail, const Key& key) {
    const std::int64_t cost =
        std::int64_t{thumbnail.image.bytesPerLine()} * std::int64_t{thumbnail.image.height()};
    if (const auto entry = entries_.find(key); entry != entries_.end()) {
        bytes_ -= entry->second.bytes;
        entries_.erase(entry);
    }
    entries_.emplace(key, Entry(thumbnail, cost, clock_));
    bytes_ += cost;
    trim();
}

void ThumbnailStore::trim() {
    while (bytes_ > limit_ && !entries_.empty()) {
        const auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }
}

std::int64_t ThumbnailStore::generation(const std::string& version) const {
    const auto found = generations_.find(version);
    return found == generations_.end() ? 0 : found->second;
}

client::Call<void> ThumbnailStore::sent() {
    return client::Call<void>(
        [link = link_](const client::CallCompletion<void>& complete) {
            // A load starts on the GUI thread through an invocation the queue
            // posts when it is asked; this one is posted behind them, and the
            // completion's own hop to its awaiter comes after the tasks they
            // start, whose first step sends the request.
            const bool posted = link->post([complete](ThumbnailStore& store) {
                QMetaObject::invokeMethod(
                    &store.scope_, [complete] { complete(client::Status()); },
                    Qt::QueuedConnection);
            });
            if (!posted) complete(client::PalomirError::cancelled());
        },
        {});
}

client::Call<ThumbnailStore::Contents> ThumbnailStore::contents() const {
    return client::Call<Contents>(
        [link = link_](const client::CallCompletion<Contents>& complete) {
            const bool posted = link->post(
                [complete](ThumbnailStore& store) { complete(store.contentsOnQueue()); });
            if (!posted) complete(client::PalomirError::cancelled());
        },
        {});
}

ThumbnailStore::Contents ThumbnailStore::contentsOnQueue() const {
    Contents contents;
    for (const auto& [key, entry] : entries_) {
        contents.entryBytes.emplace(key, entry.bytes);
        contents.entryUsed.emplace(key, entry.used);
    }
    for (const auto& [key, load] : loads_) contents.loads.emplace(key, load.waiters);
    contents.generations.insert(generations_.begin(), generations_.end());
    contents.bytes = bytes_;
    contents.clock = clock_;
    contents.limit = limit_;
    return contents;
}

}  // namespace palomir::library
