/*
 * Compares two sets of library sources, tells whether a given source is among them and works out
 * how deeply each folder is nested. The methods only read the lists they are called on, so the
 * answers hold for that one state. The folder depths also depend on the order of the folder list.
 */
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

#include "palomir/library/library_model.hpp"

namespace palomir::library {

namespace {

// Order counts: the same messages in another order are unequal. The size check comes first because
// the loop indexes b by a's length.
template <typename Message>
bool equalLists(const std::vector<Message>& a, const std::vector<Message>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!google::protobuf::util::MessageDifferencer::Equals(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace

bool LibraryModel::Sources::operator==(const Sources& other) const {
    return equalLists(folders, other.folders) && equalLists(cameras, other.cameras) &&
           equalLists(tags, other.tags) && total == other.total && picked == other.picked &&
           missing == other.missing;
}

// A folder is matched by its path, a camera or tag by its name. The sources for all and for
// missing photos have no entry that could vanish, so they count as listed.
bool LibraryModel::Sources::lists(const LibrarySource& source) const {
    const std::string name = source.payload().toStdString();
    const auto named = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& entry) { return entry.name() == name; });
    };
    switch (source.kind()) {
        case LibrarySource::Case::folder:
            return std::any_of(
                folders.begin(), folders.end(),
                [&](const palomir::v1::Folder& folder) { return folder.path() == name; });
        case LibrarySource::Case::camera:
            return named(cameras);
        case LibrarySource::Case::tag:
            return named(tags);
        case LibrarySource::Case::all:
        case LibrarySource::Case::missing:
            return true;
    }
    return true;
}

// Parents must come before their children in the list: "/a" without a parent gets 0, "/a/b" then 1
// and "/a/b/c" 2. A folder whose parent has not been seen by then gets 1.
std::map<std::string, int> LibraryModel::Sources::folderDepths() const {
    std::map<std::string, int> depths;
    for (const palomir::v1::Folder& folder : folders) {
        int depth = 0;
        if (!folder.parent_path().empty()) {
            const auto parent = depths.find(folder.parent_path());
            depth = parent == depths.end() ? 1 : parent->second + 1;
        }
        depths[folder.path()] = depth;
    }
    return depths;
}

}  // namespace palomir::library
