// The removals waiting for the user's confirmation, and the counts of the
// copies that go with them.
#include "palomir/library/pending_removals.hpp"

#include <algorithm>

#include "palomir/client/service_clients.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {

PendingRemovals::PendingRemovals(Owner owner) : owner_(std::move(owner)) {}

PendingRemovals::~PendingRemovals() = default;

void PendingRemovals::setRemoval(std::optional<Removal> removal) {
    if (removal_ == removal) return;
    removal_ = std::move(removal);
    emit removalChanged();
}

// Shares removalChanged with setRemoval, so a listener has to look at both values to learn which
// kind of removal is waiting.
void PendingRemovals::setFolderRemoval(std::optional<FolderRemoval> removal) {
    if (folderRemoval_ == removal) return;
    folderRemoval_ = std::move(removal);
    emit removalChanged();
}

// With only set the count is 1, otherwise it is what the owner acts on. Count and selector are
// both read now, before the task waits, so a selection changed meanwhile does not alter the
// question.
void PendingRemovals::askToRemove(const std::optional<QString>& only) {
    owner_.start(askRemoval(only, only ? 1 : owner_.actedOnCount(), owner_.selector(only)));
}

void PendingRemovals::askToRemoveFolder(const palomir::v1::Folder& folder) {
    owner_.start(
        askFolderRemoval(QString::fromStdString(folder.path()), folder.versions_with_subfolders()));
}

// The removal is set only after the copies are counted, so the question appears with both numbers
// at once. If counting fails, no question appears.
client::Task<> PendingRemovals::askRemoval(std::optional<QString> only, std::int64_t count,
                                           palomir::v1::AssetSelector selector) {
    std::optional<std::int64_t> copies = co_await countCopies(std::move(selector), std::nullopt);
    if (copies) setRemoval(Removal(std::move(only), count, *copies));
}

client::Task<> PendingRemovals::askFolderRemoval(QString path, std::int64_t count) {
    std::optional<std::int64_t> copies = co_await countCopies(std::nullopt, path.toStdString());
    if (copies) setFolderRemoval(FolderRemoval(std::move(path), count, *copies));
}

// Gives the number of copies affected, 0 when there are none to find, or nullopt after an error
// that has been reported to the owner. Callers must keep 0 and nullopt apart, since 0 still leads
// to the question.
client::Task<std::optional<std::int64_t>> PendingRemovals::countCopies(
    std::optional<palomir::v1::AssetSelector> selector, std::optional<std::string> folder) {
    // The trailing slash is dropped so that the path can equal a catalog folder's path.
    std::string copies = owner_.copies.toLocalFile().toStdString();
    if (copies.size() > 1 && copies.back() == '/') copies.pop_back();
    // The slash keeps neighbours out: for "/p/copies", the folder "/p/copies/x" matches and
    // "/p/copies2" does not.
    const std::string below = copies + "/";
    const std::vector<palomir::v1::Folder>& folders = owner_.folders();
    // rfind with position 0 tests only the start of the path, so it works as a prefix check
    // without searching the rest.
    const bool held = std::any_of(folders.begin(), folders.end(), [&](const auto& folder) {
        return folder.path() == copies || folder.path().rfind(below, 0) == 0;
    });
    // No catalog folder lies in the copies folder: nothing to ask.
    if (!held) co_return std::optional<std::int64_t>(0);
    palomir::v1::CountVersionsRequest request;
    request.mutable_query()->set_folder(copies);
    request.mutable_query()->set_include_subfolders(true);
    if (folder) {
        palomir::v1::Query& within = *request.mutable_query()->add_any_of();
        within.set_folder(*folder);
        within.set_include_subfolders(true);
    }
    if (selector) *request.mutable_selector() = std::move(*selector);
    const client::CatalogServiceClient catalog(owner_.host);
    client::Result<palomir::v1::CountVersionsResponse> counted =
        co_await catalog.countVersions(request);
    if (counted.ok()) co_return std::optional<std::int64_t>(counted->count());
    // A query the service answers with not found counts as no copies, so the removal can still be
    // asked about.
    if (counted.error().code == palomir::v1::ERROR_CODE_NOT_FOUND)
        co_return std::optional<std::int64_t>(0);
    owner_.report(counted.error());
    co_return std::nullopt;
}

}  // namespace palomir::library
