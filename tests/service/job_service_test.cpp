// The job methods through host calls on a real catalog: pages of recorded
// jobs, a running job's live state, item pages, cancelling, unreadable stored
// failures, the bounds of a page, job events, and one call over the socket.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <string>

#include "host_calls.hpp"
#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

// Serialised requests do not name their own type, so each method name has to be used with its
// matching request and response types. The helpers of JobHost keep those together.
constexpr std::string_view k_list = "palomir.v1.JobService/ListJobs";
constexpr std::string_view k_get = "palomir.v1.JobService/GetJob";
constexpr std::string_view k_items = "palomir.v1.JobService/GetJobItems";
constexpr std::string_view k_cancel = "palomir.v1.JobService/CancelJob";

// Nanoseconds since the Unix epoch, the form in which the job rows here store their times.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A host with a temporary folder of its own, plus typed helpers for its calls. The host starts
// without a catalog: a test first writes what it needs straight into the package, closes it, and
// then calls open().
class JobHost {
  public:
    // options() runs while host_ is being initialised. It can use top_ because that member is
    // declared, and so constructed, earlier.
    explicit JobHost(bool read_only = false) : host_(HostMode::in_process, options(read_only)) {}

    template <typename Response>
    Result<Response> call(std::string_view method, const std::string& request) {
        return testing::call_for<Response>(host_, method, request);
    }

    // Jobs come newest first, and `before` is an exclusive bound. The empty default is the same as
    // leaving the field out, and starts at the newest job.
    Result<v1::ListJobsResponse> list(std::uint32_t limit, const std::string& before = "") {
        v1::ListJobsRequest request;
        request.set_limit(limit);
        request.set_before_job_id(before);
        return call<v1::ListJobsResponse>(k_list, request.SerializeAsString());
    }
    Result<v1::GetJobResponse> get(const std::string& id) {
        v1::GetJobRequest request;
        request.set_job_id(id);
        return call<v1::GetJobResponse>(k_get, request.SerializeAsString());
    }
    // `offset` counts items from zero in their recorded order, so a page can start anywhere
    // without a cursor from an earlier page.
    Result<v1::GetJobItemsResponse> items(const std::string& id, std::uint64_t offset,
                                          std::uint32_t limit) {
        v1::GetJobItemsRequest request;
        request.set_job_id(id);
        request.set_offset(offset);
        request.set_limit(limit);
        return call<v1::GetJobItemsResponse>(k_items, request.SerializeAsString());
    }
    // The answer tells whether this call cancelled the job. A job that is known but not active
    // gives false, whereas an unknown id is an error.
    Result<v1::CancelJobResponse> cancel(const std::string& id) {
        v1::CancelJobRequest request;
        request.set_job_id(id);
        return call<v1::CancelJobResponse>(k_cancel, request.SerializeAsString());
    }
    // Opening also starts a check of the catalog's files. That check is a job itself, takes the
    // next free id, and is named in the response as check_job_id.
    Result<v1::OpenCatalogResponse> open() {
        v1::OpenCatalogRequest request;
        request.set_path(package_.string());
        request.set_create(true);
        return call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog",
                                             request.SerializeAsString());
    }

    // Runs the task on the host's queue and returns its result. Tests use it to reach the catalog
    // service directly, where a plain call would run on the test's thread.
    template <typename Task>
    auto on_queue(Task task) -> decltype(task()) {
        return testing::on_host_queue(host_, std::move(task));
    }

    // Writes job rows straight into the package before the host opens it.
    std::vector<catalog::JobRecordId> write_rows(int count) {
        // On first use the package does not exist yet, so `true` has to let open create it. The
        // catalog is a local and closes on return, before the host opens the same package.
        catalog::Catalog catalog = catalog::Catalog::open(package_, true).value();
        std::vector<catalog::JobRecordId> ids;
        for (int i = 0; i < count; ++i) {
            // A new catalog numbers its jobs from 1, so write_rows(5) yields the ids 1 to 5. The
            // paging tests depend on that.
            catalog::JobRecord row =
                catalog::create_job_record(catalog, "import", now_ns()).value();
            // The row goes straight to an ended state. started_at is left alone, which a test
            // later reads back as a missing field.
            row.state = catalog::JobRecordState::succeeded;
            row.finished_at = now_ns();
            EXPECT_TRUE(catalog::update_job_record(catalog, row, {}).ok());
            ids.push_back(row.id);
        }
        return ids;
    }

    fs::path package() const { return package_; }
    fs::path top() const { return top_; }
    Host& host() { return host_; }

  private:
    HostOptions options(bool read_only) {
        fs::create_directories(top_ / "sockets");
        // `replace` sets exactly the owner's permissions, whatever the umask gave the new folder,
        // so group and others have no access to the sockets.
        fs::permissions(top_ / "sockets", fs::perms::owner_all, fs::perm_options::replace);
        HostOptions options;
        options.socket_directory = top_ / "sockets";
        options.read_only = read_only;
        return options;
    }

    // The order of these members matters. Each is built from the ones before it, and destruction
    // runs backwards, so the host stops before its folder is removed.
    const palomir::testing::TempDir dir_;
    // Resolves symbolic links in the temporary path. Tests compare file names reported by the host
    // as text, and an unresolved link would make them differ.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    Host host_;
};

// Gives a visible marker when the key is absent, so a failed comparison shows what went wrong. The
// detail must hold text: std::get throws for another type.
std::string text_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? "<missing>" : std::get<std::string>(found->second);
}

// Keeps the order of the page, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> ids_of(const v1::ListJobsResponse& page) {
    std::vector<std::string> ids;
    for (const v1::Job& job : page.jobs()) ids.push_back(job.job_id());
    return ids;
}

TEST(JobService, PagesRunBackwardsThroughTheRecordedJobs) {
    JobHost host;
    // Without a catalog: an empty list, but a page of 0 is refused first.
    EXPECT_EQ(host.list(5).value().jobs_size(), 0);
    // The first value on either side of the range 1 to 10000. They are refused with no catalog
    // open, so the limit is checked ahead of the catalog.
    for (const auto& [limit, reason] : {std::pair{0U, "a page holds at least one job"},
                                        std::pair{10001U, "a page holds at most 10000 jobs"}}) {
        const Result<v1::ListJobsResponse> refused = host.list(limit);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "the request cannot be carried out");
        EXPECT_EQ(text_detail(refused.error(), "argument"), "limit");
        EXPECT_EQ(text_detail(refused.error(), "reason"), reason);
    }

    // Written before open(), so these rows have the ids 1 to 5 and the file check that opening
    // starts becomes 6.
    host.write_rows(5);
    const Result<v1::OpenCatalogResponse> opened = host.open();
    ASSERT_TRUE(opened.ok());
    // Opening checked the files as job 6.
    EXPECT_EQ(opened.value().check_job_id(), "6");
    // Walks down the six jobs two at a time, passing the last id of one page as the bound of the
    // next: 6 and 5, then 4 and 3, then 2 and 1.
    EXPECT_EQ(ids_of(host.list(2).value()), (std::vector<std::string>{"6", "5"}));
    EXPECT_EQ(ids_of(host.list(2, "5").value()), (std::vector<std::string>{"4", "3"}));
    EXPECT_EQ(ids_of(host.list(2, "3").value()), (std::vector<std::string>{"2", "1"}));
    // Nothing lies below job 1. The end of the list is an empty page, not an error.
    EXPECT_TRUE(ids_of(host.list(2, "1").value()).empty());
    // The bound is read as a number, so "007" is 7. No job 7 exists, and none has to: the page
    // simply starts at the highest id below it, 6.
    EXPECT_EQ(ids_of(host.list(2, "007").value()), (std::vector<std::string>{"6", "5"}));
    // Ids are plain positive digits: zero and a leading sign are refused like letters. The error
    // returns the id as it was written.
    for (const std::string bad : {"abc", "0", "-3", "+4"}) {
        const Result<v1::ListJobsResponse> refused = host.list(2, bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().message(), "the catalog has no such job");
        EXPECT_EQ(text_detail(refused.error(), "entity"), "job");
        EXPECT_EQ(text_detail(refused.error(), "id"), bad);
    }
    const v1::Job recorded = host.get("3").value().job();
    EXPECT_EQ(recorded.type(), "import");
    EXPECT_EQ(recorded.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_TRUE(recorded.has_submitted_at());
    EXPECT_TRUE(recorded.has_finished_at());
    EXPECT_FALSE(recorded.has_started_at());
}

TEST(JobService, MissingJobsAndPagesOfItems) {
    JobHost host;
    // No catalog is open here, and the empty, unused and malformed ids are all answered the same
    // way, with the id repeated in the error.
    for (const std::string id : {"", "9", "x"}) {
        EXPECT_EQ(text_detail(host.get(id).error(), "id"), id);
        EXPECT_EQ(text_detail(host.cancel(id).error(), "id"), id);
        EXPECT_EQ(text_detail(host.items(id, 0, 10).error(), "id"), id);
    }
    // Job 1 does not exist either, yet the error concerns the limit. The bounds of the page are
    // checked before the job is looked up.
    EXPECT_EQ(text_detail(host.items("1", 0, 0).error(), "reason"),
              "a page holds at least one item");
    EXPECT_EQ(text_detail(host.items("1", 0, 100001).error(), "reason"),
              "a page holds at most 100000 items");

    // Creates the package and one ended job, to which the block below adds items. The block also
    // closes the catalog again before the host opens it.
    const catalog::JobRecordId row = host.write_rows(1)[0];
    {
        catalog::Catalog catalog = catalog::Catalog::open(host.package(), true).value();
        // The first value() unwraps the result of the read, the second the optional row, which is
        // empty when no job has that id.
        catalog::JobRecord record = catalog::job_record(catalog, row).value().value();
        // One item for each outcome. The columns are the item, its outcome, the error as JSON, the
        // reason and the output; the checks below find each text in its own field.
        const std::vector<catalog::JobItemRecord> items = {
            {"a", catalog::JobItemOutcome::succeeded, "", "", "out"},
            {"b", catalog::JobItemOutcome::skipped, "", "unchanged", ""},
            {"c", catalog::JobItemOutcome::failed,
             R"({"code":"ERROR_CODE_NOT_FOUND","message":"gone"})", "", ""},
        };
        ASSERT_TRUE(catalog::update_job_record(catalog, record, items).ok());
    }
    ASSERT_TRUE(host.open().ok());
    const v1::GetJobItemsResponse all = host.items(row.text(), 0, 100).value();
    ASSERT_EQ(all.items_size(), 3);
    EXPECT_EQ(all.items(0).output(), "out");
    EXPECT_EQ(all.items(1).outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(all.items(1).reason(), "unchanged");
    // The stored JSON comes back as a typed error: the name "ERROR_CODE_NOT_FOUND" has become the
    // enum value.
    EXPECT_EQ(all.items(2).error().message(), "gone");
    EXPECT_EQ(all.items(2).error().code(), v1::ERROR_CODE_NOT_FOUND);
    // Of the items 0, 1 and 2, an offset of 2 leaves just "c". An offset of 3 lies past the end
    // and gives an empty page.
    const v1::GetJobItemsResponse rest = host.items(row.text(), 2, 100).value();
    ASSERT_EQ(rest.items_size(), 1);
    EXPECT_EQ(rest.items(0).item(), "c");
    EXPECT_EQ(host.items(row.text(), 3, 100).value().items_size(), 0);
    // With a catalog open, an unknown job is still an error, unlike a known job whose items have
    // run out.
    EXPECT_EQ(host.items("99", 0, 10).error().code(), ErrorCode::not_found);
    // A job of an earlier run of the host is not cancelled.
    EXPECT_FALSE(host.cancel(row.text()).value().cancelled());
}

TEST(JobService, AStoredFailureThatDoesNotReadFailsTheJobAndItsPage) {
    JobHost host;
    const catalog::JobRecordId row = host.write_rows(1)[0];
    {
        catalog::Catalog catalog = catalog::Catalog::open(host.package(), true).value();
        catalog::JobRecord record = catalog::job_record(catalog, row).value().value();
        record.state = catalog::JobRecordState::failed;
        // The catalog stores this text unchecked: the update succeeds, and the trouble only shows
        // when the host turns the row into a message.
        record.failure = "not json";
        ASSERT_TRUE(catalog::update_job_record(catalog, record, {}).ok());
    }
    ASSERT_TRUE(host.open().ok());
    // One unreadable row fails the whole list, although the file check that opening started would
    // be on the same page. The list does not leave the row out silently.
    for (const Error& error : {host.get(row.text()).error(), host.list(10).error()}) {
        EXPECT_EQ(error.code(), ErrorCode::internal);
        EXPECT_EQ(error.message(), "the catalog records an error it cannot read");
    }
}

TEST(JobService, ARunningJobShowsItsLiveStateAndCanBeCancelled) {
    JobHost host;
    ASSERT_TRUE(host.open().ok());
    // Two latches hold the job at a known point: `begun` says that version 41 has started,
    // `release` lets it go on. The task borrows them, so the job has to end before the test does;
    // the last loop waits for that.
    std::latch begun(1);
    std::latch release(1);
    detail::VersionJob job;
    job.type = "add_tags";
    // The job picks its own versions, so 41 and 42 need not exist in the empty catalog. The task
    // below does not look them up.
    job.versions = [](catalog::Catalog&) -> Result<std::vector<catalog::VersionId>> {
        return std::vector<catalog::VersionId>{catalog::VersionId(41), catalog::VersionId(42)};
    };
    job.task = [&](catalog::Catalog&, catalog::VersionId version,
                   const detail::VersionStep& step) -> Result<detail::VersionOutcome> {
        // Only the first version blocks. The second gives the job something left to do, so a
        // cancellation can take effect before all its work is done.
        if (version == catalog::VersionId(41)) {
            // Reported before the latch opens, so the progress has been handed over by the time
            // the test starts to look for it.
            step.progress(0.25);
            begun.count_down();
            release.wait();
        }
        return detail::VersionOutcome{};
    };
    const std::string running = host.on_queue(
        [&] { return host.host().state().catalog_service.start_version_job(job).value(); });
    // A second job waits behind it.
    const std::string queued = host.on_queue(
        [&] { return host.host().state().catalog_service.start_version_job(job).value(); });
    begun.wait();
    // The live state reaches the runner's status at once.
    v1::Job live;
    // Polls for up to 500 × 5 ms, about 2.5 seconds plus the time of the calls. Comparing with ==
    // is sound because 0.25 is exact in binary.
    for (int attempt = 0; attempt < 500; ++attempt) {
        live = host.get(running).value().job();
        if (live.item_progress() == 0.25) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(live.state(), v1::JOB_STATE_RUNNING);
    EXPECT_EQ(live.current_item(), "41");
    EXPECT_EQ(live.item_progress(), 0.25);
    // Must come before `release`. The waiting job shares the same task and latches, and if it ran
    // it would count `begun` down below zero, which std::latch does not allow.
    EXPECT_TRUE(host.cancel(queued).value().cancelled());
    // Answers true while the task is still blocked: cancelling asks the job to stop and does not
    // wait until it has. Releasing only afterwards means that the request is in place when version
    // 41 finishes.
    EXPECT_TRUE(host.cancel(running).value().cancelled());
    release.count_down();
    v1::Job ended;
    // Allows about 5 seconds for the job to notice the request and record its end.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ended = host.get(running).value().job();
        if (ended.state() == v1::JOB_STATE_CANCELLED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ended.state(), v1::JOB_STATE_CANCELLED);
    // The live fields belong to a running job. After the end they are back to empty and 0, though
    // version 41 had reported 0.25.
    EXPECT_TRUE(ended.current_item().empty());
    EXPECT_EQ(ended.item_progress(), 0.0);
    // Cancelling the same job again gives false, not an error, because the job is known but has
    // ended.
    EXPECT_FALSE(host.cancel(running).value().cancelled());
}

TEST(JobService, ReadOnlyHostsRefuseCancellingBeforeDecoding) {
    JobHost host(true);
    // Sent as raw bytes, past the typed helpers. 0xff cannot begin a message, since its low three
    // bits give 7, which is no wire type. Receiving read_only_host therefore shows that the mode
    // was checked before decoding.
    const Result<std::string> answer =
        testing::call_and_wait(host.host(), k_cancel, "\xff\xff not a message");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host);
    // Reading methods still answer on a read-only host, here with an empty list as no catalog is
    // open.
    EXPECT_TRUE(host.list(1).ok());
}

// The job updates a subscriber receives.
class JobEvents {
  public:
    // Borrows this object, and the host calls it from outside the test's thread, hence the lock
    // around the list. Messages without a job update are not stored.
    MessageHandler on_message() {
        return [this](CallId, const std::string& bytes) {
            v1::SubscribeResponse response;
            EXPECT_TRUE(response.ParseFromString(bytes));
            std::lock_guard lock(mutex_);
            if (response.event().has_job_updated())
                updates_.push_back(response.event().job_updated());
            changed_.notify_all();
        };
    }
    // Returns the updates of one job in order of arrival. After 60 seconds it gives up and returns
    // what it has, so a missing event fails the caller's checks and does not hang the run.
    std::vector<v1::JobUpdated> wait_for_end(const std::string& job) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const v1::JobUpdated& update : updates_) {
                // Relies on the numbering of the enum: queued and running lie below
                // JOB_STATE_SUCCEEDED, the ended states at or above it. A new state must keep to
                // that order.
                if (update.job().job_id() == job &&
                    update.job().state() >= v1::JOB_STATE_SUCCEEDED) {
                    return true;
                }
            }
            return false;
        });
        // Still under the lock, because updates of other jobs may keep arriving.
        std::vector<v1::JobUpdated> of_job;
        for (const v1::JobUpdated& update : updates_) {
            if (update.job().job_id() == job) of_job.push_back(update);
        }
        return of_job;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<v1::JobUpdated> updates_;
};

TEST(JobService, SubscribersSeeAFileCheckFromQueuedToItsEndWithEachItemOnce) {
    JobHost host;
    const fs::path pictures = host.top() / "Pictures";
    fs::create_directories(pictures);
    {
        catalog::Catalog catalog = catalog::Catalog::open(host.package(), true).value();
        const catalog::Root root =
            catalog::add_root(catalog, pictures, catalog::RootAdditions::none).value();
        // All six photos share one default document. The hash in it is a placeholder, as the
        // photos are added without a content hash.
        const std::string document =
            document::document_json(
                document::default_document(document::DocumentSource{Hash128{1, 2}}))
                .value();
        for (int i = 0; i < 6; ++i) {
            const fs::path file = pictures / fmt::format("p{}.jpg", i);
            // The stream is a temporary and closes at the end of the statement, so the file has
            // its final size of one byte and its final time before either is recorded.
            std::ofstream(file) << "x";
            catalog::NewPhoto photo;
            // Converted to the system clock first: the file clock may count from another epoch,
            // and its raw value would not match the Unix times that the catalog compares.
            const std::int64_t written =
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch())
                    .count();
            // Size and time agree with the file on disk, so the check finds the photos that remain
            // unchanged and reports no item for them.
            photo.file = catalog::NewFile{.path = file,
                                          .size = 1,
                                          .modification_time = written,
                                          .format = "jpeg",
                                          .content_hash = std::nullopt};
            photo.document = document;
            ASSERT_TRUE(catalog::add_photo(catalog, root.id, photo).ok());
        }
    }
    // Half the files are gone: three items; the others only count.
    for (int i = 0; i < 3; ++i) fs::remove(pictures / fmt::format("p{}.jpg", i));

    JobEvents events;
    v1::SubscribeRequest subscribe;
    subscribe.add_types(v1::EVENT_TYPE_JOB_UPDATED);
    // Subscribing has to come before open(), which starts the check. A later subscriber could miss
    // the queued state that is expected first.
    host.host().call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                            events.on_message(), [](CallId, const Result<std::string>&) {});
    const Result<v1::OpenCatalogResponse> opened = host.open();
    ASSERT_TRUE(opened.ok());
    const std::vector<v1::JobUpdated> updates = events.wait_for_end(opened.value().check_job_id());
    // An ASSERT, because front() and updates[1] below need these entries. Queued, running and
    // ended make at least three.
    ASSERT_GE(updates.size(), 3U);
    EXPECT_EQ(updates.front().job().state(), v1::JOB_STATE_QUEUED);
    EXPECT_EQ(updates[1].job().state(), v1::JOB_STATE_RUNNING);
    EXPECT_EQ(updates.back().job().state(), v1::JOB_STATE_SUCCEEDED);
    // Each update carries only the items added since the one before. Joining them gives the full
    // list, and a repeated or lost item would show in the comparison.
    std::vector<std::string> items;
    for (const v1::JobUpdated& update : updates) {
        for (const v1::ItemResult& item : update.new_items()) items.push_back(item.item());
    }
    EXPECT_EQ(items, (std::vector<std::string>{(pictures / "p0.jpg").string(),
                                               (pictures / "p1.jpg").string(),
                                               (pictures / "p2.jpg").string()}));
    // Counts all six files, while only the three missing ones became items.
    EXPECT_EQ(updates.back().job().done(), 6U);
    // The row was written before the event went out.
    const v1::Job row = host.get(opened.value().check_job_id()).value().job();
    EXPECT_EQ(row.state(), v1::JOB_STATE_SUCCEEDED);
    // The recorded items match those sent in the events, so a client that did not subscribe can
    // still read them afterwards.
    EXPECT_EQ(host.items(row.job_id(), 0, 10).value().items_size(), 3);
}

TEST(JobService, AnswersOverTheCatalogsSocket) {
    JobHost host;
    host.write_rows(2);
    const Result<v1::OpenCatalogResponse> opened = host.open();
    ASSERT_TRUE(opened.ok());
    // The path is formed from the socket folder and the catalog's id, so it is known only after
    // the catalog is open.
    socket_test::LineClient client(
        detail::socket_path_for(host.top() / "sockets", opened.value().catalog().catalog_id()));
    ASSERT_TRUE(client.connected());
    // Each request is one line of JSON-RPC, with fields in protobuf's JSON spelling, such as
    // beforeJobId. Two rows were written and the file check is job 3, so one job before 3 is job
    // 2.
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.JobService/ListJobs","params":{"limit":1,"beforeJobId":"3"}})"));
    // If no line arrives, the empty text makes the search below fail, and the test reports that
    // without reading an empty optional.
    const std::string page = client.read_line().value_or("");
    EXPECT_NE(page.find(R"("jobId":"2")"), std::string::npos) << page;
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":2,"method":"palomir.v1.JobService/GetJob","params":{"jobId":"abc"}})"));
    const std::string missing = client.read_line().value_or("");
    // A refused call is answered on the same connection, with the same message as a call made
    // inside the process.
    EXPECT_NE(missing.find("the catalog has no such job"), std::string::npos) << missing;
}

}  // namespace
}  // namespace palomir::service
