// What the library follows of the imports, with the notices' own ends.
#include "palomir/library/import_following.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <stop_token>
#include <utility>

#include "palomir/client/jobs_model.hpp"

namespace palomir::library {

ImportFollowing::ImportFollowing(client::Clock& clock, Start start)
    : clock_(clock), start_(std::move(start)) {}

ImportFollowing::~ImportFollowing() = default;

void ImportFollowing::setImporting(std::optional<palomir::v1::Job> job) {
    const bool equal =
        job.has_value() == importing_.has_value() &&
        (!job || google::protobuf::util::MessageDifferencer::Equals(*job, *importing_));
    if (equal) return;
    importing_ = std::move(job);
    emit importingChanged();
}

void ImportFollowing::setImportJobID(std::optional<QString> id) {
    if (importJobID_ == id) return;
    importJobID_ = std::move(id);
    emit importingChanged();
}

void ImportFollowing::noteEnded(const palomir::v1::Job& job) {
    const QString id = QString::fromStdString(job.job_id());
    if (job.type() != "import" || client::isActive(job) || endedImports_.contains(id)) return;
    endedImports_.append(id);
    if (endedImports_.size() > kEndedKept) endedImports_.removeFirst();
}

void ImportFollowing::noteArrived(std::int64_t count) {
    arrived_ = arrived_.value_or(0) + count;
    arrivalNotice_.cancel();
    arrivalNotice_ = start_(clearArrivedLater());
    // A new notice task is a change in itself.
    emit arrivedChanged();
}

void ImportFollowing::dismissArrival() {
    arrivalNotice_.cancel();
    if (!arrived_) return;
    arrived_.reset();
    emit arrivedChanged();
}

client::Task<> ImportFollowing::clearArrivedLater() {
    client::Status slept = co_await clock_.sleep(kArrivalNoticeTime);
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    if (!arrived_) co_return;
    arrived_.reset();
    emit arrivedChanged();
}

void ImportFollowing::showImportResult(ImportResult result) {
    importResult_ = importResult_ ? importResult_->adding(result) : std::move(result);
    importResultNotice_.cancel();
    if (!importResult_->hasProblems()) importResultNotice_ = start_(clearImportResultLater());
    emit importResultChanged();
}

void ImportFollowing::dismissImportResult() {
    importResultNotice_.cancel();
    if (!importResult_) return;
    importResult_.reset();
    emit importResultChanged();
}

client::Task<> ImportFollowing::clearImportResultLater() {
    const client::Status slept = co_await clock_.sleep(kImportResultTime);
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    dismissImportResult();
}

std::vector<ImportFollowing::Landed> ImportFollowing::takeLanded() {
    return std::exchange(landed_, {});
}

}  // namespace palomir::library
