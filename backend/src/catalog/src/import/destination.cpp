// The copy destination of an import: its checks, folder templates, the local
// date of a photo, free target names and the checked copies.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "palomir/catalog/import_destination.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/file.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

Error template_error(std::string reason) {
    return invalid_argument("folder_template", std::move(reason), "an argument is not valid");
}

Error destination_error(std::string reason) {
    return invalid_argument("destination", std::move(reason), "an argument is not valid");
}

// Whether `path` lies strictly below `base`, both lexically normal.
bool destination_lies_below(const fs::path& path, const fs::path& base) {
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// The target of `source` under the base name `base`: with the source's own
// extension.
fs::path target_named(const fs::path& folder, const std::string& base, const fs::path& source) {
    return folder / (base + source.extension().string());
}

// Whether the target already holds a regular file with the content `hash`.
// Only a plain regular file counts: a link is never taken for a copy.
bool holds_content(const fs::path& target, const fs::path& source, Hash128 hash) {
    std::error_code code;
    const std::uintmax_t target_size = fs::file_size(target, code);
    if (code) return false;
    const std::uintmax_t source_size = fs::file_size(source, code);
    if (code || source_size != target_size) return false;
    Result<io::FileData> data = io::read_file(target);
    if (!data.ok()) return false;
    return hash_bytes(std::span<const std::byte>(data->contents.data(), data->contents.size())) ==
           hash;
}

std::string system_message(int error_number) {
    return std::system_category().message(error_number);
}

// Copies what `from` holds into `to` from their starts, inside the kernel where
// the file systems allow it; 0, or the errno of the failure.
int copy_contents(int from, int to) {
    bool in_kernel = true;
    std::vector<std::byte> chunk;  // only for copies the kernel cannot make
    for (;;) {
        ssize_t copied = -1;
        if (in_kernel) {
            copied = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
            if (copied < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                // Nothing was copied by the failed call: the offsets stand.
                in_kernel = false;
                chunk.resize(std::size_t{64} * 1024);
                continue;
            }
        } else {
            copied = ::read(from, chunk.data(), chunk.size());
            if (copied > 0) {
                const std::byte* at = chunk.data();
                std::size_t left = static_cast<std::size_t>(copied);
                while (left > 0) {
                    const ssize_t written = ::write(to, at, left);
                    if (written < 0 && errno == EINTR) continue;
                    if (written < 0) return errno;
                    at += written;
                    left -= static_cast<std::size_t>(written);
                }
            }
        }
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) return errno;
        if (copied == 0) return 0;
    }
}

// Reads the whole of an open file back into `buffer`, which grows to fit: the
// bytes, or the errno of the failure (EIO when the file is not `size` bytes).
Result<std::span<const std::byte>> read_back(int fd, std::uint64_t size, const fs::path& target,
                                             PageAlignedBuffer& buffer) {
    const auto length = static_cast<std::size_t>(size);
    if (buffer.size() < length) {
        buffer.release();  // the old mapping goes first, so that two never live at once
        Result<PageAlignedBuffer> allocated = PageAlignedBuffer::allocate(length);
        if (!allocated.ok()) return std::move(allocated).error();
        buffer = std::move(allocated).value();
    }
    std::size_t done = 0;
    while (done <= length) {
        std::byte probe{};
        // One byte past the end as well: a copy longer than its source fails.
        std::byte* into = done < length ? buffer.data() + done : &probe;
        const std::size_t asked = done < length ? length - done : 1;
        const ssize_t got = ::pread(fd, into, asked, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return file_write_error(target, system_message(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done != length) {
        return file_write_error(target, "the copy does not hold the source's content");
    }
    return std::span<const std::byte>(buffer.data(), length);
}

// An open source file with its status.
struct Source {
    OwnedDescriptor file;
    struct stat status {};
};

// A missing source is FILE_MISSING; one that is no regular file or cannot be
// read fails the copy at `target`.
Result<Source> open_source(const fs::path& path, const fs::path& target) {
    Source source{OwnedDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC))};
    if (!source.file.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Error(ErrorCode::file_missing, "file does not exist")
                .with_detail("path", path.string());
        }
        return file_write_error(target, system_message(errno));
    }
    if (::fstat(source.file.get(), &source.status) != 0) {
        return file_write_error(target, system_message(errno));
    }
    if (!S_ISREG(source.status.st_mode)) return file_write_error(target, system_message(EINVAL));
    return source;
}

// Fills the new file `copy` with the source's bytes and permission bits, then
// reads it back through the same descriptor: it must hold the content `hash`.
// The copy is checked as the system hands it back, before anyone can see it
// under the target's name (errors name the target). The copy's modification
// time, which naming it leaves as it is.
Result<timespec> fill_and_check(const Source& source, int copy, Hash128 hash,
                                const fs::path& target, PageAlignedBuffer& buffer) {
    // The creation mode passed the umask; the copy keeps the source's bits.
    if (::fchmod(copy, source.status.st_mode & 07777) != 0) {
        return file_write_error(target, system_message(errno));
    }
    if (const int error = copy_contents(source.file.get(), copy); error != 0) {
        return file_write_error(target, system_message(error));
    }
    struct stat copy_status {};
    if (::fstat(copy, &copy_status) != 0) return file_write_error(target, system_message(errno));
    Result<std::span<const std::byte>> bytes =
        read_back(copy, static_cast<std::uint64_t>(copy_status.st_size), target, buffer);
    if (!bytes.ok()) return std::move(bytes).error();
    if (hash_bytes(*bytes) != hash) {
        return file_write_error(target, "the copy does not hold the source's content");
    }
    return copy_status.st_mtim;
}

// The checked copy of `source` in a new unnamed file in `folder`; nothing when
// the folder's file system makes no unnamed files. Errors name `target`.
Result<std::optional<UnnamedCopy>> unnamed_copy(const fs::path& source_path, Hash128 hash,
                                                const fs::path& folder, const fs::path& target,
                                                PageAlignedBuffer& buffer) {
    Result<Source> source = open_source(source_path, target);
    if (!source.ok()) return std::move(source).error();
    OwnedDescriptor copy(
        palomir::detail::open_unnamed_file(folder, source->status.st_mode & 07777));
    if (!copy.valid()) {
        if (palomir::detail::makes_no_unnamed_files(errno)) return std::optional<UnnamedCopy>();
        return file_write_error(target, system_message(errno));
    }
    // A copy that fails its check goes with its descriptor: nothing to remove.
    Result<timespec> filled = fill_and_check(*source, copy.get(), hash, target, buffer);
    if (!filled.ok()) return std::move(filled).error();
    return std::optional<UnnamedCopy>(
        UnnamedCopy{source_path, hash, folder, std::move(copy),
                    std::int64_t{filled->tv_sec} * 1'000'000'000 + filled->tv_nsec});
}

// Copies the planned file into a new temporary file beside its target, checks
// it and moves it into place, never over anything there. A failure leaves no
// temporary file behind.
Status copy_through_named_temporary(const CopyPlan& entry, PendingDurability& durability,
                                    PageAlignedBuffer& buffer) {
    Result<Source> source = open_source(entry.source, entry.target);
    if (!source.ok()) return source.error();
    const fs::path temporary = temporary_path_beside(entry.target);
    // O_EXCL and O_NOFOLLOW: the copy is only ever written into a file made
    // here, never through a link or into someone else's file.
    const OwnedDescriptor copy(::open(temporary.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      source->status.st_mode & 07777));
    if (!copy.valid()) return file_write_error(entry.target, system_message(errno));
    if (Result<timespec> filled =
            fill_and_check(*source, copy.get(), entry.content_hash, entry.target, buffer);
        !filled.ok()) {
        ::unlink(temporary.c_str());
        return std::move(filled).error();
    }
    return durability.move_into_place(temporary, entry.target, ExistingFile::keep);
}

// Copies the planned file and names the copy only once it holds the source's
// content, never over anything at the target. The copy reaches the disk with
// the rest of its batch; a failure leaves nothing behind.
Status copy_checked(const CopyPlan& entry, PendingDurability& durability, PageAlignedBuffer& buffer,
                    CopyFiles files) {
    if (files == CopyFiles::unnamed_where_possible) {
        Result<std::optional<UnnamedCopy>> made = unnamed_copy(
            entry.source, entry.content_hash, entry.target.parent_path(), entry.target, buffer);
        if (!made.ok()) return made.error();
        if (*made) return durability.link_into_place(std::move((*made)->file), entry.target);
    }
    return copy_through_named_temporary(entry, durability, buffer);
}

// Whether a copy failed to take its name because something is there.
bool name_taken(const Error& error) {
    const auto exists = error.details().find("exists");
    return exists != error.details().end() && exists->second == DetailValue(true);
}

// The copy made ahead for the entry, if one of its source, content and folder
// was: taken out of `made_ahead`.
std::optional<UnnamedCopy> take_made_ahead(const CopyPlan& entry,
                                           std::vector<UnnamedCopy>& made_ahead) {
    for (auto found = made_ahead.begin(); found != made_ahead.end(); ++found) {
        if (found->source == entry.source && found->content_hash == entry.content_hash &&
            found->folder == entry.target.parent_path()) {
            std::optional<UnnamedCopy> taken(std::move(*found));
            made_ahead.erase(found);
            return taken;
        }
    }
    return std::nullopt;
}

}  // namespace

Result<fs::path> expand_folder_template(std::string_view folder_template, CalendarDate date) {
    std::string text;
    std::size_t at = 0;
    while (at < folder_template.size()) {
        const char c = folder_template[at];
        if (c == '}') return template_error("a brace closes no field");
        if (c != '{') {
            text.push_back(c);
            ++at;
            continue;
        }
        const std::size_t close = folder_template.find('}', at + 1);
        if (close == std::string_view::npos) return template_error("a field is not closed");
        const std::string_view name = folder_template.substr(at + 1, close - at - 1);
        if (name == "date") {
            text += fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
        } else if (name == "year") {
            text += fmt::format("{:04}", date.year);
        } else if (name == "month") {
            text += fmt::format("{:02}", date.month);
        } else if (name == "day") {
            text += fmt::format("{:02}", date.day);
        } else {
            return template_error(fmt::format("{{{}}} is no field of a folder template", name));
        }
        at = close + 1;
    }
    if (text.empty()) return fs::path();
    if (text.front() == '/') {
        return template_error("a folder template names folders below the destination");
    }
    fs::path relative;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view piece = std::string_view(text).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == ".." ||
            piece.find('\0') != std::string_view::npos) {
            return template_error("every folder of a folder template has a name");
        }
        relative /= fs::path(std::string(piece));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return relative;
}

CalendarDate local_date(std::int64_t seconds) {
    constexpr CalendarDate unknown{0, 1, 1};
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max()) {
        return unknown;
    }
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return unknown;
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < std::numeric_limits<std::int16_t>::min() ||
        year > std::numeric_limits<std::int16_t>::max()) {
        return unknown;
    }
    return CalendarDate{static_cast<std::int16_t>(year),
                        static_cast<std::uint8_t>(local.tm_mon + 1),
                        static_cast<std::uint8_t>(local.tm_mday)};
}

Result<fs::path> prepare_destination(const fs::path& folder, const ImportCopy& copy) {
    fs::path destination = copy.destination.lexically_normal();
    if (!destination.has_filename() && destination.has_relative_path()) {
        destination = destination.parent_path();  // without its trailing separator
    }
    if (!destination.has_root_directory()) {
        return destination_error("a copy's destination has an absolute path");
    }
    const fs::path relative = destination.lexically_relative(folder.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") {
        return destination_error("a copy's destination lies outside the imported folder");
    }
    Result<fs::path> checked = expand_folder_template(copy.folder_template, CalendarDate{});
    if (!checked.ok()) return std::move(checked).error();
    std::error_code code;
    fs::create_directories(destination, code);
    if (code) {
        return Error(ErrorCode::file_write_failed, "cannot create the copy's destination")
            .with_detail("path", destination.string())
            .with_detail("reason", code.message());
    }
    return destination;
}

Result<fs::path> copy_folder_for(const fs::path& destination, std::string_view folder_template,
                                 CalendarDate date) {
    Result<fs::path> relative = expand_folder_template(folder_template, date);
    if (!relative.ok()) return std::move(relative).error();
    const fs::path base = destination.lexically_normal();
    fs::path folder = (base / *relative).lexically_normal();
    // Plain names can only lead down; this holds the line should that change.
    if (!relative->empty() && !destination_lies_below(folder, base)) {
        return template_error("a folder template names folders below the destination");
    }
    return relative->empty() ? base : folder;
}

std::vector<CopyPlan> first_names(const fs::path& folder,
                                  const std::vector<std::pair<fs::path, Hash128>>& files) {
    std::vector<CopyPlan> plan;
    if (files.empty()) return plan;
    const std::string stem = files.front().first.stem().string();
    for (const auto& [source, hash] : files) {
        plan.push_back(CopyPlan{source, hash, target_named(folder, stem, source), false});
    }
    return plan;
}

std::vector<CopyPlan> plan_copies(const fs::path& folder,
                                  const std::vector<std::pair<fs::path, Hash128>>& files) {
    std::vector<CopyPlan> plan;
    if (files.empty()) return plan;
    const std::string stem = files.front().first.stem().string();
    for (std::uint64_t n = 1;; ++n) {
        const std::string base = n == 1 ? stem : fmt::format("{}-{}", stem, n);
        plan.clear();
        bool free = true;
        for (const auto& [source, hash] : files) {
            const fs::path target = target_named(folder, base, source);
            std::error_code code;
            // Links are not followed: a link, even one leading nowhere, takes
            // its name, and no copy is ever written through it.
            const fs::file_status status = fs::symlink_status(target, code);
            const bool nothing_there = code || status.type() == fs::file_type::not_found ||
                                       status.type() == fs::file_type::none;
            if (nothing_there) {
                plan.push_back(CopyPlan{source, hash, target, false});
            } else if (status.type() == fs::file_type::regular &&
                       holds_content(target, source, hash)) {
                plan.push_back(CopyPlan{source, hash, target, true});
            } else {
                free = false;
                break;
            }
        }
        if (free) return plan;
    }
}

Status make_copies(const std::vector<CopyPlan>& plan, PendingDurability& durability,
                   CopyFiles files) {
    PageAlignedBuffer buffer;
    std::vector<UnnamedCopy> none;
    return make_copies(plan, durability, buffer, none, files);
}

Status make_copies(const std::vector<CopyPlan>& plan, PendingDurability& durability,
                   PageAlignedBuffer& buffer, std::vector<UnnamedCopy>& made_ahead,
                   CopyFiles files) {
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].exists) {
            // Perhaps left by an import that ended before its copies were on
            // disk: recorded now, it has to be there after a crash too.
            durability.add_file(plan[i].target);
            continue;
        }
        std::optional<UnnamedCopy> ahead = take_made_ahead(plan[i], made_ahead);
        Status copied =
            ahead ? durability.link_into_place(std::move(ahead->file), plan[i].target) : Status();
        // A copy made ahead that cannot be named for any reason but a taken
        // name (its folder has since become a link to another file system,
        // say) is made again at its target.
        if (!ahead || (!copied.ok() && !name_taken(copied.error()))) {
            copied = copy_checked(plan[i], durability, buffer, files);
        }
        if (!copied.ok()) {
            for (std::size_t j = 0; j < i; ++j) {
                if (plan[j].exists) continue;
                std::error_code ignored;
                fs::remove(plan[j].target, ignored);
            }
            return copied;
        }
    }
    return {};
}

void pend_copy_folders(PendingDurability& durability, const fs::path& folder,
                       const fs::path& destination) {
    for (fs::path below = folder; destination_lies_below(below, destination);
         below = below.parent_path()) {
        durability.add_folder(below);
    }
    durability.add_folder(destination);
}

Result<std::optional<UnnamedCopy>> make_unnamed_copy(const fs::path& source, Hash128 content_hash,
                                                     const fs::path& folder,
                                                     PageAlignedBuffer& buffer) {
    return unnamed_copy(source, content_hash, folder, folder, buffer);
}

void remove_copies(const std::vector<CopyPlan>& plan) {
    for (const CopyPlan& entry : plan) {
        if (entry.exists) continue;
        std::error_code ignored;
        fs::remove(entry.target, ignored);
    }
}

Status point_at_copy(NewFile& file, const fs::path& copy) {
    Result<io::FileStat> stat = io::stat_file(copy);
    if (!stat.ok()) return std::move(stat).error();
    file.path = copy;
    file.modification_time = stat->modification_time;
    return {};
}

}  // namespace palomir::catalog::detail
