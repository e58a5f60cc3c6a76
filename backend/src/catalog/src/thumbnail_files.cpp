/*
 * Builds and checks the relative names of cached thumbnails and does the POSIX calls on their
 * files. A path made by thumbnail_relative_path comes back later as stored text, so
 * is_thumbnail_path has to accept it before crosses_link or unlink_linked_folders cut it at fixed
 * offsets. Links are caught in two places: the two folders by lstat, the file itself by O_NOFOLLOW
 * in read_cached_file.
 */
#include "src/thumbnail_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "palomir/foundation/owned_descriptor.hpp"

namespace palomir::catalog::detail {

namespace {

// Empty text passes, so is_thumbnail_path checks the length before it calls this.
bool is_lower_hex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Empty text is refused here, so a name that starts with "-" and has no id is no thumbnail path.
bool is_decimal(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

Error read_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "cannot read file")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

}  // namespace

std::string thumbnail_relative_path(VersionId version, ThumbnailLevel level, Hash128 render_key,
                                    io::PictureFormat format) {
    // The low byte of the id picks the subfolder, which spreads a level over at most 256 folders:
    // id 300 is 0x12c, so its level 1 file lies in "l1/2c/".
    const auto id = version.value();
    return fmt::format("{}/{:02x}/{}-{}.{}", level_folder_name(level), id & 0xff, id,
                       hash_hex(render_key), io::picture_format_extension(format));
}

bool is_thumbnail_path(std::string_view path) {
    // "lN/" "hh/" then the file name.
    if (path.size() < 6 || path[0] != 'l' || path[1] < '0' || path[1] > '3' || path[2] != '/' ||
        !is_lower_hex(path.substr(3, 2)) || path[5] != '/') {
        return false;
    }
    const std::string_view name = path.substr(6);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !is_decimal(name.substr(0, dash))) return false;
    const std::string_view rest = name.substr(dash + 1);
    // 33 is 32 digits and the dot. The size test comes first so that substr and rest[32] stay in
    // range; at exactly 33 the extension is empty and matches none of the four.
    if (rest.size() < 33 || !is_lower_hex(rest.substr(0, 32)) || rest[32] != '.') return false;
    const std::string_view extension = rest.substr(33);
    return extension == "jpg" || extension == "png" || extension == "tif" || extension == "heic";
}

namespace {

// The level folder ("l1") and the subfolder ("l1/01") of a thumbnail path.
std::array<std::string_view, 2> folders_of(std::string_view relative) {
    // The fixed cuts hold only for a path that is_thumbnail_path accepts. The views point into
    // `relative`, which must outlive them.
    return {relative.substr(0, 2), relative.substr(0, 5)};
}

// lstat looks at the link itself, not its target. A failed lstat counts as no link, so a missing
// folder is passed over.
bool is_link(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

bool crosses_link(const std::filesystem::path& folder, std::string_view relative) {
    for (const std::string_view part : folders_of(relative)) {
        struct stat status {};
        // The level folder comes first; if it cannot be examined, neither can the subfolder in it,
        // so the answer is already known.
        if (::lstat((folder / part).c_str(), &status) != 0) return false;
        if (!S_ISDIR(status.st_mode)) return true;
    }
    return false;
}

Status unlink_linked_folders(const std::filesystem::path& folder, std::string_view relative) {
    for (const std::string_view part : folders_of(relative)) {
        const std::filesystem::path path = folder / part;
        // A real folder stays untouched. Once a linked level folder is gone, the subfolder's path
        // no longer leads through it.
        if (!is_link(path)) continue;
        if (Status removed = remove_cached_file(path); !removed.ok()) return removed;
    }
    return {};
}

Result<std::vector<std::byte>> read_cached_file(const std::filesystem::path& path) {
    // O_NONBLOCK: a pipe planted at the path must not hold the open until the
    // type check refuses it.
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link. The code matters to ThumbnailCache::lookup,
        // which drops its row for a missing file but passes a read error on.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            return Error(ErrorCode::file_missing, "file does not exist")
                .with_detail("path", path.string());
        }
        return read_error(path, std::generic_category().message(errno));
    }
    const OwnedDescriptor fd(raw);
    struct stat status {};
    // Asking the open descriptor, not the path, ties type and size to the file being read even if
    // another is renamed over it meanwhile.
    if (::fstat(fd.get(), &status) != 0) {
        return read_error(path, std::generic_category().message(errno));
    }
    if (!S_ISREG(status.st_mode)) return read_error(path, "not a regular file");

    std::vector<std::byte> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One pread may give fewer bytes than asked, so offset and length follow `done`. An empty
        // file skips the loop and gives an empty vector.
        const ssize_t got =
            ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return read_error(path, std::generic_category().message(errno));
        }
        // Without this a file cut short would keep the loop running for ever, as pread goes on
        // returning 0 at the end.
        if (got == 0) return read_error(path, "file became shorter while being read");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

Status remove_cached_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
    return cache_write_error(path, std::generic_category().message(errno));
}

Error cache_write_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the thumbnail cache cannot be written")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

}  // namespace palomir::catalog::detail
