// The library model's side of the backend's events: the listening, the
// reaction to each kind of event and job, the delayed reload, the refresh of
// single versions, the thumbnails renewed, import jobs handed to the
// imports followed, the jobs' ends handed to their waiters and the notice of
// files the backend added.

#include <QThread>
#include <algorithm>
#include <cassert>
#include <stop_token>
#include <utility>

#include "palomir/client/jobs_model.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

namespace {

using palomir::v1::Job;

client::PalomirError failureOf(const Job& job) {
    return client::PalomirError::fromWire(job.failure());
}

bool succeededOrFailed(const Job& job) {
    return job.state() == palomir::v1::JOB_STATE_SUCCEEDED ||
           job.state() == palomir::v1::JOB_STATE_FAILED;
}

}  // namespace

client::Task<> LibraryModel::listen(client::Stream<palomir::v1::Event> stream) {
    std::uint64_t dropped = 0;
    co_await client::readEach(stream, [&](const palomir::v1::Event& event) {
        // Events fell out of the buffer unread: a job's last update may be
        // among them, so every job somebody waits for is asked about again.
        const std::uint64_t nowDropped = stream.dropped();
        if (nowDropped != dropped) {
            dropped = nowDropped;
            for (const QString& job : jobOutcomes_->waitedJobs())
                scope_.start(jobOutcomes_->checkJob(job));
        }
        handle(event);
    });
}

void LibraryModel::handle(const palomir::v1::Event& event) {
    assert(QThread::currentThread() == thread());
    using Payload = palomir::v1::Event::PayloadCase;
    switch (event.payload_case()) {
        case Payload::kThumbnailReady:
            thumbnails_->invalidate(QString::fromStdString(event.thumbnail_ready().version_id()));
            break;
        case Payload::kJobUpdated:
            jobUpdated(event.job_updated());
            break;
        case Payload::kFileStatusChanged:
            scheduleReload();
            break;
        case Payload::kDocumentCommitted:
            committed(event.document_committed());
            break;
        case Payload::kVersionsChanged: {
            const palomir::v1::VersionsChanged& changed = event.versions_changed();
            if (changed.added_size() > 0 || changed.removed_size() > 0) {
                scheduleReload();
            } else if (changed.changed_size() > 0) {
                setChanges(changes_ + 1);
                refreshChanged(
                    std::set<std::string>(changed.changed().begin(), changed.changed().end()));
            }
            break;
        }
        default:
            // No payload, host states, frames and render failures.
            break;
    }
}

void LibraryModel::committed(const palomir::v1::DocumentCommitted& commit) {
    if (const std::optional<std::size_t> place = pages_->indexOf(commit.version_id())) {
        pages_->change(*place, [&](palomir::v1::VersionSummary& photo) {
            photo.set_revision(commit.revision());
        });
        pages_->change(*place, [&](palomir::v1::VersionSummary& photo) {
            photo.set_edit_state(commit.edit_state());
        });
        pages_->change(*place, [&](palomir::v1::VersionSummary& photo) {
            *photo.mutable_categories() = commit.categories();
        });
    }
    thumbnails_->invalidate(QString::fromStdString(commit.version_id()));
}

void LibraryModel::jobUpdated(const palomir::v1::JobUpdated& update) {
    const Job& job = update.job();
    const bool ended = !client::isActive(job);
    if (ended) jobOutcomes_->resolveJobWaiters(QString::fromStdString(job.job_id()), job);
    const std::string& type = job.type();
    if (type == "remove_folder") {
        // A cancelled removal changed nothing worth a reload.
        if (!succeededOrFailed(job)) return;
        if (job.state() == palomir::v1::JOB_STATE_FAILED) setFailure(failureOf(job));
        scheduleReload();
    } else if (type == "read_metadata") {
        if (!ended) return;
        if (!filter_.area && !filter_.clock) {
            reloadLens(true);
            setChanges(changes_ + 1);
        } else {
            scheduleReload();
        }
    } else if (type == "merge") {
        merges_->mergeRuns().apply(update);
    } else if (type == "add_new_files") {
        if (!succeededOrFailed(job)) return;
        if (job.state() == palomir::v1::JOB_STATE_FAILED) {
            setFailure(failureOf(job));
        } else if (job.succeeded() > 0) {
            imports_->noteArrived(std::int64_t(job.succeeded()));
        }
        if (job.failed() > 0 || job.skipped() > 0) imports_->readResult(job, false);
        scheduleReload();
    } else {
        imports_->follow(job);
    }
}

void LibraryModel::scheduleReload() {
    pendingReload_.cancel();
    pendingReload_ = scope_.start(reloadAfterPause());
    emit pendingReloadChanged();
}

client::Task<> LibraryModel::reloadAfterPause() {
    client::Status slept = co_await clock_.sleep(kReloadPause);
    // A newer schedule took over, whether the sleep had ended or not.
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    reload(true);
    refreshSources();
    reloadLens(true);
}

void LibraryModel::refreshChanged(const std::set<std::string>& ids) {
    std::vector<std::size_t> places;
    for (const std::string& id : ids) {
        if (const std::optional<std::size_t> place = pages_->indexOf(id)) places.push_back(*place);
    }
    if (places.empty()) return;
    if (places.size() > kRefreshLimit) {
        scheduleReload();
        return;
    }
    // In display order.
    std::sort(places.begin(), places.end());
    std::vector<std::string> loaded;
    loaded.reserve(places.size());
    for (const std::size_t place : places) loaded.push_back(pages_->photos()[place].version_id());
    scope_.start(refresh(std::move(loaded)));
}

client::Task<> LibraryModel::refresh(std::vector<std::string> ids) {
    const client::CatalogServiceClient catalog(host_);
    for (const std::string& id : ids) {
        palomir::v1::GetVersionRequest request;
        request.set_version_id(id);
        client::Result<palomir::v1::GetVersionResponse> answer =
            co_await catalog.getVersion(request);
        // A version gone meanwhile is skipped quietly.
        if (!answer.ok() || answer->version().version_id() != id) continue;
        // Wherever the photo lies now; a reload may have taken it away.
        const std::optional<std::size_t> place = pages_->indexOf(id);
        if (!place) continue;
        pages_->change(*place, [&](palomir::v1::VersionSummary& photo) {
            photo = std::move(*answer->mutable_version());
        });
    }
    refreshSources();
}

}  // namespace palomir::library
