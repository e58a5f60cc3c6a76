#pragma once

// Housekeeping of the model runtime's compiled cache: the folder "model-cache"
// in the application's cache folder ($XDG_CACHE_HOME/Palomir, else
// $HOME/.cache/Palomir) and the key file "palomir-model-cache.key" beside it.
//
// An exclusive lock on the key file is held while a model loads. The file's
// content names the system (kernel release and inference library version) and
// the installation records of the installed models the cache was built for;
// when that no longer matches, the cache folder is removed so that it is
// rebuilt. None of this ever fails its caller: problems are logged and the
// functions return 0 or the bytes actually removed.
//
// Every function may run on any thread. Each lock opens the key file anew, so
// two locks exclude each other across threads and processes alike.

#include <cstdint>
#include <filesystem>
#include <string>

namespace palomir::ai {

// A scoped exclusive lock on the key file. Destroying it releases the lock.
class CoreMLCacheLock {
  public:
    // Takes the lock, waiting for it unless `try_only`. Without an application
    // cache folder no lock is taken. A failure other than "held elsewhere" is
    // logged and leaves the lock not held; callers go on without it.
    explicit CoreMLCacheLock(bool try_only);
    ~CoreMLCacheLock();
    CoreMLCacheLock(const CoreMLCacheLock&) = delete;
    CoreMLCacheLock& operator=(const CoreMLCacheLock&) = delete;

    // The application cache folder; empty when it cannot be determined.
    const std::filesystem::path& directory() const { return directory_; }
    // The key file's descriptor while the lock is held, else -1.
    int descriptor() const { return descriptor_; }
    // True only when a try-only lock found the file locked by another holder.
    bool busy() const { return busy_; }

  private:
    std::filesystem::path directory_;
    int descriptor_ = -1;
    bool busy_ = false;
};

// $XDG_CACHE_HOME/Palomir when XDG_CACHE_HOME holds an absolute path, else
// $HOME/.cache/Palomir when HOME does; empty otherwise.
std::filesystem::path application_cache_directory();

// The application cache folder joined with "model-cache"; empty when that
// folder is empty.
std::filesystem::path core_ml_cache_directory();

// Removes the cache folder and empties the key file, unless the lock is held
// elsewhere (with `try_only`) or there is no cache folder. Returns the bytes
// the folder held, or 0.
std::uint64_t clear_core_ml_cache_key(bool try_only);

// After models were removed from `models_directory`: when a cache folder
// exists, takes the lock (try-only when asked) and checks the key. Returns the
// bytes freed.
std::uint64_t refresh_core_ml_cache_key(const std::filesystem::path& models_directory,
                                        bool try_only);

// With the lock held: when the key file differs from the current key, removes
// the cache folder and writes the key. Returns the bytes freed.
std::uint64_t update_core_ml_cache_key(const CoreMLCacheLock& lock,
                                       const std::filesystem::path& models_directory);

namespace detail {

// The cache key: "system <kernel release> libtorch <version>\n", then for each
// folder of `models_directory` holding a regular file "install.txt", in
// ascending path order, "model <folder name>\n" and that file's content.
std::string core_ml_cache_key(const std::filesystem::path& models_directory);

}  // namespace detail
}  // namespace palomir::ai
