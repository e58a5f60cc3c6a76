#pragma once

// Where photos handed over by other applications end up: the copies folder
// below the user's pictures folder, the private staging folder where
// promised files are first written, the application a drop came from, and
// whether the user is asked before such photos are copied.

#include <QString>
#include <QUrl>
#include <optional>

#include "palomir/client/preference_store.hpp"

namespace palomir::library::CopiedPhotos {

// The application photos were dropped from: `name` names its copies folder,
// `shown` is what the user reads.
struct SourceApp {
    SourceApp(QString name, QString shown) : name(std::move(name)), shown(std::move(shown)) {}
    bool operator==(const SourceApp&) const = default;
    QString name;
    QString shown;
};

// The application in front when a drop arrives. Desktops here do not tell,
// so there is never one: copies go to the "Other" folder and the question
// names no application.
std::optional<SourceApp> frontmost();

// The preference that says whether the user is asked before promised photos
// are copied. Absent, or anything but a boolean, reads as true.
inline constexpr const char* kAsksBeforeCopyingKey = "library.asksBeforeCopying";
bool asksBeforeCopying(const client::PreferenceStore& preferences);
void setAsksBeforeCopying(client::PreferenceStore& preferences, bool asks);

// The copies folder: the user's pictures folder (XDG_PICTURES_DIR, else
// ~/Pictures) + "Palomir/Copies". Computed on each use; nothing is made.
QUrl folder();

// The folder under which promised files are received: the user's cache
// ($XDG_CACHE_HOME when absolute, else ~/.cache) + "Palomir/Arrivals". Never
// the shared temporary folder, which other users can reach. A path, no "/"
// at its end.
QString stagingRoot();

// Removes the staging root with everything in it, never following a link:
// a link standing in its place is removed itself, never what it points to.
// Errors are ignored (a missing root is the ordinary case).
void clearStaging(const QString& root = stagingRoot());

// A name from outside made into one file name of the staging folder: its
// last path component, without NUL and control characters, cut to 255 UTF-8
// bytes at a character boundary. Nothing when that leaves an empty name,
// "." or "..".
std::optional<QString> stagedName(const QString& name);

}  // namespace palomir::library::CopiedPhotos
