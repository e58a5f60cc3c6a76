// The library model's commands on photos and folders: tags, virtual copies,
// removals from the catalog, sidecar conflicts, the details of one photo, the
// removal and the additions of folders, and the copies folder. Each command
// builds its selector and every request field before anything changes, and
// its request runs in a task of the model's.

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "answered_call.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_text.hpp"

namespace palomir::library {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Spaces and tabs off both ends; other white space is part of the tag.
QString trimmedTag(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlank(text[first])) ++first;
    while (end > first && isBlank(text[end - 1])) --end;
    return text.mid(first, end - first);
}

}  // namespace

void LibraryModel::startAction(client::Task<client::Status> request) {
    startChange(runAction(std::move(request)));
}

void LibraryModel::startChange(client::Task<> change) {
    scope_.start(client::UnfinishedChanges::counted(unfinished_.begin(), std::move(change)));
}

client::Task<> LibraryModel::runAction(client::Task<client::Status> request) {
    client::Status sent = co_await std::move(request);
    // Only the model's own end cancels these tasks, and then nothing runs on.
    if (!sent.ok()) setFailure(sent.error());
}

void LibraryModel::addTag(const QString& text, const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    const QString tag = trimmedTag(text);
    if (tag.isEmpty()) return;
    palomir::v1::AddTagsRequest request;
    *request.mutable_selector() = selector(only);
    request.add_tags(tag.toStdString());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.addTags(request)));
}

void LibraryModel::removeTag(const QString& tag) {
    assert(QThread::currentThread() == thread());
    // The backend refuses an empty tag; there is nothing to take off.
    if (tag.isEmpty()) return;
    palomir::v1::RemoveTagsRequest request;
    *request.mutable_selector() = selector(std::nullopt);
    request.add_tags(tag.toStdString());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.removeTags(request)));
}

void LibraryModel::createVirtualCopies(const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    palomir::v1::CreateVirtualCopiesRequest request;
    *request.mutable_selector() = selector(only);
    request.set_actor(palomir::v1::ACTOR_USER);
    request.set_copy_word(client::Strings::launch()
                              .text(libraryText(QStringLiteral("library.copyWord")))
                              .toStdString());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.createVirtualCopies(request)));
}

void LibraryModel::removePhotos(const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    palomir::v1::RemoveFromCatalogRequest request;
    // Before the selection is cleared.
    *request.mutable_selector() = selector(only);
    request.set_delete_files_below(copiesPath().toStdString());
    if (!only || selection_->value().isSelected(*only)) selection_->setSelection(PhotoSelection());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.removeFromCatalog(request)));
}

void LibraryModel::removeMissingPhotos() {
    assert(QThread::currentThread() == thread());
    palomir::v1::RemoveFromCatalogRequest request;
    // The whole catalog's missing photos, whatever the filter shows.
    request.mutable_selector()->mutable_query()->mutable_query()->set_status(
        palomir::v1::FILE_STATUS_MISSING);
    selection_->setSelection(PhotoSelection());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.removeFromCatalog(request)));
}

void LibraryModel::resolveSidecarConflicts(bool takeSidecar) {
    assert(QThread::currentThread() == thread());
    palomir::v1::ResolveSidecarConflictsRequest request;
    *request.mutable_selector() = selector(std::nullopt);
    request.set_resolution(takeSidecar ? palomir::v1::SIDECAR_RESOLUTION_TAKE_SIDECAR
                                       : palomir::v1::SIDECAR_RESOLUTION_KEEP_CATALOG);
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.resolveSidecarConflicts(request)));
}

client::Task<std::optional<palomir::v1::GetVersionResponse>> LibraryModel::details(QString id) {
    palomir::v1::GetVersionRequest request;
    request.set_version_id(id.toStdString());
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::GetVersionResponse> answer = co_await catalog.getVersion(request);
    std::optional<palomir::v1::GetVersionResponse> found;
    if (answer.ok()) found.emplace(std::move(answer.value()));
    co_return found;
}

QString LibraryModel::copiesPath() const {
    QString path = copies_.toLocalFile();
    // The root keeps its one "/".
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

void LibraryModel::leaveRemovedFolder(const QString& path) {
    if (filter_.source.kind() != LibrarySource::Case::folder) return;
    const QString& shown = filter_.source.payload();
    // "/a/bc" is no folder of "/a/b".
    if (shown != path && !shown.startsWith(path + QLatin1Char('/'))) return;
    LibraryFilter filter = filter_;
    filter.source = LibrarySource::all();
    setFilter(std::move(filter));
}

void LibraryModel::removeFolder(const QString& path) {
    assert(QThread::currentThread() == thread());
    leaveRemovedFolder(path);
    selection_->setSelection(PhotoSelection());
    palomir::v1::RemoveFolderRequest request;
    request.set_folder(path.toStdString());
    request.set_delete_files_below(copiesPath().toStdString());
    const client::CatalogServiceClient catalog(host_);
    startAction(answered(catalog.removeFolder(request)));
}

void LibraryModel::setFolderAdditions(const QString& path, bool on) {
    assert(QThread::currentThread() == thread());
    palomir::v1::SetFolderAdditionsRequest request;
    request.set_folder(path.toStdString());
    request.set_on(on);
    startChange(sendFolderAdditions(std::move(request)));
}

client::Task<> LibraryModel::sendFolderAdditions(palomir::v1::SetFolderAdditionsRequest request) {
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::SetFolderAdditionsResponse> answer =
        co_await catalog.setFolderAdditions(request);
    if (!answer.ok()) {
        setFailure(answer.error());
        co_return;
    }
    // The sidebar shows the folder's new switch.
    refreshSources();
}

void LibraryModel::showCopies() {
    assert(QThread::currentThread() == thread());
    LibraryFilter filter = filter_;
    filter.source = LibrarySource::folder(copiesPath());
    // An equal filter changes nothing and reloads nothing.
    setFilter(std::move(filter));
}

client::Task<std::optional<palomir::v1::Job>> LibraryModel::removeCopiesFolder() {
    const QString copies = copiesPath();
    const std::string path = copies.toStdString();
    std::optional<palomir::v1::Job> ended;
    const bool listed =
        std::any_of(sources_.folders.begin(), sources_.folders.end(),
                    [&](const palomir::v1::Folder& folder) { return folder.path() == path; });
    // Not in the catalog (or the sources not loaded yet): nothing to remove.
    if (!listed) co_return ended;
    leaveRemovedFolder(copies);
    selection_->setSelection(PhotoSelection());
    palomir::v1::RemoveFolderRequest request;
    request.set_folder(path);
    request.set_delete_files_below(path);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::RemoveFolderResponse> answer =
        co_await catalog.removeFolder(request);
    if (!answer.ok()) {
        setFailure(answer.error());
        co_return ended;
    }
    // The caller learns how the removal ended, so that it can tell a failed
    // one from a done one; the library shows a failure through its events.
    ended = co_await jobOutcomes_->outcome(QString::fromStdString(answer->job_id()));
    co_return ended;
}

}  // namespace palomir::library
