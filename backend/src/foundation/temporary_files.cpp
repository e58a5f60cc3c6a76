#include "palomir/foundation/temporary_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "palomir/foundation/log.hpp"
#include "palomir/foundation/process.hpp"

namespace fs = std::filesystem;

namespace palomir {
namespace detail {

std::atomic<std::uint64_t> temporary_file_counter{0};

// File systems that refuse the flag get link() and unlink(), which fail the
// same way.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

int open_unnamed_file(const fs::path& folder, mode_t mode) {
    // An unnamed file is named through its entry in /proc, the one way that
    // needs no privilege; without /proc it could never be named.
    static const bool can_be_named = ::access("/proc/self/fd", X_OK) == 0;
    if (!can_be_named) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Not O_EXCL, which would keep the file from ever being named.
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

bool makes_no_unnamed_files(int error_number) {
    // EISDIR: a kernel older than the flag opened the folder itself.
    return error_number == EOPNOTSUPP || error_number == EISDIR;
}

int link_without_replacing(int fd, const fs::path& to) {
    const std::string entry = fmt::format("/proc/self/fd/{}", fd);
    // A link never replaces its target, nor follows a link standing there.
    return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace detail

namespace {

constexpr std::string_view k_marker = ".palomir-";
constexpr std::string_view k_suffix = ".tmp";
constexpr std::size_t k_shortest_temporary_name = 9;
constexpr std::string_view k_journal_extension = ".folders";
// A journal that still lists unreachable folders is kept this long after the
// last write of the process that made it.
constexpr std::int64_t k_journal_lifetime_seconds = 90 * 24 * 60 * 60;

std::string system_message(int error_number) {
    return std::system_category().message(error_number);
}

// Closes on destruction unless closed explicitly, whose result then counts.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

bool write_all(int fd, std::span<const std::byte> bytes) {
    const std::byte* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text));
}

// The entries of a journal: each NUL-terminated piece, in file order; a trailing
// piece without its NUL is ignored. Nothing when the file cannot be read.
std::vector<std::string> read_journal(const fs::path& journal) {
    std::vector<std::string> entries;
    FileDescriptor fd(::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return entries;
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return entries;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    for (std::size_t end = contents.find('\0'); end != std::string::npos;
         end = contents.find('\0', start)) {
        entries.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Makes a finished rename survive a power cut. A failure here does not undo the
// rename, so it is not reported.
void sync_folder_of(const fs::path& target) {
    const fs::path parent = target.parent_path();
    FileDescriptor fd(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// The rename step shared by both writers; the temporary file's data is already
// on disk.
Status rename_into_place(const fs::path& temporary, const fs::path& target, ExistingFile existing) {
    const int result = existing == ExistingFile::replace
                           ? ::rename(temporary.c_str(), target.c_str())
                           : detail::rename_without_replacing(temporary, target);
    if (result == 0) {
        sync_folder_of(target);
        return {};
    }
    const int saved = errno;
    ::unlink(temporary.c_str());
    if (saved == EEXIST) {
        return file_write_error(target, "a file exists at the path").with_detail("exists", true);
    }
    return file_write_error(target, system_message(saved));
}

// 0 on success, else the errno of the failed step.
int sync_file(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    if (::fsync(fd.get()) != 0) return errno;
    if (!fd.close()) return errno;
    return 0;
}

bool write_and_sync(const fs::path& path, std::span<const std::span<const std::byte>> pieces) {
    // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) return false;
    for (const std::span<const std::byte> piece : pieces) {
        if (!write_all(fd.get(), piece)) return false;
    }
    if (::fsync(fd.get()) != 0) return false;
    return fd.close();
}

struct TemporaryName {
    std::string_view machine;  // empty for the older form, which carries no tag
    pid_t pid;
};

std::optional<TemporaryName> parse_temporary_name(std::string_view name) {
    if (name.size() < k_shortest_temporary_name || name.front() != '.' ||
        !name.ends_with(k_suffix)) {
        return std::nullopt;
    }
    const std::size_t marker = name.rfind(k_marker);
    if (marker == std::string_view::npos) return std::nullopt;
    std::string_view rest = name.substr(marker + k_marker.size());

    TemporaryName parsed{};
    if (rest.starts_with('m')) {
        const std::size_t dash = rest.find('-', 1);
        if (dash == std::string_view::npos || dash == 1) return std::nullopt;
        parsed.machine = rest.substr(1, dash - 1);
        rest.remove_prefix(dash + 1);
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == rest.size() || rest[digits] != '-') return std::nullopt;
    const std::optional<pid_t> pid = parse_pid(rest.substr(0, digits));
    if (!pid) return std::nullopt;
    parsed.pid = *pid;
    return parsed;
}

bool is_abandoned_here(const TemporaryName& name) {
    if (!name.machine.empty() && name.machine != machine_tag()) return false;
    return !process_is_alive(name.pid);
}

bool is_regular_file_itself(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    return !ec && fs::is_regular_file(status);
}

// Rewrites a journal with `folders` and gives it back `modified`, so that its
// age keeps counting from the last write of the process that made it.
void rewrite_journal(const fs::path& journal, const std::vector<std::string>& folders,
                     const timespec& modified) {
    FileDescriptor fd(::open(journal.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return;
    for (const std::string& folder : folders) {
        if (!write_all(fd.get(), bytes_of(folder)) || !write_all(fd.get(), bytes_of({"\0", 1}))) {
            return;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ::futimens(fd.get(), times);
}

bool is_at_most(const timespec& modified, std::int64_t seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age_seconds = static_cast<std::int64_t>(now.tv_sec) - modified.tv_sec;
    if (age_seconds != seconds) return age_seconds < seconds;
    return now.tv_nsec <= modified.tv_nsec;
}

std::size_t clean_after_journal(const fs::path& journal) {
    struct stat before {};
    // Only a journal file itself is read or changed, never what a link points to.
    if (::lstat(journal.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return 0;

    std::size_t removed = 0;
    std::vector<std::string> unreachable;
    for (std::string& folder : read_journal(journal)) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            const Result<std::size_t> count = remove_abandoned_temporary_files(folder);
            if (count) removed += *count;
        } else {
            unreachable.push_back(std::move(folder));
        }
    }

    struct stat after {};
    if (::lstat(journal.c_str(), &after) == 0 && !unreachable.empty() &&
        is_at_most(after.st_mtim, k_journal_lifetime_seconds)) {
        rewrite_journal(journal, unreachable, after.st_mtim);
    } else {
        ::unlink(journal.c_str());
    }
    return removed;
}

}  // namespace

namespace detail {

// The journal of this process: its path (empty while none is set) and the folders
// already written to it. One per process; the lock also orders journal writes.
class TemporaryFileRegistry {
  public:
    static TemporaryFileRegistry& instance() {
        static TemporaryFileRegistry registry;
        return registry;
    }

    void set_journal(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        if (!journal_.empty()) ::unlink(journal_.c_str());
        recorded_.clear();
        journal_.clear();
        if (folder.empty()) return;

        std::error_code ec;
        fs::create_directories(folder, ec);
        journal_ = folder / fmt::format("{}{}", ::getpid(), k_journal_extension);
        // Left by an earlier process that had our id: its folders may still hold
        // its temporary files, so they stay listed.
        const std::vector<std::string> carried = read_journal(journal_);
        ::unlink(journal_.c_str());
        for (const std::string& entry : carried) record_locked(entry);
    }

    void record_folder_of(const fs::path& target) {
        std::lock_guard lock(mutex_);
        if (journal_.empty()) return;
        std::error_code ec;
        const fs::path parent = target.parent_path();
        const fs::path folder = parent.empty() ? fs::current_path(ec) : fs::absolute(parent, ec);
        if (ec) return;
        record_locked(folder.native());
    }

  private:
    TemporaryFileRegistry() = default;

    void record_locked(const std::string& folder) {
        if (!recorded_.insert(folder).second) return;
        FileDescriptor fd(
            ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        // One write per entry, so an entry is never split by a crash between two.
        std::string entry = folder;
        entry.push_back('\0');
        const bool written = fd.valid() && write_all(fd.get(), bytes_of(entry));
        const bool closed = fd.valid() && fd.close();
        if (!written || !closed) {
            log::write(log::Category::foundation, log::Level::error,
                       fmt::format("the folders of temporary files cannot be recorded in {}",
                                   journal_.string()),
                       log::Privacy::private_data);
        }
    }

    std::mutex mutex_;
    fs::path journal_;
    std::set<std::string> recorded_;
};

}  // namespace detail

void set_temporary_file_journal(const fs::path& folder) {
    detail::TemporaryFileRegistry::instance().set_journal(folder);
}

fs::path temporary_path_beside(const fs::path& target) {
    detail::TemporaryFileRegistry::instance().record_folder_of(target);
    const std::uint64_t number = detail::temporary_file_counter.fetch_add(1);
    return target.parent_path() / fmt::format(".{}.palomir-m{}-{}-{}.tmp",
                                              target.filename().native(), machine_tag(), ::getpid(),
                                              number);
}

Status move_into_place(const fs::path& temporary, const fs::path& target, ExistingFile existing) {
    if (const int error = sync_file(temporary); error != 0) {
        ::unlink(temporary.c_str());
        return file_write_error(target, system_message(error));
    }
    return rename_into_place(temporary, target, existing);
}

Status write_file_atomically(const fs::path& target,
                             std::span<const std::span<const std::byte>> pieces,
                             ExistingFile existing) {
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return file_write_error(parent, ec.message());
    }
    const fs::path temporary = temporary_path_beside(target);
    if (!write_and_sync(temporary, pieces)) {
        ::unlink(temporary.c_str());
        return file_write_error(target, "the file cannot be written");
    }
    return rename_into_place(temporary, target, existing);
}

Status write_file_atomically(const fs::path& target,
                             std::initializer_list<std::span<const std::byte>> pieces,
                             ExistingFile existing) {
    return write_file_atomically(
        target, std::span<const std::span<const std::byte>>(pieces.begin(), pieces.size()),
        existing);
}

Status write_file_atomically(const fs::path& target, std::string_view contents,
                             ExistingFile existing) {
    const std::span<const std::byte> piece = bytes_of(contents);
    return write_file_atomically(target, std::span(&piece, 1), existing);
}

Error file_write_error(const fs::path& path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "cannot write file")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

Result<std::size_t> remove_abandoned_temporary_files(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::size_t{0};

    std::vector<fs::path> abandoned;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file_name = it->path().filename();
        const std::optional<TemporaryName> name = parse_temporary_name(file_name.native());
        if (name && is_abandoned_here(*name) && is_regular_file_itself(*it)) {
            abandoned.push_back(it->path());
        }
    }
    if (ec) return file_write_error(folder, ec.message());

    std::size_t removed = 0;
    for (const fs::path& path : abandoned) {
        if (::unlink(path.c_str()) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            // ENOENT: another process cleaning the same folder got there first.
            return file_write_error(path, system_message(errno));
        }
    }
    return removed;
}

std::size_t remove_temporary_files_of_ended_processes(const fs::path& journal_folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(journal_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& journal = it->path();
        if (journal.extension() != k_journal_extension) continue;
        const std::optional<pid_t> pid = parse_pid(journal.stem().native());
        if (!pid || process_is_alive(*pid)) continue;
        removed += clean_after_journal(journal);
    }
    return removed;
}

}  // namespace palomir
