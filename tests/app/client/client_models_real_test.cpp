// The jobs model, the settings clipboard and the catalog settings model over
// the real library, in private folders, with DNGs from the backend's writer.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/catalog_settings_model.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/task.hpp"
#include "real_backend.hpp"

namespace palomir::client {
namespace {

using google::protobuf::util::MessageDifferencer;
using palomir::testing::runUntil;
using palomir::v1::Job;

// Runs the client's models against the real backend and checks their state against what the
// services report. The fixture starts the backend, writes photo files and imports them; the tests
// then follow a JobsModel until the job ends. Calls and tasks are coroutines, so finish() and
// finishTask() start them in a scope and turn the event loop until a result is in. This limit
// bounds each such wait; it is no fixed delay, since a wait ends as soon as its condition holds.
// The last test stops that backend and opens the same catalog through a read-only host.
constexpr std::chrono::minutes kPatience(2);

QUrl kernels() { return QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)); }

// Carries a call's result out of the coroutine. The optional stays empty until the answer is
// there, which is what the waiting loop tests, so `out` has to stay valid until then.
template <typename Response>
Task<> into(Call<Response> call, std::optional<Result<Response>>* out) {
    Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// Runs one call to its answer.
template <typename Response>
Result<Response> finish(Call<Response> call) {
    TaskScope scope;
    std::optional<Result<Response>> out;
    scope.start(into(std::move(call), &out));
    // A time-out becomes an ordinary error result, so callers need only one check, ok(), for a
    // refusal and for silence.
    if (!runUntil([&] { return out.has_value(); }, kPatience)) {
        return Result<Response>(PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

template <typename T>
Task<> intoValue(Task<T> task, std::optional<T>* out) {
    T result = co_await std::move(task);
    out->emplace(std::move(result));
}

// Unlike finish(), a time-out gives none here, because T need not be able to hold an error.
// Callers check has_value() before they look at the result.
template <typename T>
std::optional<T> finishTask(Task<T> task) {
    TaskScope scope;
    std::optional<T> out;
    scope.start(intoValue(std::move(task), &out));
    runUntil([&] { return out.has_value(); }, kPatience);
    return out;
}

// The pointer leads into the model's own list and may dangle once the list changes, so the tests
// look the job up again after each wait instead of keeping it.
const Job* findJob(const JobsModel& model, const std::string& id) {
    const auto found = std::find_if(model.jobs().begin(), model.jobs().end(),
                                    [&](const Job& job) { return job.job_id() == id; });
    return found == model.jobs().end() ? nullptr : &*found;
}

// A job that is not listed yet counts as unfinished, so a wait may begin before the model has
// heard of the job.
bool finished(const JobsModel& model, const std::string& id) {
    const Job* job = findJob(model, id);
    return job != nullptr && !isActive(*job);
}

class ClientModelsRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const bool ready = real_.start();
        // Read before the assertion, so that a failed start prints the backend's message, or
        // "still starting" when the wait ended without a failure.
        const std::optional<Backend::Failure>& failure = real_.backend().state().failure;
        ASSERT_TRUE(ready) << (failure ? failure->error.message : std::string("still starting"));
    }

    // `count` DNGs of distinct content in a new folder below the photos: one
    // written by the DNG writer, the others its copies, each with its number
    // appended after the TIFF data, where no reader looks.
    std::filesystem::path writeFolder(const std::string& name, int count) {
        std::filesystem::path folder = real_.photos() / name;
        std::filesystem::create_directories(folder);
        const std::optional<std::filesystem::path> written = real_.writeDng(name + "/IMG_0.dng");
        EXPECT_TRUE(written.has_value());
        if (!written) return folder;
        QFile original(QString::fromStdString(written->string()));
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        // The whole original is read and closed before the loop, because the loop's first pass
        // truncates and rewrites that same file, IMG_0.dng. The folder therefore ends with `count`
        // files, not one more.
        const QByteArray bytes = original.readAll();
        original.close();
        for (int i = 0; i < count; ++i) {
            QFile copy(
                QString::fromStdString((folder / ("IMG_" + std::to_string(i) + ".dng")).string()));
            EXPECT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The counter runs on across folders: with two files each, "first" gets the endings 1
            // and 2, and "second" gets 3 and 4. Starting again at 1 could give files of two
            // folders the same content.
            copy.write(bytes + QByteArray::number(++written_));
        }
        return folder;
    }

    // Returns as soon as the backend has accepted the import; the job itself may still be running,
    // so callers wait for it through a JobsModel. An empty id means the start failed, which is
    // already noted as a test failure.
    std::string startImport(const std::filesystem::path& folder) {
        palomir::v1::StartImportRequest request;
        request.set_folder(folder.string());
        request.set_actor(palomir::v1::ACTOR_USER);
        Result<palomir::v1::StartImportResponse> started =
            finish(CatalogServiceClient(real_.host()).startImport(request));
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
        return started.ok() ? started.value().job_id() : std::string();
    }

    std::vector<std::string> versionIDs() {
        palomir::v1::QueryVersionsRequest request;
        // Only one page is read, which is enough for the three files imported by the test that
        // uses this.
        request.set_limit(50);
        Result<palomir::v1::QueryVersionsResponse> page =
            finish(CatalogServiceClient(real_.host()).queryVersions(request));
        EXPECT_TRUE(page.ok());
        std::vector<std::string> ids;
        if (page.ok()) {
            for (const auto& version : page.value().versions()) ids.push_back(version.version_id());
        }
        return ids;
    }

    // None after a failed call, which is noted here; callers still have to check before they use
    // the document.
    std::optional<palomir::v1::GetDocumentResponse> document(const std::string& version) {
        palomir::v1::GetDocumentRequest request;
        request.set_version_id(version);
        Result<palomir::v1::GetDocumentResponse> got =
            finish(EditServiceClient(real_.host()).getDocument(request));
        EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error().message);
        if (!got.ok()) return std::nullopt;
        return got.value();
    }

    palomir::testing::RealBackend real_{kernels()};
    SystemClock clock_;
    // Files written so far: every file's content differs.
    std::uint64_t written_ = 0;
};

TEST_F(ClientModelsRealTest, ImportJobsEnterTheListMoveToTheFrontAndEndFinished) {
    const std::filesystem::path first = writeFolder("first", 2);
    const std::filesystem::path second = writeFolder("second", 2);
    // Made before the import starts, so that it can see the job while it is still active.
    JobsModel model(real_.host(), *real_.backend().events(), clock_);
    // The job at the front after each update placed one there.
    std::vector<std::pair<std::string, int>> fronts;
    QObject::connect(&model, &JobsModel::jobsChanged, [&](JobsChange change) {
        if ((change.kind == JobsChange::Kind::inserted ||
             change.kind == JobsChange::Kind::updated) &&
            change.index == 0 && !model.jobs().empty()) {
            // Id and state are copied at the moment of the change; the list's front holds
            // something else later.
            fronts.emplace_back(model.jobs().front().job_id(), model.jobs().front().state());
        }
    });

    const std::string firstJob = startImport(first);
    ASSERT_FALSE(firstJob.empty());
    ASSERT_TRUE(runUntil([&] { return finished(model, firstJob); }, kPatience));
    // The wait above proved that the job is listed, so findJob() does not return null here.
    EXPECT_EQ(findJob(model, firstJob)->type(), "import");
    EXPECT_EQ(findJob(model, firstJob)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
    std::vector<int> states;
    for (const auto& [id, state] : fronts) {
        // Keeps the states of this one job, in the order in which they were seen.
        if (id == firstJob) states.push_back(state);
    }
    // Seen active first, then finished, at the front each time.
    ASSERT_GE(states.size(), 2u);
    // The job may already be running by the time it is first seen, so both active states are
    // accepted.
    EXPECT_TRUE(states.front() == palomir::v1::JOB_STATE_QUEUED ||
                states.front() == palomir::v1::JOB_STATE_RUNNING);
    EXPECT_EQ(states.back(), palomir::v1::JOB_STATE_SUCCEEDED);

    const std::string secondJob = startImport(second);
    ASSERT_TRUE(runUntil([&] { return finished(model, secondJob); }, kPatience));
    ASSERT_GE(model.jobs().size(), 2u);
    EXPECT_EQ(model.jobs()[0].job_id(), secondJob);
    EXPECT_EQ(model.jobs()[1].job_id(), firstJob);
    EXPECT_TRUE(model.active().empty() || model.active().front().job_id() != firstJob);
    EXPECT_EQ(model.failure(), std::nullopt);

    // A model made now lists them, newest first.
    JobsModel later(real_.host(), *real_.backend().events(), clock_);
    // Both jobs had ended before this model was made, so it has to get them by listing, not from
    // their progress events.
    ASSERT_TRUE(runUntil([&] { return later.jobs().size() >= 2; }, kPatience));
    EXPECT_EQ(later.jobs()[0].job_id(), secondJob);
    EXPECT_EQ(later.jobs()[1].job_id(), firstJob);
}

TEST_F(ClientModelsRealTest, CancellingARunningImportClearsStoppingWhenItEndsCancelled) {
    // Enough files that the cancellation arrives while they are imported.
    const std::filesystem::path folder = writeFolder("many", 2000);
    JobsModel model(real_.host(), *real_.backend().events(), clock_);
    const std::string job = startImport(folder);
    ASSERT_FALSE(job.empty());
    // Also ends when the job is already over. An import too quick to be cancelled then fails at
    // the next assertion at once instead of using up the two minutes.
    ASSERT_TRUE(runUntil(
        [&] {
            const Job* held = findJob(model, job);
            return held != nullptr &&
                   (held->state() == palomir::v1::JOB_STATE_RUNNING || !isActive(*held));
        },
        kPatience));
    ASSERT_EQ(findJob(model, job)->state(), palomir::v1::JOB_STATE_RUNNING);
    model.cancel(*findJob(model, job));
    // Checked before the event loop runs again: the job is marked as stopping by cancel() itself,
    // not by the backend's answer.
    EXPECT_EQ(model.stopping(), std::set<std::string>{job});
    ASSERT_TRUE(runUntil([&] { return finished(model, job); }, kPatience));
    EXPECT_EQ(findJob(model, job)->state(), palomir::v1::JOB_STATE_CANCELLED);
    // Shows that the import was really cut short and did not just end under another state.
    EXPECT_GT(findJob(model, job)->cancelled(), 0u);
    EXPECT_TRUE(model.stopping().empty());
    // A cancelled job raises no notice.
    EXPECT_EQ(model.failure(), std::nullopt);
    EXPECT_EQ(model.noted(), std::nullopt);
}

TEST_F(ClientModelsRealTest, SettingsCopiedFromOneVersionPasteOntoTwoOthers) {
    JobsModel jobs(real_.host(), *real_.backend().events(), clock_);
    const std::string imported = startImport(writeFolder("three", 3));
    ASSERT_TRUE(runUntil([&] { return finished(jobs, imported); }, kPatience));
    const std::vector<std::string> ids = versionIDs();
    ASSERT_EQ(ids.size(), 3u);

    // The source version's exposure is edited.
    const std::optional<palomir::v1::GetDocumentResponse> source = document(ids[0]);
    ASSERT_TRUE(source.has_value());
    palomir::v1::ApplyOperationsRequest edit;
    edit.set_version_id(ids[0]);
    edit.set_actor(palomir::v1::ACTOR_USER);
    // The edit names the revision just read, so it is tied to the document as it was seen.
    edit.set_expected_revision(source->revision());
    palomir::v1::SetParameter& set = *edit.add_operations()->mutable_set_parameter();
    set.set_adjustment("exposure");
    set.set_parameter("exposure_ev");
    // 1.25 has an exact binary form, so the tests below may compare it with equality after it has
    // passed through the backend.
    set.mutable_value()->set_number(1.25);
    Result<palomir::v1::ApplyOperationsResponse> applied =
        finish(EditServiceClient(real_.host()).applyOperations(edit));
    ASSERT_TRUE(applied.ok()) << applied.error().message;

    SettingsClipboard clipboard(real_.host());
    std::optional<Result<palomir::v1::CopySettingsResponse>> fetched =
        finishTask(clipboard.fetch(ids[0], {"exposure"}));
    ASSERT_TRUE(fetched.has_value());
    ASSERT_TRUE(fetched->ok()) << fetched->error().message;
    ASSERT_EQ(fetched->value().settings().adjustments().count("exposure"), 1u);
    // fetch() only returns the settings. They have to be stored before paste(), which is given the
    // targets and nothing else.
    clipboard.store(fetched->value().settings(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);

    palomir::v1::AssetSelector targets;
    targets.mutable_versions()->add_version_ids(ids[1]);
    targets.mutable_versions()->add_version_ids(ids[2]);
    // The paste's job, once it has succeeded.
    const auto pasteJobs = [&] {
        // Copies, so the result stays usable when the model's list changes. The list's order is
        // kept, with the newest paste at the front.
        std::vector<Job> out;
        for (const Job& job : jobs.jobs()) {
            if (job.type() == "paste_settings") out.push_back(job);
        }
        return out;
    };
    // `pastes` is the number of paste jobs expected by now, this one included. Without it the
    // second call could take the first paste's finished job for its own and go on before the new
    // job was even listed.
    const auto pasteAndWait = [&](std::size_t pastes) {
        std::optional<Status> pasted = finishTask(clipboard.paste(targets));
        ASSERT_TRUE(pasted.has_value());
        ASSERT_TRUE(pasted->ok()) << pasted->error().message;
        ASSERT_TRUE(runUntil(
            [&] {
                const std::vector<Job> found = pasteJobs();
                return found.size() == pastes && !isActive(found.front());
            },
            kPatience));
        EXPECT_EQ(pasteJobs().front().state(), palomir::v1::JOB_STATE_SUCCEEDED);
    };
    pasteAndWait(1);
    std::vector<palomir::v1::EditDocument> pasted;
    for (const std::string& id : {ids[1], ids[2]}) {
        SCOPED_TRACE(id);
        const std::optional<palomir::v1::GetDocumentResponse> target = document(id);
        ASSERT_TRUE(target.has_value());
        const auto& adjustments = target->document().adjustments();
        ASSERT_EQ(adjustments.count("exposure"), 1u);
        EXPECT_EQ(adjustments.at("exposure").parameters().at("exposure_ev").number(), 1.25);
        // Kept whole, to be compared with the documents after the second paste.
        pasted.push_back(target->document());
    }

    // The same settings once more leave the documents as they are.
    pasteAndWait(2);
    // pasted[0] belongs to ids[1] and pasted[1] to ids[2]; ids[0] is the source and was not a
    // target.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::optional<palomir::v1::GetDocumentResponse> target = document(ids[1 + i]);
        ASSERT_TRUE(target.has_value());
        EXPECT_TRUE(MessageDifferencer::Equals(target->document(), pasted[i]));
    }
    // Pasting twice has not emptied the clipboard.
    EXPECT_TRUE(clipboard.hasSettings());
}

TEST_F(ClientModelsRealTest, HistoryStepsAreSavedAndAReadOnlyHostsRefusalShowsTheStoredValues) {
    {
        CatalogSettingsModel model(real_.host());
        ASSERT_TRUE(runUntil([&] { return model.settings().has_value(); }, kPatience));
        // A copy, since the update below changes the model's record and the two untouched fields
        // are compared with it at the end.
        const palomir::v1::CatalogSettings before = *model.settings();
        model.update(
            [](palomir::v1::CatalogSettings& settings) { settings.set_history_steps(120); });
        // Holds before the save is answered, so it says nothing about what is stored; the wait
        // that follows asks the backend itself.
        EXPECT_EQ(model.settings()->history_steps(), 120u);
        // Saved once the backend reads it back.
        ASSERT_TRUE(runUntil(
            [&] {
                Result<palomir::v1::GetCatalogSettingsResponse> read =
                    finish(CatalogServiceClient(real_.host())
                               .getCatalogSettings(palomir::v1::GetCatalogSettingsRequest()));
                return read.ok() && read.value().settings().history_steps() == 120u;
            },
            kPatience));
        EXPECT_EQ(model.failure(), std::nullopt);
        // A save sends the whole record, so a field lost on the way would show up here as changed.
        EXPECT_EQ(model.settings()->add_new_files(), before.add_new_files());
        EXPECT_EQ(model.settings()->write_sidecars(), before.write_sidecars());
    }
    {
        // A new model has nothing from the first one, so the 120 it shows has come from the
        // backend.
        CatalogSettingsModel model(real_.host());
        ASSERT_TRUE(runUntil([&] { return model.settings().has_value(); }, kPatience));
        EXPECT_EQ(model.settings()->history_steps(), 120u);
    }

    // The same catalog on a read-only host, once the first one has gone.
    real_.backend().stop();
    // Has to give the folders the first backend used: the 120 expected below is stored in that
    // catalog and would be missing from a new one.
    Result<AppDirectories, FolderFailure> folders = AppDirectories::make();
    ASSERT_TRUE(folders.ok());
    // The `true` makes this the read-only host that the refusals below depend on.
    const PalomirHostOptions options(kernels(), folders.value().home, folders.value().sockets, true,
                                     std::nullopt);
    Result<std::shared_ptr<PalomirHost>> created = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::shared_ptr<PalomirHost> host = created.value();
    palomir::v1::OpenCatalogRequest open;
    open.set_path(folders.value().catalog.toLocalFile().toStdString());
    // The catalog exists already, yet a request that allows creating one is refused on this host.
    // The same request passes once the flag is false.
    open.set_create(true);
    Result<palomir::v1::OpenCatalogResponse> refused =
        finish(CatalogServiceClient(host).openCatalog(open));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, palomir::v1::ERROR_CODE_READ_ONLY_HOST);
    open.set_create(false);
    Result<palomir::v1::OpenCatalogResponse> opened =
        finish(CatalogServiceClient(host).openCatalog(open));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    {
        CatalogSettingsModel model(host);
        ASSERT_TRUE(runUntil([&] { return model.settings().has_value(); }, kPatience));
        const palomir::v1::CatalogSettings stored = *model.settings();
        EXPECT_EQ(stored.history_steps(), 120u);
        model.update(
            [](palomir::v1::CatalogSettings& settings) { settings.set_history_steps(300); });
        // The model shows the edit although the host is going to refuse it; it learns of the
        // refusal only from the answer.
        EXPECT_EQ(model.settings()->history_steps(), 300u);
        // The refusal arrives in steps: 300 is shown, the save fails, and another reading brings
        // back 120. The failure alone could be seen before that reading is in, so the wait asks
        // for both.
        ASSERT_TRUE(runUntil(
            [&] {
                return model.failure().has_value() && model.settings().has_value() &&
                       model.settings()->history_steps() == 120u;
            },
            kPatience));
        EXPECT_EQ(model.failure()->code, palomir::v1::ERROR_CODE_READ_ONLY_HOST);
        // Compares the whole record, so that no part of the refused edit is left.
        EXPECT_TRUE(MessageDifferencer::Equals(*model.settings(), stored));
    }
    // The model's block has ended by now, so the model is gone before its host closes.
    host->close();
}

}  // namespace
}  // namespace palomir::client
