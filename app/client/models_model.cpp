/*
 * Keeps the model list and the running installations in step with the backend, and signals when
 * either changes. The constructor starts two tasks, one listening to events and one reading the
 * list. install() starts installTask(), which records the job's ID in jobs_; from then on its own
 * reading of the job and the events from listen() both end in apply(). The first final state to
 * arrive there takes the job out of jobs_, so an outcome is handled once, and the list is read
 * again.
 */
#include "palomir/client/models_model.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QLocale>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "message_lists.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"

namespace palomir::client {

namespace {

constexpr std::int32_t kModelNotInstalled = 600;

// A detail that is absent, not a string or empty gives nullopt in each case, so the caller can go
// on to another key.
std::optional<std::string> nonEmptyText(const PalomirError& error, const std::string& key) {
    const auto found = error.details.find(key);
    if (found == error.details.end()) return std::nullopt;
    const std::string* text = std::get_if<std::string>(&found->second);
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

// Any other state counts as final, and apply() ends the installation on it.
bool isUnderWay(const palomir::v1::Job& job) {
    const int state = static_cast<int>(job.state());
    return state == palomir::v1::JOB_STATE_QUEUED || state == palomir::v1::JOB_STATE_RUNNING;
}

}  // namespace

// Other error codes give an empty result, whatever their details say. The list under "model_ids"
// wins over the single "model_id".
std::vector<std::string> missingModelIDs(const PalomirError& error) {
    std::vector<std::string> ids;
    if (error.code != kModelNotInstalled) return ids;
    std::optional<std::string> text = nonEmptyText(error, "model_ids");
    if (!text) text = nonEmptyText(error, "model_id");
    if (!text) return ids;
    std::size_t start = 0;
    while (start <= text->size()) {
        // Without a further comma, find() gives npos and min() turns it into the text's end.
        // "a,,b" gives a and b: the empty piece at 2 is skipped, and after b start becomes 5, past
        // the size of 4, which ends the loop.
        const std::size_t comma = std::min(text->find(',', start), text->size());
        if (comma > start) ids.push_back(text->substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

std::optional<std::int64_t> versions(const PalomirError& error) {
    const auto found = error.details.find("versions");
    if (found == error.details.end()) return std::nullopt;
    if (const std::int64_t* count = std::get_if<std::int64_t>(&found->second)) return *count;
    return std::nullopt;
}

ModelsModel::ModelsModel(std::shared_ptr<PalomirHost> host, EventHub& events)
    : host_(std::move(host)) {
    Stream<palomir::v1::Event> stream = events.events();
    listening_ = scope_.start(listen(std::move(stream)));
    scope_.start(refreshTask());
}

ModelsModel::~ModelsModel() = default;

void ModelsModel::setFailure(std::optional<PalomirError> failure) {
    assert(QThread::currentThread() == thread());
    // An equal failure in a row is not signalled again.
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

Task<> ModelsModel::refresh() {
    const palomir::v1::ListModelsRequest request;
    const AIServiceClient ai(host_);
    Result<palomir::v1::ListModelsResponse> listed = co_await ai.listModels(request);
    // A failed reading leaves the held models as they were; only the failure changes.
    if (!listed.ok()) {
        setFailure(listed.error());
        co_return;
    }
    if (detail::sameMessages(models_, listed.value().models())) co_return;
    models_.assign(listed.value().models().begin(), listed.value().models().end());
    emit modelsChanged();
}

Task<> ModelsModel::refreshTask() { co_await refresh(); }

// The pointer leads into models_ and is valid only until refresh() assigns a new list, so it must
// not be kept across a co_await.
const palomir::v1::Model* ModelsModel::find(const std::string& id) const {
    const auto found =
        std::find_if(models_.begin(), models_.end(),
                     [&](const palomir::v1::Model& model) { return model.model_id() == id; });
    return found == models_.end() ? nullptr : &*found;
}

std::optional<QString> ModelsModel::modelName(const std::string& id) const {
    const palomir::v1::Model* model = find(id);
    if (model == nullptr) return std::nullopt;
    return QString::fromStdString(model->name());
}

// With several models for one task, the first in the backend's order is taken. The pointer lives
// as long as one from find().
const palomir::v1::Model* ModelsModel::forTask(palomir::v1::ModelTask task) const {
    for (const palomir::v1::Model& model : models_)
        if (model.task() == task) return &model;
    return nullptr;
}

std::optional<bool> ModelsModel::isInstalled(const std::string& id) const {
    const palomir::v1::Model* model = find(id);
    if (model == nullptr) return std::nullopt;
    return model->installed();
}

std::optional<QString> ModelsModel::downloadSizeText(const std::string& id) const {
    const palomir::v1::Model* model = find(id);
    // No bytes to download is a size the backend does not give (a model the
    // system carries, files of unknown size): "0 bytes" would be false.
    if (model == nullptr || model->download_bytes() == 0) return std::nullopt;
    return QLocale().formattedDataSize(static_cast<qint64>(model->download_bytes()), 1,
                                       QLocale::DataSizeSIFormat);
}

// nullopt means that no installation is under way, while 0.0 means one that has no total yet, such
// as the empty job install() puts in.
std::optional<double> ModelsModel::installProgress(const std::string& id) const {
    const auto found = installing_.find(id);
    if (found == installing_.end()) return std::nullopt;
    const palomir::v1::Job& job = found->second;
    if (job.total() == 0) return 0.0;
    // The current item counts in part: done 1, item progress 0.5 and total 4 give 1.5 / 4 = 0.375.
    const double done = static_cast<double>(job.done()) + job.item_progress();
    return std::min(done / static_cast<double>(job.total()), 1.0);
}

void ModelsModel::install(const std::string& id) {
    assert(QThread::currentThread() == thread());
    // One installation of a model at a time.
    if (installing_.count(id) > 0) return;
    // Shown as installing, at 0, before anything has answered.
    setInstalling(id, palomir::v1::Job());
    scope_.start(installTask(id));
}

void ModelsModel::remove(const std::string& id) {
    assert(QThread::currentThread() == thread());
    scope_.start(removeTask(id));
}

// The ID is taken by value because the coroutine still needs it after its awaits, when the
// caller's string may be gone.
Task<> ModelsModel::installTask(std::string id) {
    palomir::v1::InstallModelsRequest request;
    request.add_model_ids(id);
    request.set_reinstall(false);
    const AIServiceClient ai(host_);
    Result<palomir::v1::InstallModelsResponse> started = co_await ai.installModels(request);
    if (!started.ok()) {
        setInstalling(id, std::nullopt);
        setFailure(started.error());
        co_return;
    }
    // The ID must be recorded before the job is read. The other way round, a final event falling
    // between the two would find no entry in jobs_ and be ignored, and the model would stay shown
    // as installing.
    const std::string jobID = started.value().job_id();
    // From here on the job's events are applied.
    jobs_[jobID] = id;

    // One reading covers what became of the job before that.
    palomir::v1::GetJobRequest get;
    get.set_job_id(jobID);
    const JobServiceClient jobService(host_);
    Result<palomir::v1::GetJobResponse> status = co_await jobService.getJob(get);
    if (!status.ok()) {
        setInstalling(id, std::nullopt);
        setFailure(status.error());
        co_return;
    }
    const palomir::v1::Job job = status.value().job();
    google::protobuf::RepeatedPtrField<palomir::v1::ItemResult> items;
    bool itemsRead = false;
    // The failed item may have been reported before the ID was recorded, so the items of a job
    // that has already ended are fetched here.
    if (!isUnderWay(job) && job.failed() > 0) {
        palomir::v1::GetJobItemsRequest page;
        page.set_job_id(jobID);
        page.set_offset(0);
        page.set_limit(kItemsPage);
        Result<palomir::v1::GetJobItemsResponse> read = co_await jobService.getJobItems(page);
        if (!read.ok()) {
            setInstalling(id, std::nullopt);
            setFailure(read.error());
            co_return;
        }
        items = read.value().items();
        // Tells apply() not to start readFailedItems(), which would ask for this same page again.
        itemsRead = true;
    }
    // An event may have brought the final state during the awaits. The job is then gone from jobs_
    // and this call does nothing, so an older "running" reading cannot bring the installation
    // back.
    apply(job, items, itemsRead);
}

Task<> ModelsModel::removeTask(std::string id) {
    palomir::v1::RemoveModelsRequest request;
    request.add_model_ids(id);
    const AIServiceClient ai(host_);
    Result<palomir::v1::RemoveModelsResponse> removed = co_await ai.removeModels(request);
    if (!removed.ok()) setFailure(removed.error());
    // Done after a failed removal too, so the installed flags show what the backend holds.
    scope_.start(refreshTask());
}

// Looks through the first kItemsPage items and reports the first error among them. If none has
// one, the failure stays as it was.
Task<> ModelsModel::readFailedItems(std::string jobID) {
    palomir::v1::GetJobItemsRequest page;
    page.set_job_id(jobID);
    page.set_offset(0);
    page.set_limit(kItemsPage);
    const JobServiceClient jobService(host_);
    Result<palomir::v1::GetJobItemsResponse> read = co_await jobService.getJobItems(page);
    if (!read.ok()) {
        setFailure(read.error());
        co_return;
    }
    for (const palomir::v1::ItemResult& item : read.value().items()) {
        if (item.has_error()) {
            setFailure(PalomirError::fromWire(item.error()));
            co_return;
        }
    }
}

Task<> ModelsModel::listen(Stream<palomir::v1::Event> stream) {
    co_await readEach(stream, [this](const palomir::v1::Event& event) {
        // An event brings only the new items, hence the false: a failed item from an earlier event
        // has to be fetched by apply().
        if (event.payload_case() != palomir::v1::Event::kJobUpdated) return;
        apply(event.job_updated().job(), event.job_updated().new_items(), false);
    });
}

void ModelsModel::apply(const palomir::v1::Job& job,
                        const google::protobuf::RepeatedPtrField<palomir::v1::ItemResult>& items,
                        bool itemsRead) {
    const auto entry = jobs_.find(job.job_id());
    // Other jobs, jobs seen final already and the empty job.
    if (entry == jobs_.end()) return;
    const std::string id = entry->second;
    if (isUnderWay(job)) {
        setInstalling(id, job);
        return;
    }
    // Progress goes away before any failure is signalled, so a listener to failureChanged() no
    // longer finds the model installing.
    setInstalling(id, std::nullopt);
    jobs_.erase(entry);
    if (static_cast<int>(job.state()) == palomir::v1::JOB_STATE_FAILED) {
        // Without a record: code 0, no message, no details.
        setFailure(PalomirError::fromWire(job.failure()));
    } else {
        // A job that did not fail as a whole can still have failed items. If failed() is 2 but no
        // item at hand has an error, the items are read, unless that was already done.
        const auto failedItem =
            std::find_if(items.begin(), items.end(),
                         [](const palomir::v1::ItemResult& item) { return item.has_error(); });
        if (failedItem != items.end()) {
            setFailure(PalomirError::fromWire(failedItem->error()));
        } else if (!itemsRead && job.failed() > 0) {
            // The failed item came with an earlier report.
            scope_.start(readFailedItems(job.job_id()));
        }
    }
    // The installed flags, read again whatever the outcome.
    scope_.start(refreshTask());
}

// A job adds or replaces the entry, nullopt removes it. The signal is sent only if the map
// changed: removing an absent ID or setting an equal job is silent.
void ModelsModel::setInstalling(const std::string& id, std::optional<palomir::v1::Job> job) {
    const auto found = installing_.find(id);
    if (!job) {
        if (found == installing_.end()) return;
        installing_.erase(found);
    } else if (found == installing_.end()) {
        installing_.emplace(id, std::move(*job));
    } else {
        if (google::protobuf::util::MessageDifferencer::Equals(found->second, *job)) return;
        found->second = std::move(*job);
    }
    emit installingChanged();
}

}  // namespace palomir::client
