/*
 * Replaces a user's installation folder with the contents of an archive. installationInPlace
 * decides from the program's path whether its folder may be replaced; unpackBeside extracts the
 * archive into a new sibling folder and checks that the program is in it; swapInstallation
 * exchanges the two names and deletes the old tree. The installed folder is left alone until that
 * exchange, so an earlier failure or cancellation costs only the staging folder. A staging path
 * returned by unpackBeside belongs to the caller, until swapInstallation or removeStaging disposes
 * of it.
 */
#include "palomir/settings/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace palomir::settings {
namespace {

UpdaterError installError(int code) {
    return UpdaterError(QString::fromLatin1(kUpdaterErrorDomain), code);
}

// lstat judges a symbolic link as a link, so a link to a suitable folder is still turned down by
// S_ISDIR. Only the owner's write bit counts; write access through a group is not enough.
bool ownWritableFolder(const QByteArray& path, uid_t user) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == user && (status.st_mode & S_IWUSR) != 0;
}

// The components of a name inside the archive, "." dropped; none for an
// absolute name or one with "..".
std::optional<std::vector<std::string>> components(const std::string& name) {
    // An empty list and no list differ: "./" gives an empty list, which unpackInto skips as the
    // top folder, while "../a" gives none and is refused. "a/./b//c" gives a, b, c.
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With a trailing slash, start equals the size on the last round; substr allows that position
    // and yields an empty part, and end + 1 then ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joinedInstallPath(const std::vector<std::string>& parts) {
    std::string name;
    for (const std::string& part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

// A link's target stays inside the staging folder when, read from the
// link's own folder, it never climbs above the top.
bool staysInside(const std::vector<std::string>& linkName, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    // The depth of the folder holding the link, so the link's own name is taken off. For "lib/a/x"
    // it starts at 2: "../../y" runs 1, 0, 1 and is accepted, "../../../y" reaches -1 and is not.
    // It is signed so that it can drop below zero.
    std::ptrdiff_t depth = std::ptrdiff_t(linkName.size()) - 1;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            // Tested at each step and not on the final depth: from "bin/x", "../../lib/y" would
            // end at 1 again but has left the folder on the way.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// Unpacks every entry below `staging`; false on the first refusal or failure.
bool unpackInto(const QByteArray& archivePath, const std::string& staging,
                const std::atomic<bool>* cancelled, bool& refused) {
    // `refused` is raised when the archive cannot be read or an entry is not accepted, a failed
    // header write included; cancelling or failing to write data leaves it as it was. After false,
    // the files extracted so far are still there for the caller to remove.
    Reader reader(archive_read_new(), &archive_read_free);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer) return false;
    // Tar is the only container enabled, under whatever compression libarchive supports; another
    // container cannot be read and ends as a refusal.
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    // The names are made absolute below the staging folder here, after our
    // own checks; libarchive refuses "..", and writing through links, again.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), archivePath.constData(), 1 << 16) != ARCHIVE_OK) {
        refused = true;
        return false;
    }
    for (;;) {
        // Polled once for each entry, so a large file is written out before a cancellation takes
        // effect. A null pointer means the unpacking cannot be cancelled.
        if (cancelled != nullptr && cancelled->load()) return false;
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) return true;
        // A warning from libarchive is not ARCHIVE_OK either, so it also ends the unpacking.
        if (next != ARCHIVE_OK) {
            refused = true;
            return false;
        }
        const char* rawName = archive_entry_pathname(entry);
        // A missing name becomes an empty one, which components turns down.
        const auto parts = components(rawName != nullptr ? rawName : "");
        if (!parts) {
            refused = true;
            return false;
        }
        if (parts->empty()) continue;  // the top folder itself
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // A hard link is known by its target and not by its file type, so this test comes first.
        // The target is a name counted from the top of the archive and needs the staging prefix,
        // like the entry's own name; a symbolic link's target is relative to its folder and is
        // written unchanged.
        if (hardlink != nullptr) {
            const auto target = components(hardlink);
            if (!target || target->empty()) {
                refused = true;
                return false;
            }
            archive_entry_set_hardlink(entry, (staging + '/' + joinedInstallPath(*target)).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !staysInside(*parts, target)) {
                refused = true;
                return false;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            // Devices, pipes and sockets have no place in an installation.
            refused = true;
            return false;
        }
        // No set-user or set-group bits; folders stay the owner's to remove.
        mode_t perm = archive_entry_perm(entry) & 0777;
        if (type == AE_IFDIR) perm |= 0700;
        archive_entry_set_perm(entry, perm);
        archive_entry_set_pathname(entry, (staging + '/' + joinedInstallPath(*parts)).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            refused = true;
            return false;
        }
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            // Each block is written at its own offset, so the holes of a sparse file keep their
            // place.
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
                   ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return false;
                }
            }
            // Only ARCHIVE_EOF means the data was complete; a truncated or damaged archive stops
            // the loop with another code.
            if (read != ARCHIVE_EOF) {
                refused = true;
                return false;
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return false;
    }
}

}  // namespace

// For "/home/u/palomir/bin/palomir" the result is "/home/u/palomir". Links are resolved first, so
// a program started through a link elsewhere still leads to its real folder; a path that does not
// exist resolves to an empty string and gives no result.
std::optional<QString> installationInPlace(const QString& programPath, uid_t user) {
    if (user == 0) return std::nullopt;
    const QString program = QFileInfo(programPath).canonicalFilePath();
    if (program.isEmpty()) return std::nullopt;
    const QFileInfo programInfo(program);
    const QDir bin = programInfo.dir();
    if (bin.dirName() != QLatin1String("bin")) return std::nullopt;
    QDir installationDir = bin;
    if (!installationDir.cdUp() || installationDir.isRoot()) return std::nullopt;
    const QString installation = installationDir.absolutePath();
    // The parent must be writable as well, because the staging folder is created there and the
    // exchange changes its entries.
    const QString parent = QFileInfo(installation).absolutePath();
    if (!ownWritableFolder(QFile::encodeName(installation), user) ||
        !ownWritableFolder(QFile::encodeName(parent), user)) {
        return std::nullopt;
    }
    // A build tree runs its program from "bin" too; it is never replaced.
    if (QFileInfo::exists(installation + QLatin1String("/CMakeCache.txt"))) return std::nullopt;
    // A folder of the program's own: nothing else lives in its "bin".
    const QStringList entries =
        bin.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // One foreign name is enough to say no: a program placed in a shared "~/.local/bin" would
    // otherwise have all of "~/.local" replaced. Hidden entries are listed too and count the same.
    for (const QString& entry : entries) {
        if (!entry.startsWith(QLatin1String("palomir"), Qt::CaseInsensitive)) return std::nullopt;
    }
    return installation;
}

std::variant<QString, UpdaterError> unpackBeside(const QString& archive,
                                                 const QString& installation,
                                                 const QString& programName,
                                                 const std::atomic<bool>* cancelled) {
    const QFileInfo installed(installation);
    struct stat installedStatus {};
    if (::stat(QFile::encodeName(installation).constData(), &installedStatus) != 0) {
        return installError(updater_codes::kInstallFailed);
    }
    // "/home/u/palomir" gives "/home/u/.palomir.staging-XXXXXX". mkdtemp overwrites the six X in
    // this buffer, so the path is decoded only after the call. A sibling normally shares the
    // installation's filesystem, which the later rename needs.
    QByteArray staging = QFile::encodeName(installed.absolutePath() + QLatin1String("/.") +
                                           installed.fileName() + QLatin1String(".staging-XXXXXX"));
    if (::mkdtemp(staging.data()) == nullptr) return installError(updater_codes::kInstallFailed);
    const QString stagingPath = QFile::decodeName(staging);
    bool refused = false;
    bool unpacked =
        unpackInto(QFile::encodeName(archive), staging.toStdString(), cancelled, refused);
    if (unpacked) {
        // Only an installation goes in: its program must be there.
        struct stat status {};
        const QByteArray program =
            QFile::encodeName(stagingPath + QLatin1String("/bin/") + programName);
        // A link in the program's place does not count, even if it leads to an executable. A
        // missing program is blamed on the archive, hence the refusal code.
        unpacked = ::lstat(program.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
                   (status.st_mode & S_IXUSR) != 0;
        refused = !unpacked;
    }
    if (unpacked) {
        // mkdtemp creates the folder with mode 0700; it takes on the installed folder's permission
        // bits, so access stays the same after the exchange.
        unpacked = ::chmod(staging.constData(), installedStatus.st_mode & 07777) == 0;
    }
    if (!unpacked) {
        removeStaging(stagingPath);
        return installError(refused ? updater_codes::kInstallRefused
                                    : updater_codes::kInstallFailed);
    }
    return stagingPath;
}

std::optional<UpdaterError> swapInstallation(const QString& staging, const QString& installation) {
    // RENAME_EXCHANGE swaps both names in one step, so the installation path exists at every
    // moment; a plain rename could not replace a folder that has files in it. If it fails, the
    // installation is unchanged and only the staging folder goes.
    if (::renameat2(AT_FDCWD, QFile::encodeName(staging).constData(), AT_FDCWD,
                    QFile::encodeName(installation).constData(), RENAME_EXCHANGE) != 0) {
        removeStaging(staging);
        return installError(updater_codes::kInstallFailed);
    }
    // The staging name now holds the old installation.
    removeStaging(staging);
    return std::nullopt;
}

void removeStaging(const QString& staging) {
    // The error_code overload does not throw on filesystem errors. Cleaning up is best effort:
    // leftovers do not turn a finished exchange into a failure, and a missing folder is no error.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(staging).toStdString()),
                                ignored);
}

}  // namespace palomir::settings
