/*
 * Drives a running backend through its service clients from plain synchronous test code. answer()
 * turns one asynchronous call into a result by running the event loop until the call is done, and
 * import() and edit() are built on it. A test constructs StorageLibrary, which points
 * XDG_PICTURES_DIR at a temporary folder, then calls make() and checks its result before it uses
 * copies(). import() fills ids_, which make() then reads for the thumbnails and the edits.
 */
#pragma once
// A real library for the storage tab's tests: a real Backend in private
// folders with imported photos, their thumbnails drawn, one photo edited a
// few times, and a copies folder of copied photos in a private pictures
// folder (XDG_PICTURES_DIR) that the catalog knows. The copies' removal takes
// the folder out of the catalog and deletes its files, as the library does.
// GUI thread.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/storage_model.hpp"
#include "palomir/client/task.hpp"
#include "real_backend.hpp"

namespace palomir::settings::testing {

// The longest a single wait may take, not a limit for a whole test: make() waits many times, each
// time anew.
inline constexpr std::chrono::minutes kPatience(2);

// The call is taken by value so that it lives in the coroutine's frame while it is awaited. The
// optional stays empty until then, which is how answer() tells a finished call from a running one.
template <typename Response>
client::Task<> intoResult(client::Call<Response> call,
                          std::optional<client::Result<Response>>* out) {
    client::Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// The call's answer, the event loop running meanwhile.
template <typename Response>
client::Result<Response> answer(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(intoResult(std::move(call), &out));
    if (!palomir::testing::runUntil([&] { return out.has_value(); }, kPatience))
        return client::Result<Response>(client::PalomirError(4, "no answer"));
    return std::move(*out);
}

inline bool writeJpeg(const QString& path, QColor colour) {
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "JPEG");
}

// pictures_ is declared before real_, so the backend is destroyed first and the temporary folder
// it imported from goes after it.
class StorageLibrary {
  public:
    static constexpr int kCopies = 2;

    StorageLibrary() : real_(QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))) {
        // qgetenv gives an empty array both for an unset and for an empty variable, so
        // hadPictures_ records the difference for the destructor.
        saved_ = qgetenv("XDG_PICTURES_DIR");
        hadPictures_ = qEnvironmentVariableIsSet("XDG_PICTURES_DIR");
        qputenv("XDG_PICTURES_DIR", pictures_.path().toUtf8());
    }
    ~StorageLibrary() {
        if (hadPictures_)
            qputenv("XDG_PICTURES_DIR", saved_);
        else
            qunsetenv("XDG_PICTURES_DIR");
    }

    // Starts the backend and fills the library; false when any step failed.
    bool make() {
        if (!real_.start()) return false;
        const QString photos = QString::fromStdString(real_.photos().string());
        for (int i = 0; i < 3; ++i) {
            if (!writeJpeg(photos + QStringLiteral("/photo%1.jpg").arg(i),
                           QColor(40 * i, 120, 160)))
                return false;
        }
        if (!QDir().mkpath(copiesFolder())) return false;
        for (int i = 0; i < kCopies; ++i) {
            if (!writeJpeg(copiesFolder() + QStringLiteral("/copy%1.jpg").arg(i),
                           QColor(200, 40 * i, 90)))
                return false;
        }
        // The expected count is that of the whole catalog, not of the folder: 3 after the photos,
        // then 3 + 2 = 5 after the copies.
        if (!import(photos, 3) || !import(copiesFolder(), 3 + kCopies)) return false;
        for (const std::string& id : ids_) {
            palomir::v1::GetThumbnailRequest thumbnail;
            thumbnail.set_version_id(id);
            thumbnail.set_long_edge(256);
            if (!answer(client::CatalogServiceClient(host()).getThumbnail(thumbnail)).ok())
                return false;
        }
        return edit(ids_.front(), 3);
    }

    const std::shared_ptr<client::PalomirHost>& host() const { return real_.host(); }
    palomir::testing::RealBackend& real() { return real_; }
    QString copiesFolder() const { return pictures_.path() + QStringLiteral("/Palomir/Copies"); }
    QStringList copiesFiles() const {
        return QDir(copiesFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // The copies folder with the library's removal: the folder leaves the
    // catalog, then its files are deleted.
    client::StorageModel::Copies copies() {
        // Folder and host are captured by value, so the removal does not reach back into this
        // object. The captures belong to the lambda and not to the coroutine's frame, so the
        // lambda must outlive a running removal. The other lambda captures this, so the library
        // must outlive whoever holds the Copies.
        const QString folder = copiesFolder();
        const std::shared_ptr<client::PalomirHost> host = real_.host();
        return client::StorageModel::Copies(
            QUrl::fromLocalFile(folder), [this] { ++shows; },
            [folder, host]() -> client::Task<client::Status> {
                palomir::v1::RemoveFolderRequest request;
                request.set_folder(folder.toStdString());
                client::Result<palomir::v1::RemoveFolderResponse> removed =
                    co_await client::CatalogServiceClient(host).removeFolder(request);
                if (!removed.ok()) co_return client::Status(removed.error());
                // The removal is a job: it ends when the job is final.
                for (;;) {
                    // A state other than failed, cancelled or succeeded asks again, and each round
                    // waits for the answer of the one before.
                    palomir::v1::GetJobRequest get;
                    get.set_job_id(removed.value().job_id());
                    client::Result<palomir::v1::GetJobResponse> job =
                        co_await client::JobServiceClient(host).getJob(get);
                    if (!job.ok()) co_return client::Status(job.error());
                    const palomir::v1::JobState state = job.value().job().state();
                    // Both ends return before the deletion below, so the files stay on disk when
                    // the job did not succeed.
                    if (state == palomir::v1::JOB_STATE_FAILED ||
                        state == palomir::v1::JOB_STATE_CANCELLED)
                        co_return client::Status(
                            client::PalomirError(4, "the folder's removal failed"));
                    if (state == palomir::v1::JOB_STATE_SUCCEEDED) break;
                }
                // Only files directly in the folder are deleted; the folder itself stays.
                QDir files(folder);
                for (const QString& name : files.entryList(QDir::Files | QDir::NoDotAndDotDot))
                    files.remove(name);
                co_return client::Status();
            });
    }

    int shows = 0;

  private:
    bool import(const QString& folder, int expected) {
        palomir::v1::StartImportRequest request;
        request.set_folder(folder.toStdString());
        request.set_actor(palomir::v1::ACTOR_USER);
        if (!answer(client::CatalogServiceClient(host()).startImport(request)).ok()) return false;
        // The condition itself calls answer(), so one wait runs inside another. A failed query
        // counts as "not yet" and is tried again until the patience ends.
        return palomir::testing::runUntil(
            [&] {
                palomir::v1::QueryVersionsRequest query;
                query.set_limit(50);
                client::Result<palomir::v1::QueryVersionsResponse> page =
                    answer(client::CatalogServiceClient(host()).queryVersions(query));
                if (!page.ok() || page.value().versions_size() < expected) return false;
                // Rebuilt from the whole page, so the second import does not add the first one's
                // ids twice.
                ids_.clear();
                for (const palomir::v1::VersionSummary& version : page.value().versions())
                    ids_.push_back(version.version_id());
                return true;
            },
            kPatience);
    }

    bool edit(const std::string& id, int times) {
        for (int i = 0; i < times; ++i) {
            palomir::v1::GetDocumentRequest get;
            get.set_version_id(id);
            client::Result<palomir::v1::GetDocumentResponse> document =
                answer(client::EditServiceClient(host()).getDocument(get));
            if (!document.ok()) return false;
            palomir::v1::ApplyOperationsRequest request;
            request.set_version_id(id);
            request.set_actor(palomir::v1::ACTOR_USER);
            // Read anew in each round, because an edit before this one may have moved the document
            // to another revision.
            request.set_expected_revision(document.value().revision());
            palomir::v1::SetParameter& set = *request.add_operations()->mutable_set_parameter();
            set.set_adjustment("exposure");
            set.set_parameter("exposure_ev");
            // The values are 0.25, 0.5 and 0.75, so no edit repeats the one before.
            set.mutable_value()->set_number(0.25 * (i + 1));
            if (!answer(client::EditServiceClient(host()).applyOperations(request)).ok())
                return false;
        }
        return true;
    }

    QTemporaryDir pictures_;
    QByteArray saved_;
    bool hadPictures_ = false;
    palomir::testing::RealBackend real_;
    std::vector<std::string> ids_;
};

}  // namespace palomir::settings::testing
