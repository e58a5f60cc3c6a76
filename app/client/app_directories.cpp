#include "palomir/client/app_directories.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace palomir::client {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kSocketFolderMode = 0700;

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

// `path` lexically normal and without a trailing separator.
fs::path normalFolder(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

QUrl folderURL(const fs::path& path) { return QUrl::fromLocalFile(text(path)); }

// The variable's value when it is an absolute path.
std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return normalFolder(path);
}

// Makes `folder` and the folders above it, with the default permissions.
std::optional<QString> makeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && fs::is_directory(folder, error)) return std::nullopt;
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return QStringLiteral("The folder %1 could not be made: %2.")
        .arg(text(folder), QString::fromStdString(error.message()));
}

// Takes the group's and others' permissions from the application's own
// folder: the catalog, its thumbnails and the copied photos lie below it.
std::optional<QString> keepToOwner(const fs::path& folder) {
    std::error_code error;
    const fs::perms kept = fs::status(folder, error).permissions();
    if (!error && (kept & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        fs::permissions(folder, fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::remove, error);
    }
    if (!error) return std::nullopt;
    return QStringLiteral("The folder %1 could not be kept to its owner: %2.")
        .arg(text(folder), QString::fromStdString(error.message()));
}

// Makes the socket folder when missing, then checks it as the backend will.
std::optional<QString> socketFolderRefusal(const fs::path& folder) {
    if (::mkdir(folder.c_str(), kSocketFolderMode) == 0) {
        // The umask may have taken bits away.
        ::chmod(folder.c_str(), kSocketFolderMode);
    } else if (errno != EEXIST) {
        return QStringLiteral("The socket folder %1 could not be made: %2.")
            .arg(text(folder), QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return QStringLiteral("The socket folder %1 cannot be read: %2.")
            .arg(text(folder), QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(status.st_mode)) {
        return QStringLiteral("The socket folder %1 is a symbolic link.").arg(text(folder));
    }
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("The socket folder %1 is not a folder.").arg(text(folder));
    }
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("The socket folder %1 belongs to another user.").arg(text(folder));
    }
    if ((status.st_mode & 07777) != kSocketFolderMode) {
        return QStringLiteral("The socket folder %1 has permissions %2, not 0700.")
            .arg(text(folder))
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return std::nullopt;
}

fs::path socketFolder() {
    if (const std::optional<fs::path> runtime = absoluteVariable("XDG_RUNTIME_DIR")) {
        return *runtime / "palomir";
    }
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / ("palomir-" + std::to_string(::geteuid()));
}

}  // namespace

Result<AppDirectories, FolderFailure> AppDirectories::make() {
    const char* homeValue = std::getenv("HOME");
    if (homeValue == nullptr || *homeValue == '\0') {
        return FolderFailure(QStringLiteral("The home folder is not known: HOME is not set."));
    }
    const fs::path home = normalFolder(homeValue);
    if (!home.is_absolute()) {
        return FolderFailure(
            QStringLiteral("The home folder is not known: HOME (%1) is not an absolute path.")
                .arg(text(home)));
    }
    const fs::path data =
        absoluteVariable("XDG_DATA_HOME").value_or(home / ".local" / "share") / "Palomir";
    const fs::path caches =
        absoluteVariable("XDG_CACHE_HOME").value_or(home / ".cache") / "Palomir";
    const fs::path catalogs = data / "Catalogs";
    if (std::optional<QString> failure = makeFolders(catalogs)) return FolderFailure(*failure);
    // The caches folder is the backend's to make; once there, it is kept so
    // too (the next time the folders are asked for, later in the same start).
    for (const fs::path& own : {data, caches}) {
        std::error_code missing;
        if (!fs::exists(own, missing)) continue;
        if (std::optional<QString> failure = keepToOwner(own)) return FolderFailure(*failure);
    }
    const fs::path sockets = socketFolder();
    if (std::optional<QString> failure = socketFolderRefusal(sockets)) {
        return FolderFailure(*failure);
    }

    AppDirectories directories;
    directories.home = folderURL(home);
    directories.catalog = folderURL(catalogs / "Library.palomircatalog");
    directories.sockets = folderURL(sockets);
    directories.data = folderURL(data);
    directories.caches = folderURL(caches);
    directories.arrivals = folderURL(caches / "Arrivals");
    // Read at each construction, so a changed user-dirs.dirs or HOME counts.
    const fs::path pictures =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()) /
        "Palomir";
    directories.copies = folderURL(pictures / "Copies");
    directories.exports = folderURL(pictures / "Exports");
    return directories;
}

}  // namespace palomir::client
