#include "palomir/io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

#include "file_errors.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/parallel_parts.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace {

constexpr std::int64_t k_nanoseconds_per_second = 1'000'000'000;

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * k_nanoseconds_per_second + time.tv_nsec;
}

FileStat file_stat_of(const struct stat& status) {
    return FileStat{
        .device = static_cast<std::uint64_t>(status.st_dev),
        .inode = static_cast<std::uint64_t>(status.st_ino),
        .size = static_cast<std::uint64_t>(status.st_size),
        .modification_time = nanoseconds(status.st_mtim),
        .change_time = nanoseconds(status.st_ctim),
    };
}

bool names_nothing(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

// Opens a regular file for reading. O_NONBLOCK keeps the open of a named pipe
// from waiting for a writer before the type check can refuse it; it is
// cleared again once the descriptor is known to be a regular file.
Result<struct stat> open_regular_file(const fs::path& path, int& fd_out) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error_number = errno;
        if (names_nothing(error_number)) return detail::file_missing_error(path);
        return detail::file_read_error(path, detail::system_error_text(error_number));
    }
    fd_out = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return detail::file_read_error(path, detail::system_error_text(errno));
    }
    if (!S_ISREG(status.st_mode)) return detail::file_read_error(path, "not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return status;
}

// Fills the first `size` bytes of `data` from offset 0 with positional reads,
// each asking for all that remains. Returns the number of bytes read (short
// only at the end of the file), or the errno of a failed read as a negative
// value.
std::int64_t fill_from_start(int fd, std::byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -static_cast<std::int64_t>(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// The least bytes of a file worth a thread of their own when it is read.
constexpr std::uint64_t k_bytes_per_read_part = std::uint64_t{4} << 20;

// fill_from_start over parts of the range at once: the reads are the first
// touch of fresh memory, whose faults cost more than the copies, and both are
// spread over the cores. The same result: the bytes read up to the first gap
// (short only at the end of the file), or the first failure's errno, negated.
std::int64_t fill_in_parts(int fd, std::byte* data, std::size_t size) {
    const std::uint32_t parts = parts_for(size, k_bytes_per_read_part);
    if (parts == 1) return fill_from_start(fd, data, size);
    std::vector<std::int64_t> results(parts, 0);
    const auto start_of = [&](std::uint32_t part) {
        return static_cast<std::size_t>(std::uint64_t{size} * part / parts);
    };
    run_in_parts(parts, [&](std::uint32_t part) {
        const std::size_t start = start_of(part);
        const std::size_t length = start_of(part + 1) - start;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got =
                ::pread(fd, data + start + done, length - done, static_cast<off_t>(start + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                results[part] = -static_cast<std::int64_t>(errno);
                return;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        results[part] = static_cast<std::int64_t>(done);
    });
    for (std::uint32_t part = 0; part < parts; ++part) {
        if (results[part] < 0) return results[part];
        const std::size_t length = start_of(part + 1) - start_of(part);
        if (static_cast<std::size_t>(results[part]) < length) {
            return static_cast<std::int64_t>(start_of(part)) + results[part];
        }
    }
    return static_cast<std::int64_t>(size);
}

bool same_content_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim);
}

// The whole file into the start of `buffer`, mapped anew (exactly the file's
// size) when the file does not fit; the status after the read.
Result<FileStat> read_whole_file(const fs::path& path, PageAlignedBuffer& buffer,
                                 const std::function<void(detail::ReadStage)>& observe) {
    using detail::file_read_error;
    using detail::ReadStage;
    using detail::system_error_text;
    int raw_fd = -1;
    Result<struct stat> opened = open_regular_file(path, raw_fd);
    const OwnedDescriptor fd(raw_fd);
    if (!opened) return std::move(opened).error();
    const struct stat first = *opened;
    if (observe) observe(ReadStage::before_reading);

    const auto size = static_cast<std::size_t>(first.st_size);
    if (buffer.size() < size) {
        // The old mapping goes first, so that two never live at once. The
        // read writes every byte or fails, and a failed read's bytes are
        // never looked at: so the memory may be what a released buffer left,
        // and once this one is released the photo decoded from it renders
        // into its pages instead of fresh ones.
        buffer.release();
        Result<PageAlignedBuffer> allocated = allocate_bulk(size, BulkContent::written_in_full);
        if (!allocated) return std::move(allocated).error();
        buffer = std::move(allocated).value();
    }

    const std::int64_t read = fill_in_parts(fd.get(), buffer.data(), size);
    if (read < 0) return file_read_error(path, system_error_text(static_cast<int>(-read)));
    if (static_cast<std::size_t>(read) < size) {
        return file_read_error(path, "file became shorter while being read");
    }
    if (observe) observe(ReadStage::after_reading);

    std::byte probe{};
    ssize_t beyond = -1;
    do {
        beyond = ::pread(fd.get(), &probe, 1, first.st_size);
    } while (beyond < 0 && errno == EINTR);
    if (beyond < 0) return file_read_error(path, system_error_text(errno));
    if (beyond > 0) return file_read_error(path, "file became longer while being read");

    struct stat second {};
    if (::fstat(fd.get(), &second) != 0) return file_read_error(path, system_error_text(errno));
    if (!same_content_identity(first, second)) {
        return file_read_error(path, "file changed while being read");
    }
    // The descriptor keeps reading the file it opened even after another file
    // was renamed over the path; the bytes would then belong to a file that the
    // path no longer names.
    struct stat at_path {};
    if (::stat(path.c_str(), &at_path) != 0 || at_path.st_dev != first.st_dev ||
        at_path.st_ino != first.st_ino) {
        return file_read_error(path, "file changed while being read");
    }
    return file_stat_of(second);
}

}  // namespace

Result<FileStat> stat_file(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error_number = errno;
        if (names_nothing(error_number)) return detail::file_missing_error(path);
        return detail::file_read_error(path, detail::system_error_text(error_number));
    }
    if (!S_ISREG(status.st_mode)) return detail::file_read_error(path, "not a regular file");
    return file_stat_of(status);
}

Result<FileData> read_file(const fs::path& path) {
    return detail::read_file_observed(path, nullptr);
}

Result<FileData> detail::read_file_observed(const fs::path& path,
                                            const std::function<void(ReadStage)>& observe) {
    PageAlignedBuffer buffer;
    Result<FileStat> stat = read_whole_file(path, buffer, observe);
    if (!stat) return std::move(stat).error();
    return FileData{.contents = std::move(buffer), .stat = *stat};
}

Result<FileView> read_file_into(const fs::path& path, PageAlignedBuffer& buffer) {
    Result<FileStat> stat = read_whole_file(path, buffer, nullptr);
    if (!stat) return std::move(stat).error();
    return FileView{.contents = std::span<const std::byte>(buffer.data(), stat->size),
                    .stat = *stat};
}

Result<FileData> read_file_head(const fs::path& path, std::uint64_t max_bytes) {
    int raw_fd = -1;
    Result<struct stat> opened = open_regular_file(path, raw_fd);
    const OwnedDescriptor fd(raw_fd);
    if (!opened) return std::move(opened).error();
    const FileStat stat = file_stat_of(*opened);

    const std::uint64_t amount = std::min(stat.size, max_bytes);
    Result<PageAlignedBuffer> allocated =
        PageAlignedBuffer::allocate(static_cast<std::size_t>(amount));
    if (!allocated) return std::move(allocated).error();
    PageAlignedBuffer buffer = std::move(allocated).value();

    // A file that ended early leaves the rest of the buffer zero.
    const std::int64_t read = fill_from_start(fd.get(), buffer.data(), buffer.size());
    if (read < 0) {
        return detail::file_read_error(path, detail::system_error_text(static_cast<int>(-read)));
    }
    return FileData{.contents = std::move(buffer), .stat = stat};
}

}  // namespace palomir::io
