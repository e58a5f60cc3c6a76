// Settings across versions through host calls on a real catalog of pictures
// the test writes: copying, the paste, sync, reset and batch-undo jobs with
// their items and DocumentCommitted events, the checks in their order, the
// read-only host, and an edit over the catalog's socket reaching a socket
// subscription.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error_details.hpp"
#include "event_log.hpp"
#include "host_calls.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"
#include "wire_fixtures.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

// Ends in a slash so that a bare method name completes it. Callers wrap it in std::string before
// joining, because a string_view does not join to a string with +.
constexpr std::string_view k_edit = "palomir.v1.EditService/";

using testing::detail_text;

// Sets the parameter to an absolute number and is no step added to the old value: after a paste of
// 1.5, exposure(-0.5) leaves -0.5, not 1.0.
v1::Operation exposure(double stops) {
    v1::Operation operation;
    operation.mutable_set_parameter()->set_adjustment("exposure");
    operation.mutable_set_parameter()->set_parameter("exposure_ev");
    operation.mutable_set_parameter()->mutable_value()->set_number(stops);
    return operation;
}

// Keeps the order and any duplicates of `ids`. The sync test depends on this when it names its
// source twice.
v1::AssetSelector selecting(const std::vector<std::string>& ids) {
    v1::AssetSelector selector;
    for (const std::string& id : ids) selector.mutable_versions()->add_version_ids(id);
    return selector;
}

// The DocumentCommitted events a subscriber of the host received.
class CommitEvents : public testing::EventLog {
  public:
    // Every one so far, once `count` have come.
    std::vector<v1::DocumentCommitted> wait_for(std::size_t count) {
        // Counts from the last take(), not from the start of the test. After a minute it returns
        // whatever has come, so a caller must check the size before it indexes into the result.
        return testing::wait_for_payloads(*this, &v1::Event::has_document_committed,
                                          &v1::Event::document_committed, count);
    }
};

// Runs an in-process host on a catalog of four imported pictures, with a subscription to commits
// that is live before the catalog opens. Tests address versions through ids_ and change them with
// apply() or with a job. A job's effect may be read only after finished() has returned, and
// events_ has to be emptied with take() before commits of a new step are counted.
class EditSettings : public ::testing::Test {
  protected:
    // A failed ASSERT here returns from SetUp, and GoogleTest then skips the test body, so tests
    // may index ids_[0] to ids_[3] without checking the size.
    void SetUp() override {
        fs::create_directories(pictures_);
        fs::create_directories(sockets_);
        // Replaces the mode that the umask left, so group and others have no access to the
        // directory the sockets go in.
        fs::permissions(sockets_, fs::perms::owner_all, fs::perm_options::replace);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
            io::OutputPicture picture;
            picture.width = 24;
            picture.height = 16;
            picture.bits = 8;
            // Three samples for each pixel, 24 * 16 * 3 = 1152 in all, with one value throughout.
            // The four files therefore show the same picture, and the count of four versions at
            // the end of SetUp also shows that the import keeps equal pictures apart.
            picture.samples.assign(std::size_t{24} * 16 * 3, 120);
            ASSERT_TRUE(io::write_picture(pictures_ / name, picture, io::PictureFormat::jpeg,
                                          io::PictureColor::srgb, io::PictureMetadata{}, true, 0.9F)
                            .ok());
        }
        {
            // The enclosing block ends the life of this Catalog before the host opens the same
            // package, so the two do not hold it at once.
            Result<catalog::Catalog> catalog = catalog::Catalog::open(package_, true);
            ASSERT_TRUE(catalog.ok());
            Result<catalog::ImportSummary> imported = catalog::import_folder(
                *catalog, pictures_, catalog::ImportOptions{}, CancellationToken(), {}, {});
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
        }
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_DOCUMENT_COMMITTED);
        // Subscribing before the catalog is opened means that no commit can come before the
        // handler is in place. The completion callback ignores its result, since the tests look at
        // the messages alone.
        host_.call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                          events_.on_message(), [](CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened = testing::call_for<v1::OpenCatalogResponse>(
            host_, "palomir.v1.CatalogService/OpenCatalog", open.SerializeAsString());
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
        v1::QueryVersionsRequest all;
        // Above the four versions expected, so one page holds them all and a surplus version would
        // show in the count below.
        all.set_limit(10);
        const Result<v1::QueryVersionsResponse> page = testing::call_for<v1::QueryVersionsResponse>(
            host_, "palomir.v1.CatalogService/QueryVersions", all.SerializeAsString());
        ASSERT_TRUE(page.ok()) << describe_error(page.error());
        for (const v1::VersionSummary& version : page.value().versions()) {
            // The ids stand in the order of the query's answer. Nothing ties ids_[0] to a.jpg, and
            // the tests use the indexes just to tell versions apart.
            ids_.push_back(version.version_id());
        }
        ASSERT_EQ(ids_.size(), 4U);
    }

    // Response comes first because the caller has to name it, while Request is deduced from the
    // argument.
    template <typename Response, typename Request>
    Result<Response> edit(std::string_view method, const Request& request) {
        return testing::call_for<Response>(host_, std::string(k_edit) + std::string(method),
                                           request.SerializeAsString());
    }

    // Commits one operation as the user and gives the new revision, or 0 after recording a
    // failure. An imported version starts at revision 1, so its first apply() gives 2.
    std::uint32_t apply(const std::string& version, const v1::Operation& operation) {
        // Read right before the write, so that a test can chain several edits of one version
        // without keeping track of revisions itself.
        const std::uint32_t revision = document(version).revision();
        v1::ApplyOperationsRequest request;
        request.set_version_id(version);
        *request.add_operations() = operation;
        request.set_actor(v1::ACTOR_USER);
        request.set_expected_revision(revision);
        const Result<v1::ApplyOperationsResponse> applied =
            edit<v1::ApplyOperationsResponse>("ApplyOperations", request);
        EXPECT_TRUE(applied.ok()) << describe_error(applied.error());
        return applied.ok() ? applied.value().revision() : 0;
    }

    // Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller
    // gets an empty response, with revision 0 and no adjustments, and goes on with the test
    // already marked as failed.
    v1::GetDocumentResponse document(const std::string& version) {
        v1::GetDocumentRequest request;
        request.set_version_id(version);
        Result<v1::GetDocumentResponse> got = edit<v1::GetDocumentResponse>("GetDocument", request);
        EXPECT_TRUE(got.ok()) << describe_error(got.error());
        return got.ok() ? got.value() : v1::GetDocumentResponse{};
    }

    // The version's exposure; a document that never set it holds none.
    double exposure_of(const std::string& version) {
        // Kept in a local because the iterators below point into its maps. Searching the temporary
        // that document() returns would leave them dangling.
        const v1::GetDocumentResponse response = document(version);
        const auto state = response.document().adjustments().find("exposure");
        if (state == response.document().adjustments().end()) return 0.0;
        const auto value = state->second.parameters().find("exposure_ev");
        return value == state->second.parameters().end() ? 0.0 : value->second.number();
    }

    // Waits for the job to end and gives its final state with the results of its items. Paste,
    // sync, reset and undo calls answer with a job id, so documents are compared after this call.
    std::pair<v1::Job, std::vector<v1::ItemResult>> finished(const std::string& job) {
        return testing::finished_job(host_, job);
    }

    // The selection names exposure without asking for changed settings only, so even a version
    // that was never edited gives an entry for it.
    v1::Settings copied_exposure(const std::string& version) {
        v1::CopySettingsRequest copy;
        copy.set_version_id(version);
        copy.mutable_selection()->add_adjustments("exposure");
        const Result<v1::CopySettingsResponse> copied =
            edit<v1::CopySettingsResponse>("CopySettings", copy);
        EXPECT_TRUE(copied.ok()) << describe_error(copied.error());
        return copied.ok() ? copied.value().settings() : v1::Settings{};
    }

    // Gives the id of the job that does the pasting, or an empty string after a recorded failure.
    // The targets may still be unchanged when this returns.
    std::string paste(const v1::Settings& settings, const std::vector<std::string>& targets) {
        v1::PasteSettingsRequest request;
        *request.mutable_settings() = settings;
        *request.mutable_selector() = selecting(targets);
        request.set_actor(v1::ACTOR_USER);
        const Result<v1::PasteSettingsResponse> pasted =
            edit<v1::PasteSettingsResponse>("PasteSettings", request);
        EXPECT_TRUE(pasted.ok()) << describe_error(pasted.error());
        return pasted.ok() ? pasted.value().job_id() : "";
    }

    // Usable once SetUp has filled catalog_id_, since the name of the socket is derived from the
    // catalog's id.
    fs::path socket_path() const { return socket_test::catalog_socket(sockets_, catalog_id_); }

    // Runs while the fixture is still being constructed, as part of host_'s initializer. It may
    // read sockets_ because that member is declared earlier; a member declared after host_ would
    // not exist yet.
    HostOptions options() const {
        HostOptions options;
        options.socket_directory = sockets_;
        return options;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the directory outlives the host that works in it.
    const palomir::testing::TempDir dir_;
    // Resolves symbolic links in the temporary path, so the paths built from it are in canonical
    // form. fs::canonical throws for a path that does not exist, hence dir_ has to come first.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    const fs::path sockets_ = top_ / "sockets";
    // Declared before host_ so that it is destroyed after it: the handler given to the
    // subscription holds a pointer to this log.
    CommitEvents events_;
    Host host_{HostMode::in_process, options()};
    std::string catalog_id_;
    std::vector<std::string> ids_;
};

TEST_F(EditSettings, CopyingGivesTheNamedSettingsAndMarksPhotoSpecificLocalAdjustments) {
    v1::CopySettingsRequest unedited;
    unedited.set_version_id(ids_[0]);
    // With changed_only an unedited version has nothing to give. The answer still carries a
    // settings message, present but empty, which is why has_settings() is checked apart from the
    // sizes.
    unedited.set_changed_only(true);
    const Result<v1::CopySettingsResponse> nothing =
        edit<v1::CopySettingsResponse>("CopySettings", unedited);
    ASSERT_TRUE(nothing.ok()) << describe_error(nothing.error());
    EXPECT_TRUE(nothing.value().has_settings());
    EXPECT_EQ(nothing.value().settings().adjustments_size(), 0);
    EXPECT_FALSE(nothing.value().settings().has_local_adjustments());
    EXPECT_FALSE(nothing.value().settings().has_retouch_spots());

    // One brushed and one colour-range local adjustment.
    const std::vector<document::LocalAdjustment> kinds = document::testing::every_local_kind();
    for (const std::size_t kind : {std::size_t{2}, std::size_t{4}}) {
        // Kind 2 goes in at index 0 and kind 4 behind it at index 1, so both indexes are valid at
        // the time of their insertion.
        apply(ids_[0], document::operation_message(document::InsertLocalAdjustment{
                           .index = kind == 2 ? 0U : 1U, .local_adjustment = kinds[kind]}));
    }
    v1::CopySettingsRequest locals;
    locals.set_version_id(ids_[0]);
    // Named like an adjustment in the selection but returned in a field of its own, so the map of
    // adjustments stays empty below.
    locals.mutable_selection()->add_adjustments("local_adjustments");
    const Result<v1::CopySettingsResponse> copied =
        edit<v1::CopySettingsResponse>("CopySettings", locals);
    ASSERT_TRUE(copied.ok()) << describe_error(copied.error());
    ASSERT_EQ(copied.value().settings().local_adjustments().items_size(), 2);
    EXPECT_EQ(copied.value().settings().adjustments_size(), 0);
    // Both local adjustments are copied and one is marked, here kinds[2]. The mark informs the
    // caller and does not leave the item out.
    ASSERT_EQ(copied.value().photo_specific_local_adjustments_size(), 1);
    EXPECT_EQ(copied.value().photo_specific_local_adjustments(0), kinds[2].id);
}

TEST_F(EditSettings, APasteIsOneBatchThatUndoesAsOneStepSkippingLaterEdits) {
    apply(ids_[0], exposure(1.5));
    // The source's own edit commits too. Its event is awaited and then dropped, or it would count
    // as one of the three paste commits below and fail the check of their origin.
    events_.wait_for(1);
    events_.take();
    const std::string job = paste(copied_exposure(ids_[0]), {ids_[1], ids_[2], ids_[3]});
    const auto [pasted, items] = finished(job);
    EXPECT_EQ(pasted.type(), "paste_settings");
    EXPECT_EQ(pasted.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        // Items come in the order of the selector, so item 0 belongs to ids_[1].
        EXPECT_EQ(items[i].item(), ids_[i + 1]);
        EXPECT_EQ(items[i].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
        EXPECT_DOUBLE_EQ(exposure_of(ids_[i + 1]), 1.5);
    }
    const std::vector<v1::DocumentCommitted> commits = events_.wait_for(3);
    ASSERT_EQ(commits.size(), 3U);
    for (const v1::DocumentCommitted& commit : commits) {
        EXPECT_EQ(commit.origin(), v1::CHANGE_ORIGIN_PASTE);
        EXPECT_EQ(commit.kind(), v1::HISTORY_KIND_CHANGE);
        // The targets were at revision 1 and the whole paste is one commit on each, which takes
        // them to 2.
        EXPECT_EQ(commit.revision(), 2U);
    }
    events_.take();

    // An edit after the paste keeps the batch from taking that version back.
    apply(ids_[2], exposure(-0.5));
    v1::UndoBatchRequest undo;
    undo.set_job_id(job);
    // Differs from the actor of the paste, so the events show that an undo is recorded under
    // whoever asked for it.
    undo.set_actor(v1::ACTOR_CLI);
    const Result<v1::UndoBatchResponse> undone = edit<v1::UndoBatchResponse>("UndoBatch", undo);
    ASSERT_TRUE(undone.ok()) << describe_error(undone.error());
    const auto [undo_job, undo_items] = finished(undone.value().job_id());
    // The undo is a job with items of its own. A skipped item does not make it fail: the state is
    // still succeeded although ids_[2] was left alone.
    EXPECT_EQ(undo_job.type(), "undo_batch");
    EXPECT_EQ(undo_job.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(undo_items.size(), 3U);
    EXPECT_EQ(undo_items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(undo_items[1].outcome(), v1::ITEM_OUTCOME_SKIPPED);
    // The paste left ids_[2] at revision 2 and the edit moved it to 3, so undoing the paste there
    // would also have thrown away the later edit.
    EXPECT_EQ(undo_items[1].reason(), "revision_conflict");
    EXPECT_EQ(undo_items[2].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_DOUBLE_EQ(exposure_of(ids_[1]), 0.0);
    EXPECT_DOUBLE_EQ(exposure_of(ids_[2]), -0.5);
    EXPECT_DOUBLE_EQ(exposure_of(ids_[3]), 0.0);
    // Three commits since the last take(): the edit of ids_[2] and the undos of ids_[1] and
    // ids_[3]. The edit came first, so the last one is an undo.
    const std::vector<v1::DocumentCommitted> undo_commits = events_.wait_for(3);
    ASSERT_GE(undo_commits.size(), 3U);
    EXPECT_EQ(undo_commits.back().kind(), v1::HISTORY_KIND_UNDO);
    EXPECT_EQ(undo_commits.back().origin(), v1::CHANGE_ORIGIN_BATCH);
    EXPECT_EQ(undo_commits.back().actor(), v1::ACTOR_CLI);

    // Undone versions have moved on since the batch too.
    const Result<v1::UndoBatchResponse> again = edit<v1::UndoBatchResponse>("UndoBatch", undo);
    ASSERT_TRUE(again.ok());
    const auto [again_job, again_items] = finished(again.value().job_id());
    ASSERT_EQ(again_items.size(), 3U);
    for (const v1::ItemResult& item : again_items) {
        EXPECT_EQ(item.reason(), "revision_conflict") << item.item();
    }
}

TEST_F(EditSettings, SyncingLeavesOutItsSource) {
    apply(ids_[0], exposure(0.75));
    v1::SyncSettingsRequest request;
    request.set_version_id(ids_[0]);
    request.mutable_selection()->add_adjustments("exposure");
    *request.mutable_selector() = selecting({ids_[0], ids_[1], ids_[0]});
    request.set_actor(v1::ACTOR_USER);
    const Result<v1::SyncSettingsResponse> synced =
        edit<v1::SyncSettingsResponse>("SyncSettings", request);
    ASSERT_TRUE(synced.ok()) << describe_error(synced.error());
    const auto [job, items] = finished(synced.value().job_id());
    EXPECT_EQ(job.type(), "sync_settings");
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].item(), ids_[1]);
    EXPECT_DOUBLE_EQ(exposure_of(ids_[1]), 0.75);
    // Revision 2 comes from the edit at the top of the test; a sync that wrote to its source would
    // have made it 3.
    EXPECT_EQ(document(ids_[0]).revision(), 2U);

    *request.mutable_selector() = selecting({ids_[0]});
    const Result<v1::SyncSettingsResponse> alone =
        edit<v1::SyncSettingsResponse>("SyncSettings", request);
    ASSERT_TRUE(alone.ok());
    const auto [alone_job, alone_items] = finished(alone.value().job_id());
    EXPECT_EQ(alone_job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_TRUE(alone_items.empty());
}

TEST_F(EditSettings, ResettingRevertsWholeDocumentsOrResetsAdjustmentsAndSkipsTheUnchanged) {
    const std::vector<document::LocalAdjustment> kinds = document::testing::every_local_kind();
    // Two of the four versions get an exposure and a local adjustment; ids_[2] and ids_[3] stay as
    // imported, to be the unchanged targets.
    for (const std::string& id : {ids_[0], ids_[1]}) {
        apply(id, exposure(1.0));
        apply(id, document::operation_message(
                      document::InsertLocalAdjustment{.index = 0, .local_adjustment = kinds[0]}));
    }
    // Two edits on two versions make four commits, dropped here so that the cases below count the
    // commits of their reset alone.
    events_.wait_for(4);
    events_.take();
    // The first target was edited and the second was not; the checks below rely on that order.
    // `kind` and `locals_left` describe the first target after the reset.
    struct Case {
        std::string name;
        bool with_selection;
        std::vector<std::string> targets;
        v1::HistoryKind kind;
        int locals_left;
    };
    // Both cases start from exposure 1.0 and one local adjustment. The first ends at 0.0 with the
    // local adjustment kept, the second at 0.0 with none.
    const Case cases[] = {
        // A present, empty selection resets every presettable adjustment only.
        {"empty selection", true, {ids_[0], ids_[2]}, v1::HISTORY_KIND_CHANGE, 1},
        {"no selection", false, {ids_[1], ids_[3]}, v1::HISTORY_KIND_REVERT, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        v1::ResetSettingsRequest request;
        *request.mutable_selector() = selecting(test.targets);
        // Called for its side effect: it makes the field present while leaving it empty. The host
        // tells this from an absent selection, which reverts the whole document.
        if (test.with_selection) request.mutable_selection();
        request.set_actor(v1::ACTOR_USER);
        const Result<v1::ResetSettingsResponse> reset =
            edit<v1::ResetSettingsResponse>("ResetSettings", request);
        ASSERT_TRUE(reset.ok()) << describe_error(reset.error());
        const auto [job, items] = finished(reset.value().job_id());
        EXPECT_EQ(job.type(), "reset_settings");
        ASSERT_EQ(items.size(), 2U);
        EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
        // The second target was never edited.
        EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_SKIPPED);
        EXPECT_EQ(items[1].reason(), "unchanged");
        EXPECT_DOUBLE_EQ(exposure_of(test.targets[0]), 0.0);
        EXPECT_EQ(document(test.targets[0]).document().local_adjustments_size(), test.locals_left);
        // One commit for two targets, because the skipped one writes nothing to its history.
        const std::vector<v1::DocumentCommitted> commits = events_.wait_for(1);
        ASSERT_EQ(commits.size(), 1U);
        EXPECT_EQ(commits[0].kind(), test.kind);
        EXPECT_EQ(commits[0].origin(), v1::CHANGE_ORIGIN_BATCH);
        events_.take();
    }
}

TEST_F(EditSettings, RequestsAreCheckedInTheirOrderAndRefusedWithTheirTexts) {
    // Valid settings taken from an unedited version. They must hold an exposure entry, since at()
    // below aborts on a key the map does not have.
    v1::Settings exposure_only = copied_exposure(ids_[0]);
    v1::Settings unknown_adjustment;
    (*unknown_adjustment.mutable_adjustments())["no_such_adjustment"] =
        exposure_only.adjustments().at("exposure");

    // The base of the other pastes, which are copies with settings, policy or actor changed. None
    // of them names a target, and the refusals are still about those three things.
    v1::PasteSettingsRequest empty_paste;
    empty_paste.set_actor(v1::ACTOR_USER);
    v1::PasteSettingsRequest unknown_paste = empty_paste;
    *unknown_paste.mutable_settings() = unknown_adjustment;
    v1::PasteSettingsRequest policy_paste = empty_paste;
    *policy_paste.mutable_settings() = exposure_only;
    // Enums are open in proto3, so a number without a name survives serialization and it is left
    // to the host to refuse it.
    policy_paste.set_local_policy(static_cast<v1::LocalAdjustmentsPolicy>(7));
    v1::PasteSettingsRequest no_actor = empty_paste;
    *no_actor.mutable_settings() = exposure_only;
    no_actor.set_actor(v1::ACTOR_UNSPECIFIED);
    v1::ResetSettingsRequest unknown_name;
    *unknown_name.mutable_selector() = selecting({ids_[0]});
    unknown_name.mutable_selection()->add_adjustments("no_such_adjustment");
    unknown_name.set_actor(v1::ACTOR_USER);
    v1::UndoBatchRequest zero_job;
    zero_job.set_job_id("0");
    zero_job.set_actor(v1::ACTOR_USER);
    v1::UndoBatchRequest unknown_job = zero_job;
    // Unlike "0" this passes as an identifier and is then looked up. The error repeats it as it
    // was sent, leading zero included.
    unknown_job.set_job_id("0999");

    // `detail` is the key of one entry in the error's details and `value` the text expected there.
    // Requests are kept as serialized bytes so that messages of different types fit in one table.
    struct Case {
        std::string name;
        std::string method;
        std::string request;
        std::string message;
        std::string detail;
        std::string value;
    };
    const Case cases[] = {
        {"paste nothing", "PasteSettings", empty_paste.SerializeAsString(),
         "an argument is not valid", "reason",
         "they hold no adjustment and not the local adjustments"},
        {"paste unknown adjustment", "PasteSettings", unknown_paste.SerializeAsString(),
         "the document does not match the engine's adjustments and operators", "id",
         "no_such_adjustment"},
        {"policy 7", "PasteSettings", policy_paste.SerializeAsString(),
         "the policy for local adjustments is unknown", "reason", "value 7"},
        {"no actor", "PasteSettings", no_actor.SerializeAsString(), "the change has no actor",
         "argument", "actor"},
        {"reset unknown name", "ResetSettings", unknown_name.SerializeAsString(),
         "the engine has no such adjustment", "id", "no_such_adjustment"},
        {"job 0", "UndoBatch", zero_job.SerializeAsString(), "an argument is not valid", "reason",
         "it is no identifier"},
        {"no such job", "UndoBatch", unknown_job.SerializeAsString(), "the catalog has no such job",
         "id", "0999"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Result<std::string> answer =
            testing::call_and_wait(host_, std::string(k_edit) + test.method, test.request);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message(), test.message);
        EXPECT_EQ(detail_text(answer.error(), test.detail), test.value);
    }

    // Empty settings are refused before the catalog is looked at.
    ASSERT_TRUE(testing::call_and_wait(host_, "palomir.v1.CatalogService/CloseCatalog", "").ok());
    const Result<std::string> closed = testing::call_and_wait(
        host_, std::string(k_edit) + "PasteSettings", empty_paste.SerializeAsString());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(detail_text(closed.error(), "argument"), "settings");
    // The actor is checked before the catalog as well: with the catalog closed, this request still
    // gets the same text as in the table.
    const Result<std::string> no_catalog = testing::call_and_wait(
        host_, std::string(k_edit) + "PasteSettings", no_actor.SerializeAsString());
    ASSERT_FALSE(no_catalog.ok());
    EXPECT_EQ(no_catalog.error().message(), "the change has no actor");
}

TEST_F(EditSettings, AnEditOverTheSocketReachesASocketSubscription) {
    // One connection carries both the subscription and the edit, so answers and events arrive
    // mixed on the same stream of lines.
    socket_test::LineClient client(socket_path());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(
        client.write_line(R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.EventService/Subscribe",)"
                          R"("params":{"types":["EVENT_TYPE_DOCUMENT_COMMITTED"]}})"));
    // Doubled braces are literal ones for fmt, and the single pair takes the version id. The
    // subscription line above does not go through fmt and has plain braces. The expected revision
    // 1 is that of a version not edited yet.
    ASSERT_TRUE(client.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":2,"method":"palomir.v1.EditService/ApplyOperations",)"
        R"("params":{{"versionId":"{}","expectedRevision":1,"actor":"ACTOR_CLI",)"
        R"("operations":[{{"setParameter":{{"adjustment":"exposure","parameter":"exposure_ev",)"
        R"("value":{{"number":0.5}}}}}}]}}}})",
        ids_[0])));
    // The event may come before the answer or after it.
    std::optional<std::string> answer;
    std::optional<std::string> event;
    // Reads until both have been seen, in whichever order, and passes over other lines such as the
    // answer to request 1. A read that gives no line ends the test instead of looping on.
    while (!answer.has_value() || !event.has_value()) {
        const std::optional<std::string> line = client.read_line();
        ASSERT_TRUE(line.has_value()) << "answer or event missing";
        if (line->find(R"("id":2)") != std::string::npos) answer = line;
        if (line->find("documentCommitted") != std::string::npos) event = line;
    }
    EXPECT_NE(answer->find(R"("revision":2)"), std::string::npos) << *answer;
    EXPECT_NE(event->find(ids_[0]), std::string::npos) << *event;
    EXPECT_NE(event->find("ACTOR_CLI"), std::string::npos) << *event;
}

// Needs no fixture, because these calls are decided before a catalog matters or by the lack of
// one.
TEST(EditSettingsReadOnly, WriteMethodsAreRefusedBeforeDecodingAndReadMethodsServed) {
    HostOptions options;
    options.read_only = true;
    Host host(HostMode::in_process, options);
    for (const std::string method :
         {"ApplyOperations", "Undo", "Redo", "RevertToRevision", "CreateSnapshot", "RenameSnapshot",
          "DeleteSnapshot", "RestoreSnapshot", "PasteSettings", "SyncSettings", "UndoBatch",
          "ResetSettings"}) {
        // The bytes cannot be decoded: 0xff and the space after it form the tag 4223, whose low
        // three bits are 7, and there is no such wire type. Getting read_only_host instead of a
        // decoding error shows which check comes first.
        const Result<std::string> answer =
            testing::call_and_wait(host, std::string(k_edit) + method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
    // These pass the read-only check and get as far as asking for the catalog, which this host has
    // not opened. That error is the proof that they are served.
    for (const std::string method :
         {"GetDocument", "GetHistory", "ListSnapshots", "CopySettings"}) {
        const Result<std::string> answer =
            testing::call_and_wait(host, std::string(k_edit) + method, "");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message(), "the host has no catalog open") << method;
    }
}

}  // namespace
}  // namespace palomir::service
