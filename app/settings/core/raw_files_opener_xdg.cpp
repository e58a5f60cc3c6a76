/*
 * Finds the mimeapps files from the XDG environment variables, looks up a type's default
 * application in their text, and writes a changed text back. The lookups and edits work on plain
 * strings and touch no disk; replaceFileAtomically does the writing. To set a default, read the
 * user's file, pass its text through withDefaultApplication and hand the result to
 * replaceFileAtomically. Reading and editing share the same line helpers, so both agree on what a
 * group or an entry is.
 */
#include "palomir/settings/raw_files_opener_xdg.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <cerrno>

namespace palomir::settings {

namespace {

const QString kDefaultsGroup = QStringLiteral("Default Applications");

// An absolute folder from the variable, or `fallback`.
QString baseFolder(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // An unset, empty or relative value falls back, as none of them is an absolute path.
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// The absolute folders of a colon-separated variable, or `fallback` when it
// names none.
QStringList baseFolders(const char* variable, const QStringList& fallback) {
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are dropped one by one: "/etc/xdg:conf" leaves just "/etc/xdg".
        if (QDir::isAbsolutePath(folder)) folders.append(folder);
    }
    return folders.isEmpty() ? fallback : folders;
}

QString joinedPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The group a line opens, or none for any other line.
std::optional<QStringView> groupName(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('[')) ||
        !trimmed.endsWith(QLatin1Char(']'))) {
        return std::nullopt;
    }
    // "[Default Applications]" gives the name without brackets. "[]" gives an empty name, which
    // still ends the group before it.
    return trimmed.sliced(1, trimmed.size() - 2);
}

// The key of an entry line, or none for blank lines and comments.
std::optional<QStringView> entryKey(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) return std::nullopt;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0) return std::nullopt;
    // The view points into the caller's line, which must outlive it.
    return trimmed.first(equals).trimmed();
}

QStringList applicationsOf(QStringView line) {
    // Expects a line for which entryKey found a key. Without a "=" the index would be -1 and the
    // whole line would count as the value.
    const QStringView value = line.sliced(line.indexOf(QLatin1Char('=')) + 1);
    QStringList applications;
    for (QStringView entry : value.split(QLatin1Char(';'))) {
        entry = entry.trimmed();
        // Skips the empty piece after a closing semicolon: "t=a.desktop;b.desktop;" gives two
        // applications, not three.
        if (!entry.isEmpty()) applications.append(entry.toString());
    }
    return applications;
}

bool writeAllTo(int descriptor, const QByteArray& contents) {
    const char* data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
        // interrupted by a signal is simply repeated.
        const ssize_t written = ::write(descriptor, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

XdgPlaces XdgPlaces::fromEnvironment() {
    const QString home = QDir::homePath();
    XdgPlaces places;
    places.configHome = baseFolder("XDG_CONFIG_HOME", joinedPath(home, QStringLiteral(".config")));
    places.configDirs = baseFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    places.dataHome = baseFolder("XDG_DATA_HOME", joinedPath(home, QStringLiteral(".local/share")));
    places.dataDirs = baseFolders(
        "XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // The names become part of file names in lower case: "ubuntu:GNOME" leads to
        // ubuntu-mimeapps.list and gnome-mimeapps.list.
        places.desktops.append(desktop.trimmed().toLower());
    }
    // Names of blanks alone are empty after trimming and would ask for a file called
    // "-mimeapps.list".
    places.desktops.removeAll(QString());
    return places;
}

// The order is the ranking, most important first: configuration folders before data folders, the
// user's before the system's, and within a folder the desktop's own files before the general one.
// Callers stop at the first file that names a default, so a change of order changes the answer.
QStringList XdgPlaces::mimeAppsFiles() const {
    QStringList folders{configHome};
    folders += configDirs;
    folders.append(joinedPath(dataHome, QStringLiteral("applications")));
    for (const QString& folder : dataDirs)
        folders.append(joinedPath(folder, QStringLiteral("applications")));
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files.append(joinedPath(folder, desktop + QStringLiteral("-mimeapps.list")));
        files.append(joinedPath(folder, QStringLiteral("mimeapps.list")));
    }
    return files;
}

// This is the general file, which ranks below a desktop's own file in the same folder.
QString XdgPlaces::userMimeAppsFile() const {
    return joinedPath(configHome, QStringLiteral("mimeapps.list"));
}

std::optional<QString> defaultApplication(QStringView text, const QString& type) {
    bool inDefaults = false;
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        if (const std::optional<QStringView> group = groupName(line)) {
            // Any other group header ends the defaults, and a later defaults group opens them
            // again, so repeated groups are read too.
            inDefaults = *group == kDefaultsGroup;
            continue;
        }
        if (!inDefaults) continue;
        const std::optional<QStringView> key = entryKey(line);
        if (!key || *key != type) continue;
        const QStringList applications = applicationsOf(line);
        // A line without an application sets no default: the next one, or
        // the next file, may.
        if (!applications.isEmpty()) return applications.front();
    }
    return std::nullopt;
}

// Puts the application first for the type and keeps those already listed behind it. Other lines
// stay as they are. With "b;us;c" on the line and "us" as the application, the new value is
// "us;b;c;".
QString withDefaultApplication(const QString& text, const QString& type, const QString& desktopID) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // A text ending in a line break splits into a last empty piece, which
    // stands for that break.
    const bool endsWithBreak = !text.isEmpty() && text.endsWith(QLatin1Char('\n'));
    // Empty text also splits into one empty piece. Removing it leaves no lines, so a new file does
    // not begin with a blank one.
    if (endsWithBreak || text.isEmpty()) lines.removeLast();

    std::optional<qsizetype> typeLine;
    // The line after the last entry of the first defaults group.
    std::optional<qsizetype> firstGroupEnd;
    bool inDefaults = false;
    bool inFirstGroup = false;
    // Stops at the first entry for the type, the same one that defaultApplication meets first. The
    // end of the group matters only if there is none.
    for (qsizetype index = 0; index < lines.size() && !typeLine; ++index) {
        const QString& line = lines[index];
        if (const std::optional<QStringView> group = groupName(line)) {
            inDefaults = *group == kDefaultsGroup;
            inFirstGroup = inDefaults && !firstGroupEnd;
            if (inFirstGroup) firstGroupEnd = index + 1;
            continue;
        }
        // Blank lines do not move the end, so a new entry goes straight after the last one and the
        // gap before the next group stays.
        if (inFirstGroup && !line.trimmed().isEmpty()) firstGroupEnd = index + 1;
        if (!inDefaults) continue;
        const std::optional<QStringView> key = entryKey(line);
        if (key && *key == type) typeLine = index;
    }
    QStringList applications{desktopID};
    if (typeLine) {
        for (const QString& application : applicationsOf(lines[*typeLine])) {
            if (!applications.contains(application)) applications.append(application);
        }
    }
    const QString entry =
        type + QLatin1Char('=') + applications.join(QLatin1Char(';')) + QLatin1Char(';');
    if (typeLine) {
        lines[*typeLine] = entry;
    } else if (firstGroupEnd) {
        lines.insert(*firstGroupEnd, entry);
    } else {
        // Sets the new group apart with a blank line, unless the text is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines.append(QString());
        lines.append(QLatin1Char('[') + kDefaultsGroup + QLatin1Char(']'));
        lines.append(entry);
    }
    // The result ends in a line break even if the old text did not.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old contents or the new, not a part of them. False means the target was left as it
// was.
bool replaceFileAtomically(const QString& path, const QByteArray& contents) {
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        // The link stays (and any link it leads through); the file at its
        // end gets the new contents, or is made where a dangling link points.
        const QString resolved = link.canonicalFilePath();
        target = resolved.isEmpty() ? link.symLinkTarget() : resolved;
    }
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) return false;
    const QByteArray folderName = QFile::encodeName(folder);
    // The temporary file shares the target's folder because rename works only within one file
    // system. mkstemp replaces the X's in this buffer, which then holds the real name for rename
    // and unlink.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                             QStringLiteral(".XXXXXX"));
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return false;
    struct stat old {};
    // mkstemp makes the file 0600, so the old file's mode is carried over; a new file gets 0644.
    const mode_t mode =
        ::stat(QFile::encodeName(target).constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    // The contents are synced before the rename. Otherwise a crash could leave the target's name
    // on an incomplete file.
    const bool written = ::fchmod(descriptor, mode) == 0 && writeAllTo(descriptor, contents) &&
                         ::fsync(descriptor) == 0;
    // Stands apart from the chain above so that the descriptor is closed after a failed write too.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed ||
        ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderDescriptor = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here does not change the result, as the new file is already in place.
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

}  // namespace palomir::settings
