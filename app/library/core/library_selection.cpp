// The library's selection: its clicks and piles, its count and its pruning.
#include "palomir/library/library_selection.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QSet>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {

using google::protobuf::util::MessageDifferencer;

LibrarySelection::LibrarySelection(std::shared_ptr<client::PalomirHost> host, Start start,
                                   Report report, const LibraryFilter& filter,
                                   const PhotoPages& pages, const LibraryLens& lens)
    : host_(std::move(host)),
      start_(std::move(start)),
      report_(std::move(report)),
      filter_(filter),
      pages_(pages),
      lens_(lens) {}

LibrarySelection::~LibrarySelection() = default;

// An equal selection ends here, with no signal and no recount. The pruning methods rely on that:
// they may hand over a copy from which nothing was removed.
void LibrarySelection::setSelection(PhotoSelection selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    emit changed();
    recountSelection();
}

// Unlike setSelection, this signals and asks for a recount even when the new selection equals the
// old one.
void LibrarySelection::assign(PhotoSelection selection) {
    selection_ = std::move(selection);
    emit changed();
    recountSelection();
}

// The click is worked out against the order of pages_. changed and chose go out even when the
// click leaves the selection as it was; the recount is skipped then, since it could cost a catalog
// request.
void LibrarySelection::select(const QString& id, bool toggle, bool extend) {
    const PhotoSelection previous = selection_;
    selection_.click(id, toggle, extend, pages_.order());
    emit changed();
    if (selection_ != previous) recountSelection();
    emit chose(id);
}

// Selects or toggles several photos in one step, so listeners get one changed signal instead of
// one per photo.
void LibrarySelection::selectPile(const QStringList& ids, const std::optional<QString>& current,
                                  bool toggling) {
    assert(QThread::currentThread() == thread());
    // An all-selection covers the narrowed list only: the pile's photos
    // outside it are not toggled.
    const bool inListOnly = toggling && selection_.mode.kind == PhotoSelection::Mode::Case::all;
    QStringList kept;
    kept.reserve(ids.size());
    for (const QString& id : ids) {
        if (!inListOnly || lens_.passesNarrowing(id, filter_)) kept.push_back(id);
    }
    // With nothing left the selection stays as it is, also when the pile was to replace it.
    if (kept.isEmpty()) return;
    // A single remaining photo is treated as a plain click without extending, and current is not
    // used.
    if (kept.size() == 1) {
        select(kept.front(), toggling, false);
        return;
    }
    // Without a current photo the first kept one is the anchor. The same id is then reported
    // through chose.
    const QString anchor = current.value_or(kept.front());
    const PhotoSelection previous = selection_;
    selection_.select(QSet<QString>(kept.begin(), kept.end()), toggling, anchor);
    emit changed();
    if (selection_ != previous) recountSelection();
    emit chose(anchor);
}

// The ids mean opposite things in the two modes: the selected photos in an explicit selection, the
// exceptions in an all-selection. An all-selection also needs the narrowing test, because an id
// that is no exception may still lie outside the list.
bool LibrarySelection::isSelectedInLens(const QString& id) const {
    const PhotoSelection::Mode& mode = selection_.mode;
    if (mode.kind == PhotoSelection::Mode::Case::explicit_) return mode.ids.contains(id);
    return !mode.ids.contains(id) && lens_.passesNarrowing(id, filter_);
}

std::int64_t LibrarySelection::selectionCount() const {
    // The catalog's count holds only for the selection and query it was made for. Comparing both
    // here means an outdated count need not be cleared when either changes.
    if (countedSelection_ && countedSelection_->selection == selection_ &&
        MessageDifferencer::Equals(countedSelection_->query, filter_.query())) {
        return countedSelection_->count;
    }
    // Until a matching count arrives, the exceptions are taken off the total: 500 photos with 3
    // exceptions give 497. The lower bound of 0 covers more exceptions than photos, as when the
    // filter now yields 2 and 5 ids are still excepted.
    if (selection_.mode.kind == PhotoSelection::Mode::Case::all) {
        return std::max<std::int64_t>(0, pages_.total() - selection_.mode.ids.size());
    }
    return selection_.mode.ids.size();
}

// The count can change while the selection does not, so changed is emitted here as well.
void LibrarySelection::setCountedSelection(std::optional<CountedSelection> counted) {
    countedSelection_ = std::move(counted);
    emit changed();
}

// Only an all-selection with exceptions needs the catalog. In the other cases selectionCount gets
// its number from the set's size or from the total.
void LibrarySelection::recountSelection() {
    if (selection_.mode.kind != PhotoSelection::Mode::Case::all || selection_.mode.ids.isEmpty())
        return;
    start_(countSelection(filter_.query(), selection_));
}

// Query and selection are taken by value: the coroutine needs its own copies across the co_await,
// both to compare with the state afterwards and to label the count.
client::Task<> LibrarySelection::countSelection(palomir::v1::Query query,
                                                PhotoSelection selection) {
    palomir::v1::CountVersionsRequest request;
    *request.mutable_query() = query;
    *request.mutable_selector() = selection.selector(query);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::CountVersionsResponse> counted =
        co_await catalog.countVersions(request);
    if (!counted.ok()) {
        report_(counted.error());
        co_return;
    }
    // Only while the selection and the filter are still those counted.
    if (selection_ != selection || !MessageDifferencer::Equals(filter_.query(), query)) co_return;
    setCountedSelection(CountedSelection{std::move(selection), std::move(query), counted->count()});
}

// Takes photos the query no longer yields out of an explicit selection. The loaded pages decide
// where they can; otherwise the catalog is asked.
void LibrarySelection::dropHiddenFromSelection(const palomir::v1::Query& query) {
    // An all-selection covers only what the query yields anyway.
    if (selection_.mode.kind != PhotoSelection::Mode::Case::explicit_ ||
        selection_.mode.ids.isEmpty())
        return;
    QSet<QString> unlisted;
    for (const QString& id : selection_.mode.ids)
        if (!pages_.lists(id)) unlisted.insert(id);
    // When the loaded pages list every selected photo, no request is needed.
    if (unlisted.isEmpty()) return;
    if (pages_.cursor().empty()) {
        // Every photo of the filter is loaded: the others are hidden.
        PhotoSelection kept = selection_;
        kept.mode.ids -= unlisted;
        setSelection(std::move(kept));
        return;
    }
    // More pages exist, so an unlisted photo may just not be loaded yet. The selection goes along
    // as it is now, so that the answer can be checked against it.
    start_(dropUnlistedFromSelection(query, selection_));
}

client::Task<> LibrarySelection::dropUnlistedFromSelection(palomir::v1::Query query,
                                                           PhotoSelection asked) {
    // Every version the query yields, without paging: ids, times and places only.
    palomir::v1::QueryWhereAndWhenRequest request;
    *request.mutable_query() = std::move(query);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::QueryWhereAndWhenResponse> answer =
        co_await catalog.queryWhereAndWhen(request);
    // On failure the selection stays whole; without an answer no photo is known to be hidden.
    if (!answer.ok()) {
        report_(answer.error());
        co_return;
    }
    // The user changed the selection meanwhile: theirs stands. A filter
    // changed meanwhile decides again with its own list.
    if (selection_ != asked || !MessageDifferencer::Equals(filter_.query(), request.query()))
        co_return;
    QSet<QString> yielded;
    yielded.reserve(answer->versions_size());
    for (const palomir::v1::WhereAndWhen& version : answer->versions())
        yielded.insert(QString::fromStdString(version.version_id()));
    // Ids are removed from a copy while the loop walks selection_; removing from the set being
    // walked would disturb the iteration.
    PhotoSelection kept = selection_;
    for (const QString& id : selection_.mode.ids)
        if (!yielded.contains(id)) kept.mode.ids.remove(id);
    setSelection(std::move(kept));
}

// Takes out of an explicit selection the photos that neither the list nor the shown lens has.
// Without a shown lens, or with an all-selection, nothing happens.
void LibrarySelection::dropUnseenFromSelection() {
    const std::optional<LibraryLens::Kind> shown = lens_.shown();
    if (!shown || selection_.mode.kind != PhotoSelection::Mode::Case::explicit_) return;
    // The reading holds every photo of the filter but the lens's own
    // narrowing: without that narrowing it holds the whole list, pages not
    // loaded yet included; with it, the list holds only photos the lens shows.
    const bool narrowed =
        *shown == LibraryLens::Kind::map ? filter_.area.has_value() : filter_.clock.has_value();
    PhotoSelection kept = selection_;
    for (const QString& id : selection_.mode.ids) {
        // Example with the map shown: if no area is set, a photo on a page not loaded yet stays
        // selected because the lens holds it. Once an area is set, being held no longer suffices,
        // and the photo must be in the loaded pages or shown by the lens.
        const bool listed = pages_.lists(id) || (!narrowed && lens_.holds(id));
        if (!listed && !lens_.showsPhoto(id)) kept.mode.ids.remove(id);
    }
    setSelection(std::move(kept));
}

}  // namespace palomir::library
