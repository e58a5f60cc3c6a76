/*
 * Sorts dropped URLs into folders and, grouped by their parent folder, picture files. Whatever is
 * not local, does not exist or is not a picture is left out silently, so both lists can end up
 * empty.
 */
#include "palomir/library/dropped_import.hpp"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

namespace palomir::library {

namespace {

bool isPicture(const QMimeType& type) {
    const auto image = [](const QString& name) {
        return name.startsWith(QStringLiteral("image/"));
    };
    if (!type.isValid()) return false;
    if (image(type.name())) return true;
    // A type named outside image/ still counts when it inherits from an image type.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), image);
}

}  // namespace

DroppedImport::DroppedImport(const QList<QUrl>& urls) {
    const QMimeDatabase types;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        if (!info.exists()) continue;
        if (info.isDir()) {
            folders.push_back(QUrl::fromLocalFile(path));
            continue;
        }
        if (!isPicture(types.mimeTypeForFile(info))) continue;
        const QUrl folder = QUrl::fromLocalFile(info.path());
        // The first file from a folder opens its group, so groups and the files in them keep the
        // order of the drop.
        auto group = std::find_if(photos.begin(), photos.end(),
                                  [&](const auto& entry) { return entry.first == folder; });
        if (group == photos.end()) group = photos.insert(photos.end(), {folder, {}});
        group->second.push_back(QUrl::fromLocalFile(path));
    }
}

const std::vector<QUrl>* DroppedImport::photosIn(const QUrl& folder) const {
    const auto group = std::find_if(photos.begin(), photos.end(),
                                    [&](const auto& entry) { return entry.first == folder; });
    return group == photos.end() ? nullptr : &group->second;
}

// The order of folders and of files within a group matters, the order of groups does not. With
// equal group counts and one group per folder, looking up this side's groups in the other is
// enough.
bool DroppedImport::operator==(const DroppedImport& other) const {
    if (folders != other.folders || photos.size() != other.photos.size()) return false;
    return std::all_of(photos.begin(), photos.end(), [&](const auto& entry) {
        const std::vector<QUrl>* theirs = other.photosIn(entry.first);
        return theirs && *theirs == entry.second;
    });
}

}  // namespace palomir::library
