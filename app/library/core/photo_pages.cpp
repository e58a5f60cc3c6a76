// The pages of the filter's photos loaded so far.
#include "palomir/library/photo_pages.hpp"

#include <utility>

namespace palomir::library {

// Maps each version id to its index in photos. If an id occurs twice, emplace keeps the first
// place.
PhotoPages::Places PhotoPages::placesOf(const Photos& photos) {
    Places places;
    places.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) places.emplace(photos[i].version_id(), i);
    return places;
}

// Pages may overlap, so a version already known is skipped. The size before the push is the index
// the new photo gets, which keeps places in step with photos.
void PhotoPages::appendNew(Photos& photos, Places& places,
                           const palomir::v1::QueryVersionsResponse& page) {
    for (const auto& version : page.versions()) {
        if (places.emplace(version.version_id(), photos.size()).second) photos.push_back(version);
    }
}

PhotoPages::~PhotoPages() = default;

void PhotoPages::setTotal(std::int64_t total) {
    if (total_ == total) return;
    total_ = total;
    emit loadingChanged();
}

void PhotoPages::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit loadingChanged();
}

void PhotoPages::setLoadingMore(bool loading) {
    if (loadingMore_ == loading) return;
    loadingMore_ = loading;
    emit loadingChanged();
}

void PhotoPages::setCursor(std::string cursor) {
    if (cursor_ == cursor) return;
    cursor_ = std::move(cursor);
    emit loadingChanged();
}

// The number rises with each call, so a load that kept its own can tell whether a newer one has
// begun.
std::int64_t PhotoPages::beginGeneration() {
    const std::int64_t generation = ++generation_;
    emit loadingChanged();
    return generation;
}

// places must have been built from these same photos, as it is taken over unchecked. Both are in
// place before the signals, so handlers can look photos up.
void PhotoPages::replace(Photos photos, Places places) {
    photos_ = std::move(photos);
    places_ = std::move(places);
    ++arrangement_;
    emit photosChanged(PhotosChange(PhotosChange::Kind::reset, 0, qsizetype(photos_.size())));
    emit loadingChanged();
}

void PhotoPages::append(const palomir::v1::QueryVersionsResponse& page) {
    // Duplicates make the page size unreliable for the signal. With 60 photos loaded, a page of 50
    // with 3 known ones reports 47 added from index 60; a page of known ones only reports nothing.
    const qsizetype before = qsizetype(photos_.size());
    appendNew(photos_, places_, page);
    const qsizetype added = qsizetype(photos_.size()) - before;
    if (added > 0) emit photosChanged(PhotosChange(PhotosChange::Kind::appended, before, added));
}

// place must be below the number of photos. The edit must leave version_id alone, because places_
// is not updated here.
void PhotoPages::change(std::size_t place,
                        const std::function<void(palomir::v1::VersionSummary&)>& edit) {
    edit(photos_[place]);
    emit photosChanged(PhotosChange(PhotosChange::Kind::updated, qsizetype(place), 1));
}

std::optional<std::size_t> PhotoPages::indexOf(const std::string& id) const {
    const auto found = places_.find(id);
    if (found == places_.end()) return std::nullopt;
    return found->second;
}

// The pointer goes into photos_, so it holds only until the next append or replace. An unknown id
// gives null.
const palomir::v1::VersionSummary* PhotoPages::find(const QString& id) const {
    const std::optional<std::size_t> place = indexOf(id.toStdString());
    return place ? &photos_[*place] : nullptr;
}

QStringList PhotoPages::order() const {
    QStringList order;
    order.reserve(qsizetype(photos_.size()));
    for (const auto& photo : photos_) order.push_back(QString::fromStdString(photo.version_id()));
    return order;
}

}  // namespace palomir::library
