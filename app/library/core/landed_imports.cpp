#include "palomir/library/landed_imports.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include "job_items.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/copies_removal.hpp"
#include "palomir/library/job_outcomes.hpp"
#include "palomir/library/opened_photo.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {

namespace {

using palomir::v1::ItemResult;
using palomir::v1::Job;

const std::string kExistingPath = "existing_path";

// The catalog's own path of a file it already held, as a skipped item names it.
const std::string* existingPath(const ItemResult& item) {
    const auto& details = item.error().details();
    const auto found = details.find(kExistingPath);
    if (found == details.end() ||
        found->second.kind_case() != palomir::v1::ErrorDetailValue::kStringValue) {
        return nullptr;
    }
    return &found->second.string_value();
}

// Whether anything is known to lie at the path; a path that cannot be looked
// at counts as gone.
bool fileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

LandedImports::LandedImports(std::shared_ptr<client::PalomirHost> host, client::Clock& clock,
                             QUrl copies, Owner owner, ImportFollowing& imports,
                             JobOutcomes& outcomes)
    : host_(std::move(host)),
      clock_(clock),
      copies_(std::move(copies)),
      owner_(std::move(owner)),
      imports_(imports),
      outcomes_(outcomes) {}

void LandedImports::noteLanded(const QUuid& id, const QUrl& file, bool isCopy) {
    imports_.addLanded(Landed{id, file, isCopy});
    imports_.cancelPendingArrivals();
    imports_.setPendingArrivals(owner_.start(flushLanded()));
}

client::Task<> LandedImports::flushLanded() {
    client::Status slept = co_await clock_.sleep(kLandingPause);
    // A later landing took over, whether the sleep had ended or not.
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    std::vector<Landed> taken = imports_.takeLanded();
    // Not kept and not this pause's: a later landing never cancels it.
    owner_.start(importLanded(std::move(taken)));
}

std::vector<LandedImports::LandedGroup> LandedImports::groupByFolder(
    const std::vector<Landed>& photos) const {
    std::vector<LandedGroup> groups;
    for (const Landed& photo : photos) {
        const QUrl folder =
            photo.isCopy ? copies_ : QUrl::fromLocalFile(photoFolder(photo.file.toLocalFile()));
        const auto found =
            std::find_if(groups.begin(), groups.end(),
                         [&](const LandedGroup& group) { return group.folder == folder; });
        if (found != groups.end()) {
            found->photos.push_back(photo);
        } else {
            groups.emplace_back(folder, std::vector<Landed>{photo});
        }
    }
    return groups;
}

client::Task<> LandedImports::importLanded(std::vector<Landed> photos) {
    std::vector<LandedGroup> groups = groupByFolder(photos);
    for (LandedGroup& group : groups) {
        std::vector<QUrl> files;
        std::vector<QUuid> ids;
        for (const Landed& photo : group.photos) {
            files.push_back(photo.file);
            ids.push_back(photo.id);
        }
        std::optional<QString> job = co_await imports_.startImport(group.folder, std::move(files));
        if (job) {
            std::optional<Job> ended = co_await outcomes_.outcome(*job);
            if (ended && ended->state() == palomir::v1::JOB_STATE_FAILED) {
                owner_.fail(client::PalomirError::fromWire(ended->failure()));
            } else if (ended && ended->state() == palomir::v1::JOB_STATE_SUCCEEDED) {
                const std::uint64_t done = ended->done();
                co_await removeUnimportedCopies(group.photos, *job, done);
            }
        }
        owner_.done(ids);
    }
}

client::Task<> LandedImports::removeUnimportedCopies(std::vector<Landed> photos, QString jobID,
                                                     std::uint64_t done) {
    client::Result<std::vector<ItemResult>> items = co_await readJobItems(host_, jobID, done);
    // Without the item results a duplicate whose catalog file is gone cannot
    // be told from a copy in vain, and the copy may be the photo's last one.
    if (!items.ok()) co_return;
    std::unordered_map<std::string, const ItemResult*> byPath;
    for (const ItemResult& item : items.value()) byPath.emplace(item.item(), &item);

    const client::CatalogServiceClient catalog(host_);
    std::vector<QUrl> emptied;
    for (const Landed& photo : photos) {
        if (!photo.isCopy) continue;
        // The path as the import was given it.
        const std::string path = photo.file.toLocalFile().toStdString();
        palomir::v1::CountVersionsRequest request;
        request.mutable_query()->set_file_path(path);
        client::Result<palomir::v1::CountVersionsResponse> counted =
            co_await catalog.countVersions(request);
        // Held by the catalog, whatever the count says.
        if (counted.ok()) continue;
        const std::int32_t code = counted.error().code;
        if (code == palomir::v1::ERROR_CODE_CANCELLED) continue;
        if (code != palomir::v1::ERROR_CODE_NOT_FOUND) {
            owner_.fail(counted.error());
            continue;
        }
        // A duplicate of a photo whose own file is gone: the copy may be all
        // that is left of it.
        const auto item = byPath.find(path);
        const std::string* existing = item == byPath.end() ? nullptr : existingPath(*item->second);
        if (existing && !fileExists(*existing)) continue;
        // A copy that cannot be deleted simply stays.
        (void)Copies::removeCopy(copies_, photo.file);
        const QUrl folder = QUrl::fromLocalFile(photoFolder(photo.file.toLocalFile()));
        if (std::find(emptied.begin(), emptied.end(), folder) == emptied.end())
            emptied.push_back(folder);
    }
    // Only folders left empty go, and never the copies folder itself.
    for (const QUrl& folder : emptied) (void)Copies::removeEmptyFolder(copies_, folder);

    const auto failed = std::find_if(items->begin(), items->end(), [](const ItemResult& item) {
        return item.outcome() == palomir::v1::ITEM_OUTCOME_FAILED;
    });
    if (failed != items->end()) owner_.fail(client::PalomirError::fromWire(failed->error()));
}

void LandedImports::arrivalFailed(const QString& name) {
    owner_.fail(client::PalomirError(palomir::v1::ERROR_CODE_FILE_READ_FAILED,
                                     "a photo on its way did not arrive",
                                     client::ErrorDetails{{"path", name.toStdString()}}));
}

}  // namespace palomir::library
