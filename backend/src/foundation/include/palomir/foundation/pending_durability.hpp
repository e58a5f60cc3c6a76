#pragma once

// Durability paid once for many files. A writer that moves many files into
// place, one after another, need not wait for the disk after each: every
// file's data is forced to disk on a few threads of this object's own while
// the writer goes on, and before the writer relies on the files (records them
// somewhere), `make_durable` waits for those syncs and then syncs each folder
// whose entries changed, once. Many syncs under way together share the file
// system's journal commits, which is where the time goes.
//
// Until `make_durable` succeeds a crash may lose any of the files, or leave
// one incomplete under its name; after it succeeds, none is lost.
//
// One thread at a time (its owner, which may hand it on) calls the members;
// the sync threads never call back. Paths passed in are copied.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/temporary_files.hpp"

namespace palomir {

// The calls that force an open file's data, and an open folder's entries, to
// disk: 0, or the errno of the failure. Replaceable so that tests can make
// them fail.
struct SyncCalls {
    std::function<int(int fd)> file_data;
    std::function<int(int fd)> folder;
};

// fdatasync for a file's data, fsync for a folder.
SyncCalls system_sync_calls();

class PendingDurability {
  public:
    explicit PendingDurability(SyncCalls calls = system_sync_calls());
    // Waits for the syncs under way; what is still pending stays unsynced.
    ~PendingDurability();
    PendingDurability(const PendingDurability&) = delete;
    PendingDurability& operator=(const PendingDurability&) = delete;

    // Moves a temporary file the caller has filled onto `target`, without
    // waiting for the disk; the target and its folder become pending. The
    // errors of palomir::move_into_place, after which the temporary file is
    // gone and nothing is pending.
    Status move_into_place(const std::filesystem::path& temporary,
                           const std::filesystem::path& target, ExistingFile existing);

    // Names an unnamed file the caller has filled (detail::open_unnamed_file)
    // `target`, never over anything there, without waiting for the disk; the
    // file, synced through `file`, and its folder become pending. The errors of
    // move_into_place with ExistingFile::keep, after which the file is closed,
    // left unnamed, and nothing is pending.
    Status link_into_place(OwnedDescriptor file, const std::filesystem::path& target);

    // A file whose data must reach the disk; its sync starts with those of
    // the next few files, or at make_durable. A file that cannot be opened
    // fails the next make_durable.
    void add_file(const std::filesystem::path& path);

    // A folder whose entries changed (a file moved in, a folder made in it).
    void add_folder(const std::filesystem::path& folder);

    // Waits until every pending file's data is on disk, then syncs each
    // pending folder once. The first failure, FILE_WRITE_FAILED "cannot write
    // file" with the path and the system's reason. Nothing is pending after
    // it, whatever it returns.
    Status make_durable();

    bool empty() const;

  private:
    // A file on its way to the disk. Its path, kept by the owner in `paths_`
    // until the next make_durable, is read by a sync thread only to name a
    // failure: the sync threads free nothing the owner allocated, which would
    // otherwise contend with the owner's own allocations.
    struct Pending {
        int fd;
        const std::string* path;
    };

    void add_open_file(OwnedDescriptor file, const std::filesystem::path& path);
    void add_folder_of(const std::filesystem::path& file);
    void record_failure(const std::string& path, int error_number);
    // Queues the staged files for the sync threads, starting threads as needed.
    void hand_over();
    void work();

    SyncCalls calls_;
    std::set<std::string> folders_;
    // Files added but not yet handed to the sync threads; the owner's alone.
    std::vector<Pending> staged_;
    std::deque<std::string> paths_;  // the owner's alone

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    // Handed over; those from `queue_next_` on are still to be taken.
    std::vector<Pending> queue_;
    std::size_t queue_next_ = 0;
    std::size_t in_flight_ = 0;
    std::size_t files_ = 0;
    std::optional<Error> failure_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started with the first file
};

}  // namespace palomir
