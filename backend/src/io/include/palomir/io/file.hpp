#pragma once

// Whole-file reads with a check that the file did not change while it was
// read, reads of a file's first bytes, file status, and copies checked against
// the source's hash.
//
// Free functions without state: they block in the file system and may run on
// any thread at the same time. A returned FileData belongs to the caller; the
// paths passed in are only read during the call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::io {

// The status of a regular file. Times are nanoseconds since 1970-01-01 UTC.
struct FileStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;              // bytes
    std::int64_t modification_time = 0;  // last change of the content
    std::int64_t change_time = 0;        // last change of content, owner, permissions or links

    friend bool operator==(const FileStat&, const FileStat&) = default;
};

// Bytes read from a file with the status that belongs to them. Move-only.
struct FileData {
    PageAlignedBuffer contents;
    FileStat stat;
};

// The status of the regular file at `path` (symbolic links followed).
// FILE_MISSING "file does not exist" when nothing is there; FILE_READ_FAILED
// "cannot read file" otherwise, with "reason" "not a regular file" for folders,
// devices, sockets and pipes.
Result<FileStat> stat_file(const std::filesystem::path& path);

// The whole file in one page-aligned buffer of exactly its size. Fails with
// FILE_READ_FAILED when the file grew, shrank or was changed or replaced while
// it was read; the returned status is the one taken after the read.
Result<FileData> read_file(const std::filesystem::path& path);

// A whole file read into a buffer the caller keeps: `contents` views its start.
struct FileView {
    std::span<const std::byte> contents;
    FileStat stat;
};

// read_file into `buffer`, which is mapped anew only when the file does not
// fit in it, so that reading many files one after another does not map and
// unmap memory for each. The returned view stays valid until the buffer is
// used again or destroyed. The errors and change checks of read_file.
Result<FileView> read_file_into(const std::filesystem::path& path, PageAlignedBuffer& buffer);

// At most `max_bytes` bytes from the start of the file, without a change check.
// `stat.size` is the file's full size, not the amount read.
Result<FileData> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

// Copies `from` to `to` through a temporary file beside `to`, reads the copy
// back and moves it into place only when its hash equals `expected`. Never
// replaces an existing `to`; a failed copy leaves no temporary file behind.
Status copy_file_checked(const std::filesystem::path& from, const std::filesystem::path& to,
                         Hash128 expected);

namespace detail {

// The two moments of a whole-file read at which another process could change
// the file: after the first status, and after the last byte was read.
enum class ReadStage : int {
    before_reading = 0,
    after_reading = 1,
};

// read_file with a callback run at each stage on the calling thread, so that
// tests can change the file exactly there.
Result<FileData> read_file_observed(const std::filesystem::path& path,
                                    const std::function<void(ReadStage)>& observe);

}  // namespace detail

}  // namespace palomir::io
