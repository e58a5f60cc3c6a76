/*
 * Sets ratings and flags, showing the mark on the loaded photos before the catalog has answered.
 * Each setter takes the selector, changes the loaded photos, then hands the owner a task that
 * sends the request. If the call fails, the error is reported and a reload brings back what the
 * catalog holds.
 */
#include "palomir/library/library_marks.hpp"

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {

LibraryMarks::LibraryMarks(std::shared_ptr<client::PalomirHost> host, Owner owner,
                           PhotoPages& pages)
    : host_(std::move(host)), owner_(std::move(owner)), pages_(pages) {}

// Touches loaded photos alone; the selector sent to the catalog may cover more than these.
void LibraryMarks::applyMark(const std::optional<QString>& only,
                             const std::function<void(palomir::v1::VersionSummary&)>& change) {
    for (std::size_t i = 0; i < pages_.photos().size(); ++i) {
        const QString id = QString::fromStdString(pages_.photos()[i].version_id());
        // A given id is compared directly, whatever is selected: with photos a, b and c loaded and
        // only set to b, just index 1 changes. Without one, the owner decides for each photo.
        if (only ? id != *only : !owner_.isActedOn(id)) continue;
        pages_.change(i, change);
    }
}

void LibraryMarks::setRating(std::uint32_t rating, const std::optional<QString>& only) {
    // The scope as it was before the change.
    palomir::v1::AssetSelector acted = owner_.selector(only);
    applyMark(only, [rating](palomir::v1::VersionSummary& photo) { photo.set_rating(rating); });
    owner_.change(sendRating(rating, std::move(acted)));
}

void LibraryMarks::setFlag(palomir::v1::Flag flag, const std::optional<QString>& only) {
    // Taken before applyMark, as in setRating, so the early change cannot alter which photos the
    // request names.
    palomir::v1::AssetSelector acted = owner_.selector(only);
    applyMark(only, [flag](palomir::v1::VersionSummary& photo) { photo.set_flag(flag); });
    owner_.change(sendFlag(flag, std::move(acted)));
}

// The selector is owned by the coroutine and moved into the request, so nothing refers back to the
// setter once it has returned.
client::Task<> LibraryMarks::sendRating(std::uint32_t rating, palomir::v1::AssetSelector selector) {
    palomir::v1::SetRatingRequest request;
    *request.mutable_selector() = std::move(selector);
    request.set_rating(rating);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::SetRatingResponse> answer = co_await catalog.setRating(request);
    if (answer.ok()) co_return;
    owner_.report(answer.error());
    // The photos already show the new rating, so the list has to be read again to take it back.
    owner_.reload();
}

client::Task<> LibraryMarks::sendFlag(palomir::v1::Flag flag, palomir::v1::AssetSelector selector) {
    palomir::v1::SetFlagRequest request;
    *request.mutable_selector() = std::move(selector);
    request.set_flag(flag);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::SetFlagResponse> answer = co_await catalog.setFlag(request);
    if (answer.ok()) {
        // The sidebar's picked count follows.
        owner_.refreshSources();
        co_return;
    }
    // Undoes the early flag in the same way as a failed rating.
    owner_.report(answer.error());
    owner_.reload();
}

}  // namespace palomir::library
