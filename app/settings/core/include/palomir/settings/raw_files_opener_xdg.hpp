#pragma once
// The desktop's record of which application opens a MIME type: the
// `[Default Applications]` groups of the mimeapps.list files, looked up in
// the XDG order, and the user's own file rewritten in place. Plain functions
// over texts and files, without a subprocess; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace palomir::settings {

// The desktop-file id under which the program is installed.
inline constexpr const char* kPalomirDesktopID = "palomir.desktop";

// The MIME types the program declares it opens, in the desktop entry's
// order: the camera RAW types, then JPEG, PNG, TIFF and HEIF.
QStringList declaredTypes();

// The folders of the XDG base directories and the current desktops, which
// decide where mimeapps.list files are looked for.
struct XdgPlaces {
    QString configHome;
    QStringList configDirs;
    QString dataHome;
    QStringList dataDirs;
    // The names of $XDG_CURRENT_DESKTOP, lower-cased, in order.
    QStringList desktops;

    // From the environment, with the base directories' defaults for unset,
    // empty or relative values.
    static XdgPlaces fromEnvironment();

    // Every mimeapps.list file that may hold defaults, most important first:
    // in each folder of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then
    // "applications" under $XDG_DATA_HOME and $XDG_DATA_DIRS, the
    // desktop-specific files before the common one.
    QStringList mimeAppsFiles() const;
    // The user's own file, the one a registration rewrites.
    QString userMimeAppsFile() const;
};

// The first application that a mimeapps.list text names as the default for
// `type`; none when its `[Default Applications]` groups do not list the type
// or list it without an application.
std::optional<QString> defaultApplication(QStringView text, const QString& type);

// The text with `desktopID` as the first default for `type`: the type's
// line in the first `[Default Applications]` group that lists it is
// rewritten (the applications it named follow, without a repeat of
// `desktopID`), otherwise a line is added to the first such group, or a
// group at the end. Every other line stays as it was.
QString withDefaultApplication(const QString& text, const QString& type, const QString& desktopID);

// Replaces the file at `path` (through a symbolic link, its target) with
// `contents` so that a reader sees the old file or the new one, never a
// part: a temporary file in the same folder, written, synced and renamed over
// it, then the folder synced. Makes the folder when it is missing; keeps the
// old file's permissions. False when any step fails; the old file then stays.
bool replaceFileAtomically(const QString& path, const QByteArray& contents);

}  // namespace palomir::settings
