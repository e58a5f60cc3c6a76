#pragma once

// Files written whole reach their final name only complete: they are written to
// a temporary file beside the target, forced to disk, and moved onto the target
// with one rename. Readers see either the old file or the whole new one.
//
// Temporary names are ".<target name>.palomir-m<machine tag>-<pid>-<counter>.tmp".
// While a journal folder is set, each folder that receives a temporary file is
// recorded once in "<pid>.folders" there, so that a later process can remove what
// this one left behind if it ends without cleaning up.
//
// Every function may be called from any thread. One process-wide registry, under
// its own lock, owns the journal; the removal functions take no lock, as they
// only touch files of processes that have ended. Callers own the paths they pass;
// nothing here keeps a reference to them.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir {

// What a move does when the target already exists.
enum class ExistingFile : int {
    keep = 0,     // the move fails and the existing file stays unchanged
    replace = 1,  // the existing file is replaced in one step
};

// Makes `folder` this process's journal folder (created when missing), or ends
// journalling when `folder` is empty. The journal file of the previous folder is
// removed. A journal of this process's id found in `folder` (left by an earlier
// process that had the same id) is carried over. Never fails its caller.
void set_temporary_file_journal(const std::filesystem::path& folder);

// A new temporary path in the folder of `target` (the folder as given, not made
// absolute). Records that folder in the journal, when one is set.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target);

// Moves a temporary file that the caller has filled onto `target`, after forcing
// its data to disk. On failure the temporary file is removed and the error is
// FILE_WRITE_FAILED; with `keep` and an existing target, the reason is "a file
// exists at the path" and the detail "exists" is true.
Status move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                       ExistingFile existing);

// Writes `pieces` in order to a temporary file beside `target` (creating missing
// parent folders) and moves it into place. After a failure the target is
// untouched and no temporary file remains.
Status write_file_atomically(const std::filesystem::path& target,
                             std::span<const std::span<const std::byte>> pieces,
                             ExistingFile existing);
Status write_file_atomically(const std::filesystem::path& target,
                             std::initializer_list<std::span<const std::byte>> pieces,
                             ExistingFile existing);
Status write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             ExistingFile existing);

// FILE_WRITE_FAILED, "cannot write file", with the details "path" and "reason".
Error file_write_error(const std::filesystem::path& path, std::string reason);

// Removes, from the folder's own entries, the temporary files of this machine
// whose process has ended; returns how many were removed. A folder that is not an
// existing directory gives 0. Files of running processes and of other machines,
// and anything that is not a regular file, stay.
Result<std::size_t> remove_abandoned_temporary_files(const std::filesystem::path& folder);

// Reads the journals in `journal_folder` of processes that have ended, cleans the
// folders they list and removes the journals; a journal whose folders could not
// all be reached (a volume not mounted) keeps those folders for up to 90 days.
// Returns how many temporary files were removed; reports no error.
std::size_t remove_temporary_files_of_ended_processes(const std::filesystem::path& journal_folder);

namespace detail {

// The counter part of temporary names: 0 at process start, each name takes the
// current value and adds 1, so names within a process never repeat.
extern std::atomic<std::uint64_t> temporary_file_counter;

// rename() that fails with EEXIST when `to` exists: 0, or -1 with errno set.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A new unnamed file in the file system of `folder`, open for reading and
// writing, with the permission bits `mode` less the umask: nothing of it is
// seen under any name until link_without_replacing names it, and a file never
// named goes with its last descriptor, or with a crash, leaving nothing. The
// descriptor, or -1 with errno set; see makes_no_unnamed_files.
int open_unnamed_file(const std::filesystem::path& folder, mode_t mode);

// Whether an errno of open_unnamed_file says that the folder's file system (or
// the system) makes no unnamed files, so that a named temporary file must do.
bool makes_no_unnamed_files(int error_number);

// Names the unnamed file open as `fd` `to`, in any folder of its file system;
// fails with EEXIST when anything is at `to`, a link leading nowhere too. 0, or
// -1 with errno set.
int link_without_replacing(int fd, const std::filesystem::path& to);

}  // namespace detail

}  // namespace palomir
