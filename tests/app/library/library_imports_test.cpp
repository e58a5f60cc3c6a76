// The library model's imports of landed files over a scripted host, on a
// virtual clock, with a real temporary copies folder: the landing pause and
// landings while an import runs, the grouping by folder, the end of each
// group's job, the taking back of copies the catalog did not take (and only
// those, never through a link), and the reading of a job's items in pages.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/library_model.hpp"
#include "scripted_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::testing::Reply;
using palomir::testing::ScriptedLibrary;
using palomir::v1::Event;
using palomir::v1::ItemResult;
using palomir::v1::Job;
using namespace std::chrono_literals;

using testing::kCount;
using testing::kGetJob;
using testing::kImport;
using testing::kItems;

// The done count stays 0 unless a test gives one; a finished job that passes it on tells the
// clean-up how many item results to expect.
Job importJob(const std::string& id, palomir::v1::JobState state, std::uint64_t done = 0) {
    Job made;
    made.set_job_id(id);
    made.set_type("import");
    made.set_state(state);
    made.set_done(done);
    return made;
}

Reply jobReply(const Job& record) {
    palomir::v1::GetJobResponse response;
    *response.mutable_job() = record;
    return Reply::of(response);
}

Reply startedReply(const std::string& id) {
    palomir::v1::StartImportResponse response;
    response.set_job_id(id);
    return Reply::of(response);
}

ItemResult importItem(const std::string& path, palomir::v1::ItemOutcome outcome) {
    ItemResult made;
    made.set_item(path);
    made.set_outcome(outcome);
    return made;
}

// A file the import skipped because the catalog holds it under `existing`.
ItemResult duplicate(const std::string& path, const std::string& existing) {
    // Starts from a skipped item and adds the error details. The clean-up looks for the file named
    // by existing_path on disk, so tests choose between deleting and keeping a copy by passing a
    // path that exists or one that does not.
    ItemResult made = importItem(path, palomir::v1::ITEM_OUTCOME_SKIPPED);
    made.set_reason("duplicate");
    made.mutable_error()->set_code(palomir::v1::ERROR_CODE_CATALOG_DUPLICATE);
    made.mutable_error()->set_message("the catalog already has this photo");
    (*made.mutable_error()->mutable_details())["path"].set_string_value(path);
    (*made.mutable_error()->mutable_details())["existing_path"].set_string_value(existing);
    return made;
}

// An empty vector gives a successful reply without items, which is different from a failed call:
// the first lets the clean-up go on, the second stops it.
Reply itemsReply(const std::vector<ItemResult>& items) {
    palomir::v1::GetJobItemsResponse response;
    for (const ItemResult& one : items) *response.add_items() = one;
    return Reply::of(response);
}

// Turns the recorded bytes of a call back into its request, so that a script can answer by folder,
// job or file. A parse failure is reported but does not stop the script.
template <typename Request>
Request parsedImport(const std::string& bytes) {
    Request request;
    EXPECT_TRUE(request.ParseFromString(bytes));
    return request;
}

// Makes the parent folders first and overwrites a file already there, so a loop can put back a
// copy that the case before deleted. The ASSERTs return from this helper alone; the calling test
// runs on.
void writeImportFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool present(const QString& path) {
    struct stat status {};
    // lstat looks at the path itself and does not follow a link, so a symbolic link counts as
    // present even when its target is gone. It works for folders as well as files.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

std::vector<std::string> strings(const google::protobuf::RepeatedPtrField<std::string>& field) {
    return std::vector<std::string>(field.begin(), field.end());
}

// Holds the scripted host, the virtual clock and the temporary folders that the tests share.
// Members are built in the order they are declared: library_ takes harness_ and so must come after
// it, and scope_, being last, is destroyed first, before the things its tasks may use.
class LibraryImportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The copies folder is a subfolder of the temporary one, so tests can put files beside it
        // that lie outside the copies but are still removed at the end.
        copies_ = dir_.path() + "/Copies";
        ASSERT_TRUE(QDir().mkpath(copies_));
    }

    std::unique_ptr<LibraryModel> make() {
        auto model = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                    QUrl::fromLocalFile(copies_), clock_, 1 << 20);
        // Answers what the new model asks on its own, so a test starts with those calls done.
        // Scripts are set after this and do not see them.
        library_.serve();
        return model;
    }

    // A landed file on its way: an item of the arrivals, arrived at `path`.
    QUuid arrive(LibraryModel& model, const QString& path, bool copied) {
        // The item must be added before it arrives, as both calls refer to it by the same id.
        const QUuid id = QUuid::createUuid();
        model.arrivals().add(Arrivals::Item(id, QFileInfo(path).fileName()), nullptr);
        model.arrivals().arrive(id, QUrl::fromLocalFile(path), copied);
        return id;
    }

    // Lets what was started sleep first, then runs the clock on.
    void pass(std::chrono::milliseconds time) {
        // A sleep that began after the clock had moved would count from the later time, and the
        // checks at 299 ms and 1 ms further would miss the end of the pause.
        harness_.settle();
        clock_.advance(time);
        library_.serve();
    }

    template <typename Request>
    std::vector<Request> requests(const char* method) {
        // Gives every request recorded for the method since the harness began, not just the new
        // ones. Tests that share a model between cases therefore compare sizes before and after.
        return harness_.requests<Request>(method);
    }

    // Runs the clean-up of `photos` after job "7" to its end.
    void cleanUp(LibraryModel& model, std::vector<LandedImports::Landed> photos,
                 std::uint64_t done = 0) {
        // The flag is shared with the task, so it remains valid even if the task outlives this
        // call.
        auto ended = std::make_shared<bool>(false);
        // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in
        // the coroutine's frame, while captures would live in the temporary lambda object and be
        // gone once the coroutine resumes after a suspension.
        scope_.start([](LibraryModel* model, std::vector<LandedImports::Landed> photos,
                        std::uint64_t done, std::shared_ptr<bool> ended) -> client::Task<> {
            co_await model->landing().removeUnimportedCopies(std::move(photos), QStringLiteral("7"),
                                                             done);
            *ended = true;
        }(&model, std::move(photos), done, ended));
        library_.serve();
        // Were the clean-up still waiting for a reply, the checks on the disk that follow would
        // mean nothing.
        EXPECT_TRUE(*ended);
    }

    // Marks the file as copied, which makes it a candidate for deletion; the file itself must be
    // written separately.
    LandedImports::Landed copy(const QString& path) {
        return LandedImports::Landed{QUuid::createUuid(), QUrl::fromLocalFile(path), true};
    }

    ModelHarness harness_;
    ScriptedLibrary library_{harness_};
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    QTemporaryDir dir_;
    QString copies_;
    client::TaskScope scope_;
};

TEST_F(LibraryImportsTest,
       FilesLandingCloseTogetherAreImportedPerFolderAndALaterLandingNeverStopsARunningImport) {
    auto model = make();
    const std::string copies = copies_.toStdString();
    // The folder decides the job id, so each group's import can be told apart later. A folder that
    // is not listed makes at() throw, which shows up a wrong grouping.
    std::map<std::string, std::string> jobOfFolder = {{"/a", "1"}, {"/b", "2"}, {copies, "3"}};
    // Job 1 is still running when asked about and holds up its batch until the event below; job 2
    // has already succeeded at the first question.
    std::map<std::string, Job> jobs = {{"1", importJob("1", palomir::v1::JOB_STATE_RUNNING)},
                                       {"2", importJob("2", palomir::v1::JOB_STATE_SUCCEEDED, 1)}};
    Job failed = importJob("3", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_failure()->set_code(palomir::v1::ERROR_CODE_INTERNAL);
    failed.mutable_failure()->set_message("the disk is full");
    jobs["3"] = failed;
    library_.setScript([&](const std::string& method,
                           const std::string& request) -> std::optional<Reply> {
        if (method == kImport)
            return startedReply(
                jobOfFolder.at(parsedImport<palomir::v1::StartImportRequest>(request).folder()));
        if (method == kGetJob)
            return jobReply(jobs.at(parsedImport<palomir::v1::GetJobRequest>(request).job_id()));
        if (method == kItems) return itemsReply({});
        return std::nullopt;
    });
    // The copy is a real file because its survival is checked on disk; the paths under /a and /b
    // are just names.
    const QString copied = copies_ + "/Card/2.jpg";
    writeImportFile(copied, "bytes");

    // Three files 0.1 s apart, two folders: nothing until 0.3 s after the third.
    const QUuid a = arrive(*model, "/a/1.jpg", false);
    pass(100ms);
    const QUuid b = arrive(*model, copied, true);
    pass(100ms);
    const QUuid c = arrive(*model, "/a/3.jpg", false);
    // Each landing starts the pause anew. They come at 0, 100 and 200 ms, so the import is due at
    // 500 ms and this step stops at 499.
    pass(299ms);
    EXPECT_TRUE(requests<palomir::v1::StartImportRequest>(kImport).empty());
    EXPECT_EQ(model->imports().landed().size(), 3u);
    pass(1ms);
    EXPECT_TRUE(model->imports().landed().empty());
    // Two groups are ready, /a and the copies folder, but one import has started: the groups of a
    // batch run one after the other, and the second waits for job 1.
    ASSERT_EQ(requests<palomir::v1::StartImportRequest>(kImport).size(), 1u);

    // Job 1 runs; a file landing now waits its own pause and is imported
    // beside it.
    pass(100ms);
    const QUuid d = arrive(*model, "/b/4.jpg", false);
    // This file landed at 600 ms and has a pause of its own up to 900 ms, so at 899 there is still
    // just the first import.
    pass(299ms);
    EXPECT_EQ(requests<palomir::v1::StartImportRequest>(kImport).size(), 1u);
    pass(1ms);
    std::vector<palomir::v1::StartImportRequest> started =
        requests<palomir::v1::StartImportRequest>(kImport);
    // The second request belongs to the new batch and overtakes the copies' group, which is still
    // waiting behind job 1.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].folder(), "/b");
    EXPECT_EQ(strings(started[1].files()), std::vector<std::string>{"/b/4.jpg"});
    // Job 2 ended at once: its file leaves the arrivals, the others wait.
    std::vector<QUuid> left;
    for (const Arrivals::Item& shown : model->arrivals().items()) left.push_back(shown.id);
    EXPECT_EQ(left, (std::vector<QUuid>{a, b, c}));

    // Job 1 ends; then the copies' group, whose job fails.
    Event ended;
    *ended.mutable_job_updated()->mutable_job() =
        importJob("1", palomir::v1::JOB_STATE_SUCCEEDED, 2);
    // The end of job 1 comes as an event, not as an answer to GetJob, whose script still says
    // running. Serving afterwards lets the waiting group start and fail.
    harness_.publish(ended);
    library_.serve();
    started = requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].folder(), "/a");
    EXPECT_EQ(strings(started[0].files()), (std::vector<std::string>{"/a/1.jpg", "/a/3.jpg"}));
    // Landed files are named one by one, so the subfolders of /a must not be drawn in.
    EXPECT_FALSE(started[0].include_subfolders());
    EXPECT_EQ(started[2].folder(), copies);
    EXPECT_EQ(strings(started[2].files()), std::vector<std::string>{copied.toStdString()});
    // The failed group leaves the arrivals too; a failure is shown through the model and not by an
    // item that stays behind.
    EXPECT_TRUE(model->arrivals().items().empty());
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "the disk is full");
    EXPECT_TRUE(present(copied));
    // The items of the two successful jobs only; nothing was ever cancelled.
    std::vector<std::string> itemsOf;
    for (const auto& asked : requests<palomir::v1::GetJobItemsRequest>(kItems))
        itemsOf.push_back(asked.job_id());
    // Job 2 ended first, so its items were read first. Job 3 is absent because a failed job gets
    // no clean-up.
    EXPECT_EQ(itemsOf, (std::vector<std::string>{"2", "1"}));
    // No copy was asked about: the copies' job failed.
    for (const auto& asked : requests<palomir::v1::CountVersionsRequest>(kCount)) {
        // An empty file path marks a count that is not about a single file; those may go out at
        // any time and are no sign of a clean-up.
        EXPECT_TRUE(asked.query().file_path().empty());
    }
    EXPECT_TRUE(harness_.fake().counts().cancels.empty());
    (void)d;
}

TEST_F(LibraryImportsTest, CopiesGoToTheCopiesFolderAndOtherFilesToTheirOwnInOrderOfFirstLanding) {
    auto model = make();
    const auto landed = [](const QString& path, bool isCopy) {
        return LandedImports::Landed{QUuid::createUuid(), QUrl::fromLocalFile(path), isCopy};
    };
    // The copied flag decides the group, not the path alone: Card/Deep/2.jpg and 5.jpg are copies
    // and both go to the copies folder itself, while Drop/7.jpg lies in there but is no copy and
    // keeps its own folder, Drop.
    const LandedImports::Landed photos[] = {
        landed("/photos/b/1.jpg", false),       landed(copies_ + "/Card/Deep/2.jpg", true),
        landed("/photos/a/3.jpg", false),       landed("/4.jpg", false),
        landed(copies_ + "/5.jpg", true),       landed("/photos/b/6.jpg", false),
        landed(copies_ + "/Drop/7.jpg", false),
    };
    const std::vector<LandedImports::LandedGroup> groups = model->landing().groupByFolder(
        std::vector<LandedImports::Landed>(std::begin(photos), std::end(photos)));
    // Seven files make five groups, ordered by the first file of each: 6.jpg comes late but joins
    // /photos/b, which stays in front. A file directly under the root has "/" as its folder.
    const std::vector<LandedImports::LandedGroup> expected = {
        LandedImports::LandedGroup(QUrl::fromLocalFile("/photos/b"), {photos[0], photos[5]}),
        LandedImports::LandedGroup(QUrl::fromLocalFile(copies_), {photos[1], photos[4]}),
        LandedImports::LandedGroup(QUrl::fromLocalFile("/photos/a"), {photos[2]}),
        LandedImports::LandedGroup(QUrl::fromLocalFile("/"), {photos[3]}),
        LandedImports::LandedGroup(QUrl::fromLocalFile(copies_ + "/Drop"), {photos[6]}),
    };
    // The loop indexes both vectors, so a different size has to end the test here.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].folder, expected[i].folder) << i;
        EXPECT_EQ(groups[i].photos, expected[i].photos) << i;
    }

    // A folder with its subfolders, and files of a folder, as plain paths.
    library_.setScript([](const std::string& method, const std::string&) -> std::optional<Reply> {
        if (method == kImport) return startedReply("9");
        return std::nullopt;
    });
    // The "%20" is part of the folder's real name. It must reach the request unchanged; decoding
    // it as in a URL would turn it into a space and name another folder.
    model->importFolder(QUrl::fromLocalFile("/photos/Trip %20"));
    model->importFolder(QUrl::fromLocalFile("/photos/Trip %20"),
                        {QUrl::fromLocalFile("/photos/Trip %20/a b.jpg")});
    library_.serve();
    const std::vector<palomir::v1::StartImportRequest> started =
        requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].folder(), "/photos/Trip %20");
    // Without a list of files the whole folder is meant, subfolders included; with a list the flag
    // is off and the files alone count.
    EXPECT_TRUE(started[0].include_subfolders());
    EXPECT_EQ(started[0].files_size(), 0);
    EXPECT_FALSE(started[1].include_subfolders());
    EXPECT_EQ(strings(started[1].files()), std::vector<std::string>{"/photos/Trip %20/a b.jpg"});
    EXPECT_EQ(model->imports().importJobID(), QStringLiteral("9"));
    // Nobody waits for those jobs.
    EXPECT_TRUE(requests<palomir::v1::GetJobRequest>(kGetJob).empty());
}

TEST_F(LibraryImportsTest, EachEndOfAGroupsImportLeavesTheArrivalsAndOnlySuccessTakesCopiesBack) {
    auto model = make();
    struct Case {
        const char* name;
        std::optional<palomir::v1::ErrorCode> startFails;
        // Filled with a job for the cases where GetJob answers, and also empty when the start
        // fails, as no job is ever asked about then.
        std::optional<Job> ended;  // none: the job is unknown to GetJob
        bool itemsAsked;
        bool copyStays;
        // An engaged empty string differs from nullopt: a failed job that gives no reason must
        // still set a failure, with an empty message, whereas a cancelled or unknown job sets
        // none.
        std::optional<std::string> failure;
    };
    Job failed = importJob("5", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_failure()->set_code(palomir::v1::ERROR_CODE_FILE_READ_FAILED);
    failed.mutable_failure()->set_message("unreadable card");
    const std::vector<Case> cases = {
        {"the start fails", palomir::v1::ERROR_CODE_INVALID_ARGUMENT, std::nullopt, false, true,
         "refused"},
        {"a failed job", std::nullopt, failed, false, true, "unreadable card"},
        {"a failed job without a failure", std::nullopt,
         importJob("5", palomir::v1::JOB_STATE_FAILED), false, true, ""},
        {"a cancelled job", std::nullopt, importJob("5", palomir::v1::JOB_STATE_CANCELLED), false,
         true, std::nullopt},
        {"an unknown job", std::nullopt, std::nullopt, false, true, std::nullopt},
        {"a successful job", std::nullopt, importJob("5", palomir::v1::JOB_STATE_SUCCEEDED, 1),
         true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by all cases, so a failure left by the one before would pass for
        // this one's.
        model->setFailure(std::nullopt);
        // The recorded calls pile up over the cases, so the difference is what counts.
        const std::size_t itemsBefore = requests<palomir::v1::GetJobItemsRequest>(kItems).size();
        const QString copied = copies_ + "/Card/photo.jpg";
        writeImportFile(copied, "bytes");
        library_.setScript(
            [&](const std::string& method, const std::string& request) -> std::optional<Reply> {
                if (method == kImport)
                    return c.startFails ? Reply::failure(*c.startFails) : startedReply("5");
                if (method == kGetJob)
                    return c.ended ? jobReply(*c.ended)
                                   : Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
                if (method == kItems) return itemsReply({});
                // Says in every case that the catalog does not hold the copy. A copy that stays
                // after a failed or cancelled job thus stays because no clean-up ran, not because
                // the catalog vouched for it.
                if (method == kCount && !parsedImport<palomir::v1::CountVersionsRequest>(request)
                                             .query()
                                             .file_path()
                                             .empty()) {
                    return Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
                }
                return std::nullopt;
            });
        arrive(*model, copied, true);
        // Moves on by exactly the pause, which is enough to start the import; the scripted replies
        // then bring the group to its end within the same call.
        pass(LandedImports::kLandingPause);
        EXPECT_TRUE(model->arrivals().items().empty());
        EXPECT_EQ(requests<palomir::v1::GetJobItemsRequest>(kItems).size() - itemsBefore,
                  c.itemsAsked ? 1u : 0u);
        EXPECT_EQ(present(copied), c.copyStays);
        if (c.failure) {
            ASSERT_TRUE(model->failure().has_value());
            EXPECT_EQ(model->failure()->message, *c.failure);
        } else {
            EXPECT_FALSE(model->failure().has_value());
        }
    }
}

TEST_F(LibraryImportsTest, OnlyCopiesTheCatalogDidNotTakeAreDeletedAndTheFoldersTheyLeaveEmpty) {
    auto model = make();
    const QString missing = dir_.path() + "/gone.jpg";
    const QString existing = dir_.path() + "/there.jpg";
    writeImportFile(existing, "original");
    struct Case {
        const char* name;
        QString copy;
        // A count, even one of 0, keeps the copy. NOT_FOUND is the answer that allows deletion,
        // and other errors keep it as well.
        std::optional<Reply> counted;  // none: NOT_FOUND
        std::vector<ItemResult> items;
        bool copyStays;
        // Checked apart from the copy because the folder goes only when the copy was its last
        // entry, and the copies folder itself stays even then.
        QString folder;  // whose presence is checked afterwards
        bool folderStays;
        std::optional<std::string> failure;
    };
    const auto held = [] {
        palomir::v1::CountVersionsResponse response;
        response.set_count(1);
        return Reply::of(response);
    };
    const QString single = copies_ + "/Single/photo.jpg";
    // Carries an existing_path that is a number. It names no file, so it is treated like an item
    // without that detail and the copy goes.
    ItemResult notText = importItem(single.toStdString(), palomir::v1::ITEM_OUTCOME_SKIPPED);
    (*notText.mutable_error()->mutable_details())["existing_path"].set_integer_value(4);
    // Concerns a file outside the group, yet its message becomes the model's failure: failed items
    // are reported whatever file they name.
    ItemResult broken = importItem("/elsewhere/x.jpg", palomir::v1::ITEM_OUTCOME_FAILED);
    broken.mutable_error()->set_code(palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED);
    broken.mutable_error()->set_message("not a photo");
    // The duplicate cases turn on the file behind existing_path. If it is still there, the copy is
    // redundant and goes; if it is gone, the copy may be the last one and stays. With two items
    // about the same file the first decides, so there-then-gone deletes. A cancelled count keeps
    // the copy silently, while another error keeps it and shows its message.
    const std::vector<Case> cases = {
        {"held by the catalog", single, held(), {}, true, copies_ + "/Single", true, std::nullopt},
        {"counted 0",
         single,
         Reply::of(palomir::v1::CountVersionsResponse()),
         {},
         true,
         copies_ + "/Single",
         true,
         std::nullopt},
        {"not found", single, std::nullopt, {}, false, copies_ + "/Single", false, std::nullopt},
        {"a duplicate of a file still there",
         single,
         std::nullopt,
         {duplicate(single.toStdString(), existing.toStdString())},
         false,
         copies_ + "/Single",
         false,
         std::nullopt},
        {"a duplicate of a file gone",
         single,
         std::nullopt,
         {duplicate(single.toStdString(), missing.toStdString())},
         true,
         copies_ + "/Single",
         true,
         std::nullopt},
        {"the first item about the file counts",
         single,
         std::nullopt,
         {duplicate(single.toStdString(), existing.toStdString()),
          duplicate(single.toStdString(), missing.toStdString())},
         false,
         copies_ + "/Single",
         false,
         std::nullopt},
        {"an existing path that is no text",
         single,
         std::nullopt,
         {notText},
         false,
         copies_ + "/Single",
         false,
         std::nullopt},
        {"cancelled",
         single,
         Reply::failure(palomir::v1::ERROR_CODE_CANCELLED),
         {},
         true,
         copies_ + "/Single",
         true,
         std::nullopt},
        {"another error",
         single,
         Reply::failure(palomir::v1::ERROR_CODE_INTERNAL, "the catalog broke"),
         {},
         true,
         copies_ + "/Single",
         true,
         "the catalog broke"},
        {"at the top of the copies folder",
         copies_ + "/top.jpg",
         std::nullopt,
         {},
         false,
         copies_,
         true,
         std::nullopt},
        {"beside another file",
         copies_ + "/Shared/photo.jpg",
         std::nullopt,
         {},
         false,
         copies_ + "/Shared",
         true,
         std::nullopt},
        {"a failed item",
         single,
         held(),
         {importItem(single.toStdString(), palomir::v1::ITEM_OUTCOME_SUCCEEDED), broken},
         true,
         copies_ + "/Single",
         true,
         "not a photo"},
    };
    // Written once, before the loop, so that the Shared folder is not empty after its copy has
    // been deleted.
    writeImportFile(copies_ + "/Shared/other.jpg", "other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setFailure(std::nullopt);
        // Puts the copy back for each case, since several of them delete it and its folder.
        writeImportFile(c.copy, "copy");
        library_.setScript([&](const std::string& method,
                               const std::string& request) -> std::optional<Reply> {
            if (method == kItems) return itemsReply(c.items);
            if (method == kCount) {
                const auto asked = parsedImport<palomir::v1::CountVersionsRequest>(request);
                // Counts for the whole library are left to the default answer; checking their path
                // against the copy would fail the test for no reason.
                if (asked.query().file_path().empty()) return std::nullopt;
                // Also guards the ordinary file in the group: a count for /a/plain.jpg would not
                // match the copy's path and fail here.
                EXPECT_EQ(asked.query().file_path(), c.copy.toStdString());
                EXPECT_FALSE(asked.has_selector());
                return c.counted ? *c.counted : Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
            }
            return std::nullopt;
        });
        // An ordinary file of the group is never asked about.
        cleanUp(*model, {LandedImports::Landed{QUuid::createUuid(),
                                               QUrl::fromLocalFile("/a/plain.jpg"), false},
                         copy(c.copy)});
        EXPECT_EQ(present(c.copy), c.copyStays);
        EXPECT_EQ(present(c.folder), c.folderStays);
        // Holds in every case, including the one where top.jpg was the last file directly in the
        // copies folder.
        EXPECT_TRUE(present(copies_));
        if (c.failure) {
            ASSERT_TRUE(model->failure().has_value());
            EXPECT_EQ(model->failure()->message, *c.failure);
        } else {
            EXPECT_FALSE(model->failure().has_value());
        }
    }
    EXPECT_EQ(requests<palomir::v1::GetJobItemsRequest>(kItems).front().job_id(), "7");
    EXPECT_TRUE(present(existing));
}

TEST_F(LibraryImportsTest, WithoutItemResultsEveryCopyStaysAndNoLinkIsFollowedOrDeleted) {
    auto model = make();
    const QString first = copies_ + "/Card/1.jpg";
    const QString second = copies_ + "/2.jpg";
    writeImportFile(first, "only copy");
    writeImportFile(second, "only copy too");
    library_.setScript([&](const std::string& method,
                           const std::string& request) -> std::optional<Reply> {
        // Without the items the clean-up can't tell whether a copy is the last one of its photo,
        // so it must delete nothing. The count below would answer NOT_FOUND, so a clean-up that
        // went on regardless would lose both files.
        if (method == kItems)
            return Reply::failure(palomir::v1::ERROR_CODE_INTERNAL, "items unreadable");
        if (method == kCount &&
            !parsedImport<palomir::v1::CountVersionsRequest>(request).query().file_path().empty()) {
            return Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
        }
        return std::nullopt;
    });
    // The counts that ask about one file (the sidebar's counts of the whole
    // library may go out meanwhile).
    const auto fileCounts = [&] {
        std::size_t asked = 0;
        for (const auto& count : requests<palomir::v1::CountVersionsRequest>(kCount))
            if (!count.query().file_path().empty()) ++asked;
        return asked;
    };
    // Taken before the clean-up so that the comparison covers just what this run asked.
    const std::size_t countsBefore = fileCounts();
    cleanUp(*model, {copy(first), copy(second)});
    EXPECT_TRUE(present(first));
    EXPECT_TRUE(present(second));
    EXPECT_EQ(fileCounts(), countsBefore);
    // Unreadable items are not shown to the user as a failure, unlike a count that fails with an
    // error of its own.
    EXPECT_FALSE(model->failure().has_value());

    // A link inside the copies folder to a file outside, and a linked folder.
    const QString outside = dir_.path() + "/Outside";
    writeImportFile(outside + "/victim.jpg", "precious");
    writeImportFile(outside + "/Folder/x.jpg", "precious too");
    // The inode is kept so that the test can tell the untouched file from one deleted and written
    // again under the same name.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(outside + "/victim.jpg").constData(), &before), 0);
    // The link itself lies in the copies folder; its target does not.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/victim.jpg").constData(),
                        QFile::encodeName(copies_ + "/Card/link.jpg").constData()),
              0);
    // Here the last part of the path is an ordinary file and a folder on the way to it is the
    // link, so looking at the file alone would not reveal that it lies outside.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/Folder").constData(),
                        QFile::encodeName(copies_ + "/Linked").constData()),
              0);
    // Both replies now allow deletion, no items and NOT_FOUND, so nothing but the handling of
    // links keeps these files.
    library_.setScript([&](const std::string& method,
                           const std::string& request) -> std::optional<Reply> {
        if (method == kItems) return itemsReply({});
        if (method == kCount &&
            !parsedImport<palomir::v1::CountVersionsRequest>(request).query().file_path().empty()) {
            return Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
        }
        return std::nullopt;
    });
    cleanUp(*model, {copy(copies_ + "/Card/link.jpg"), copy(copies_ + "/Linked/x.jpg")});
    // The link must survive as well as its target, and present looks at the link itself.
    EXPECT_TRUE(present(copies_ + "/Card/link.jpg"));
    EXPECT_TRUE(present(copies_ + "/Linked"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(outside + "/victim.jpg").constData(), &after), 0);
    // Same inode and, below, same content: the target was neither replaced nor rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
    QFile victim(outside + "/victim.jpg");
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "precious");
    EXPECT_TRUE(present(outside + "/Folder/x.jpg"));
    EXPECT_TRUE(present(outside + "/Folder"));
}

TEST_F(LibraryImportsTest, AJobsItemsAreReadInPagesOfAtMostTheServicesLimitInOrder) {
    auto model = make();
    // 250 001 results; the copy's own comes last, saying the catalog's file of
    // the photo is gone, so the copy stays only if the last page was read.
    const QString copied = copies_ + "/Card/last.jpg";
    writeImportFile(copied, "copy");
    std::vector<ItemResult> all;
    all.reserve(250'001);
    // These results name other files and have succeeded, so they fill the pages without affecting
    // the copy.
    for (int i = 0; i < 250'000; ++i) {
        all.push_back(importItem("/elsewhere/" + std::to_string(i) + ".jpg",
                                 palomir::v1::ITEM_OUTCOME_SUCCEEDED));
    }
    // If reading stopped early, this item would be missed, the count would answer NOT_FOUND and
    // the copy would be deleted.
    all.push_back(duplicate(copied.toStdString(), (dir_.path() + "/gone.jpg").toStdString()));
    library_.setScript([&](const std::string& method,
                           const std::string& request) -> std::optional<Reply> {
        if (method == kItems) {
            const auto asked = parsedImport<palomir::v1::GetJobItemsRequest>(request);
            std::vector<ItemResult> page;
            // Cuts the page out of the full list by offset and limit, stopping at its end: from
            // 200 000 with a limit of 100 000 it returns the remaining 50 001.
            for (std::uint64_t i = asked.offset();
                 i < all.size() && i < asked.offset() + asked.limit(); ++i) {
                page.push_back(all[i]);
            }
            return itemsReply(page);
        }
        if (method == kCount &&
            !parsedImport<palomir::v1::CountVersionsRequest>(request).query().file_path().empty()) {
            return Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
        }
        return std::nullopt;
    });
    // No count of done items is passed, so the reading has to find its own end, which is the first
    // page shorter than the limit.
    cleanUp(*model, {copy(copied)});
    EXPECT_TRUE(present(copied));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pages;
    for (const auto& asked : requests<palomir::v1::GetJobItemsRequest>(kItems)) {
        EXPECT_EQ(asked.job_id(), "7");
        pages.emplace_back(asked.offset(), asked.limit());
    }
    EXPECT_EQ(pages, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                         {0, 100'000}, {100'000, 100'000}, {200'000, 100'000}}));

    // The job's count of done items ends the reading without a short page.
    all.resize(200'000);
    // The list now has exactly two full pages and no longer contains the copy's own item. With 200
    // 000 done items known, the reading stops after the second page instead of asking for an empty
    // third.
    cleanUp(*model, {copy(copied)}, 200'000);
    // Nothing now says that the catalog's file is gone, so the NOT_FOUND count has the copy
    // deleted.
    EXPECT_FALSE(present(copied));
    // Three pages from the first clean-up and two from this one.
    EXPECT_EQ(requests<palomir::v1::GetJobItemsRequest>(kItems).size(), 5u);
}

}  // namespace
}  // namespace palomir::library
