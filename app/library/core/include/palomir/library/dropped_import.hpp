#pragma once

// The file URLs of a drop (or of the import panel), split into folders to
// import whole and pictures to import one by one, grouped by the folder that
// holds them. Only local file URLs count; others are never fetched.

#include <QList>
#include <QUrl>
#include <utility>
#include <vector>

namespace palomir::library {

struct DroppedImport {
    DroppedImport() = default;
    // Each local URL, its path cleaned (no ".", "..", doubled or trailing
    // slashes), is a folder when it names a directory (also through a link;
    // Linux has no packages), a picture when its type, by name and content, is
    // or inherits an image type (camera RAW types do), and skipped otherwise,
    // as is anything that cannot be read.
    explicit DroppedImport(const QList<QUrl>& urls);

    bool isEmpty() const { return folders.empty() && photos.empty(); }
    // The photos of each folder, or none.
    const std::vector<QUrl>* photosIn(const QUrl& folder) const;
    // Equal folder lists; the same folders holding equal photo lists, in any
    // order of the groups.
    bool operator==(const DroppedImport& other) const;

    std::vector<QUrl> folders;
    // Per containing folder, in the order in which each folder first appeared
    // in the drop; each list in drop order.
    std::vector<std::pair<QUrl, std::vector<QUrl>>> photos;
};

}  // namespace palomir::library
