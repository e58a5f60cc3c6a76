// The develop model's drafts, commits and whole steps over the real library:
// a catalog in a temporary folder with the synthetic Bayer photo the build
// makes. A drag on a number parameter of the real catalogue, undo, redo,
// revert, snapshots, and a second client editing over the catalog's socket.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/mask_values.hpp"
#include "real_backend.hpp"
#include "socket_test_client.hpp"
#include "task_waits.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using style::ChangePhase;
using testing::madeRaw;
using testing::wait;

using palomir::testing::kGenerous;
// openPhoto() checks that this pair exists and holds a number, because shown() and committed()
// read it with number().
constexpr const char* kAdjustment = "exposure";
constexpr const char* kParameter = "exposure_ev";

// Tests call openPhoto() themselves and then check IsSkipped() and HasFatalFailure(), because a
// skip or a failed ASSERT inside it leaves only that function and not the test.
class DevelopEditsOverTheBackend : public ::testing::Test {
  protected:
    // Starts the backend with the photo imported, opens it fitted to 400 × 300
    // and waits for its first frame; false (with a failure) when it cannot.
    void openPhoto() {
        const std::optional<fs::path> bayer = madeRaw("synthetic_bayer_rggb_1200.dng");
        if (!bayer)
            GTEST_SKIP()
                << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_bayer_rggb_1200.dng";
        // Called on the backend's thread, hence the lock. Only the method's name is kept, as a
        // string of its own, because the view need not outlast the call.
        ASSERT_TRUE(real.start([this](std::string_view method, const v1::ApplyOperationsRequest*) {
            std::lock_guard lock(heardMutex);
            heard.emplace_back(method);
        }));
        // The photo must be in the folder before the import of that folder is asked for. A copy is
        // used, so the made file itself is not touched.
        fs::copy_file(*bayer, real.photos() / "first.dng");
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        // The answer only says that the job has started; the version can be queried once
        // expectJobSucceeds() has seen the job through.
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        ASSERT_TRUE(started.ok()) << started.error().message;
        ASSERT_NO_FATAL_FAILURE(testing::expectJobSucceeds(real, started.value().job_id()));
        v1::QueryVersionsRequest query;
        // More than the one version expected, so that a surplus version would show in the size
        // check below.
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        ASSERT_TRUE(versions.ok()) << versions.error().message;
        ASSERT_EQ(versions.value().versions_size(), 1);
        version = versions.value().versions(0).version_id();

        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        // The catalogue arrives while the event loop runs, so the search below would find nothing
        // if it did not wait for a layout first.
        ASSERT_TRUE(runUntil([&] { return !model->catalogue().layout().adjustments().empty(); },
                             kGenerous));
        bool found = false;
        for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments()) {
            if (adjustment.id() != kAdjustment) continue;
            for (const v1::Parameter& parameter : adjustment.parameters()) {
                if (parameter.id() == kParameter && parameter.has_number()) found = true;
            }
        }
        ASSERT_TRUE(found) << "the catalogue has no number parameter " << kAdjustment << "."
                           << kParameter;
        // The layout is set before open(), so the view already has its size when the version is
        // opened.
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(version);
        // Also ends on a failure, so an error is reported at once with its message and not as a
        // wait that ran out.
        ASSERT_TRUE(
            runUntil([&] { return model->details().has_value() || model->failure().has_value(); },
                     kGenerous));
        ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
        ASSERT_TRUE(runUntil(
            [&] {
                // Having a frame is not enough: another may still be due, and it could arrive in
                // the middle of a test's first step.
                return model->renderViewport().frame().has_value() &&
                       !model->renderViewport().awaitsFrame();
            },
            kGenerous));
    }

    // The model goes first, while the backend, the preferences and the clock it was made with
    // still exist. After a skip the pointer is null and this does nothing.
    void TearDown() override { model.reset(); }

    // The value the model shows, which during a drag is the draft's. A missing value reads as 0.0.
    double shown() const {
        const std::optional<v1::ParameterValue> value = model->value(kAdjustment, kParameter);
        return value ? value->number() : 0.0;
    }

    // The document's value, not the draft's.
    double committed() const {
        // A missing document, adjustment or parameter reads as 0.0, the same as a stored zero. An
        // undo back to an original of 0.0 therefore matches whether the entry is removed or set to
        // zero.
        if (!model->document()) return 0.0;
        const auto state = model->document()->adjustments().find(kAdjustment);
        if (state == model->document()->adjustments().end()) return 0.0;
        const auto value = state->second.parameters().find(kParameter);
        return value == state->second.parameters().end() ? 0.0 : value->second.number();
    }

    // Waits until the edit queue is empty and the document holds `value`.
    bool settlesAt(double value) {
        return runUntil(
            [&] {
                // The value alone would not do, since the document can show a change while it
                // still waits in the queue. The exact comparison works because the values set by
                // the tests, such as 0.5 and -1.0, are exact in binary.
                return model->work() && model->work()->waitingChanges == 0 && committed() == value;
            },
            kGenerous);
    }

    // Runs the task in scope and waits for it; callers must check the optional before they read
    // it.
    template <typename T>
    std::optional<T> finish(client::Task<T> task) {
        return testing::finishIn(scope, std::move(task), kGenerous);
    }

    // The overload for tasks without a value, as there can be no optional of void.
    bool finish(client::Task<> task) {
        return testing::finishIn(scope, std::move(task), kGenerous);
    }

    // Asks the service and not the model, so the test sees what the backend recorded. After a
    // failed call the response is empty, and a loop over its entries does nothing.
    v1::GetHistoryResponse history() {
        v1::GetHistoryRequest request;
        request.set_version_id(version);
        const auto answer = wait(client::EditServiceClient(real.host()).getHistory(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetHistoryResponse();
    }

    // Returns a copy made under the lock, so the caller can search it while the backend adds more.
    // A first beyond the end is clamped: 5 with three names heard gives an empty list.
    std::vector<std::string> heardSince(std::size_t first) {
        std::lock_guard lock(heardMutex);
        return std::vector<std::string>(
            heard.begin() + static_cast<std::ptrdiff_t>(std::min(first, heard.size())),
            heard.end());
    }

    // Taken before an action, this is the mark to pass to heardSince(); it stays valid because
    // names are only ever appended.
    std::size_t heardCount() {
        std::lock_guard lock(heardMutex);
        return heard.size();
    }

    // The backend's observer fills these from its own thread until the
    // backend stops, so they outlive it (members end in reverse order).
    std::mutex heardMutex;
    std::vector<std::string> heard;
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::string version;
    std::unique_ptr<DevelopModel> model;
    // Declared last, so it ends first, while the backend its tasks call is still there.
    client::TaskScope scope;
};

TEST_F(DevelopEditsOverTheBackend, ADragCommitsOneRevisionAndWholeStepsMoveIt) {
    openPhoto();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::uint32_t start = model->revision();
    const double original = committed();
    // Collects the numbers of draft frames only; frames of a committed revision are passed over.
    std::vector<std::uint64_t> draftNumbers;
    QObject::connect(&model->renderViewport(), &RenderViewport::frameChanged, [&] {
        if (model->renderViewport().frame() && model->renderViewport().frame()->metadata.draft()) {
            draftNumbers.push_back(model->renderViewport().frame()->metadata.draft_number());
        }
    });

    // Each step's frame comes before the next step.
    for (const double step : {0.25, 0.5, 0.75}) {
        model->setParameter(kAdjustment, kParameter, step, ChangePhase::ongoing);
        // Read after setParameter(), so it covers this step's draft. Waiting for at least this
        // number also accepts a later frame, and waiting at each step is what makes three draft
        // frames certain.
        const int request = model->renderViewport().draftRequest();
        ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= request; },
                             kGenerous))
            << step;
        EXPECT_EQ(shown(), step);
    }
    model->setParameter(kAdjustment, kParameter, 1.0, ChangePhase::ended);
    const int last = model->renderViewport().draftRequest();
    ASSERT_TRUE(
        runUntil([&] { return model->renderViewport().shownDraftRequest() >= last; }, kGenerous));
    ASSERT_TRUE(settlesAt(1.0));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    // With the draft empty, shown() must now get its 1.0 from the document.
    EXPECT_TRUE(model->liveDrafts().draft().empty());
    EXPECT_EQ(shown(), 1.0);
    ASSERT_GE(draftNumbers.size(), 3u);
    EXPECT_TRUE(std::is_sorted(draftNumbers.begin(), draftNumbers.end()));
    // Needed beside is_sorted, which would also accept numbers that never rise, such as 4, 4, 4.
    EXPECT_LT(draftNumbers.front(), draftNumbers.back()) << "the draft numbers rise";
    const std::uint32_t committedRevision = model->revision();
    EXPECT_GT(committedRevision, start);
    int made = 0;
    const v1::GetHistoryResponse kept = history();
    for (const v1::HistoryEntry& entry : kept.entries()) {
        // Entries up to start were there before the drag. The four setParameter() calls, from 0.25
        // to 1.0, must add just one.
        if (entry.revision() <= start) continue;
        ++made;
        EXPECT_EQ(entry.actor(), v1::ACTOR_USER);
        EXPECT_EQ(entry.revision(), committedRevision);
    }
    EXPECT_EQ(made, 1) << "the drag is one revision";

    // Undo, redo and revert move the revision and bring the document back.
    model->versionHistory().loadHistory();
    ASSERT_TRUE(runUntil([&] { return model->versionHistory().history().has_value(); }, kGenerous));
    // Each whole step is a revision of its own.
    const v1::GetHistoryResponse loaded = *model->versionHistory().history();
    model->undo();
    ASSERT_TRUE(settlesAt(original));
    const std::uint32_t undone = model->revision();
    EXPECT_GT(undone, committedRevision);
    // loadHistory() is not called again: the model must bring its loaded history up to date by
    // itself. The wait above has made sure there is one to dereference.
    ASSERT_TRUE(runUntil(
        [&] { return model->versionHistory().history()->entries_size() > loaded.entries_size(); },
        kGenerous))
        << "the loaded history follows";
    model->redo();
    ASSERT_TRUE(settlesAt(1.0));
    EXPECT_GT(model->revision(), undone);
    // Takes a revision and not a number of steps; start is the one from before the drag, so its
    // value is original.
    model->revert(start);
    ASSERT_TRUE(settlesAt(original));
    // Redo and revert each add at least one. If the undo made revision 5, redo is at least 6 and
    // the revert must be above 6.
    EXPECT_GT(model->revision(), undone + 1);
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;

    // A snapshot is created, listed, restored and deleted.
    const std::uint32_t named = model->revision();
    ASSERT_TRUE(finish(model->versionHistory().createSnapshot("Before the sky")));
    std::optional<std::vector<v1::Snapshot>> snapshots =
        finish(model->versionHistory().listSnapshots());
    ASSERT_TRUE(snapshots.has_value());
    ASSERT_EQ(snapshots->size(), 1u);
    const v1::Snapshot snapshot = snapshots->front();
    EXPECT_EQ(snapshot.name(), "Before the sky");
    EXPECT_EQ(snapshot.revision(), named);
    // An ended change with no ongoing one before it. The check that follows runs no event loop in
    // between, so the model must put the value in its document before the backend answers.
    model->setParameter(kAdjustment, kParameter, -0.5, ChangePhase::ended);
    EXPECT_EQ(committed(), -0.5) << "the one-shot change shows at once";
    ASSERT_TRUE(settlesAt(-0.5));
    model->restoreSnapshot(snapshot);
    ASSERT_TRUE(settlesAt(original));
    ASSERT_TRUE(finish(model->versionHistory().deleteSnapshot(snapshot)));
    snapshots = finish(model->versionHistory().listSnapshots());
    ASSERT_TRUE(snapshots.has_value());
    EXPECT_TRUE(snapshots->empty());
    EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
}

TEST_F(DevelopEditsOverTheBackend, ASecondClientsCommitsReachTheModelAndRefuseItsStaleCommit) {
    openPhoto();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Both are checked before use: a path cannot be built from a null pointer, and the catalog's
    // id is part of the socket's path.
    ASSERT_TRUE(runtime != nullptr && real.backend().catalog().has_value());
    service::socket_test::LineClient other(service::socket_test::catalog_socket(
        fs::path(runtime) / "palomir", real.backend().catalog()->catalog_id()));
    ASSERT_TRUE(other.connected());
    int call = 0;
    // Sets the parameter as the second client, waiting for its answer
    // without running the event loop.
    auto commitAsOther = [&](double value) {
        // Each request gets its own id, by which its answer is found among the lines read from the
        // socket.
        ++call;
        // In the format string {{ and }} stand for literal braces, and each {} is filled in the
        // order of the arguments. The expected revision is the model's, so the model must be up to
        // date when this is called.
        EXPECT_TRUE(other.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.EditService/ApplyOperations",)"
            R"("params":{{"versionId":"{}","expectedRevision":{},"actor":"ACTOR_CLI",)"
            R"("operations":[{{"setParameter":{{"adjustment":"{}","parameter":"{}",)"
            R"("value":{{"number":{}}}}}}}]}}}})",
            call, version, model->revision(), kAdjustment, kParameter, value)));
        const std::string id = fmt::format(R"("id":{})", call);
        const std::optional<std::string> answer = other.read_line_where(
            [&](const std::string& line) { return line.find(id) != std::string::npos; });
        // A failed ASSERT leaves only this lambda, which must return void for it to compile.
        ASSERT_TRUE(answer.has_value());
        EXPECT_NE(answer->find(R"("revision")"), std::string::npos) << *answer;
    };

    // The other client's edit reaches the model as an event and reloads it.
    const std::uint32_t start = model->revision();
    commitAsOther(0.5);
    ASSERT_TRUE(runUntil([&] { return committed() == 0.5; }, kGenerous));
    EXPECT_GT(model->revision(), start);
    EXPECT_FALSE(model->failure().has_value());

    // A drag under way when the other client commits first.
    model->setParameter(kAdjustment, kParameter, 1.5, ChangePhase::ongoing);
    const int request = model->renderViewport().draftRequest();
    ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= request; },
                         kGenerous));
    ASSERT_TRUE(model->renderViewport().frame()->metadata.draft());
    // The event loop must not run between here and the end of the drag, or the model could learn
    // of this commit. If both stood at revision 7, this makes a newer one while the model's commit
    // still expects 7 and is refused.
    commitAsOther(-1.0);
    const std::size_t before = heardCount();
    model->setParameter(kAdjustment, kParameter, 1.75, ChangePhase::ended);
    ASSERT_TRUE(runUntil([&] { return model->failure().has_value(); }, kGenerous));
    EXPECT_EQ(model->failure()->code, v1::ERROR_CODE_REVISION_CONFLICT);
    ASSERT_TRUE(settlesAt(-1.0)) << "the document the other client made";
    EXPECT_TRUE(model->liveDrafts().draft().empty());
    // The last draft, then (the refused commit is not heard) the draft of
    // what is left.
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<std::string> methods = heardSince(before);
            return std::count(methods.begin(), methods.end(),
                              "palomir.v1.RenderService/SetDraft") >= 2;
        },
        kGenerous));
    ASSERT_TRUE(runUntil(
        [&] {
            // A frame left over from the drag is still a draft, and one from before the other
            // client's commit has a lower revision; neither may end the wait.
            const auto& frame = model->renderViewport().frame();
            return frame && !frame->metadata.draft() &&
                   frame->metadata.revision() == model->revision();
        },
        kGenerous))
        << "the picture shows what the document holds";
    EXPECT_EQ(shown(), -1.0);
}

// The bytes of the shown frame's picture, or nothing without a frame.
std::optional<std::string> shownPicture(const DevelopModel& model) {
    const std::optional<client::PalomirFrame>& frame = model.renderViewport().frame();
    if (!frame || frame->surface() == nullptr) return std::nullopt;
    const palomir_surface* surface = frame->surface();
    // Copies the bytes with an explicit size, since picture data may contain zeros. The copy can
    // still be compared after the frame has been replaced.
    return std::string(static_cast<const char*>(palomir_surface_base(surface)),
                       palomir_surface_size(surface));
}

TEST_F(DevelopEditsOverTheBackend, UndoingANewMaskTakesItsOverlayOffThePicture) {
    openPhoto();
    if (IsSkipped() || HasFatalFailure()) return;
    // The tool is selected before the plain picture is taken, so whatever the tool itself changes
    // on screen belongs to both sides of the comparison.
    model->selectTool(Tool::mask);
    ASSERT_TRUE(runUntil([&] { return !model->renderViewport().awaitsFrame(); }, kGenerous));
    const std::optional<std::string> plain = shownPicture(*model);
    ASSERT_TRUE(plain.has_value());
    model->maskEditing().addMask(PartKind::luminanceRange);
    ASSERT_TRUE(runUntil(
        [&] {
            // The document can hold the mask before its frame arrives, so the wait also asks for a
            // changed picture.
            return model->work()->waitingChanges == 0 && model->document() &&
                   model->document()->local_adjustments_size() == 1 &&
                   shownPicture(*model) != plain;
        },
        kGenerous))
        << "a new mask without settings is shown over the picture";
    model->undo();
    ASSERT_TRUE(runUntil(
        [&] {
            return model->work()->waitingChanges == 0 && model->document() &&
                   model->document()->local_adjustments_size() == 0;
        },
        kGenerous));
    // Waited for separately from the document, so a failure here means that only the picture
    // lagged behind. The bytes must match the plain picture exactly.
    EXPECT_TRUE(runUntil([&] { return shownPicture(*model) == plain; }, kGenerous))
        << "the picture still shows the overlay of the mask the undo took away";
}

}  // namespace
}  // namespace palomir::develop
