// What the library model does for its lenses: showing, switching and hiding
// one, reading the where and when of the filtered photos for it, narrowing the
// filter to what the lens shows and taking that narrowing away again, and
// selecting the photos of a map group or a timeline pile.

#include <google/protobuf/util/message_differencer.h>

#include <QSet>
#include <QThread>
#include <cassert>
#include <stop_token>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/library/current_after_reload.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

namespace {

using Kind = LibraryLens::Kind;

bool sameQuery(const palomir::v1::Query& a, const palomir::v1::Query& b) {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

bool hasNarrowing(const LibraryFilter& filter, Kind kind) {
    return kind == Kind::map ? filter.area.has_value() : filter.clock.has_value();
}

Kind kindOf(const LibraryModel::Narrowing& narrowing) {
    return std::holds_alternative<map::GeoBox>(narrowing) ? Kind::map : Kind::timeline;
}

// The filter with the narrowing's own field replaced.
LibraryFilter narrowedBy(LibraryFilter filter, const LibraryModel::Narrowing& narrowing) {
    if (const map::GeoBox* area = std::get_if<map::GeoBox>(&narrowing)) {
        filter.area = *area;
    } else {
        filter.clock = std::get<ClockSpan>(narrowing);
    }
    return filter;
}

}  // namespace

void LibraryModel::toggleLens(Kind kind) {
    if (lens_->shown() == kind) {
        closeLens();
    } else {
        openLens(kind);
    }
}

void LibraryModel::openLens(Kind kind) {
    assert(QThread::currentThread() == thread());
    if (lens_->shown() == kind) return;
    pendingNarrowing_.cancel();
    if (!lens_->shown()) currentBeforeLens_ = currentID_;
    if (lens_->shown()) dropLensNarrowing();
    lens_->setShown(kind);
    narrowsAtOnce_ = true;
    narrowingAtOpening_.reset();
    narrowedBeforeOpening_ = hasNarrowing(filter_, kind);
    // Where the lens fits itself and what its view gives as the window
    // settles are the lens's choice; only the user's moves from here on
    // make a narrowing that outlasts it.
    lens_->forgetMoves();
    // A narrowing kept from the other lens may hide photos this one does not show.
    narrowedSinceLensCheck_ = true;
    reloadLens(false);
    dropUnseenOnceRead();
}

void LibraryModel::closeLens() {
    // The photo that was current when the lens opened comes back with the
    // list the lens leaves, unless the user chose another meanwhile.
    const std::optional<QString> before = std::exchange(currentBeforeLens_, std::nullopt);
    const bool wasShown = lens_->shown().has_value();
    if (before) revealing_ = before;
    const std::int64_t generation = pages_->generation();
    dropLensNarrowing();
    narrowsAtOnce_ = false;
    narrowingAtOpening_.reset();
    narrowedBeforeOpening_ = false;
    lens_->setShown(std::nullopt);
    narrowedSinceLensCheck_ = false;
    // A change of the rest of the filter still waiting for the lens's reading
    // is decided on the list alone now.
    if (filterChangedSinceLoad_ && !pages_->isLoading()) {
        filterChangedSinceLoad_ = false;
        selection_->dropHiddenFromSelection(filter_.query());
    }
    if (before && pages_->generation() == generation) {
        // No reload took it: the list is the one shown now.
        revealing_.reset();
        if (wasShown && pages_->lists(*before)) setCurrentID(before);
    }
    if (!wasShown) return;
    // What the lens showed beside the list goes from the selection and the
    // current photo with it, so that no command acts on a photo nobody sees:
    // at once when the list stays, else once the new list has loaded.
    if (pages_->generation() != generation || pages_->isLoading()) {
        filterChangedSinceLoad_ = true;
        return;
    }
    selection_->dropHiddenFromSelection(filter_.query());
    if (currentID_ && !pages_->lists(*currentID_))
        setCurrentID(currentAfterReload(currentID_, pages_->order(), pages_->photos()));
}

void LibraryModel::reloadLens(bool force) {
    const std::optional<Kind> shown = lens_->shown();
    if (!shown) {
        // The next opening reads again.
        if (force) lens_->setReadQuery(std::nullopt);
        return;
    }
    palomir::v1::Query query = filter_.lensQuery(*shown);
    if (!force && lens_->readQuery() && sameQuery(*lens_->readQuery(), query)) {
        // A kind shown for the first time over data already read asks to be
        // fitted; nothing is sent.
        lens_->noteReading(query, *shown);
        return;
    }
    ++momentReadings_;
    scope_.start(readWhereAndWhen(std::move(query), momentReadings_, *shown));
}

client::Task<> LibraryModel::readWhereAndWhen(palomir::v1::Query query, std::int64_t generation,
                                              Kind kind) {
    palomir::v1::QueryWhereAndWhenRequest request;
    *request.mutable_query() = query;
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::QueryWhereAndWhenResponse> answer =
        co_await catalog.queryWhereAndWhen(request);
    // Only the latest reading lands; an older one's answer or failure goes.
    if (generation != momentReadings_) co_return;
    if (!answer.ok()) {
        narrowsAtOnce_ = false;
        report(answer.error());
        co_return;
    }
    const std::optional<Kind> shown = lens_->shown();
    if (!shown || !sameQuery(filter_.lensQuery(*shown), query)) co_return;
    lens_->load(answer->versions(), query, kind);
    dropUnseenOnceRead();
}

void LibraryModel::narrowMap(const map::GeoBox& to) { narrow(Narrowing(to)); }

void LibraryModel::narrowTimeline(const ClockSpan& to) { narrow(Narrowing(to)); }

void LibraryModel::narrow(const Narrowing& to) {
    assert(QThread::currentThread() == thread());
    const Kind kind = kindOf(to);
    if (lens_->shown() != kind) return;
    pendingNarrowing_.cancel();
    if (!narrowsAtOnce_) {
        pendingNarrowing_ = scope_.start(narrowAfterPause(to));
        return;
    }
    // Right after opening, only once the lens shows the data of this filter.
    if (!lens_->readQuery() || !sameQuery(*lens_->readQuery(), filter_.lensQuery(kind))) return;
    narrowsAtOnce_ = false;
    const bool hadOne = hasNarrowing(filter_, kind);
    LibraryFilter narrowed = narrowedBy(filter_, to);
    if (hadOne) {
        narrowingAtOpening_.reset();
    } else {
        narrowingAtOpening_ = narrowed;
    }
    setFilter(std::move(narrowed));
}

client::Task<> LibraryModel::narrowAfterPause(Narrowing to) {
    const client::Status slept = co_await clock_.sleep(kNarrowingPause);
    // A newer narrowing took over, whether the sleep had ended or not.
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    if (lens_->shown() != kindOf(to)) co_return;
    setFilter(narrowedBy(filter_, to));
}

void LibraryModel::dropLensNarrowing() {
    pendingNarrowing_.cancel();
    const std::optional<Kind> shown = lens_->shown();
    if (!shown) return;
    // Only a narrowing of the user's own stays: one made before the lens
    // opened, or one the user moved the lens to since, and then only while
    // it leaves photos out. Whatever the lens showed on its own as it opened
    // (its fit, its view as the window settled) goes with it.
    const bool usersOwn = narrowedBeforeOpening_ || lens_->moved(*shown);
    LibraryFilter dropped = filter_;
    if (*shown == Kind::timeline) {
        if (!filter_.clock) return;
        const bool setAtOpening =
            narrowingAtOpening_ && narrowingAtOpening_->clock == filter_.clock;
        if (usersOwn && !setAtOpening &&
            lens_->hasMoments(filter_.clock->from, filter_.clock->until))
            return;
        dropped.clock.reset();
    } else {
        if (!filter_.area) return;
        const bool setAtOpening = narrowingAtOpening_ && narrowingAtOpening_->area == filter_.area;
        if (usersOwn && !setAtOpening && lens_->hasMarkers(*filter_.area)) return;
        dropped.area.reset();
    }
    setFilter(std::move(dropped));
}

void LibraryModel::dropUnseenOnceRead() {
    if (!narrowedSinceLensCheck_ && !filterChangedSinceLoad_) return;
    const std::optional<Kind> shown = lens_->shown();
    if (!shown) return;
    // Decided on the list and the reading of the filter as it is now, not on
    // those still on their way.
    if (pages_->isLoading() || !lens_->readQuery() ||
        !sameQuery(*lens_->readQuery(), filter_.lensQuery(*shown))) {
        return;
    }
    narrowedSinceLensCheck_ = false;
    filterChangedSinceLoad_ = false;
    selection_->dropUnseenFromSelection();
}

}  // namespace palomir::library
