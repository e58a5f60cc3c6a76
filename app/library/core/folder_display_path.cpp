/*
 * Shortens a folder's path for display by dropping the home folder's part; a path outside home is
 * returned unshortened.
 */
#include "palomir/library/folder_display_path.hpp"

#include <QDir>
#include <QStringList>

namespace palomir::library {

namespace {

// An absolute path's components, the first being "/".
QStringList components(const QString& path) {
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (path.startsWith(u'/')) parts.prepend(QStringLiteral("/"));
    return parts;
}

}  // namespace

QString folderDisplayPath(const QUrl& folder) {
    QString plain = folder.toLocalFile();
    const QStringList home = components(QDir::cleanPath(QDir::homePath()));
    const QStringList parts = components(QDir::cleanPath(plain));
    // Whole components are compared, so with home /home/ann the folder /home/anna is not taken for
    // a part of it, while /home/ann/Pictures/2024 leaves Pictures and 2024.
    if (home.isEmpty() || parts.size() < home.size() || parts.mid(0, home.size()) != home)
        return plain;
    return parts.mid(home.size()).join(QStringLiteral(" \u203A "));
}

}  // namespace palomir::library
