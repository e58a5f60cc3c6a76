#include "palomir/engine/source_cache.hpp"

#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"

namespace palomir::engine {

namespace {

// File identities in the order of their fields.
struct IdentityLess {
    bool operator()(const io::FileStat& a, const io::FileStat& b) const {
        return std::tie(a.device, a.inode, a.size, a.modification_time, a.change_time) <
               std::tie(b.device, b.inode, b.size, b.modification_time, b.change_time);
    }
};

struct HashLess {
    bool operator()(const Hash128& a, const Hash128& b) const {
        return std::tie(a.high, a.low) < std::tie(b.high, b.low);
    }
};

Error unsupported_file(const std::filesystem::path& path, io::ContainerKind kind) {
    return Error(ErrorCode::decode_unsupported, "the engine reads no file of this kind")
        .with_detail("path", path.string())
        .with_detail("format", std::string(io::container_kind_name(kind)));
}

// A file's pixels before their upload: RAW data or a picture.
using Decoded = std::variant<io::RawImage, io::Image>;

// The hash of the bytes, computed on a thread of its own from construction
// on, so that it runs beside the decode that reads the same bytes; on the
// calling thread, in get(), when no thread can be started. The bytes must
// stay valid until get() has returned or the object is destroyed.
class HashBeside {
  public:
    explicit HashBeside(std::span<const std::byte> bytes) : bytes_(bytes) {
        try {
            thread_ = std::jthread([this] { hash_ = hash_bytes(bytes_); });
        } catch (const std::system_error&) {
            // Hashed in get() instead.
        }
    }
    HashBeside(const HashBeside&) = delete;
    HashBeside& operator=(const HashBeside&) = delete;

    Hash128 get() {
        if (thread_.joinable()) thread_.join();
        if (!hash_) hash_ = hash_bytes(bytes_);
        return *hash_;
    }

  private:
    std::span<const std::byte> bytes_;
    std::optional<Hash128> hash_;
    std::jthread thread_;  // last: joined before the members it writes go
};

}  // namespace

struct SourceCache::Impl {
    struct Entry {
        Source source;
        std::uint64_t bytes = 0;
        std::uint64_t file_bytes = 0;  // the size of the contents it was decoded from
        std::list<Hash128>::iterator position;
        std::vector<io::FileStat> identities;
    };

    gpu::Device& device;
    std::uint64_t budget;
    mutable std::mutex mutex;
    std::uint64_t used = 0;
    std::list<Hash128> recency;  // most recently used first
    std::map<Hash128, Entry, HashLess> entries;
    std::map<io::FileStat, Hash128, IdentityLess> identities;
    std::map<io::FileStat, std::shared_future<Result<Source>>, IdentityLess> in_flight;
    Statistics counters;

    Impl(gpu::Device& device_, std::uint64_t budget_) : device(device_), budget(budget_) {}

    // Under the mutex.
    void refresh(const Hash128& hash, Entry& entry, const io::FileStat& identity) {
        recency.splice(recency.begin(), recency, entry.position);
        identities.insert_or_assign(identity, hash);
        for (const io::FileStat& known : entry.identities) {
            if (known == identity) return;
        }
        entry.identities.push_back(identity);
    }

    // Under the mutex.
    void insert(const Hash128& hash, Source source, const io::FileStat& identity) {
        recency.push_front(hash);
        Entry entry;
        entry.bytes = source_bytes(source);
        entry.file_bytes = identity.size;
        entry.source = std::move(source);
        entry.position = recency.begin();
        entry.identities.push_back(identity);
        used += entry.bytes;
        entries.insert_or_assign(hash, std::move(entry));
        identities.insert_or_assign(identity, hash);
    }

    // Under the mutex.
    void drop(std::map<Hash128, Entry, HashLess>::iterator found) {
        const Hash128 hash = found->first;
        for (const io::FileStat& identity : found->second.identities) {
            const auto mapped = identities.find(identity);
            if (mapped != identities.end() && mapped->second == hash) identities.erase(mapped);
        }
        used -= found->second.bytes;
        recency.erase(found->second.position);
        entries.erase(found);
        ++counters.evictions;
    }

    // Under the mutex. A cache exactly at its budget keeps everything.
    void evict() {
        while (used > budget) {
            const auto found = entries.find(recency.back());
            PALOMIR_CHECK(found != entries.end(), "every recency entry has a cache entry");
            drop(found);
        }
    }

    // Under the mutex. Contents can be cached already only when an entry was
    // decoded from contents of the same size.
    bool holds_contents_of_size(std::uint64_t size) const {
        for (const auto& [hash, entry] : entries) {
            if (entry.file_bytes == size) return true;
        }
        return false;
    }

    Result<Decoded> decode(const std::filesystem::path& path, std::span<const std::byte> bytes,
                           const std::function<void()>& bytes_done);
    Result<Source> upload(Decoded decoded, const Hash128& hash);
    Result<Source> load(const std::filesystem::path& path);
};

Result<Decoded> SourceCache::Impl::decode(const std::filesystem::path& path,
                                          std::span<const std::byte> bytes,
                                          const std::function<void()>& bytes_done) {
    const std::string extension = path.extension().string();
    const io::Container container = io::detect_container(bytes);
    {
        std::lock_guard lock(mutex);
        ++counters.decodes;
    }
    const io::FileKind kind = io::file_kind_of(container, extension);
    if (kind == io::FileKind::none) return unsupported_file(path, container.kind);
    if (kind == io::FileKind::picture) {
        Result<io::Image> image = io::decode_with_image_io(bytes, io::SampleType::float16);
        if (!image) return std::move(image).error();
        return Decoded(std::in_place_index<1>, std::move(image).value());
    }
    Result<io::RawImage> image = io::decode_raw(bytes, extension, bytes_done);
    if (!image) return std::move(image).error();
    return Decoded(std::in_place_index<0>, std::move(image).value());
}

Result<Source> SourceCache::Impl::upload(Decoded decoded, const Hash128& hash) {
    if (decoded.index() == 1) {
        Result<std::shared_ptr<const operators::PictureSource>> source =
            operators::make_picture_source(device, std::get<1>(std::move(decoded)), hash);
        if (!source) return std::move(source).error();
        return Source(std::in_place_index<1>, std::move(source).value());
    }
    Result<std::shared_ptr<const operators::RawSource>> source =
        operators::make_raw_source(device, std::get<0>(std::move(decoded)), hash);
    if (!source) return std::move(source).error();
    return Source(std::in_place_index<0>, std::move(source).value());
}

Result<Source> SourceCache::Impl::load(const std::filesystem::path& path) {
    Result<io::FileData> file = io::read_file(path);
    if (!file) return std::move(file).error();
    // The identity taken while reading is the one the contents belong to.
    const io::FileStat read_identity = file->stat;
    const std::span<const std::byte> bytes(file->contents.data(), file->contents.size());
    bool may_be_cached = false;
    {
        std::lock_guard lock(mutex);
        ++counters.reads;
        may_be_cached = holds_contents_of_size(bytes.size());
    }

    Hash128 hash;
    Result<Decoded> decoded = Error(ErrorCode::internal, "the file was not decoded");
    if (may_be_cached) {
        // A copy is recognised without a decode: the hash comes first.
        hash = hash_bytes(bytes);
        {
            std::lock_guard lock(mutex);
            const auto found = entries.find(hash);
            if (found != entries.end()) {
                refresh(hash, found->second, read_identity);
                ++counters.content_hits;
                return found->second.source;
            }
        }
        decoded = decode(path, bytes, [&] { file->contents = PageAlignedBuffer(); });
    } else {
        // No cached contents can match, so the decode need not wait for the
        // hash, which the source carries and the cache is keyed by.
        HashBeside hashing(bytes);
        bool hashed = false;
        // A RAW decoder that is done with the bytes before it copies its
        // samples lets them go then, once they are hashed: the file, the
        // decoder's samples and their copy are never held at once.
        decoded = decode(path, bytes, [&] {
            hash = hashing.get();
            hashed = true;
            file->contents = PageAlignedBuffer();
        });
        if (!hashed) hash = hashing.get();
    }
    // The file's bytes go before the upload at the latest: a large file is
    // never held three times over.
    file->contents = PageAlignedBuffer();
    if (!decoded) return std::move(decoded).error();

    Result<Source> uploaded = upload(std::move(decoded).value(), hash);
    if (!uploaded) return uploaded;
    std::lock_guard lock(mutex);
    const auto found = entries.find(hash);
    if (found != entries.end()) {
        // Another opener cached the same contents meanwhile; its source wins.
        refresh(hash, found->second, read_identity);
        return found->second.source;
    }
    insert(hash, *uploaded, read_identity);
    evict();
    return uploaded;
}

SourceCache::SourceCache(gpu::Device& device, std::uint64_t budget)
    : impl_(std::make_unique<Impl>(device, budget)) {}

SourceCache::~SourceCache() = default;

Result<Source> SourceCache::open(const std::filesystem::path& path) {
    Impl& impl = *impl_;
    Result<io::FileStat> stat = io::stat_file(path);
    if (!stat) return std::move(stat).error();
    const io::FileStat identity = *stat;

    std::promise<Result<Source>> promise;
    {
        std::unique_lock lock(impl.mutex);
        const auto known = impl.identities.find(identity);
        if (known != impl.identities.end()) {
            const Hash128 hash = known->second;
            const auto found = impl.entries.find(hash);
            PALOMIR_CHECK(found != impl.entries.end(),
                          "every recorded identity belongs to a cache entry");
            impl.refresh(hash, found->second, identity);
            ++impl.counters.identity_hits;
            return found->second.source;
        }
        const auto pending = impl.in_flight.find(identity);
        if (pending != impl.in_flight.end()) {
            const std::shared_future<Result<Source>> shared = pending->second;
            lock.unlock();
            return shared.get();
        }
        impl.in_flight.emplace(identity, promise.get_future().share());
    }

    const auto finish = [&] {
        std::lock_guard lock(impl.mutex);
        impl.in_flight.erase(identity);
    };
    try {
        Result<Source> loaded = impl.load(path);
        finish();
        promise.set_value(loaded);
        return loaded;
    } catch (...) {
        finish();
        promise.set_exception(std::current_exception());
        throw;
    }
}

void SourceCache::trim(std::uint64_t budget) {
    std::lock_guard lock(impl_->mutex);
    impl_->budget = budget;
    impl_->evict();
}

bool SourceCache::forget(const std::filesystem::path& path) {
    Result<io::FileStat> stat = io::stat_file(path);
    if (!stat) return false;
    std::lock_guard lock(impl_->mutex);
    const auto known = impl_->identities.find(*stat);
    if (known == impl_->identities.end()) return false;
    const auto found = impl_->entries.find(known->second);
    PALOMIR_CHECK(found != impl_->entries.end(),
                  "every recorded identity belongs to a cache entry");
    // Another holder keeps the memory anyway; the entry lets later opens share it.
    const bool shared =
        std::visit([](const auto& held) { return held.use_count() > 1; }, found->second.source);
    if (shared) return false;
    impl_->drop(found);
    return true;
}

std::uint64_t SourceCache::bytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->used;
}

std::uint64_t SourceCache::budget() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->budget;
}

std::size_t SourceCache::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.size();
}

SourceCache::Statistics SourceCache::statistics() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counters;
}

}  // namespace palomir::engine
