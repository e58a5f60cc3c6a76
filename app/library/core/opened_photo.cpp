/*
 * Finds the folder part of a path and keeps the opened photos in order, without repeating a
 * version in the same folder.
 */
#include "palomir/library/opened_photo.hpp"

namespace palomir::library {

QString photoFolder(const QString& path) {
    QString file = path;
    // "/a/b/" gives "/a".
    if (file.size() > 1 && file.endsWith(u'/')) file.chop(1);
    const qsizetype slash = file.lastIndexOf(u'/');
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    return file.left(slash);
}

bool OpenedPhotos::add(OpenedPhoto photo) {
    if (!seen_.emplace(photo.version, photo.folder).second) return false;
    list_.push_back(std::move(photo));
    return true;
}

}  // namespace palomir::library
