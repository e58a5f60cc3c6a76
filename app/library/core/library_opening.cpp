// The library model's opening of photo files: the files are imported, the
// import is followed to its end, and each file's photo is looked up in the
// catalog, also when the import skipped it because the catalog held it
// already; then the library shows what was found.

#include <QDir>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <string>
#include <unordered_map>
#include <utility>

#include "job_items.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {

namespace {

using palomir::v1::ItemResult;
using palomir::v1::Job;

// Versions asked for one file: a photo has its master and its virtual copies.
constexpr std::uint32_t kVersionsOfFile = 100;

// For each file the import skipped as one the catalog held already, the path
// under which the catalog knows it (the last item about a file counts).
std::unordered_map<std::string, std::string> knownPaths(const std::vector<ItemResult>& items) {
    std::unordered_map<std::string, std::string> known;
    for (const ItemResult& item : items) {
        const auto& details = item.error().details();
        const auto found = details.find("existing_path");
        if (found == details.end() ||
            found->second.kind_case() != palomir::v1::ErrorDetailValue::kStringValue) {
            continue;
        }
        known[item.item()] = found->second.string_value();
    }
    return known;
}

}  // namespace

client::Task<std::vector<OpenedPhoto>> LibraryModel::openPhotos(std::vector<QUrl> files,
                                                                QUrl folder) {
    assert(QThread::currentThread() == thread());
    std::vector<OpenedPhoto> none;
    // A failed start is shown there.
    std::optional<QString> job = co_await imports_->startImport(folder, files);
    if (!job) co_return none;
    std::optional<Job> ended = co_await jobOutcomes_->outcome(*job);
    if (ended && ended->state() == palomir::v1::JOB_STATE_FAILED) {
        setFailure(client::PalomirError::fromWire(ended->failure()));
        co_return none;
    }
    // A job whose end could not be read is taken as ended well.
    const std::uint64_t done = ended ? ended->done() : 0;
    client::Result<std::vector<ItemResult>> items = co_await readJobItems(host_, *job, done);
    if (!items.ok()) {
        report(items.error());
        co_return none;
    }
    const std::unordered_map<std::string, std::string> known = knownPaths(items.value());
    OpenedPhotos found;
    for (const QUrl& file : files) {
        QString path = file.toLocalFile();
        const auto mapped = known.find(path.toStdString());
        if (mapped != known.end()) path = QString::fromStdString(mapped->second);
        std::optional<OpenedPhoto> photo = co_await version(std::move(path));
        if (photo) found.add(std::move(*photo));
    }
    if (found.empty()) {
        const auto failed = std::find_if(items->begin(), items->end(), [](const ItemResult& item) {
            return item.outcome() == palomir::v1::ITEM_OUTCOME_FAILED;
        });
        if (failed != items->end()) setFailure(client::PalomirError::fromWire(failed->error()));
    }
    co_return found.take();
}

client::Task<std::optional<OpenedPhoto>> LibraryModel::version(QString path) {
    std::optional<OpenedPhoto> none;
    palomir::v1::QueryVersionsRequest request;
    request.mutable_query()->set_file_path(path.toStdString());
    request.set_limit(kVersionsOfFile);
    request.set_cursor(std::string());
    request.set_offset(0);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::QueryVersionsResponse> answer =
        co_await catalog.queryVersions(request);
    if (!answer.ok()) {
        // A file the catalog does not know is no failure here.
        if (answer.error().code != palomir::v1::ERROR_CODE_NOT_FOUND) report(answer.error());
        co_return none;
    }
    const auto& versions = answer->versions();
    if (versions.empty()) co_return none;
    const auto master = std::find_if(versions.begin(), versions.end(),
                                     [](const palomir::v1::VersionSummary& version) {
                                         return version.kind() == palomir::v1::VERSION_KIND_MASTER;
                                     });
    const palomir::v1::VersionSummary& picked = master != versions.end() ? *master : versions[0];
    std::optional<OpenedPhoto> photo(std::in_place, QString::fromStdString(picked.version_id()),
                                     photoFolder(path));
    co_return photo;
}

client::Task<std::vector<OpenedPhoto>> LibraryModel::openFiles(std::vector<QUrl> files) {
    assert(QThread::currentThread() == thread());
    // By folder, in the order of each folder's first file.
    std::vector<std::pair<QString, std::vector<QUrl>>> folders;
    for (const QUrl& file : files) {
        const QString folder = photoFolder(file.toLocalFile());
        const auto found = std::find_if(folders.begin(), folders.end(),
                                        [&](const auto& entry) { return entry.first == folder; });
        if (found != folders.end()) {
            found->second.push_back(file);
        } else {
            folders.emplace_back(folder, std::vector<QUrl>{file});
        }
    }
    OpenedPhotos opened;
    // One opening import at a time.
    for (auto& entry : folders) {
        QUrl folder = QUrl::fromLocalFile(entry.first);
        std::vector<OpenedPhoto> photos =
            co_await openPhotos(std::move(entry.second), std::move(folder));
        for (OpenedPhoto& photo : photos) opened.add(std::move(photo));
    }
    std::vector<OpenedPhoto> all = opened.take();
    showOpened(all);
    co_return all;
}

void LibraryModel::showOpened(const std::vector<OpenedPhoto>& photos) {
    assert(QThread::currentThread() == thread());
    if (photos.empty()) return;
    // A shown lens closes; it would narrow the photos away.
    if (lens_->shown()) closeLens();
    const OpenedPhoto& first = photos.front();
    const bool oneFolder = std::all_of(photos.begin(), photos.end(), [&](const OpenedPhoto& photo) {
        return photo.folder == first.folder;
    });
    LibraryFilter shown;
    shown.source = oneFolder ? LibrarySource::folder(first.folder) : LibrarySource::all();
    shown.sort = filter_.sort;
    shown.descending = filter_.descending;
    // Several photos are selected; a single one is only current.
    QSet<QString> ids;
    if (photos.size() > 1) {
        for (const OpenedPhoto& photo : photos) ids.insert(photo.version);
    }
    selection_->assign(
        PhotoSelection(PhotoSelection::Mode::explicitly(std::move(ids)), std::nullopt));
    setCurrentID(first.version);
    revealing_ = first.version;
    if (shown == filter_) {
        reload(false);
    } else {
        setFilter(std::move(shown));
    }
}

client::Task<bool> LibraryModel::openFolders(std::vector<QUrl> folders) {
    assert(QThread::currentThread() == thread());
    std::optional<QString> shown;
    for (const QUrl& folder : folders) {
        // Without files: the whole folder with its subfolders. A failed
        // start is shown there.
        std::optional<QString> job = co_await imports_->startImport(folder, {});
        if (!job) continue;
        std::optional<Job> ended = co_await jobOutcomes_->outcome(*job);
        if (ended && ended->state() == palomir::v1::JOB_STATE_FAILED) continue;
        if (!shown) shown = QDir::cleanPath(folder.toLocalFile());
    }
    if (shown) showFolder(*shown);
    co_return shown.has_value();
}

void LibraryModel::showFolder(const QString& folder) {
    assert(QThread::currentThread() == thread());
    if (lens_->shown()) closeLens();
    LibraryFilter shown;
    shown.source = LibrarySource::folder(folder);
    shown.sort = filter_.sort;
    shown.descending = filter_.descending;
    selection_->assign(PhotoSelection());
    setCurrentID(std::nullopt);
    if (shown == filter_) {
        reload(false);
    } else {
        setFilter(std::move(shown));
    }
}

void LibraryModel::reveal(std::optional<QString> id) {
    assert(QThread::currentThread() == thread());
    setCurrentID(id);
    revealing_ = std::move(id);
    reload(false);
}

}  // namespace palomir::library
