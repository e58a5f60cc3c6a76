/*
 * Holds the library's filter, current photo, loaded pages and sidebar sources, and keeps them in
 * step with the catalog. Each reload begins a new generation in the pages, and a load that finds a
 * newer generation after waiting drops its result, so overlapping reloads cannot mix their photos.
 * The constructor restores the stored state and starts the first reload; the sidebar's listings
 * follow once that has ended. Commands take their photos from selector(), which prefers a named
 * photo, then the selection, then the current photo if it is shown. Sort and direction are stored
 * as they change, the rest of the state by saveState().
 */
#include "palomir/library/library_model.hpp"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <array>
#include <cassert>
#include <unordered_set>
#include <utility>

#include "child_call.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/current_after_reload.hpp"
#include "palomir/library/image_reader_thumbnailer.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {

namespace {

// Keys of the state kept between runs. A renamed key no longer finds the value stored under the
// old one, and the restore falls back to its default.
const QString kSort = QStringLiteral("library.sort");
const QString kDescending = QStringLiteral("library.descending");
const QString kSource = QStringLiteral("library.source");
const QString kSourceName = QStringLiteral("library.sourceName");
const QString kFlags = QStringLiteral("library.flags");
const QString kCurrent = QStringLiteral("library.current");

// Read by storedSource and written by saveState, so both use the same texts. A source kind missing
// from this table would leave the previously stored kind in place when saving.
constexpr std::array<std::pair<LibrarySource::Case, const char*>, 5> kSourceNames{
    {{LibrarySource::Case::all, "all"},
     {LibrarySource::Case::missing, "missing"},
     {LibrarySource::Case::folder, "folder"},
     {LibrarySource::Case::camera, "camera"},
     {LibrarySource::Case::tag, "tag"}}};

// The stored source, all for anything it cannot be: a folder, camera or tag
// needs its name.
LibrarySource storedSource(const client::PreferenceStore& preferences) {
    // With nothing stored the kind is empty, matches no entry and ends at the fallback below the
    // loop.
    const QString kind = preferences.stringValue(kSource, QString());
    const QString name = preferences.stringValue(kSourceName, QString());
    for (const auto& [which, text] : kSourceNames) {
        if (kind != QLatin1String(text)) continue;
        switch (which) {
            case LibrarySource::Case::missing:
                return LibrarySource::missing();
            case LibrarySource::Case::folder:
                return name.isEmpty() ? LibrarySource::all() : LibrarySource::folder(name);
            case LibrarySource::Case::camera:
                return LibrarySource::camera(name);
            case LibrarySource::Case::tag:
                return name.isEmpty() ? LibrarySource::all() : LibrarySource::tag(name);
            case LibrarySource::Case::all:
                return LibrarySource::all();
        }
    }
    return LibrarySource::all();
}

QString idOf(const palomir::v1::VersionSummary& photo) {
    return QString::fromStdString(photo.version_id());
}

bool lists(const std::vector<palomir::v1::VersionSummary>& photos, const QString& id) {
    const std::string wanted = id.toStdString();
    return std::any_of(photos.begin(), photos.end(),
                       [&](const auto& photo) { return photo.version_id() == wanted; });
}

// An empty cursor asks for the first page. The offset stays 0, so the cursor alone says where a
// later page begins.
palomir::v1::QueryVersionsRequest pageRequest(const palomir::v1::Query& query, std::uint32_t limit,
                                              const std::string& cursor) {
    palomir::v1::QueryVersionsRequest request;
    *request.mutable_query() = query;
    request.set_limit(limit);
    request.set_cursor(cursor);
    request.set_offset(0);
    return request;
}

}  // namespace

// The initializer of thumbnails_ uses host_ and dereferences pages_, so both must be declared
// before it: members are initialized in declaration order, whatever the order written here.
LibraryModel::LibraryModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                           client::PreferenceStore& preferences, QUrl copies, client::Clock& clock,
                           std::int64_t thumbnailBase)
    : host_(std::move(host)),
      preferences_(preferences),
      copies_(std::move(copies)),
      thumbnails_(std::make_unique<LibraryThumbnails>(
          host_, [this](client::Task<> task) { return scope_.start(std::move(task)); }, *pages_,
          thumbnailBase)),
      clock_(clock),
      arrivals_(std::make_unique<Arrivals>(std::make_shared<ImageReaderThumbnailer>())) {
    // Straight into the fields: nobody listens yet, nothing is written back.
    filter_.sort = librarySortFrom(preferences_.stringValue(kSort, QString()))
                       .value_or(LibrarySort::captureTime);
    filter_.descending = preferences_.boolValue(kDescending, false);
    filter_.source = storedSource(preferences_);
    // Remembered so that loadSources can check it against the catalog's listings once. All photos
    // needs no such check.
    if (filter_.source.kind() != LibrarySource::Case::all) restoredSource_ = filter_.source;
    filter_.flags =
        flagFilterFrom(preferences_.stringValue(kFlags, QString())).value_or(FlagFilter::all);
    // The stored photo is not made current yet, as it may be gone or lie on a later page. The
    // first reload takes it from revealing_ and looks for it.
    if (const QString current = preferences_.stringValue(kCurrent, QString()); !current.isEmpty())
        revealing_ = current;
    // The photo the selection chose is the user's, which a closing lens keeps.
    connect(selection_.get(), &LibrarySelection::chose, this, [this](const QString& id) {
        // Reset before the change, so that whoever hears currentChanged no longer finds the older
        // photo remembered.
        currentBeforeLens_.reset();
        setCurrentID(id);
    });
    // The arrivals go with the model, so their handlers never outlive it.
    arrivals_->setOnArrival([this](const QUuid& id, const QUrl& file, bool copied) {
        landing_->noteLanded(id, file, copied);
    });
    arrivals_->setOnFailure([this](const QString& name) { landing_->arrivalFailed(name); });
    wireCommandInputs();
    // Taken now, so no event from here on is missed.
    listening_ = scope_.start(listen(events.events()));
    reload(false);
    // The backend answers one call after another, and the sidebar's listings
    // (folders, cameras, counts over every photo) keep it longer than the
    // whole first screen of thumbnails: they follow the first page and the
    // thumbnails asked for it.
    connect(pages_.get(), &PhotoPages::loadingChanged, this, [this] {
        // The flag makes this happen once; later reloads leave the sidebar alone. A failed first
        // page also ends the loading, so the sources are still asked for then.
        if (!sourcesAwaitFirstPage_ || pages_->isLoading()) return;
        sourcesAwaitFirstPage_ = false;
        scope_.start(loadFirstSources());
    });
}

LibraryModel::~LibraryModel() = default;

// Compares the old filter with the new one to decide what to store and whether the selection must
// be checked, then reloads the list and the lens. An equal filter does none of this.
void LibraryModel::setFilter(LibraryFilter filter) {
    assert(QThread::currentThread() == thread());
    const LibraryFilter previous = std::exchange(filter_, std::move(filter));
    if (filter_ == previous) return;
    emit filterChanged();
    // Source and flags are not stored here; they wait for saveState.
    if (filter_.sort != previous.sort || filter_.descending != previous.descending) {
        preferences_.set(client::PreferenceValue(rawValue(filter_.sort)), kSort);
        preferences_.set(client::PreferenceValue(filter_.descending), kDescending);
    }
    // A lens's narrowing is a view of the same photos, which the lens still
    // shows: only the rest of the filter hides photos from the selection.
    LibraryFilter unnarrowed = previous;
    // Giving the old filter the new area and clock leaves only the other differences. If just the
    // area went from A to B, the two are now equal and this was a mere narrowing; if the flags
    // changed as well, they still differ.
    unnarrowed.area = filter_.area;
    unnarrowed.clock = filter_.clock;
    if (unnarrowed != filter_) {
        // Cleared by the load that next completes without a lens, which then drops hidden photos
        // from the selection.
        filterChangedSinceLoad_ = true;
    } else if (lens_->shown()) {
        narrowedSinceLensCheck_ = true;
    }
    reload(false);
    reloadLens(false);
}

// Accepts an id that is not listed; shownCurrent() is what tells whether the photo can be seen.
void LibraryModel::setCurrentID(std::optional<QString> id) {
    if (currentID_ == id) return;
    currentID_ = std::move(id);
    emit currentChanged();
}

const palomir::v1::VersionSummary* LibraryModel::currentPhoto() const {
    return currentID_ ? pages_->find(*currentID_) : nullptr;
}

// The first rule that applies wins: with b and c selected, a given a yields a alone. Without a
// given id the selection b and c is used, and the current photo counts only when nothing is
// selected.
palomir::v1::AssetSelector LibraryModel::selector(const std::optional<QString>& only) const {
    palomir::v1::AssetSelector made;
    if (only) {
        made.mutable_versions()->add_version_ids(only->toStdString());
        return made;
    }
    // The query goes along because a selection can be in its all mode as well as hold ids.
    if (!selection_->value().isEmpty()) return selection_->value().selector(filter_.query());
    // Asks for the shown current photo, not currentID_, so a command does not reach one that
    // neither list nor lens shows.
    if (const std::optional<QString> current = shownCurrent()) {
        made.mutable_versions()->add_version_ids(current->toStdString());
        return made;
    }
    return PhotoSelection().selector(filter_.query());
}

bool LibraryModel::isActedOn(const QString& id) const {
    return selection_->value().mode.covers(id, shownCurrent());
}

// Both places are asked because a lens can show a photo that its narrowing has removed from the
// list.
bool LibraryModel::shows(const QString& id) const {
    return pages_->lists(id) || lens_->showsPhoto(id);
}

std::optional<QString> LibraryModel::shownCurrent() const {
    if (currentID_ && shows(*currentID_)) return currentID_;
    return std::nullopt;
}

// Chooses the scope for a command given on one photo: nullopt, meaning the whole scope, if the
// photo belongs to it, otherwise that photo alone. With b and c selected, a command on b takes
// both and one on d takes d.
std::optional<QString> LibraryModel::onlyTarget(const QString& id) const {
    if (isActedOn(id)) return std::nullopt;
    return id;
}

std::int64_t LibraryModel::actedOnCount() const {
    const PhotoSelection::Mode& mode = selection_->value().mode;
    // The kind is tested beside the ids, since the all mode counts as a selection even with no
    // ids. Otherwise the count is 1 or 0, depending on whether a current photo is shown.
    if (mode.kind == PhotoSelection::Mode::Case::all || !mode.ids.isEmpty()) {
        return selection_->selectionCount();
    }
    return shownCurrent() ? 1 : 0;
}

void LibraryModel::saveState() {
    for (const auto& [which, text] : kSourceNames)
        if (which == filter_.source.kind())
            preferences_.set(client::PreferenceValue(QString::fromLatin1(text)), kSource);
    preferences_.set(client::PreferenceValue(filter_.source.payload()), kSourceName);
    preferences_.set(client::PreferenceValue(rawValue(filter_.flags)), kFlags);
    if (currentID_) {
        preferences_.set(client::PreferenceValue(*currentID_), kCurrent);
    } else {
        // Removed, not left alone, or the next start would try to reveal a photo from an earlier
        // run.
        preferences_.removeValue(kCurrent);
    }
}

void LibraryModel::setFailure(std::optional<client::PalomirError> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void LibraryModel::report(const client::PalomirError& error) {
    // A cancelled call is no failure to show, and a failure already shown stays.
    if (error.code == palomir::v1::ERROR_CODE_CANCELLED) return;
    setFailure(error);
}

// Starts reading the list anew. With keepingLoaded the first page is made large enough for what is
// loaded, and the old order helps to find the next current photo; without it the list starts again
// at one page.
void LibraryModel::reload(bool keepingLoaded) {
    assert(QThread::currentThread() == thread());
    // Comes first, so that loads already under way find themselves outdated when they resume.
    const std::int64_t generation = pages_->beginGeneration();
    std::uint32_t limit = kPageSize;
    const std::size_t loaded = pages_->photos().size();
    // With twice kPageSize photos loaded, a keeping reload asks for that many in one request; with
    // fewer than kPageSize it still asks for a full page.
    if (keepingLoaded && loaded > limit) limit = static_cast<std::uint32_t>(loaded);
    // Taken out of the field, so a later reload does not jump back to the same photo.
    std::optional<QString> revealing = std::exchange(revealing_, std::nullopt);
    pages_->setLoading(true);
    // An empty cursor also stops loadMoreIfNeeded from asking for a further page of the old list
    // meanwhile.
    pages_->setCursor(std::string());
    selection_->recountSelection();
    scope_.start(load(filter_.query(), limit, std::move(revealing), generation, keepingLoaded));
}

client::Task<> LibraryModel::load(palomir::v1::Query query, std::uint32_t limit,
                                  std::optional<QString> revealing, std::int64_t generation,
                                  bool keepingLoaded) {
    const client::CatalogServiceClient catalog(host_);
    // The count runs beside the first page; the page is awaited first.
    palomir::v1::CountVersionsRequest countRequest;
    *countRequest.mutable_query() = query;
    const detail::ChildCall<palomir::v1::CountVersionsResponse> counting(
        scope_, catalog.countVersions(countRequest));
    const palomir::v1::QueryVersionsRequest first = pageRequest(query, limit, std::string());
    client::Result<palomir::v1::QueryVersionsResponse> page = co_await catalog.queryVersions(first);
    if (!page.ok()) {
        // Cancelled and then awaited, so the count does not outlive this load. Its result no
        // longer matters.
        counting.cancel();
        client::Result<palomir::v1::CountVersionsResponse> ended = co_await counting.result();
        (void)ended;
        report(page.error());
        // Only the newest load may end the loading state; an outdated one would clear it while its
        // successor still runs.
        if (pages_->generation() == generation) pages_->setLoading(false);
        co_return;
    }
    client::Result<palomir::v1::CountVersionsResponse> count = co_await counting.result();
    // A failed count discards the page too, so the list is not replaced without a matching total.
    if (!count.ok()) {
        report(count.error());
        if (pages_->generation() == generation) pages_->setLoading(false);
        co_return;
    }
    std::vector<palomir::v1::VersionSummary> working(page->versions().begin(),
                                                     page->versions().end());
    PhotoPages::Places workingIDs = PhotoPages::placesOf(working);
    std::string cursor = page->next_cursor();
    // The photo to reveal may lie on a later page.
    if (revealing && !lists(working, *revealing)) {
        // Pages are gathered until the photo turns up, the cursor runs out or a newer reload
        // begins. For a photo on the third page, two further pages are read and the cursor is left
        // at the fourth.
        while (!cursor.empty() && pages_->generation() == generation) {
            const palomir::v1::QueryVersionsRequest next = pageRequest(query, kPageSize, cursor);
            client::Result<palomir::v1::QueryVersionsResponse> more =
                co_await catalog.queryVersions(next);
            // The pages gathered so far are dropped, and the list on show stays as it was.
            if (!more.ok()) {
                report(more.error());
                if (pages_->generation() == generation) pages_->setLoading(false);
                co_return;
            }
            PhotoPages::appendNew(working, workingIDs, *more);
            cursor = more->next_cursor();
            if (lists(working, *revealing)) break;
        }
    }
    // A newer reload owns the fields.
    if (pages_->generation() != generation) co_return;
    // Must be read before replace() overwrites the order. It is left empty when not keeping, since
    // the old neighbours mean little in a list read from the start.
    const QStringList previous = keepingLoaded ? pages_->order() : QStringList();
    pages_->replace(std::move(working), std::move(workingIDs));
    pages_->setCursor(std::move(cursor));
    pages_->setTotal(count->count());
    // A photo asked for wins over the current one. If it was not found on any page, the rules
    // below decide.
    if (revealing && pages_->lists(*revealing)) {
        setCurrentID(revealing);
    } else if (currentID_ && !pages_->lists(*currentID_) && lens_->showsPhoto(*currentID_)) {
        // A lens narrowing hid it from the list, but the lens still shows it:
        // it stays current.
    } else if (lens_->shown()) {
        // Under a lens no other photo becomes current on its own: one that
        // neither the list nor the lens shows goes, and the lens brings back
        // the one current before it as it closes.
        if (currentID_ && !pages_->lists(*currentID_)) setCurrentID(std::nullopt);
    } else if (!currentID_ || !pages_->lists(*currentID_)) {
        setCurrentID(currentAfterReload(currentID_, previous, pages_->photos()));
    }
    // Under a lens, what the lens shows counts too: that waits for its reading.
    if (!lens_->shown() && std::exchange(filterChangedSinceLoad_, false))
        selection_->dropHiddenFromSelection(query);
    // Last of the field changes, so a listener that hears the loading end finds photos, cursor,
    // total and current photo in place.
    pages_->setLoading(false);
    dropUnseenOnceRead();
}

// Asks for the next page when the index comes near the end. With 100 photos and a distance of 20,
// index 79 asks for nothing and index 80 does. The size is made signed first, so a list shorter
// than the distance gives a negative bound instead of wrapping.
void LibraryModel::loadMoreIfNeeded(qsizetype index) {
    if (index < qsizetype(pages_->photos().size()) - kPrefetchDistance ||
        pages_->cursor().empty() || pages_->isLoadingMore())
        return;
    // Set before the task starts, so further calls while scrolling do not ask for the same page
    // twice.
    pages_->setLoadingMore(true);
    scope_.start(appendPage(pageRequest(filter_.query(), kPageSize, pages_->cursor()),
                            pages_->generation()));
}

client::Task<> LibraryModel::appendPage(palomir::v1::QueryVersionsRequest request,
                                        std::int64_t generation) {
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::QueryVersionsResponse> page =
        co_await catalog.queryVersions(request);
    // The cursor is left as it was, so coming near the end again repeats the request.
    if (!page.ok()) {
        report(page.error());
        pages_->setLoadingMore(false);
        co_return;
    }
    // A reload replaced the list meanwhile; this page continues the old one and would mix foreign
    // photos in.
    if (pages_->generation() != generation) {
        pages_->setLoadingMore(false);
        co_return;
    }
    pages_->append(*page);
    pages_->setCursor(page->next_cursor());
    // Cleared after the cursor has moved on, or a call in between could ask for this page again.
    pages_->setLoadingMore(false);
}

// Steps from the current photo, or from index 0 if it is not in the list. With 10 photos, the
// current one at index 8 and a step of 5, the target 13 is clamped to 9, the last photo.
void LibraryModel::move(qsizetype by) {
    const std::vector<palomir::v1::VersionSummary>& photos = pages_->photos();
    if (photos.empty()) return;
    qsizetype start = 0;
    if (currentID_) {
        const std::string wanted = currentID_->toStdString();
        const auto found = std::find_if(photos.begin(), photos.end(), [&](const auto& photo) {
            return photo.version_id() == wanted;
        });
        if (found != photos.end()) start = found - photos.begin();
    }
    const qsizetype target = start + by;
    const qsizetype chosen = std::clamp<qsizetype>(target, 0, qsizetype(photos.size()) - 1);
    selection_->select(idOf(photos[std::size_t(chosen)]), false, false);
    // Gets the unclamped target, so a step beyond the last photo lies past the prefetch bound and
    // asks for more.
    loadMoreIfNeeded(target);
}

void LibraryModel::setSources(Sources sources) {
    if (sources_ == sources) return;
    sources_ = std::move(sources);
    emit sourcesChanged();
}

void LibraryModel::refreshSources() { scope_.start(loadSources()); }

client::Task<> LibraryModel::loadFirstSources() {
    // The views ask for the page's thumbnails a few turns after it landed;
    // each round lets the asks made so far reach the backend, until a round
    // saw no new ones. A screen that keeps asking waits a few rounds at most.
    constexpr int kMostRounds = 4;
    for (int round = 0; round < kMostRounds; ++round) {
        // The count is read before waiting. If it goes from 12 to 30 during the wait, another
        // round follows; if it is still 30 after the next one, the sources are loaded.
        const std::int64_t asked = thumbnails_->asked();
        client::Status sent = co_await thumbnails_->store().sent();
        // A failed wait ends the rounds too, but the sources are loaded all the same.
        if (!sent.ok() || thumbnails_->asked() == asked) break;
    }
    co_await loadSources();
}

// Starts six calls side by side and awaits them in a fixed order, collecting into a local value.
// The sidebar is updated once, when all have succeeded, so it does not show new folders beside old
// counts.
client::Task<> LibraryModel::loadSources() {
    using namespace palomir::v1;
    const client::CatalogServiceClient catalog(host_);
    // These counts span the whole catalog: the queries are built afresh and leave out the current
    // filter.
    CountVersionsRequest picked;
    picked.mutable_query()->add_flags(FLAG_PICKED);
    CountVersionsRequest missing;
    missing.mutable_query()->set_status(FILE_STATUS_MISSING);
    const detail::ChildCall<ListFoldersResponse> folders(scope_,
                                                         catalog.listFolders(ListFoldersRequest()));
    const detail::ChildCall<ListEquipmentResponse> cameras(
        scope_, catalog.listEquipment(ListEquipmentRequest()));
    const detail::ChildCall<ListTagsResponse> tags(scope_, catalog.listTags(ListTagsRequest()));
    const detail::ChildCall<CountVersionsResponse> all(
        scope_, catalog.countVersions(CountVersionsRequest()));
    const detail::ChildCall<CountVersionsResponse> pickedCount(scope_,
                                                               catalog.countVersions(picked));
    const detail::ChildCall<CountVersionsResponse> missingCount(scope_,
                                                                catalog.countVersions(missing));
    // On the first failure in this order, the others are cancelled and awaited.
    const auto cancelAll = [&] {
        folders.cancel();
        cameras.cancel();
        tags.cancel();
        all.cancel();
        pickedCount.cancel();
        missingCount.cancel();
    };
    // Holds the first error. From then on the remaining results are awaited but not used, so the
    // errors caused by cancelling them do not replace it.
    std::optional<client::PalomirError> failed;
    Sources loaded;
    client::Result<ListFoldersResponse> folderAnswer = co_await folders.result();
    if (folderAnswer.ok()) {
        loaded.folders.assign(folderAnswer->folders().begin(), folderAnswer->folders().end());
    } else {
        failed = folderAnswer.error();
        cancelAll();
    }
    client::Result<ListEquipmentResponse> cameraAnswer = co_await cameras.result();
    if (!failed && cameraAnswer.ok()) {
        loaded.cameras.assign(cameraAnswer->cameras().begin(), cameraAnswer->cameras().end());
    } else if (!failed) {
        failed = cameraAnswer.error();
        cancelAll();
    }
    client::Result<ListTagsResponse> tagAnswer = co_await tags.result();
    if (!failed && tagAnswer.ok()) {
        loaded.tags.assign(tagAnswer->tags().begin(), tagAnswer->tags().end());
    } else if (!failed) {
        failed = tagAnswer.error();
        cancelAll();
    }
    // The two arrays run in parallel: index 0 is the total, 1 the picked and 2 the missing count.
    // Their orders must match, or a count lands in the wrong field.
    std::int64_t* counts[] = {&loaded.total, &loaded.picked, &loaded.missing};
    const detail::ChildCall<CountVersionsResponse>* countCalls[] = {&all, &pickedCount,
                                                                    &missingCount};
    for (int i = 0; i < 3; ++i) {
        client::Result<CountVersionsResponse> counted = co_await countCalls[i]->result();
        if (!failed && counted.ok()) {
            *counts[i] = counted->count();
        } else if (!failed) {
            failed = counted.error();
            cancelAll();
        }
    }
    if (failed) {
        report(*failed);
        // The old sources stay, and restoredSource_ is still set, so the next successful loading
        // makes the check.
        co_return;
    }
    // Must come before the checks below, which read sources_.
    setSources(std::move(loaded));
    // A source kept from the last run that the catalog no longer lists
    // (its folder, camera or tag went meanwhile) gives way to all photos.
    if (const std::optional<LibrarySource> kept = std::exchange(restoredSource_, std::nullopt);
        kept && filter_.source == *kept && !sources_.lists(*kept)) {
        // Works on a copy with only the source changed, so sort, flags and the rest survive;
        // setFilter then sees the difference and reloads.
        LibraryFilter all = filter_;
        all.source = LibrarySource::all();
        setFilter(std::move(all));
    }
    // Once no file is missing, the missing view would be empty, so it too gives way to all photos.
    // Unlike the check above, this one runs after every successful loading.
    if (filter_.source == LibrarySource::missing() && sources_.missing == 0) {
        LibraryFilter all = filter_;
        all.source = LibrarySource::all();
        setFilter(std::move(all));
    }
}

void LibraryModel::setChanges(std::int64_t changes) {
    if (changes_ == changes) return;
    changes_ = changes;
    emit changesChanged();
}

void LibraryModel::setEditsTag(bool edits) {
    if (editsTag_ == edits) return;
    editsTag_ = edits;
    emit editsTagChanged();
}

}  // namespace palomir::library
