#pragma once

// The short text by which the library names a folder to the user: inside
// the home folder, the names of the folders below it joined by " › ";
// elsewhere the plain path. The home folder is read at each call ($HOME).
// Desktops here give no display names of their own, so each folder's file
// name serves. Plain function; any thread.

#include <QString>
#include <QUrl>

namespace palomir::library {

QString folderDisplayPath(const QUrl& folder);

}  // namespace palomir::library
