/*
 * Keeps a cache folder in step with the system, the libtorch version and the installed models. A
 * key text describing these is stored in a file beside the folder; when a fresh key differs from
 * the stored one, the folder is removed and the new key written. The key file doubles as the lock
 * between processes, so a CoreMLCacheLock comes first and its descriptor is used to read and write
 * the key. Clearing empties the key file, which makes the next comparison fail.
 */
#include "palomir/ai/model_cache.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "palomir/ai/runtime_version.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/log.hpp"

namespace palomir::ai {
namespace {

constexpr std::string_view k_cache_folder = "model-cache";
constexpr std::string_view k_key_file = "palomir-model-cache.key";
constexpr std::size_t k_read_chunk = 4096;

// Unset, empty and relative values all give an empty path, which callers take as no setting.
std::filesystem::path absolute_environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::string kernel_release() {
    utsname names{};
    if (::uname(&names) != 0) return {};
    return names.release;
}

// Measures and removes a folder; the bytes it held, or 0 when the removal failed.
std::uint64_t remove_measured(const std::filesystem::path& folder) {
    // Measured first, because nothing is left to measure after the removal.
    const std::uint64_t bytes = bytes_on_disk(folder);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return error ? 0 : bytes;
}

std::string read_key_file(int descriptor) {
    std::string content;
    char chunk[k_read_chunk];
    off_t offset = 0;
    for (;;) {
        // Explicit offsets leave the descriptor's own position alone, so reading and writing
        // through the lock's descriptor do not disturb each other.
        const ssize_t count = ::pread(descriptor, chunk, sizeof chunk, offset);
        if (count <= 0) break;
        content.append(chunk, static_cast<std::size_t>(count));
        offset += count;
    }
    return content;
}

bool write_key_file(int descriptor, std::string_view key) {
    // Emptied first, or a shorter key would keep the tail of a longer one. If writing then stops
    // midway, the file holds a mere beginning of the key, which will not match at the next
    // comparison.
    if (::ftruncate(descriptor, 0) != 0) return false;
    std::size_t written = 0;
    while (written < key.size()) {
        const ssize_t count = ::pwrite(descriptor, key.data() + written, key.size() - written,
                                       static_cast<off_t>(written));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

// Ends in one of three states: locked, with descriptor_ set; busy, when try_only is set and
// another holder has the lock; or neither, when there is no cache directory or the file cannot be
// opened or locked. Without try_only the call waits for the holder.
CoreMLCacheLock::CoreMLCacheLock(bool try_only) : directory_(application_cache_directory()) {
    if (directory_.empty()) return;
    std::error_code ignored;
    // A failure needs no handling here, because the open below then fails and leads to the log
    // entry.
    std::filesystem::create_directories(directory_, ignored);
    // The key file lies beside the cache folder, not in it, so removing the folder does not take
    // the lock file away.
    const std::filesystem::path key = directory_ / k_key_file;
    const int descriptor = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
        int locked = 0;
        do {
            locked = ::flock(descriptor, LOCK_EX | (try_only ? LOCK_NB : 0));
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
            descriptor_ = descriptor;
            return;
        }
        // Taken before close, which may change errno.
        const bool held_elsewhere = errno == EWOULDBLOCK;
        ::close(descriptor);
        if (try_only && held_elsewhere) {
            busy_ = true;
            return;
        }
    }
    log::write(log::Category::ai, log::Level::error,
               fmt::format("the model cache is not locked while a model loads: {} cannot be locked",
                           key.string()),
               log::Privacy::private_data);
}

CoreMLCacheLock::~CoreMLCacheLock() {
    // Closing also releases the lock, which belongs to the open file.
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::filesystem::path application_cache_directory() {
    // XDG_CACHE_HOME goes first; without it, a HOME of /home/a gives /home/a/.cache/Palomir.
    if (auto cache = absolute_environment_path("XDG_CACHE_HOME"); !cache.empty()) {
        return cache / "Palomir";
    }
    const std::filesystem::path home = absolute_environment_path("HOME");
    if (home.empty()) return {};
    return home / ".cache" / "Palomir";
}

std::filesystem::path core_ml_cache_directory() {
    const std::filesystem::path directory = application_cache_directory();
    if (directory.empty()) return {};
    return directory / k_cache_folder;
}

// Returns the bytes freed; 0 can also mean that there was no cache, that the lock was busy or that
// the removal failed.
std::uint64_t clear_core_ml_cache_key(bool try_only) {
    const std::filesystem::path cache = core_ml_cache_directory();
    std::error_code error;
    if (cache.empty() || !std::filesystem::exists(cache, error)) return 0;
    const CoreMLCacheLock lock(try_only);
    if (lock.busy()) return 0;
    const std::uint64_t freed = remove_measured(cache);
    // A computed key is never empty, so an empty file matches none and the next update starts
    // afresh.
    if (lock.descriptor() >= 0 && ::ftruncate(lock.descriptor(), 0) != 0) {
        log::write(log::Category::ai, log::Level::error,
                   "the key of the model cache was not cleared", log::Privacy::public_data);
    }
    return freed;
}

std::uint64_t refresh_core_ml_cache_key(const std::filesystem::path& models_directory,
                                        bool try_only) {
    const std::filesystem::path cache = core_ml_cache_directory();
    std::error_code error;
    // Tested before locking, since taking the lock would create the directory and the key file
    // even where no cache exists.
    if (cache.empty() || !std::filesystem::exists(cache, error)) return 0;
    const CoreMLCacheLock lock(try_only);
    return update_core_ml_cache_key(lock, models_directory);
}

// The caller holds the lock for the whole call, so that no other process using it changes the key
// between the comparison and the write.
std::uint64_t update_core_ml_cache_key(const CoreMLCacheLock& lock,
                                       const std::filesystem::path& models_directory) {
    if (lock.descriptor() < 0) return 0;
    const std::string key = detail::core_ml_cache_key(models_directory);
    if (read_key_file(lock.descriptor()) == key) return 0;
    // The folder goes before the key is written. In the opposite order, an interruption between
    // the two would leave old contents under a key that matches.
    const std::uint64_t freed = remove_measured(lock.directory() / k_cache_folder);
    if (!write_key_file(lock.descriptor(), key)) {
        log::write(log::Category::ai, log::Level::error,
                   fmt::format("the key of the model cache was not written: {}",
                               (lock.directory() / k_key_file).string()),
                   log::Privacy::private_data);
    }
    return freed;
}

namespace detail {

// The key holds a system line, then for each model folder its name and the full text of its
// install.txt, so an added, removed or changed record alters it. Folders without that file are
// left out, and a models directory that cannot be listed adds nothing.
std::string core_ml_cache_key(const std::filesystem::path& models_directory) {
    std::string key = fmt::format("system {} libtorch {}\n", kernel_release(), libtorch_version());
    // Sorted by path, whatever order the listing gives.
    std::map<std::filesystem::path, std::filesystem::path> records;
    std::error_code error;
    for (std::filesystem::directory_iterator it(models_directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path record = it->path() / "install.txt";
        std::error_code status_error;
        if (std::filesystem::is_regular_file(record, status_error)) {
            records.emplace(it->path(), record);
        }
    }
    for (const auto& [folder, record] : records) {
        key += "model ";
        key += folder.filename().string();
        key += '\n';
        std::ifstream stream(record, std::ios::binary);
        if (stream) key.append(std::istreambuf_iterator<char>(stream), {});
    }
    return key;
}

}  // namespace detail
}  // namespace palomir::ai
