/*
 * Keeps baked images in memory in order of last use and, when a folder is set, as one checksummed
 * file per key. insert() and find() work on memory first under mutex_ and do their file work
 * outside it; an image read from a file is put back into memory. entries_ (latest first), index_
 * and memory_bytes_ describe the same set and change together under the lock. Files are evicted by
 * modification time, which a read renews. A result file that fails a check is deleted and counts
 * as not found, so the caller can bake it again.
 */
#include "palomir/engine/baked_results.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::array<char, 8> k_magic = {'P', 'A', 'L', 'B', 'A', 'K', 'E', '1'};
constexpr std::string_view k_extension = ".baked";

std::uint64_t bytes_per_sample(BakedFormat format) { return format == BakedFormat::unorm8 ? 1 : 2; }

// width x height x channels x bytes per sample, or nothing when it overflows.
std::optional<std::uint64_t> checked_byte_count(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t channels, BakedFormat format) {
    std::uint64_t product = std::uint64_t{width} * height;  // fits: 32 x 32 bits
    // 4000 x 3000 pixels of 3 float16 channels give 72000000 bytes. With both sides at 4294967295
    // the first product still fits, and times 3 it overflows, so nothing is returned.
    for (const std::uint64_t factor : {std::uint64_t{channels}, bytes_per_sample(format)}) {
        std::uint64_t next = 0;
        if (__builtin_mul_overflow(product, factor, &next)) {
            return std::nullopt;
        }
        product = next;
    }
    return product;
}

// Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::byte* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::byte>(value >> (8 * i));
    }
}

void put_u64(std::byte* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::byte>(value >> (8 * i));
    }
}

std::uint32_t get_u32(const std::byte* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Widened before the shift: a byte of 0x80 or more, promoted to int and moved by 24, would
        // reach the sign bit.
        value |= std::uint32_t{std::to_integer<std::uint8_t>(in[i])} << (8 * i);
    }
    return value;
}

std::uint64_t get_u64(const std::byte* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= std::uint64_t{std::to_integer<std::uint8_t>(in[i])} << (8 * i);
    }
    return value;
}

bool is_result_name(const fs::path& path) { return path.extension() == k_extension; }

// Reads up to `size` bytes; the count read (short only at the end of the file
// or on an error).
std::size_t read_fully(int fd, std::byte* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // One read moves at most about 2 GiB on Linux.
        const std::size_t ask = std::min<std::size_t>(size - done, std::size_t{1} << 30);
        const ssize_t got = ::read(fd, out + done, ask);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Owns the descriptor, so each early return of read_baked_file() closes it. Copying is off, as two
// owners would close the same descriptor twice.
class OpenFile {
  public:
    explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

std::shared_ptr<const BakedImage> discard(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return nullptr;
}

}  // namespace

// The size is checked for overflow before anything is allocated. A size of 0 bytes still allocates
// 1, so the buffer can be larger than byte_count().
Result<std::shared_ptr<BakedImage>> make_baked_image(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t channels, BakedFormat format) {
    const std::optional<std::uint64_t> bytes = checked_byte_count(width, height, channels, format);
    if (!bytes.has_value()) {
        return Error(ErrorCode::invalid_argument, "a baked result's size does not fit in memory")
            .with_detail("width", std::int64_t{width})
            .with_detail("height", std::int64_t{height})
            .with_detail("channels", std::int64_t{channels});
    }
    auto image = std::make_shared<BakedImage>();
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->format = format;
    // The system hands out mapped pages zero-filled: no pass over them is needed.
    Result<PageAlignedBuffer> samples =
        PageAlignedBuffer::allocate(static_cast<std::size_t>(std::max<std::uint64_t>(*bytes, 1)));
    if (!samples.ok()) {
        return samples.error();
    }
    image->samples = std::move(samples).value();
    return image;
}

// An empty folder means memory only. A failed tidying is logged and does not keep the store from
// starting; the eviction then applies this run's disk budget to files left by an earlier one.
BakedResultStore::BakedResultStore(Options options) : options_(std::move(options)) {
    if (options_.folder.empty()) {
        return;
    }
    Result<std::size_t> tidied = remove_abandoned_temporary_files(options_.folder);
    if (!tidied.ok()) {
        log::write(
            log::Category::engine, log::Level::error,
            fmt::format("the baked results were not tidied: {}", describe_error(tidied.error())),
            log::Privacy::private_data);
    }
    evict_files();
}

// The image goes to memory before the file is tried, so find() can serve it even if writing fails.
// The returned status speaks of the file alone.
Status BakedResultStore::insert(const Hash128& key,
                                const std::shared_ptr<const BakedImage>& image) {
    PALOMIR_CHECK(image != nullptr && image->samples.size() >= image->byte_count(),
                  "a result holds its samples");
    {
        const std::lock_guard lock(mutex_);
        remember(key, image);
    }
    if (options_.folder.empty()) {
        return Status();
    }
    const std::uint64_t bytes = image->byte_count();
    const std::span<const std::byte> samples(image->samples.data(), bytes);
    const Hash128 digest = hash_bytes(samples);
    // Layout by offset: magic 0, width 8, height 12, channels 16, format 20, byte count 24, digest
    // 32 and 40. read_baked_file() reads the same offsets, so a change must be made in both
    // places.
    std::array<std::byte, detail::k_baked_header_bytes> header{};
    std::memcpy(header.data(), k_magic.data(), k_magic.size());
    put_u32(header.data() + 8, image->width);
    put_u32(header.data() + 12, image->height);
    put_u32(header.data() + 16, image->channels);
    put_u32(header.data() + 20, static_cast<std::uint32_t>(image->format));
    put_u64(header.data() + 24, bytes);
    put_u64(header.data() + 32, digest.high);
    put_u64(header.data() + 40, digest.low);
    Status written =
        write_file_atomically(options_.folder / detail::baked_file_name(key),
                              {std::span<const std::byte>(header), samples}, ExistingFile::replace);
    evict_files();
    return written;
}

std::shared_ptr<const BakedImage> BakedResultStore::find(const Hash128& key) {
    {
        const std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            // splice moves the node to the front without copying it or invalidating the iterator
            // in index_, so the index needs no update.
            entries_.splice(entries_.begin(), entries_, found->second);
            return found->second->second;
        }
    }
    if (options_.folder.empty()) {
        return nullptr;
    }
    // Read without the lock, so two callers may load the same file at once. remember() replaces
    // the first copy by the second, and the bytes are counted once.
    std::shared_ptr<const BakedImage> read =
        detail::read_baked_file(options_.folder / detail::baked_file_name(key));
    if (read == nullptr) {
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    remember(key, read);
    return read;
}

// Images still held by callers live on through their shared pointers. The returned count covers
// the deleted files alone, not the memory.
std::uint64_t BakedResultStore::clear() {
    {
        const std::lock_guard lock(mutex_);
        entries_.clear();
        index_.clear();
        memory_bytes_ = 0;
    }
    if (options_.folder.empty()) {
        return 0;
    }
    std::uint64_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(options_.folder, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!is_result_name(it->path())) {
            continue;
        }
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error) || entry_error) {
            continue;
        }
        const std::uintmax_t size = it->file_size(entry_error);
        if (entry_error) {
            continue;
        }
        if (fs::remove(it->path(), entry_error) && !entry_error) {
            removed += size;
        }
    }
    return removed;
}

void BakedResultStore::set_memory_budget(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    options_.memory_budget = bytes;
    // Keeps no minimum, unlike remember(): a budget of 0 empties the memory.
    trim(0);
}

std::uint64_t BakedResultStore::memory_bytes() const {
    const std::lock_guard lock(mutex_);
    return memory_bytes_;
}

void BakedResultStore::evict_files() const {
    const fs::path& folder = options_.folder;
    std::error_code exists_error;
    if (folder.empty() || !fs::exists(folder, exists_error)) {
        return;  // nothing written yet
    }
    struct Record {
        fs::path path;
        fs::file_time_type modified;
        std::uint64_t size;
    };
    std::vector<Record> records;
    std::uint64_t total = 0;
    const Status walked = walk_folder(
        folder, FolderDepth::top_level,
        [&](const fs::directory_entry& entry) -> Status {
            if (!is_result_name(entry.path())) {
                return Status();
            }
            std::error_code error;
            const std::uintmax_t size = entry.file_size(error);
            if (error) {
                return Status();
            }
            const fs::file_time_type modified = entry.last_write_time(error);
            if (error) {
                return Status();
            }
            records.push_back(Record{.path = entry.path(), .modified = modified, .size = size});
            total += size;
            return Status();
        },
        [](const fs::path& path, std::string_view reason) -> Status {
            return Error(ErrorCode::file_read_failed, "the baked results cannot be listed")
                .with_detail("path", path.string())
                .with_detail("reason", std::string(reason));
        });
    // After a listing that broke off the total is not known, so nothing is deleted.
    if (!walked.ok()) {
        log::write(
            log::Category::engine, log::Level::error,
            fmt::format("the baked results were not evicted: {}", describe_error(walked.error())),
            log::Privacy::private_data);
        return;
    }
    if (total <= options_.disk_budget || records.size() < 2) {
        return;
    }
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.modified < b.modified; });
    // Stops before the last record, so the newest file stays even if it alone exceeds the budget.
    // With a budget of 100 and sizes 60, 50 and 40 from the oldest on, removing the 60 leaves 90
    // and ends the loop.
    for (std::size_t i = 0; i + 1 < records.size() && total > options_.disk_budget; ++i) {
        std::error_code error;
        if (fs::remove(records[i].path, error) && !error) {
            total -= records[i].size;
        }
    }
}

// The caller holds mutex_. An older image under the key is taken out first with its bytes, so no
// key is counted twice.
void BakedResultStore::remember(const Hash128& key, std::shared_ptr<const BakedImage> image) {
    if (auto found = index_.find(key); found != index_.end()) {
        memory_bytes_ -= found->second->second->byte_count();
        entries_.erase(found->second);
        index_.erase(found);
    }
    memory_bytes_ += image->byte_count();
    entries_.emplace_front(key, std::move(image));
    index_[key] = entries_.begin();
    // The new image stays even when it alone exceeds the budget: it is at the front, and one entry
    // is kept.
    trim(1);
}

// Drops from the back, the least recently used. With a budget of 100 and sizes 30, 50 and 40 from
// the front, the 40 goes and 80 remain. The caller holds mutex_.
void BakedResultStore::trim(std::size_t keep) {
    while (memory_bytes_ > options_.memory_budget && entries_.size() > keep) {
        memory_bytes_ -= entries_.back().second->byte_count();
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

namespace detail {

fs::path baked_file_name(const Hash128& key) {
    return fs::path(hash_hex(key) + std::string(k_extension));
}

// A file that cannot be opened is a plain miss and is left; from the header on, a failed check
// deletes the file.
std::shared_ptr<const BakedImage> read_baked_file(const fs::path& path) {
    const OpenFile file(path);
    if (file.fd() < 0) {
        return nullptr;
    }
    struct stat status {};
    // Only a regular file is a result; anything else is left alone.
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    std::array<std::byte, k_baked_header_bytes> header{};
    if (read_fully(file.fd(), header.data(), header.size()) != header.size() ||
        std::memcmp(header.data(), k_magic.data(), k_magic.size()) != 0) {
        return discard(path);
    }
    const std::uint32_t width = get_u32(header.data() + 8);
    const std::uint32_t height = get_u32(header.data() + 12);
    const std::uint32_t channels = get_u32(header.data() + 16);
    const std::uint32_t format_value = get_u32(header.data() + 20);
    // Checked before the cast, as any number can stand in the file and bytes_per_sample() takes
    // whatever is not unorm8 as two bytes.
    if (format_value != static_cast<std::uint32_t>(BakedFormat::unorm8) &&
        format_value != static_cast<std::uint32_t>(BakedFormat::float16)) {
        return discard(path);
    }
    const auto format = static_cast<BakedFormat>(format_value);
    const std::uint64_t stated = get_u64(header.data() + 24);
    // The size is checked against the header and the file before anything is
    // allocated: a damaged header must not ask for memory the file cannot fill.
    const std::optional<std::uint64_t> bytes = checked_byte_count(width, height, channels, format);
    // The product of the header's fields, the stated count and the file's length past the header
    // have to be one number: 4 x 2 x 3 in float16 is 48 for all three.
    if (!bytes.has_value() || *bytes != stated ||
        static_cast<std::uint64_t>(status.st_size) - k_baked_header_bytes != stated) {
        return discard(path);
    }
    Result<std::shared_ptr<BakedImage>> image = make_baked_image(width, height, channels, format);
    if (!image.ok()) {
        return discard(path);
    }
    BakedImage& made = *image.value();
    std::byte extra{};
    // The file can change after fstat: a short read, or a byte past the stated end, discards it.
    if (read_fully(file.fd(), made.samples.data(), stated) != stated ||
        read_fully(file.fd(), &extra, 1) != 0) {
        return discard(path);
    }
    const Hash128 digest = hash_bytes(std::span<const std::byte>(made.samples.data(), stated));
    if (digest.high != get_u64(header.data() + 32) || digest.low != get_u64(header.data() + 40)) {
        return discard(path);
    }
    std::error_code ignored;
    // Marks the file as just used for evict_files(). If it fails, just the order of eviction
    // suffers, so the error is ignored.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return std::move(image).value();
}

}  // namespace detail

}  // namespace palomir::engine
