#pragma once

// The application's places, computed afresh before the backend starts and
// before the catalog is deleted. The data and cache folders follow the
// backend's own rule for the user's home, so both sides agree:
//   home     $HOME, which must be an absolute path;
//   data     $XDG_DATA_HOME when absolute, else $HOME/.local/share, + "Palomir";
//   caches   $XDG_CACHE_HOME when absolute, else $HOME/.cache, + "Palomir";
//   catalog  data + "Catalogs/Library.palomircatalog";
//   sockets  $XDG_RUNTIME_DIR/palomir when the variable is absolute, else
//            palomir-<euid> in the temporary folder: the backend's default
//            socket folder, made 0700 when missing.
// Construction creates the "Catalogs" folder (with the folders above it) and
// the socket folder, nothing else; the catalog package is the backend's.

#include <QString>
#include <QUrl>

#include "palomir/client/result.hpp"

namespace palomir::client {

// Why the application's folders are not usable, in words for the start-up
// failure screen.
struct FolderFailure {
    explicit FolderFailure(QString description) : description(std::move(description)) {}
    bool operator==(const FolderFailure&) const = default;
    QString description;
};

struct AppDirectories {
    // Fails when $HOME is unset or relative, when a folder cannot be made, and
    // when the socket folder is a link, not a folder, another user's, or has a
    // mode other than 0700. Folders made before a failure stay.
    static Result<AppDirectories, FolderFailure> make();

    bool operator==(const AppDirectories&) const = default;

    // File URLs of folders.
    QUrl home;
    QUrl catalog;
    QUrl sockets;
    QUrl data;
    QUrl caches;
    // The staging folder of arriving files, below the caches; made 0700 by
    // whoever first stages a file there.
    QUrl arrivals;
    // Below the user's pictures folder (XDG_PICTURES_DIR of user-dirs.dirs, else
    // ~/Pictures): copied photos and finished exports. Not made here.
    QUrl copies;
    QUrl exports;
};

}  // namespace palomir::client
