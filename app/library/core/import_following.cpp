// What the library follows of the imports, with the notices' own ends.
#include "palomir/library/import_following.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <stop_token>
#include <utility>

#include "job_items.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::library {

ImportFollowing::ImportFollowing(client::Clock& clock, Start start,
                                 std::shared_ptr<client::PalomirHost> host, Reactions reactions)
    : clock_(clock),
      start_(std::move(start)),
      host_(std::move(host)),
      reactions_(std::move(reactions)) {}

ImportFollowing::~ImportFollowing() = default;

client::Task<std::optional<QString>> ImportFollowing::startImport(QUrl folder,
                                                                  std::vector<QUrl> files) {
    palomir::v1::StartImportRequest request;
    // Plain paths, as the file system spells them.
    request.set_folder(folder.toLocalFile().toStdString());
    // Subfolders are searched only when the whole folder is imported; a list of files names
    // exactly what is wanted.
    request.set_include_subfolders(files.empty());
    request.set_pair_raw_and_jpeg(true);
    for (const QUrl& file : files) request.add_files(file.toLocalFile().toStdString());
    request.set_actor(palomir::v1::ACTOR_USER);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::StartImportResponse> started =
        co_await catalog.startImport(request);
    if (!started.ok()) {
        // A refused start is reported and leaves importJobID_ as it was, so an import followed
        // before is still followed.
        reactions_.report(started.error());
        std::optional<QString> none;
        co_return none;
    }
    std::optional<QString> id(QString::fromStdString(started->job_id()));
    // Its final update may already have been handled; following it then would ignore every
    // later import until the next one this model starts.
    if (!hasEnded(*id)) setImportJobID(id);
    co_return id;
}

void ImportFollowing::follow(const palomir::v1::Job& job) {
    const QString id = QString::fromStdString(job.job_id());
    // Comes before the filter below, so the end of an import that is not being followed is
    // remembered too; startImport asks for it when its answer arrives after the job's last update.
    noteEnded(job);
    // The import this model started, else any import.
    if (importJobID_ ? *importJobID_ != id : job.type() != "import") return;
    if (client::isActive(job)) {
        setImporting(job);
        // Photos show up while the import runs.
        reactions_.reload();
        return;
    }
    // Both are cleared before the outcome is handled; from here on the next import of any origin
    // can be followed.
    setImporting(std::nullopt);
    setImportJobID(std::nullopt);
    if (job.state() == palomir::v1::JOB_STATE_FAILED) {
        reactions_.fail(client::PalomirError::fromWire(job.failure()));
    }
    // A failed import still has its items read, as some may have been handled before the failure;
    // a cancelled one shows no result.
    if (job.state() != palomir::v1::JOB_STATE_CANCELLED) readResult(job, true);
    reactions_.reload();
}

void ImportFollowing::readResult(palomir::v1::Job job, bool countsArrivals) {
    start_(readImportResult(std::move(job), countsArrivals));
}

// The job is taken by value because the coroutine still uses it after its first suspension, when
// the caller's object may be gone.
client::Task<> ImportFollowing::readImportResult(palomir::v1::Job job, bool countsArrivals) {
    client::Result<std::vector<palomir::v1::ItemResult>> items =
        co_await readJobItems(host_, QString::fromStdString(job.job_id()), job.done());
    if (!items.ok()) {
        reactions_.report(items.error());
        co_return;
    }
    ImportResult result = ImportResult::of(job, items.value());
    // Zeroed before the emptiness check, so that arrivals the caller does not want counted cannot
    // bring up a notice by themselves.
    if (!countsArrivals) result.arrived = 0;
    if (result.isEmpty()) co_return;
    showImportResult(std::move(result));
}

void ImportFollowing::setImporting(std::optional<palomir::v1::Job> job) {
    // Presence is compared first, so importing_ is dereferenced only when both sides hold a job.
    // An update that repeats the same job emits nothing.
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
    // An id is kept once, so repeated final updates do not push other ids out of the short list.
    if (job.type() != "import" || client::isActive(job) || endedImports_.contains(id)) return;
    endedImports_.append(id);
    if (endedImports_.size() > kEndedKept) endedImports_.removeFirst();
}

// Counts add up while the notice stands: 3 and then 2 show as 5, and the full notice time starts
// again with the second call. Once cleared, counting begins at zero.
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
    // A sleep may have run out just as a newer notice cancelled this task; without the stop check
    // the old task would clear the newer count.
    if (!slept.ok() || stop.stop_requested()) co_return;
    if (!arrived_) co_return;
    arrived_.reset();
    emit arrivedChanged();
}

void ImportFollowing::showImportResult(ImportResult result) {
    // A result that arrives while another is shown is added to it rather than replacing it.
    importResult_ = importResult_ ? importResult_->adding(result) : std::move(result);
    // The earlier timer is stopped in either case, or it would clear the combined result too soon.
    // A result with problems gets no new timer and stays until it is dismissed.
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

// Hands the collected entries over and leaves the list empty, so none is taken twice.
std::vector<ImportFollowing::Landed> ImportFollowing::takeLanded() {
    return std::exchange(landed_, {});
}

}  // namespace palomir::library
