// Importing and the catalog's settings through host calls on a real catalog:
// the checks of StartImport in their order, the items and events of an
// import, cancellation, copies that cannot be made, the settings with their
// bounds, clearing histories, and the same methods over the catalog's socket.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error_details.hpp"
#include "host_calls.hpp"
#include "import_pictures.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/socket_endpoint.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;
using testing::write_dng;
using testing::write_jpeg;
using testing::write_text;

// Drives a real in-process host through serialized protobuf calls and checks what importing and
// the settings calls leave behind. Tests put files into a card folder, open a catalog package in a
// temporary directory, start an import and poll its job until it ends. They then compare the job's
// row, its items and the events that a subscription, made before the catalog opens, has gathered.
// Those events are stored under a mutex and read as copies. Once a job has ended, the wait passes
// through the host queue, so that tasks the job posted there have run before a test looks at the
// events. The last test sends calls of the same service as JSON lines over the catalog's socket.
constexpr std::string_view k_import_catalog = "palomir.v1.CatalogService/";

using testing::detail_text;

// The events the host published, as they came.
class Published {
  public:
    // The handler captures this object, which therefore has to outlive the host that calls it.
    // Bytes that do not parse are recorded as a test failure.
    MessageHandler on_message() {
        return [this](CallId, const std::string& bytes) {
            v1::SubscribeResponse response;
            EXPECT_TRUE(response.ParseFromString(bytes));
            // The test's thread reads these lists while the host is still publishing, so the
            // handler changes them under the same mutex the readers take.
            std::lock_guard lock(mutex_);
            if (response.event().has_versions_changed()) {
                versions_.push_back(response.event().versions_changed());
            }
            if (response.event().has_file_status_changed()) {
                statuses_.push_back(response.event().file_status_changed());
            }
            if (response.event().has_job_updated()) {
                const v1::JobUpdated& update = response.event().job_updated();
                // Adds up the finished items an update announces, per job. Updates with 0, 3 and 2
                // new items leave 5; an update without new items leaves the count at 0, and a
                // waiting test goes on waiting.
                items_[update.job().job_id()] += static_cast<std::size_t>(update.new_items_size());
            }
            changed_.notify_all();
        };
    }
    // Gives a copy taken under the lock, so a caller can iterate over it while further events
    // arrive. Events that come later are missing from the copy, which is why tests first wait for
    // their job to end.
    std::vector<v1::VersionsChanged> versions() {
        std::lock_guard lock(mutex_);
        return versions_;
    }
    std::vector<v1::FileStatusChanged> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    // Waits until the job announced at least one finished item.
    bool wait_for_items(const std::string& job) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first wait, so items announced before the call count
        // as well. Looking up a job not seen yet inserts it with 0, which reads as "nothing
        // announced". After 60 seconds the result is false.
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return items_[job] != 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<v1::VersionsChanged> versions_;
    std::vector<v1::FileStatusChanged> statuses_;
    std::map<std::string, std::size_t> items_;
};

// Gives a test its own temporary directory, host and subscription. No catalog is open when the
// test body begins, which lets tests check the answers for a closed catalog before they call
// open().
class ImportMethods : public ::testing::Test {
  protected:
    // Subscribes while no catalog is open, so that events of the very first opening are caught
    // too. The three types match the three branches of the handler in Published: another kind of
    // event needs a line in both places.
    void SetUp() override {
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_VERSIONS_CHANGED);
        subscribe.add_types(v1::EVENT_TYPE_FILE_STATUS_CHANGED);
        subscribe.add_types(v1::EVENT_TYPE_JOB_UPDATED);
        host_.call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                          published_.on_message(), [](CallId, const Result<std::string>&) {});
    }

    // Static because it runs in the initializer of host_, during the fixture's construction. The
    // socket directory has to exist with its final permissions before the host receives its path.
    static HostOptions options(const fs::path& top) {
        fs::create_directories(top / "sockets");
        // Replacing sets exactly mode 0700, whatever the umask left on the new directory.
        fs::permissions(top / "sockets", fs::perms::owner_all, fs::perm_options::replace);
        HostOptions options;
        options.socket_directory = top / "sockets";
        return options;
    }

    // Response cannot be deduced and is named by the caller, while Request follows from the
    // argument. The method name is appended to the catalog service's prefix, so calls to the job
    // service go through testing::call_for with their full name instead.
    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return testing::call_for<Response>(host_,
                                           std::string(k_import_catalog) + std::string(method),
                                           request.SerializeAsString());
    }

    // Creates the package on the first call and opens the same one again on later calls. A failure
    // is recorded with EXPECT and answered with an empty response, because the ASSERT macros can
    // return only from functions without a result.
    v1::OpenCatalogResponse open() {
        v1::OpenCatalogRequest request;
        request.set_path(package_.string());
        request.set_create(true);
        Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("OpenCatalog", request);
        EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
        // Opening starts a file check as a job of its own. Waiting for it here keeps it from
        // running beside the import or the settings change that the test makes next.
        if (opened.ok()) wait_for_job(opened.value().check_job_id());
        return opened.ok() ? opened.value() : v1::OpenCatalogResponse{};
    }

    // The plainest request the tests start with: a folder and an actor, with no copying, no
    // pairing and no named files. Tests add those fields to the result.
    static v1::StartImportRequest importing(const fs::path& folder) {
        v1::StartImportRequest request;
        request.set_folder(folder.string());
        request.set_actor(v1::ACTOR_USER);
        return request;
    }

    // An empty id means that the call itself was refused, which is recorded here. Errors found
    // later, while the job runs, show in the job's row instead, so a test of such errors still
    // expects a proper id.
    std::string start(const v1::StartImportRequest& request) {
        Result<v1::StartImportResponse> started =
            call<v1::StartImportResponse>("StartImport", request);
        EXPECT_TRUE(started.ok()) << describe_error(started.error());
        return started.ok() ? started.value().job_id() : std::string();
    }

    // The job's row once it ended.
    v1::Job wait_for_job(const std::string& id) {
        v1::GetJobRequest request;
        request.set_job_id(id);
        // The steady clock keeps the limit at 120 seconds even when the system's time is changed
        // during the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            Result<v1::GetJobResponse> job = testing::call_for<v1::GetJobResponse>(
                host_, "palomir.v1.JobService/GetJob", request.SerializeAsString());
            // Relies on the order of the enum: the states that end a job are numbered from
            // SUCCEEDED upwards. A lookup that fails is treated like a job still running and is
            // tried again until the deadline.
            if (job.ok() && job.value().job().state() >= v1::JOB_STATE_SUCCEEDED) {
                // Tasks the job posted to the host queue have run after this.
                (void)testing::on_host_queue(host_, [] { return 0; });
                return job.value().job();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "job " << id << " did not end";
        return {};
    }

    // The job's items by their path.
    std::map<std::string, v1::ItemResult> items_of(const std::string& id) {
        v1::GetJobItemsRequest request;
        request.set_job_id(id);
        // Large enough for the jobs read through this helper, which have at most five items. The
        // test with 2000 files looks at the job's counters instead.
        request.set_limit(1000);
        Result<v1::GetJobItemsResponse> items = testing::call_for<v1::GetJobItemsResponse>(
            host_, "palomir.v1.JobService/GetJobItems", request.SerializeAsString());
        EXPECT_TRUE(items.ok());
        std::map<std::string, v1::ItemResult> by_path;
        if (items.ok()) {
            // Two items with the same path would fall together into one entry, the later one. The
            // sizes that tests compare are therefore numbers of distinct paths.
            for (const v1::ItemResult& item : items.value().items()) by_path[item.item()] = item;
        }
        return by_path;
    }

    // The order of the members matters. They are built from top to bottom, so the host finds its
    // directory and the event store ready, and destroyed in reverse, so the host is gone before
    // the store its handler writes to and the directory its files lie in.
    const palomir::testing::TempDir dir_;
    // Tests compare paths as text, so links on the way to the temporary directory are resolved
    // once here. Otherwise one file could have two spellings, as below /tmp on macOS, which is a
    // link.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path card_ = top_ / "Card";
    Published published_;
    Host host_{HostMode::in_process, options(top_)};
};

TEST_F(ImportMethods, StartImportChecksTheCatalogThenTheFolderThenTheActor) {
    // This request lacks a folder and an actor as well, yet the answer is about the catalog: that
    // check comes first.
    v1::StartImportRequest nothing;
    const Result<v1::StartImportResponse> closed =
        call<v1::StartImportResponse>("StartImport", nothing);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().code(), ErrorCode::not_found);
    EXPECT_EQ(closed.error().message(), "the host has no catalog open");

    open();
    struct Case {
        std::string folder;
        v1::Actor actor;
        std::string argument;
        std::string message;
    };
    // The first two rows break both the folder and the actor rule and are answered for the folder,
    // which fixes the order of the two checks. The card folder is not created in this test, so the
    // last two rows also show that an absolute path passes the folder check without existing on
    // disk. The number 77 is answered like an unspecified actor.
    const Case cases[] = {
        {"", v1::ACTOR_UNSPECIFIED, "folder", "an argument is not valid"},
        {"photos/2024", v1::ACTOR_UNSPECIFIED, "folder", "an argument is not valid"},
        {card_.string(), v1::ACTOR_UNSPECIFIED, "actor", "the change has no actor"},
        {card_.string(), static_cast<v1::Actor>(77), "actor", "the change has no actor"},
    };
    for (const Case& c : cases) {
        v1::StartImportRequest request;
        request.set_folder(c.folder);
        request.set_actor(c.actor);
        const Result<v1::StartImportResponse> refused =
            call<v1::StartImportResponse>("StartImport", request);
        ASSERT_FALSE(refused.ok()) << c.folder;
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(detail_text(refused.error(), "argument"), c.argument) << c.folder;
    }
    // Both folder cases share one message, so the reason in the details is what tells the caller
    // that a relative or empty path is the trouble.
    const Error folder_error =
        call<v1::StartImportResponse>("StartImport", v1::StartImportRequest()).error();
    EXPECT_EQ(detail_text(folder_error, "reason"),
              "an imported folder is named by an absolute path");
}

TEST_F(ImportMethods, ItemsAndEventsFollowEachFilesOutcome) {
    // The value returned for the DNG is handed to the JPEG of the same stem, so both files carry
    // the same one, as two files of one exposure would.
    const std::int64_t shot = write_dng(card_ / "IMG_1.DNG");
    write_jpeg(card_ / "IMG_1.JPG", 1, shot);
    write_jpeg(card_ / "a.jpg", 2);
    // A byte-for-byte copy under another name: a.jpg is imported and b.jpg is then skipped as its
    // duplicate.
    fs::copy_file(card_ / "a.jpg", card_ / "b.jpg");
    write_text(card_ / "notes.txt", "not a photo");
    open();
    v1::StartImportRequest request = importing(card_);
    // With pairing on, IMG_1.DNG and IMG_1.JPG become one photo. Both files still get an item that
    // succeeded, so the number of succeeded items, 3, differs from the number of added versions,
    // 2.
    request.set_pair_raw_and_jpeg(true);
    const std::string job = start(request);
    const v1::Job ended = wait_for_job(job);
    EXPECT_EQ(ended.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(ended.total(), 5U);
    std::map<std::string, v1::ItemResult> items = items_of(job);
    ASSERT_EQ(items.size(), 5U);
    struct Expected {
        std::string name;
        v1::ItemOutcome outcome;
        std::string reason;
    };
    const Expected first[] = {
        {"IMG_1.DNG", v1::ITEM_OUTCOME_SUCCEEDED, ""},
        {"IMG_1.JPG", v1::ITEM_OUTCOME_SUCCEEDED, ""},
        {"a.jpg", v1::ITEM_OUTCOME_SUCCEEDED, ""},
        {"b.jpg", v1::ITEM_OUTCOME_SKIPPED, "duplicate"},
        {"notes.txt", v1::ITEM_OUTCOME_SKIPPED, "not_a_photo"},
    };
    for (const Expected& e : first) {
        // A path without an item yields an empty one from the map's operator, which then shows up
        // as a wrong outcome under the file's name.
        const v1::ItemResult& item = items[(card_ / e.name).string()];
        EXPECT_EQ(item.outcome(), e.outcome) << e.name;
        EXPECT_EQ(item.reason(), e.reason) << e.name;
    }
    EXPECT_TRUE(items[(card_ / "notes.txt").string()].has_error());
    // Two photos: the RAW file with its picture, and a.jpg.
    std::size_t added = 0;
    // Sums over the reports, since the test does not fix how many of them the additions are spread
    // over.
    for (const v1::VersionsChanged& report : published_.versions()) added += report.added_size();
    EXPECT_EQ(added, 2U);

    // Both pictures moved elsewhere are found again at their new places.
    const fs::path moved = top_ / "Moved";
    fs::create_directories(moved);
    // Renaming keeps the bytes and empties the old place, so the next import meets known content
    // whose recorded path is gone. The DNG stays on the card: just the picture beside it moves.
    fs::rename(card_ / "IMG_1.JPG", moved / "IMG_1.JPG");
    fs::rename(card_ / "a.jpg", moved / "a.jpg");
    const std::string again = start(importing(moved));
    EXPECT_EQ(wait_for_job(again).state(), v1::JOB_STATE_SUCCEEDED);
    items = items_of(again);
    ASSERT_EQ(items.size(), 2U);
    for (const auto& [path, item] : items) {
        EXPECT_EQ(item.outcome(), v1::ITEM_OUTCOME_SUCCEEDED) << path;
        EXPECT_EQ(item.reason(), "relinked") << path;
    }
    std::map<std::string, v1::FileStatusChanged> statuses;
    for (const v1::FileStatusChanged& status : published_.statuses()) {
        // Later events replace earlier ones for the same path, which leaves the latest status of
        // each file.
        statuses[status.path()] = status;
    }
    ASSERT_EQ(statuses.count((moved / "a.jpg").string()), 1U);
    ASSERT_EQ(statuses.count((moved / "IMG_1.JPG").string()), 1U);
    // a.jpg is the main file of its photo, while IMG_1.JPG belongs to the photo whose main file is
    // the DNG. Relinking keeps these parts, so the flag differs between the two.
    EXPECT_TRUE(statuses[(moved / "a.jpg").string()].primary());
    EXPECT_FALSE(statuses[(moved / "IMG_1.JPG").string()].primary());
    EXPECT_EQ(statuses[(moved / "a.jpg").string()].status(), v1::FILE_STATUS_ONLINE);
    EXPECT_EQ(statuses[(moved / "IMG_1.JPG").string()].status(), v1::FILE_STATUS_ONLINE);
}

TEST_F(ImportMethods, APhotoWithTwoFurtherVersionsPublishesOneReportOfThree) {
    // The sidecar is written by another catalog that has two copies.
    {
        const fs::path first = top_ / "first";
        write_jpeg(first / "IMG_1.JPG", 9);
        // This catalog lives within the block, so its handle is closed before the host opens a
        // package of its own.
        catalog::Catalog other = catalog::Catalog::open(top_ / "Other.palomir", true).value();
        const catalog::ImportSummary summary =
            catalog::import_folder(other, first, {}, {}, {}, {}).value();
        ASSERT_EQ(summary.imported, 1U);
        const catalog::VersionId master(summary.items[0].version_id);
        ASSERT_TRUE(catalog::create_virtual_copy(other, master, {}, "Copy").ok());
        ASSERT_TRUE(catalog::create_virtual_copy(other, master, {}, "Copy").ok());
        const catalog::Identifier<catalog::AssetTable> asset(summary.items[0].asset_id);
        // Writes IMG_1.JPG.palomir beside the picture, holding the master and both copies. Copied
        // to the card together with the picture, it is how the importing catalog learns of the two
        // further versions.
        ASSERT_TRUE(catalog::write_sidecar(other, asset, false).ok());
        // Copying a file does not create its parent folder, and nothing else has made the card
        // folder in this test.
        fs::create_directories(card_);
        fs::copy_file(first / "IMG_1.JPG", card_ / "IMG_1.JPG");
        fs::copy_file(first / "IMG_1.JPG.palomir", card_ / "IMG_1.JPG.palomir");
    }
    open();
    EXPECT_EQ(wait_for_job(start(importing(card_))).state(), v1::JOB_STATE_SUCCEEDED);
    const std::vector<v1::VersionsChanged> reports = published_.versions();
    ASSERT_EQ(reports.size(), 1U);
    ASSERT_EQ(reports[0].added_size(), 3);
    // The photo's own version comes first: the lowest id of the three.
    EXPECT_LT(std::stoll(reports[0].added(0)), std::stoll(reports[0].added(1)));
    // Ids are compared as numbers because as text "10" would sort before "9". The order of the two
    // copies between themselves is left open.
    EXPECT_LT(std::stoll(reports[0].added(0)), std::stoll(reports[0].added(2)));
}

TEST_F(ImportMethods, CancellingReportsTheFilesNotReachedAsCancelled) {
    // Enough files that the cancellation arrives while they are imported.
    constexpr int k_files = 2000;
    for (int i = 0; i < k_files; ++i) {
        // The shade is a byte and wraps: file 256 gets shade 0 again and has the same content as
        // file 0. With 256 different contents, a run to the end would import 256 files and skip
        // 1744.
        write_jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i));
    }
    open();
    const std::string job = start(importing(card_));
    // The first finished item proves that the import is under way, so the cancellation meets a
    // running job and not one still waiting to start.
    ASSERT_TRUE(published_.wait_for_items(job));
    v1::CancelJobRequest cancel;
    cancel.set_job_id(job);
    ASSERT_TRUE(testing::call_for<v1::CancelJobResponse>(host_, "palomir.v1.JobService/CancelJob",
                                                         cancel.SerializeAsString())
                    .ok());
    const v1::Job ended = wait_for_job(job);
    EXPECT_EQ(ended.state(), v1::JOB_STATE_CANCELLED);
    // A cancelled job carries no failure: its work's CANCELLED error only ends it so.
    EXPECT_FALSE(ended.has_failure());
    // Files that were not reached count as done too: the counter gets to 2000 although the import
    // stopped early.
    EXPECT_EQ(ended.done(), static_cast<std::uint64_t>(k_files));
    EXPECT_GT(ended.cancelled(), 0U);
    // Shades repeat after 256 files: those found again by content are skipped.
    EXPECT_EQ(ended.succeeded() + ended.skipped() + ended.cancelled(),
              static_cast<std::uint64_t>(k_files));
    // The watch was refreshed all the same: it covers the imported folder.
    fs::remove(card_ / "IMG_0.JPG");
    // A removed file is noticed some time after the removal, so the test asks repeatedly, for up
    // to 30 seconds, and stops at the first matching event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reported = false;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        for (const v1::FileStatusChanged& status : published_.statuses()) {
            reported = reported || (status.path() == (card_ / "IMG_0.JPG").string() &&
                                    status.status() == v1::FILE_STATUS_MISSING);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reported);
}

TEST_F(ImportMethods, ACopyThatCannotBeMadeStartsAndFailsItsJob) {
    write_jpeg(card_ / "IMG_1.JPG", 1);
    open();
    const fs::path destination = top_ / "Library";
    struct Case {
        std::string destination;
        std::string folder_template;
        std::string argument;
    };
    // A template may not lead out of the destination, by parent steps at its start, by parent
    // steps after a field, or by being absolute. The row with a zero byte gives its length of 3,
    // since a plain literal would end after the "a".
    const Case cases[] = {
        {"", "", "destination"},
        {destination.string(), "../escaped", "folder_template"},
        {destination.string(), "{year}/../../escaped", "folder_template"},
        {destination.string(), "/escaped", "folder_template"},
        {destination.string(), std::string("a\0b", 3), "folder_template"},
    };
    for (const Case& c : cases) {
        v1::StartImportRequest request = importing(card_);
        request.mutable_copy()->set_destination(c.destination);
        request.mutable_copy()->set_folder_template(c.folder_template);
        // StartImport accepts these requests and gives a job id. The copy options are refused
        // while the job runs, so the error is read from the job's failure and not from the call.
        const v1::Job ended = wait_for_job(start(request));
        EXPECT_EQ(ended.state(), v1::JOB_STATE_FAILED) << c.folder_template;
        EXPECT_EQ(ended.failure().code(), v1::ERROR_CODE_INVALID_ARGUMENT) << c.folder_template;
        EXPECT_EQ(ended.failure().details().at("argument").string_value(), c.argument)
            << c.folder_template;
    }
    // Both templates with parent steps would end here if they were followed: Library/../escaped,
    // and Library/2024/../../escaped for a photo of 2024, each resolve to the folder beside
    // Library.
    EXPECT_FALSE(fs::exists(top_ / "escaped"));
    EXPECT_FALSE(fs::exists(destination / "escaped"));
}

TEST_F(ImportMethods, SettingsStartAtTheirDefaultsAndKeepTheirBounds) {
    const Result<v1::GetCatalogSettingsResponse> closed =
        call<v1::GetCatalogSettingsResponse>("GetCatalogSettings", v1::GetCatalogSettingsRequest());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message(), "the host has no catalog open");
    open();
    // Asks the host anew at each use, so the checks see what a later caller gets and not what a
    // change answered.
    const auto current = [&] {
        return call<v1::GetCatalogSettingsResponse>("GetCatalogSettings",
                                                    v1::GetCatalogSettingsRequest())
            .value()
            .settings();
    };
    EXPECT_TRUE(current().add_new_files());
    EXPECT_FALSE(current().write_sidecars());
    EXPECT_EQ(current().history_steps(), 500U);

    // The request carries the whole settings, so adding is sent as on to keep its default. The
    // sidecar switch is left unset and is therefore sent as off.
    const auto set = [&](std::uint32_t steps) {
        v1::SetCatalogSettingsRequest request;
        request.mutable_settings()->set_add_new_files(true);
        request.mutable_settings()->set_history_steps(steps);
        return call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", request);
    };
    for (const std::uint32_t steps : {49U, 5001U}) {
        const Result<v1::SetCatalogSettingsResponse> refused = set(steps);
        ASSERT_FALSE(refused.ok()) << steps;
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(refused.error().message(),
                  "the number of history steps a version keeps is out of range");
        EXPECT_EQ(detail_text(refused.error(), "argument"), "history_steps");
        EXPECT_EQ(detail_text(refused.error(), "reason"), "from 50 to 5000 steps");
        // A refused change leaves the stored value alone: it is still the default after 49 and
        // after 5001.
        EXPECT_EQ(current().history_steps(), 500U);
    }
    // Both limits belong to the range. The order matters, since the checks below expect 5000, the
    // value set last.
    for (const std::uint32_t steps : {50U, 5000U}) {
        EXPECT_EQ(set(steps).value().settings().history_steps(), steps);
    }
    // 0 keeps the steps, and no settings at all switch both switches off.
    EXPECT_EQ(set(0).value().settings().history_steps(), 5000U);
    const v1::SetCatalogSettingsResponse off =
        call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", v1::SetCatalogSettingsRequest())
            .value();
    EXPECT_FALSE(off.settings().add_new_files());
    EXPECT_FALSE(off.settings().write_sidecars());
    EXPECT_EQ(off.settings().history_steps(), 5000U);
    EXPECT_FALSE(current().add_new_files());
    // Stored in the catalog: read again by the next opening.
    open();
    EXPECT_FALSE(current().add_new_files());
    EXPECT_EQ(current().history_steps(), 5000U);
}

TEST_F(ImportMethods, AnImportItRefusesKeepsTheLeftOutMarks) {
    write_jpeg(card_ / "a.jpg", 1);
    write_jpeg(card_ / "Trip" / "b.jpg", 2);
    {
        // Prepares the package through a handle of the test's own, which closes at the end of the
        // block, before the host opens the same package.
        catalog::Catalog catalog = catalog::Catalog::open(package_, true).value();
        const catalog::Root root =
            catalog::add_root(catalog, card_, catalog::RootAdditions::subfolders).value();
        // The mark names a.jpg by its path relative to the root, which here is the card folder
        // itself.
        ASSERT_TRUE(
            catalog.connection()
                .run("INSERT INTO left_out (root_id, path) VALUES (?, 'a.jpg')", {root.id.value()})
                .ok());
    }
    open();
    // a.jpg lies in the root but not below the imported folder: refused.
    v1::StartImportRequest request = importing(card_ / "Trip");
    request.add_files((card_ / "a.jpg").string());
    const v1::Job ended = wait_for_job(start(request));
    EXPECT_EQ(ended.state(), v1::JOB_STATE_FAILED);
    // The host lets go of the package before the test opens it again. Otherwise the test would
    // read it beside the host's own handle.
    ASSERT_TRUE(call<v1::CloseCatalogResponse>("CloseCatalog", v1::CloseCatalogRequest()).ok());

    catalog::Catalog catalog = catalog::Catalog::open(package_, false).value();
    Result<std::int64_t> marks =
        catalog.connection().single_integer("SELECT count(*) FROM left_out", {});
    ASSERT_TRUE(marks.ok());
    // The mark for a.jpg has survived: an import that fails on its named files must not take back
    // what was left out earlier.
    EXPECT_EQ(*marks, 1);
}

TEST_F(ImportMethods, ANamedFileWhoseLinkLeadsOutFailsAloneAndTheOthersAreImported) {
    // A file handed over by a file manager: a link to a file outside the
    // folder, beside a photo.
    write_jpeg(card_ / "h1.jpg", 1);
    write_jpeg(top_ / "Elsewhere" / "secret.jpg", 2);
    fs::create_symlink(top_ / "Elsewhere" / "secret.jpg", card_ / "link.jpg");
    open();
    v1::StartImportRequest request = importing(card_);
    // The link is named first, so the photo after it proves that the failure does not end the
    // import.
    request.add_files((card_ / "link.jpg").string());
    request.add_files((card_ / "h1.jpg").string());
    const std::string job = start(request);
    const v1::Job ended = wait_for_job(job);
    // A failed item does not fail the job: it still ends as succeeded and reports the link in its
    // own item.
    EXPECT_EQ(ended.state(), v1::JOB_STATE_SUCCEEDED) << ended.failure().message();
    std::map<std::string, v1::ItemResult> items = items_of(job);
    ASSERT_EQ(items.size(), 2U);
    // The reference stays valid during the lookup further down, because a std::map does not move
    // its elements.
    const v1::ItemResult& link = items[(card_ / "link.jpg").string()];
    EXPECT_EQ(link.outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(link.error().code(), v1::ERROR_CODE_FILE_READ_FAILED);
    EXPECT_EQ(link.error().details().at("path").string_value(), (card_ / "link.jpg").string());
    EXPECT_EQ(link.error().details().at("reason").string_value(),
              "a link on the file's way leads out of the imported folder");
    EXPECT_EQ(items[(card_ / "h1.jpg").string()].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    std::size_t added = 0;
    for (const v1::VersionsChanged& report : published_.versions()) added += report.added_size();
    EXPECT_EQ(added, 1U);
}

TEST_F(ImportMethods, SwitchingAddingOnStartsOneAddition) {
    open();
    // A new catalog starts with adding switched on, so it is switched off first to make a real
    // change from off to on possible.
    v1::SetCatalogSettingsRequest off;
    off.mutable_settings()->set_add_new_files(false);
    EXPECT_TRUE(
        call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", off).value().job_id().empty());
    v1::SetCatalogSettingsRequest on;
    on.mutable_settings()->set_add_new_files(true);
    const v1::SetCatalogSettingsResponse switched =
        call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", on).value();
    ASSERT_FALSE(switched.job_id().empty());
    const v1::Job job = wait_for_job(switched.job_id());
    EXPECT_EQ(job.type(), "add_new_files");
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    // The switch is already on, so nothing changes and no second job starts: the job follows the
    // change, not the value sent.
    EXPECT_TRUE(
        call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", on).value().job_id().empty());
}

TEST_F(ImportMethods, ClearHistoriesAnswersTheBytesThePackageShrank) {
    const Result<v1::ClearHistoriesResponse> closed =
        call<v1::ClearHistoriesResponse>("ClearHistories", v1::ClearHistoriesRequest());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().code(), ErrorCode::not_found);
    for (int i = 0; i < 40; ++i) {
        write_jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i));
    }
    open();
    EXPECT_EQ(wait_for_job(start(importing(card_))).state(), v1::JOB_STATE_SUCCEEDED);
    // The job's row is written after its end is announced.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uint64_t before = bytes_on_disk(package_);
    const v1::ClearHistoriesResponse cleared =
        call<v1::ClearHistoriesResponse>("ClearHistories", v1::ClearHistoriesRequest()).value();
    const std::uint64_t after = bytes_on_disk(package_);
    // Two bounds frame the answer. With 1000 bytes before and 700 after, it has to lie between
    // 300, the shrinkage measured on disk, and 1000, the whole package.
    EXPECT_LE(cleared.freed_bytes(), before);
    EXPECT_GE(after + cleared.freed_bytes(), before);
}

TEST_F(ImportMethods, AnswerOverTheCatalogsSocket) {
    write_jpeg(card_ / "IMG_1.JPG", 1);
    const v1::OpenCatalogResponse opened = open();
    // The socket's name depends on the catalog's id, which is known once the opening has answered.
    socket_test::LineClient client(
        detail::socket_path_for(top_ / "sockets", opened.catalog().catalog_id()));
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/GetCatalogSettings","params":{}})"));
    const std::string settings = client.read_line().value_or("");
    // Protobuf's JSON form writes field names in lower camel case and 32-bit numbers without
    // quotes, hence historySteps and a bare 500.
    EXPECT_NE(settings.find(R"("historySteps":500)"), std::string::npos) << settings;
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":2,"method":"palomir.v1.CatalogService/StartImport","params":{"folder":"photos/2024","actor":"ACTOR_USER"}})"));
    const std::string refused = client.read_line().value_or("");
    EXPECT_NE(refused.find("an imported folder is named by an absolute path"), std::string::npos)
        << refused;
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":3,"method":"palomir.v1.CatalogService/StartImport","params":{"folder":")" +
        card_.string() + R"(","actor":"ACTOR_MCP"}})"));
    const std::string started = client.read_line().value_or("");
    const std::size_t at = started.find(R"("jobId":")");
    ASSERT_NE(at, std::string::npos) << started;
    // The marker "jobId":" is 9 characters long, so the id starts at at + 9 and runs up to the
    // next quote. The length is that quote's position minus the start.
    const std::string job = started.substr(at + 9, started.find('"', at + 9) - at - 9);
    // The job started over the socket is awaited through a host call: both ways lead to the same
    // host and the same jobs.
    EXPECT_EQ(wait_for_job(job).state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":4,"method":"palomir.v1.CatalogService/SetCatalogSettings","params":{"settings":{"addNewFiles":true,"historySteps":49}}})"));
    const std::string out_of_range = client.read_line().value_or("");
    EXPECT_NE(out_of_range.find("the number of history steps a version keeps is out of range"),
              std::string::npos)
        << out_of_range;
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":5,"method":"palomir.v1.CatalogService/ClearHistories","params":{}})"));
    const std::string cleared = client.read_line().value_or("");
    EXPECT_NE(cleared.find(R"("result")"), std::string::npos) << cleared;
}

}  // namespace
}  // namespace palomir::service
