// The library model's opening of photo files over a scripted host: the import
// of a folder's files followed to its end, the catalog's photo of each file
// (also under the path the catalog knew it by), the failures shown and those
// kept quiet; then the library pointed at what was found, for one folder and
// for several.

#include <gtest/gtest.h>

#include <QSignalSpy>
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
using palomir::v1::ItemResult;
using palomir::v1::Job;

using testing::kGetJob;
using testing::kImport;
using testing::kItems;
using testing::kQuery;

// Decodes the bytes of a scripted or recorded request. A parse failure marks the test failed but
// does not stop it, since a fatal assertion needs a void function, so the caller goes on with
// whatever was read.
template <typename Request>
Request parsed(const std::string& bytes) {
    Request request;
    EXPECT_TRUE(request.ParseFromString(bytes));
    return request;
}

// The jobs differ only in id and state. A job made as running keeps the model waiting for an
// event, while a finished one lets it go on from its first GetJob.
Job openingJob(const std::string& id, palomir::v1::JobState state) {
    Job made;
    made.set_job_id(id);
    made.set_type("import");
    made.set_state(state);
    return made;
}

// An error is attached only when a message is given, whatever the outcome. A skipped item can
// therefore carry a message too, which the case "every file fails" uses to show that a skip's
// message is passed over for a failure's.
ItemResult openingItem(const std::string& path, palomir::v1::ItemOutcome outcome,
                       const std::string& message = {}) {
    ItemResult made;
    made.set_item(path);
    made.set_outcome(outcome);
    if (!message.empty()) {
        made.mutable_error()->set_code(palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED);
        made.mutable_error()->set_message(message);
    }
    return made;
}

// The catalog already holds the photo under another path, so the model must look up existing_path
// instead of the file's own path. For "/p/b.jpg" held as "/old/b.jpg", the lookup expected is
// "/old/b.jpg" and the opened folder is "/old".
ItemResult openingDuplicate(const std::string& path, const std::string& existing) {
    ItemResult made = openingItem(path, palomir::v1::ITEM_OUTCOME_SKIPPED);
    made.set_reason("duplicate");
    made.mutable_error()->set_code(palomir::v1::ERROR_CODE_CATALOG_DUPLICATE);
    (*made.mutable_error()->mutable_details())["path"].set_string_value(path);
    (*made.mutable_error()->mutable_details())["existing_path"].set_string_value(existing);
    return made;
}

// Versions of one file: "m:" marks a master, anything else a virtual copy.
Reply versions(const std::vector<std::string>& ids) {
    palomir::v1::QueryVersionsResponse response;
    for (const std::string& id : ids) {
        palomir::v1::VersionSummary& version = *response.add_versions();
        // rfind with position 0 can match only at the start, so this is a prefix test. "m:v1"
        // becomes the master "v1", and "c1" stays a virtual copy with its whole id.
        const bool master = id.rfind("m:", 0) == 0;
        version.set_version_id(master ? id.substr(2) : id);
        version.set_kind(master ? palomir::v1::VERSION_KIND_MASTER
                                : palomir::v1::VERSION_KIND_VIRTUAL_COPY);
    }
    return Reply::of(response);
}

std::vector<QUrl> urls(const std::vector<QString>& paths) {
    std::vector<QUrl> made;
    for (const QString& path : paths) made.push_back(QUrl::fromLocalFile(path));
    return made;
}

// Runs a task to its end and stores its value where the test can see it. Both parameters are taken
// by value, so the coroutine owns them while suspended. The optional stays empty until the task
// has finished, which is how tests tell waiting from done.
template <typename T>
client::Task<> keep(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

// A catalog in the script: imports by folder, jobs, items and the versions of
// each path.
struct Catalog {
    // Keys are compared with the folder text exactly as the request carries it, including a
    // trailing slash. A folder with no entry makes at() throw, so it is not the same as an entry
    // holding none, which scripts a refused start.
    std::map<std::string, std::optional<std::string>> jobOfFolder;  // none: the start fails
    std::map<std::string, std::optional<Job>> jobs;                 // none: GetJob fails
    // Each job whose items are asked for needs an entry here, even an empty reply, because the
    // lookup uses at().
    std::map<std::string, Reply> items;
    // Unlike the maps above, a missing path is a normal answer here: the catalog replies with no
    // versions. A lookup that is meant to fail needs an entry holding a failure reply.
    std::map<std::string, Reply> lookups;
    // What the library's own loads find.
    std::vector<std::string> shown;

    // Answers one call from the maps without changing them, so the same request gets the same
    // reply however often it is sent. A method it does not know yields nullopt.
    std::optional<Reply> operator()(const std::string& method, const std::string& request) const {
        if (method == kImport) {
            const auto& id =
                jobOfFolder.at(parsed<palomir::v1::StartImportRequest>(request).folder());
            if (!id)
                return Reply::failure(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no such folder");
            palomir::v1::StartImportResponse response;
            response.set_job_id(*id);
            return Reply::of(response);
        }
        if (method == kGetJob) {
            const auto& record = jobs.at(parsed<palomir::v1::GetJobRequest>(request).job_id());
            if (!record) return Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND);
            palomir::v1::GetJobResponse response;
            *response.mutable_job() = *record;
            return Reply::of(response);
        }
        if (method == kItems)
            return items.at(parsed<palomir::v1::GetJobItemsRequest>(request).job_id());
        if (method == kQuery) {
            const std::string path =
                parsed<palomir::v1::QueryVersionsRequest>(request).query().file_path();
            // The file path tells the two uses of one method apart: a query without a path is the
            // library loading its own pages, and a query with one looks for a single file's photo.
            if (path.empty()) return versions(shown);
            const auto found = lookups.find(path);
            return found != lookups.end() ? found->second : versions({});
        }
        return std::nullopt;
    }
};

Reply openingItemsReply(const std::vector<ItemResult>& items) {
    palomir::v1::GetJobItemsResponse response;
    for (const ItemResult& one : items) *response.add_items() = one;
    return Reply::of(response);
}

class LibraryOpeningTest : public ::testing::Test {
  protected:
    // The model holds on to fixture members, so a test keeps the returned pointer as a local,
    // which is destroyed before them. Serving once here deals with calls already pending before
    // the test installs its own script.
    std::unique_ptr<LibraryModel> make() {
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        library_.serve();
        return model;
    }

    // The paths looked up in the catalog since `from` calls, in order.
    std::vector<std::string> lookedUp(std::size_t from = 0) {
        // The start index counts all version queries, page loads included, so it must come from
        // the size of the recorded requests and not from an earlier result of this method. Page
        // loads after it are skipped in the loop.
        std::vector<std::string> paths;
        const auto asked = harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery);
        for (std::size_t i = from; i < asked.size(); ++i) {
            if (asked[i].query().file_path().empty()) continue;
            // One file's photo: nothing but the path, up to 100 versions.
            EXPECT_EQ(asked[i].limit(), 100u);
            EXPECT_EQ(asked[i].offset(), 0u);
            EXPECT_TRUE(asked[i].cursor().empty());
            // Comparing the bytes with a query that has nothing but the path set catches any other
            // field that slips in, such as a filter left over from the library, without naming
            // each field.
            palomir::v1::Query only;
            only.set_file_path(asked[i].query().file_path());
            EXPECT_EQ(asked[i].query().SerializeAsString(), only.SerializeAsString());
            paths.push_back(asked[i].query().file_path());
        }
        return paths;
    }

    // For tasks that can finish within one round of serving. A task still waiting, for example on
    // a job event, fails the expectation and gives an empty optional. The shared pointer keeps the
    // result's storage alive should the coroutine outlast this call.
    template <typename T>
    std::optional<T> run(client::Task<T> task) {
        auto into = std::make_shared<std::optional<T>>();
        scope_.start(keep(std::move(task), into));
        library_.serve();
        EXPECT_TRUE(into->has_value());
        return *into;
    }

    // The harness is declared first because the scripted library is built from it and the model
    // borrows its host and hub. The task scope is declared last and so is destroyed first, while
    // everything its tasks may use still exists.
    ModelHarness harness_;
    ScriptedLibrary library_{harness_};
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    client::TaskScope scope_;
};

// A path ending in a slash gives the folder above it, so "/a/b/" yields "/a", while the root stays
// "/" and a bare name has an empty folder. "%20" is left as it is, since these are plain paths and
// not encoded URLs.
TEST(OpenedPhotoTest, AFoldersPathHasNoTrailingSlashAndAListHoldsEachValueOnce) {
    const std::pair<QString, QString> folders[] = {
        {"/a/b/c.jpg", "/a/b"},   {"/c.jpg", "/"}, {"/a/b/", "/a"}, {"/", "/"},
        {"/a b/%20.jpg", "/a b"}, {"c.jpg", ""},
    };
    for (const auto& [path, folder] : folders)
        EXPECT_EQ(photoFolder(path), folder) << path.toStdString();

    // Two entries are equal only when both the id and the folder match: "v1" in "/a" is refused
    // the second time, but "v1" in "/b" is added. The order of adding is kept.
    OpenedPhotos list;
    EXPECT_TRUE(list.add(OpenedPhoto("v1", "/a")));
    EXPECT_TRUE(list.add(OpenedPhoto("v2", "/a")));
    EXPECT_FALSE(list.add(OpenedPhoto("v1", "/a")));
    EXPECT_TRUE(list.add(OpenedPhoto("v1", "/b")));
    EXPECT_EQ(list.list(),
              (std::vector<OpenedPhoto>{OpenedPhoto("v1", "/a"), OpenedPhoto("v2", "/a"),
                                        OpenedPhoto("v1", "/b")}));
}

// One model goes through all the cases in turn, so each case has to clear the failure and count
// requests from its own starting point.
TEST_F(LibraryOpeningTest,
       EachFileGivesTheCatalogsPhotoAndWhatWentWrongIsShownOnlyWhenNothingOpens) {
    auto model = make();
    Job failed = openingJob("1", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_failure()->set_code(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED);
    failed.mutable_failure()->set_message("no space left");
    const Job succeeded = openingJob("1", palomir::v1::JOB_STATE_SUCCEEDED);
    const auto ok = [](const std::string& path) {
        return openingItem(path, palomir::v1::ITEM_OUTCOME_SUCCEEDED);
    };
    // The first group of fields scripts the catalog and the rest state what is expected. The table
    // fills them by position, so a new field or a changed order has to be carried through every
    // row.
    struct Case {
        const char* name;
        QString folder;
        std::vector<QString> files;
        bool starts;
        // None makes GetJob fail, which is not the same as a failed job: the model still reads the
        // items and looks up the files. A failed job ends the opening before its items are asked
        // for.
        std::optional<Job> ended;
        Reply items;
        std::map<std::string, Reply> lookups;
        std::vector<OpenedPhoto> opened;
        // Expected lookups in order, repeats included. Two paths of one photo lead to "/p/a.jpg"
        // being asked for twice, although the photo is opened once.
        std::vector<std::string> lookedUp;
        bool itemsAsked;
        // The message the model is expected to show, or none. One failed file among others that
        // open stays quiet, and so does a cancelled reading. When every file fails, the first
        // failed item's message wins: "not a photo", not "unchanged" or "broken".
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases = {
        {"a new file",
         "/p",
         {"/p/a.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/p/a.jpg")}),
         {{"/p/a.jpg", versions({"m:v1"})}},
         {OpenedPhoto("v1", "/p")},
         {"/p/a.jpg"},
         true,
         std::nullopt},
        {"a file the catalog held under another path",
         "/p",
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/p/a.jpg"), openingDuplicate("/p/b.jpg", "/old/b.jpg")}),
         {{"/p/a.jpg", versions({"m:v1"})}, {"/old/b.jpg", versions({"m:v2"})}},
         {OpenedPhoto("v1", "/p"), OpenedPhoto("v2", "/old")},
         {"/p/a.jpg", "/old/b.jpg"},
         true,
         std::nullopt},
        {"the master before its virtual copies",
         "/p",
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         succeeded,
         openingItemsReply({}),
         {{"/p/a.jpg", versions({"c1", "m:v1", "c2"})}, {"/p/b.jpg", versions({"c3", "c4"})}},
         {OpenedPhoto("v1", "/p"), OpenedPhoto("c3", "/p")},
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         std::nullopt},
        {"a file in the root folder",
         "/",
         {"/r.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/r.jpg")}),
         {{"/r.jpg", versions({"m:v1"})}},
         {OpenedPhoto("v1", "/")},
         {"/r.jpg"},
         true,
         std::nullopt},
        {"two paths of one photo",
         "/p",
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/p/a.jpg"), openingDuplicate("/p/b.jpg", "/p/a.jpg")}),
         {{"/p/a.jpg", versions({"m:v1"})}},
         {OpenedPhoto("v1", "/p")},
         {"/p/a.jpg", "/p/a.jpg"},
         true,
         std::nullopt},
        {"a failed job",
         "/p",
         {"/p/a.jpg"},
         true,
         failed,
         openingItemsReply({}),
         {},
         {},
         {},
         false,
         "no space left"},
        {"an import that cannot start",
         "/p",
         {"/p/a.jpg"},
         false,
         succeeded,
         openingItemsReply({}),
         {},
         {},
         {},
         false,
         "no such folder"},
        {"a job whose end cannot be read",
         "/p",
         {"/p/a.jpg"},
         true,
         std::nullopt,
         openingItemsReply({}),
         {{"/p/a.jpg", versions({"m:v1"})}},
         {OpenedPhoto("v1", "/p")},
         {"/p/a.jpg"},
         true,
         std::nullopt},
        {"items that cannot be read",
         "/p",
         {"/p/a.jpg"},
         true,
         succeeded,
         Reply::failure(palomir::v1::ERROR_CODE_INTERNAL, "items gone"),
         {},
         {},
         {},
         true,
         "items gone"},
        {"a cancelled reading of the items",
         "/p",
         {"/p/a.jpg"},
         true,
         succeeded,
         Reply::failure(palomir::v1::ERROR_CODE_CANCELLED),
         {},
         {},
         {},
         true,
         std::nullopt},
        {"some files fail",
         "/p",
         {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"},
         true,
         succeeded,
         openingItemsReply(
             {ok("/p/a.jpg"),
              openingItem("/p/b.jpg", palomir::v1::ITEM_OUTCOME_FAILED, "not a photo"),
              ok("/p/c.jpg")}),
         {{"/p/a.jpg", versions({"m:v1"})},
          {"/p/b.jpg", Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND)},
          {"/p/c.jpg", versions({"m:v3"})}},
         {OpenedPhoto("v1", "/p"), OpenedPhoto("v3", "/p")},
         {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"},
         true,
         std::nullopt},
        {"every file fails",
         "/p",
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         succeeded,
         openingItemsReply(
             {openingItem("/p/a.jpg", palomir::v1::ITEM_OUTCOME_SKIPPED, "unchanged"),
              openingItem("/p/a.jpg", palomir::v1::ITEM_OUTCOME_FAILED, "not a photo"),
              openingItem("/p/b.jpg", palomir::v1::ITEM_OUTCOME_FAILED, "broken")}),
         {{"/p/a.jpg", Reply::failure(palomir::v1::ERROR_CODE_NOT_FOUND)}},
         {},
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         "not a photo"},
        {"nothing found and nothing failed",
         "/p",
         {"/p/a.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/p/a.jpg")}),
         {},
         {},
         {"/p/a.jpg"},
         true,
         std::nullopt},
        {"a lookup that fails",
         "/p",
         {"/p/a.jpg"},
         true,
         succeeded,
         openingItemsReply({ok("/p/a.jpg")}),
         {{"/p/a.jpg", Reply::failure(palomir::v1::ERROR_CODE_INTERNAL, "lookup broke")}},
         {},
         {"/p/a.jpg"},
         true,
         "lookup broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure shown by the case before would otherwise still be there and break the cases
        // that expect none.
        model->setFailure(std::nullopt);
        Catalog catalog;
        catalog.jobOfFolder[c.folder.toStdString()] =
            c.starts ? std::optional<std::string>("1") : std::nullopt;
        catalog.jobs["1"] = c.ended;
        catalog.items.emplace("1", c.items);
        catalog.lookups = c.lookups;
        library_.setScript(catalog);
        // The harness keeps the requests of the whole test, so the sizes are taken before the
        // opening and the checks below look only at what was added.
        const std::size_t queries =
            harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery).size();
        const std::size_t jobs = harness_.requests<palomir::v1::GetJobRequest>(kGetJob).size();
        const std::size_t items = harness_.requests<palomir::v1::GetJobItemsRequest>(kItems).size();
        const std::optional<std::vector<OpenedPhoto>> opened =
            run(model->openPhotos(urls(c.files), QUrl::fromLocalFile(c.folder)));
        // Stops here if the opening did not finish, because the next line dereferences the result.
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, c.opened);
        EXPECT_EQ(lookedUp(queries), c.lookedUp);
        // The scripted job has already ended or cannot be read, so a single GetJob is enough and
        // no event is needed. An import that never started has no job to ask about.
        EXPECT_EQ(harness_.requests<palomir::v1::GetJobRequest>(kGetJob).size() - jobs,
                  c.starts ? 1u : 0u);
        const auto asked = harness_.requests<palomir::v1::GetJobItemsRequest>(kItems);
        // Must hold before the last request is examined: without a new request, back() would be
        // one left by an earlier case.
        ASSERT_EQ(asked.size() - items, c.itemsAsked ? 1u : 0u);
        if (c.itemsAsked) {
            EXPECT_EQ(asked.back().job_id(), "1");
            EXPECT_EQ(asked.back().offset(), 0u);
        }
        if (c.failure) {
            ASSERT_TRUE(model->failure().has_value());
            EXPECT_EQ(model->failure()->message, *c.failure);
        } else {
            EXPECT_FALSE(model->failure().has_value());
        }
    }
    // Exactly the files given, as plain paths.
    const auto started = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_FALSE(started.empty());
    // Each case sends one StartImport, even the one that is refused, so index 1 belongs to the
    // second case, the first with two files.
    EXPECT_EQ(started[1].folder(), "/p");
    EXPECT_EQ(std::vector<std::string>(started[1].files().begin(), started[1].files().end()),
              (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_FALSE(started[1].include_subfolders());
}

// The files are given as p, q, p, but are grouped by folder: both files of "/p" go into the first
// import and "/q" follows. The groups keep the order in which their folders first appear.
TEST_F(LibraryOpeningTest,
       FilesOfTwoFoldersOpenOneFolderAfterTheOtherAndShowAllPhotosWithTheFirstCurrent) {
    auto model = make();
    // Each value here differs from what is expected after opening, apart from the sort order and
    // direction. That makes it visible that the narrowing is dropped while the sorting is kept.
    LibraryFilter narrowed;
    narrowed.text = QStringLiteral("beach");
    narrowed.flags = FlagFilter::picked;
    narrowed.minimumRating = 3;
    narrowed.sort = LibrarySort::fileName;
    narrowed.descending = true;
    model->setFilter(narrowed);
    library_.serve();

    Catalog catalog;
    catalog.jobOfFolder = {{"/p", "1"}, {"/q", "2"}};
    // Job 1 is still running when it is read, so the model can learn of its end only from the
    // event published below. Job 2 has already ended and needs none.
    catalog.jobs = {{"1", openingJob("1", palomir::v1::JOB_STATE_RUNNING)},
                    {"2", openingJob("2", palomir::v1::JOB_STATE_SUCCEEDED)}};
    catalog.items = {{"1", openingItemsReply({})},
                     {"2", openingItemsReply({openingDuplicate("/q/b.jpg", "/p/a.jpg")})}};
    catalog.lookups = {{"/p/a.jpg", versions({"m:va"})}, {"/p/c.jpg", versions({"m:vc"})}};
    // "vb" comes first on purpose: if the current photo were taken from the loaded page and not
    // from the opened photos, it would be "vb" instead of "va".
    catalog.shown = {"m:vb", "m:va", "m:vc", "m:vq", "m:vx"};
    library_.setScript(catalog);
    // The opening has to stop halfway, so it is started by hand; run() expects the task to finish
    // in one round.
    auto opened = std::make_shared<std::optional<std::vector<OpenedPhoto>>>();
    scope_.start(keep(model->openFiles(urls({"/p/a.jpg", "/q/b.jpg", "/p/c.jpg"})), opened));
    library_.serve();
    // The second folder waits for the first folder's job.
    ASSERT_EQ(harness_.requests<palomir::v1::StartImportRequest>(kImport).size(), 1u);
    palomir::v1::Event ended;
    *ended.mutable_job_updated()->mutable_job() = openingJob("1", palomir::v1::JOB_STATE_SUCCEEDED);
    harness_.publish(ended);
    library_.serve();
    ASSERT_TRUE(opened->has_value());
    // b is a's photo under a's path: it opens once, where the catalog knows it.
    EXPECT_EQ(**opened,
              (std::vector<OpenedPhoto>{OpenedPhoto("va", "/p"), OpenedPhoto("vc", "/p")}));
    const auto started = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].folder(), "/p");
    EXPECT_EQ(std::vector<std::string>(started[0].files().begin(), started[0].files().end()),
              (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg"}));
    EXPECT_EQ(started[1].folder(), "/q");
    // One folder: its photos, both selected, the first current.
    EXPECT_EQ(model->filter().source, LibrarySource::folder("/p"));
    EXPECT_EQ(model->filter().flags, FlagFilter::all);
    EXPECT_EQ(model->filter().minimumRating, 0);
    EXPECT_TRUE(model->filter().text.isEmpty());
    EXPECT_EQ(model->filter().sort, LibrarySort::fileName);
    EXPECT_TRUE(model->filter().descending);
    EXPECT_EQ(model->selection().value(),
              PhotoSelection(PhotoSelection::Mode::explicitly({"va", "vc"}), std::nullopt));
    EXPECT_EQ(model->currentID(), QStringLiteral("va"));

    // Photos of two folders show all photos.
    QSignalSpy filterSpy(model.get(), &LibraryModel::filterChanged);
    QSignalSpy selectionSpy(&model->selection(), &LibrarySelection::changed);
    // The order given decides the current photo: "vb" is first here, although "va" was current
    // before.
    model->showOpened({OpenedPhoto("vb", "/q"), OpenedPhoto("va", "/p")});
    EXPECT_EQ(model->filter().source, LibrarySource::all());
    EXPECT_EQ(model->currentID(), QStringLiteral("vb"));
    EXPECT_EQ(filterSpy.count(), 1);
    library_.serve();

    // One photo: its folder, nothing selected, the photo current. An equal
    // filter reloads once without a change of the filter.
    model->showOpened({OpenedPhoto("vq", "/q")});
    library_.serve();
    // Read once the folder of "vq" is already shown and its loads are served. The later checks
    // count from this value: one more for the equal filter, still one more after an empty list,
    // and two more after the reveal.
    const std::int64_t generation = model->pages().generation();
    filterSpy.clear();
    selectionSpy.clear();
    model->showOpened({OpenedPhoto("vq", "/q")});
    EXPECT_EQ(model->pages().generation(), generation + 1);
    EXPECT_EQ(filterSpy.count(), 0);
    // The selection is told even when it stays the same.
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(model->filter().source, LibrarySource::folder("/q"));
    EXPECT_TRUE(model->selection().value().isEmpty());
    EXPECT_EQ(model->currentID(), QStringLiteral("vq"));
    library_.serve();

    // Nothing found changes nothing.
    model->showOpened({});
    EXPECT_EQ(model->pages().generation(), generation + 1);

    // Revealing a photo makes it current and reloads to bring it in.
    model->reveal(QStringLiteral("vx"));
    EXPECT_EQ(model->currentID(), QStringLiteral("vx"));
    EXPECT_EQ(model->pages().generation(), generation + 2);
    library_.serve();
}

}  // namespace
}  // namespace palomir::library

namespace palomir::library {
namespace {

// Unlike opened files, whole folders are judged by whether their import ran, not by photos found:
// the item lists are all empty here and a folder is shown all the same.
TEST_F(LibraryOpeningTest, OpenedFoldersAreImportedWholeOneAfterTheOtherAndTheFirstThatRanIsShown) {
    auto model = make();
    LibraryFilter narrowed;
    narrowed.flags = FlagFilter::picked;
    narrowed.sort = LibrarySort::fileName;
    model->setFilter(narrowed);
    library_.serve();
    // "vx" is not among the photos the script shows, so finding "va" current at the end proves
    // that the old choice was given up.
    model->setCurrentID(QStringLiteral("vx"));

    Job failed = openingJob("1", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_failure()->set_code(palomir::v1::ERROR_CODE_FILE_MISSING);
    Catalog catalog;
    // "/trip/" keeps its slash in the import request, and the key has to match it, while the
    // filter's folder is expected without it as "/trip".
    catalog.jobOfFolder = {{"/gone", "1"}, {"/trip/", "2"}, {"/later", "3"}};
    catalog.jobs = {{"1", failed},
                    {"2", openingJob("2", palomir::v1::JOB_STATE_RUNNING)},
                    {"3", openingJob("3", palomir::v1::JOB_STATE_SUCCEEDED)}};
    catalog.items = {
        {"1", openingItemsReply({})}, {"2", openingItemsReply({})}, {"3", openingItemsReply({})}};
    catalog.shown = {"m:va", "m:vb"};
    library_.setScript(catalog);
    auto shown = std::make_shared<std::optional<bool>>();
    scope_.start(keep(model->openFolders(urls({"/gone", "/trip/", "/later"})), shown));
    library_.serve();
    // The running import is waited for before the next folder's is sent.
    ASSERT_EQ(harness_.requests<palomir::v1::StartImportRequest>(kImport).size(), 2u);
    EXPECT_FALSE(shown->has_value());
    palomir::v1::Event ended;
    *ended.mutable_job_updated()->mutable_job() = openingJob("2", palomir::v1::JOB_STATE_SUCCEEDED);
    harness_.publish(ended);
    library_.serve();
    ASSERT_TRUE(shown->has_value());
    EXPECT_TRUE(**shown);

    const auto started = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(started.size(), 3u);
    for (const auto& request : started) {
        // An empty file list together with subfolders asks for the whole folder. Opening single
        // files does the reverse: it names the files and leaves subfolders out.
        EXPECT_TRUE(request.include_subfolders()) << request.folder();
        EXPECT_EQ(request.files_size(), 0) << request.folder();
    }
    EXPECT_EQ(started[1].folder(), "/trip/");
    // The first folder whose import ran, with every photo of it and nothing
    // chosen; the photo current before is not kept, the folder's first is.
    EXPECT_EQ(model->filter().source, LibrarySource::folder("/trip"));
    EXPECT_EQ(model->filter().flags, FlagFilter::all);
    EXPECT_EQ(model->filter().sort, LibrarySort::fileName);
    EXPECT_TRUE(model->selection().value().mode.ids.isEmpty());
    EXPECT_EQ(model->currentID(), std::optional<QString>("va"));

    // Folders whose imports all failed show nothing.
    const LibraryFilter before = model->filter();
    // The same script still applies and job 1 has already failed, so one round of serving is
    // enough. Comparing with an optional holding false also tells a finished task that showed
    // nothing from one that never finished.
    EXPECT_EQ(run(model->openFolders(urls({"/gone"}))), std::optional<bool>(false));
    EXPECT_EQ(model->filter(), before);
}

}  // namespace
}  // namespace palomir::library
