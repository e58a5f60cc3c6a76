// What the library model does for its lenses: showing, switching and hiding
// one (its narrowing told of each), reading the where and when of the
// filtered photos for it, and dropping from the selection what neither the
// list nor the lens shows.

#include <google/protobuf/util/message_differencer.h>

#include <QSet>
#include <QThread>
#include <cassert>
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
    narrowing_->cancel();
    if (!lens_->shown()) currentBeforeLens_ = currentID_;
    if (lens_->shown()) narrowing_->dropLensNarrowing();
    lens_->setShown(kind);
    narrowing_->opened(kind);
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
    narrowing_->dropLensNarrowing();
    narrowing_->closed();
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
        narrowing_->readingFailed();
        report(answer.error());
        co_return;
    }
    const std::optional<Kind> shown = lens_->shown();
    if (!shown || !sameQuery(filter_.lensQuery(*shown), query)) co_return;
    lens_->load(answer->versions(), query, kind);
    dropUnseenOnceRead();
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
