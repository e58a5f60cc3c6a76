#pragma once

// A photo that the application was asked to open, as the catalog holds it:
// its version and the folder of its file. Lists of them hold each value once,
// in the order the values were first found. Plain values, any thread.

#include <QString>
#include <set>
#include <utility>
#include <vector>

namespace palomir::library {

struct OpenedPhoto {
    OpenedPhoto(QString version, QString folder)
        : version(std::move(version)), folder(std::move(folder)) {}

    // Equal when both texts are: the same version under another folder is
    // another value.
    bool operator==(const OpenedPhoto&) const = default;

    QString version;
    // The folder's path without a trailing "/"; the root stays "/".
    QString folder;
};

// The folder that holds the file at `path`: the path without its last
// component and without the "/" that ends it, the root staying "/". A path
// that ends in "/" names a folder, whose parent is taken. Empty for a path
// without any "/".
QString photoFolder(const QString& path);

// A list of opened photos without repeats: a value equal to one already in
// it is dropped, so the first keeps its place.
class OpenedPhotos {
  public:
    OpenedPhotos() = default;

    // Whether the value was new (and appended).
    bool add(OpenedPhoto photo);
    const std::vector<OpenedPhoto>& list() const { return list_; }
    bool empty() const { return list_.empty(); }
    std::vector<OpenedPhoto> take() {
        seen_.clear();
        return std::exchange(list_, {});
    }

  private:
    std::vector<OpenedPhoto> list_;
    // The values of list_, so that a long list is not walked for each new one.
    std::set<std::pair<QString, QString>> seen_;
};

}  // namespace palomir::library
