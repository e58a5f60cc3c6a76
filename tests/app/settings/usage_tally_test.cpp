// The usage tally: the use names of a call, the counting rules, recording
// through the real host's call observer over the real backend, and many
// threads recording while the GUI thread takes.
#include "palomir/settings/usage_tally.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "real_backend.hpp"

namespace palomir::settings {
namespace {

using Names = std::vector<std::string>;
using Request = palomir::v1::ApplyOperationsRequest;

// The one method here whose request is looked into for names; other methods are passed with a null
// request and yield at most their call name.
constexpr std::string_view kApply = "palomir.v1.EditService/ApplyOperations";

// Appends a new operation on each call, so repeated calls build a list. Only the adjustment ends
// up in a use name; parameter and number just make the operation complete.
void setParameter(Request& request, const std::string& adjustment) {
    palomir::v1::SetParameter& set = *request.add_operations()->mutable_set_parameter();
    set.set_adjustment(adjustment);
    set.set_parameter("value");
    set.mutable_value()->set_number(1);
}

// The example of an edit: exposure twice, contrast once.
Request exposureTwiceAndContrast() {
    Request request;
    setParameter(request, "exposure");
    setParameter(request, "exposure");
    setParameter(request, "contrast");
    return request;
}

TEST(UsageTally, UseNamesOfApplyOperations) {
    EXPECT_EQ(UsageTally::useNames(kApply, nullptr), (Names{"call.ApplyOperations"}));
    const Request example = exposureTwiceAndContrast();
    // Each name is listed once however many operations carry it: three operations give two
    // "adjust." names. The call's name comes first and the rest are sorted, so contrast precedes
    // exposure although it was added last.
    EXPECT_EQ(UsageTally::useNames(kApply, &example),
              (Names{"call.ApplyOperations", "adjust.contrast", "adjust.exposure"}));

    // Unset operations are skipped; every case has its name.
    Request every;
    // An operation with no case chosen, as the oneof allows; it must not yield a name.
    every.add_operations();
    // Switching an adjustment on or off and resetting it count like setting a parameter: all three
    // give "adjust." and the adjustment's name.
    every.add_operations()->mutable_set_enabled()->set_adjustment("tone");
    every.add_operations()->mutable_reset_adjustment()->set_adjustment("hsl");
    // In protobuf, calling the mutable accessor is enough to choose the case, so these operations
    // can stay empty; their names come from the case alone.
    every.add_operations()->mutable_apply_settings();
    every.add_operations()->mutable_insert_local_adjustment();
    every.add_operations()->mutable_update_local_adjustment();
    every.add_operations()->mutable_remove_local_adjustment();
    every.add_operations()->mutable_move_local_adjustment();
    every.add_operations()->mutable_insert_retouch_spot();  // no spot: unspecified
    every.add_operations()->mutable_insert_retouch_spot()->mutable_spot()->set_mode(
        palomir::v1::RETOUCH_MODE_HEAL);
    every.add_operations()->mutable_insert_retouch_spot()->mutable_spot()->set_mode(
        palomir::v1::RETOUCH_MODE_CLONE);
    every.add_operations()->mutable_insert_retouch_spot()->mutable_spot()->set_mode(
        palomir::v1::RETOUCH_MODE_REMOVE);
    every.add_operations()->mutable_insert_retouch_spot()->mutable_spot()->set_mode(
        static_cast<palomir::v1::RetouchMode>(9));  // "retouch.(9)": dropped
    every.add_operations()->mutable_update_retouch_spot();
    every.add_operations()->mutable_remove_retouch_spot();
    every.add_operations()->mutable_move_retouch_spot();
    every.add_operations()->mutable_turn_photo();
    // Seventeen operations lead to sixteen names: the unset one and the one with mode 9 give none,
    // the other fifteen give one each, and the call adds its own. Inserting a retouch spot is
    // named by its mode, not by an "edit." name.
    EXPECT_EQ(UsageTally::useNames(kApply, &every),
              (Names{"call.ApplyOperations", "adjust.hsl", "adjust.tone", "edit.applySettings",
                     "edit.insertLocalAdjustment", "edit.moveLocalAdjustment",
                     "edit.moveRetouchSpot", "edit.removeLocalAdjustment", "edit.removeRetouchSpot",
                     "edit.turnPhoto", "edit.updateLocalAdjustment", "edit.updateRetouchSpot",
                     "retouch.clone", "retouch.heal", "retouch.remove", "retouch.unspecified"}));

    Request unset;
    unset.add_operations();
    unset.add_operations();
    EXPECT_EQ(UsageTally::useNames(kApply, &unset), (Names{"call.ApplyOperations"}));
}

TEST(UsageTally, NamesThatAreFilteredOut) {
    // The limit of 64 characters includes the prefix. Letters of either case, digits, underscores
    // and dots pass, while a hyphen, a space or a byte outside ASCII drops the name as a whole
    // instead of being replaced.
    const struct {
        std::string adjustment;
        bool kept;
    } adjustments[] = {
        {std::string(57, 'a'), true},  // "adjust." + 57 = 64 characters
        {std::string(58, 'a'), false},
        {"white_balance", true},
        {"Mixer2", true},
        {"tone-curve", false},
        {"tone curve", false},
        {"t\xc3\xb6ne", false},
        {"", true},  // "adjust." alone is made of allowed characters
    };
    for (const auto& c : adjustments) {
        Request request;
        setParameter(request, c.adjustment);
        const Names names = UsageTally::useNames(kApply, &request);
        // The call's own name is there in any case, so a kept adjustment makes two names and a
        // dropped one leaves one.
        EXPECT_EQ(names.size(), c.kept ? 2u : 1u) << c.adjustment;
    }

    // The name is the last non-empty part of the path, so slashes at either end make no difference
    // and a bare method name works too. GetInfo and GetCatalogInfo are well formed and still give
    // nothing: these two calls are not counted as use.
    const struct {
        std::string_view method;
        Names names;
    } methods[] = {
        {"palomir.v1.CatalogService/QueryVersions", {"call.QueryVersions"}},
        {"/palomir.v1.CatalogService/QueryVersions/", {"call.QueryVersions"}},
        {"QueryVersions", {"call.QueryVersions"}},
        {"palomir.v1.SystemService/GetInfo", {}},
        {"palomir.v1.CatalogService/GetCatalogInfo", {}},
        {"palomir.v1.Odd Service/Has Space", {}},
        {"/", {}},  // no part: the path itself, "call./", dropped
    };
    for (const auto& c : methods)
        EXPECT_EQ(UsageTally::useNames(c.method, nullptr), c.names) << c.method;
}

TEST(UsageTally, CountsOnlyWhileRecording) {
    UsageTally tally;
    // Taking from a tally that has recorded nothing is allowed and gives an empty map.
    EXPECT_TRUE(tally.take().empty());
    const Request example = exposureTwiceAndContrast();
    // Recording is off after construction, so this call must leave no trace.
    tally.record(kApply, &example);
    EXPECT_TRUE(tally.take().empty());

    tally.setRecording(true);
    // Counts go up by one per call and name, not per operation: the example sets exposure twice,
    // yet two calls make adjust.exposure 2, not 4.
    tally.record(kApply, &example);
    tally.record(kApply, &example);
    tally.record("palomir.v1.CatalogService/GetCatalogInfo", nullptr);
    EXPECT_EQ(tally.take(),
              (UsageTally::Counts{
                  {"call.ApplyOperations", 2}, {"adjust.contrast", 2}, {"adjust.exposure", 2}}));
    // take() hands the counts over and leaves the tally empty, so no use is reported twice.
    // Recording stays on, as the next call shows.
    EXPECT_TRUE(tally.take().empty());

    // Turning recording off drops what was not taken; on again starts empty.
    tally.record(kApply, nullptr);
    // Dropping the counts here matters for consent: what was recorded before switching off must
    // not turn up after switching on again.
    tally.setRecording(false);
    tally.setRecording(true);
    EXPECT_TRUE(tally.take().empty());
}

TEST(UsageTally, HoldsAtMost256NamesUntilTheNextTake) {
    UsageTally tally;
    tally.setRecording(true);
    // Fills the tally to its limit with Method0 to Method255. Newcomer would be name 257 and is
    // dropped, while names already held go on counting: Method0 and Method255 reach 2.
    for (int i = 0; i < 256; ++i) tally.record("Service/Method" + std::to_string(i), nullptr);
    tally.record("Service/Newcomer", nullptr);
    tally.record("Service/Method0", nullptr);
    tally.record("Service/Method255", nullptr);
    UsageTally::Counts taken = tally.take();
    // Size and absence are checked before the lookups by operator[], which would insert a missing
    // name and change the map.
    EXPECT_EQ(taken.size(), 256u);
    EXPECT_FALSE(taken.contains("call.Newcomer"));
    EXPECT_EQ(taken["call.Method0"], 2);
    EXPECT_EQ(taken["call.Method255"], 2);
    EXPECT_EQ(taken["call.Method1"], 1);

    // The take above emptied the tally, so there is room again and the name refused before is now
    // accepted.
    tally.record("Service/Newcomer", nullptr);
    EXPECT_EQ(tally.take(), (UsageTally::Counts{{"call.Newcomer", 1}}));
}

TEST(UsageTally, EightThreadsRecordWhileTheGuiThreadTakes) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 2000;
    auto tally = std::make_shared<UsageTally>();
    tally->setRecording(true);
    // Recording goes through the observer, as it does for a host, and not through record()
    // directly. The observer is given the shared pointer to the tally.
    const client::PalomirHost::Observer observer = UsageTally::observer(tally);
    const Request example = exposureTwiceAndContrast();

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads use the observer, the example and the counter by reference, so they have to
        // be joined before these locals go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Even rounds apply operations, odd ones query: 1000 of each per thread.
                if (i % 2 == 0) {
                    observer(kApply, &example);
                } else {
                    observer("palomir.v1.CatalogService/QueryVersions", nullptr);
                }
            }
            (void)t;
            // Raised after the thread's last call, so once the counter reaches kThreads all
            // recording is done.
            finished.fetch_add(1);
        });
    }
    UsageTally::Counts sum;
    int takes = 0;
    // Several takes may each hold a part of the same name's count, so the parts are added up by
    // name.
    auto add = [&](const UsageTally::Counts& taken) {
        for (const auto& [name, count] : taken) sum[name] += count;
    };
    // Takes without a pause while the threads record, so that takes and records overlap as often
    // as possible.
    while (finished.load() < kThreads) {
        add(tally->take());
        ++takes;
    }
    for (std::thread& thread : threads) thread.join();
    // Picks up what was recorded between the loop's last take and the end of the threads; without
    // it the sum could fall short.
    add(tally->take());
    // Shows that the loop ran at least once, so not everything was collected by the final take.
    EXPECT_GT(takes, 0);
    // 8 threads with 2000 calls make 16000, so each kind of call occurs 8000 times. Exact equality
    // means that no count was lost between two takes and none was handed out twice.
    const std::int64_t half = kThreads * kCalls / 2;
    EXPECT_EQ(sum, (UsageTally::Counts{{"call.ApplyOperations", half},
                                       {"adjust.contrast", half},
                                       {"adjust.exposure", half},
                                       {"call.QueryVersions", half}}));
}

// Awaits a call on the GUI thread's event loop.
template <typename T>
client::Result<T> finishTallyCall(client::TaskScope& scope, client::Call<T> call) {
    // The slot is shared with the coroutine: if the wait below runs out, this function returns
    // while the coroutine may still be waiting to write its result.
    auto into = std::make_shared<std::optional<client::Result<T>>>();
    // Call and slot are passed as parameters, not captured. Parameters live in the coroutine's
    // frame, whereas captures would belong to the lambda object, which is gone after this
    // statement.
    scope.start([](client::Call<T> running,
                   std::shared_ptr<std::optional<client::Result<T>>> out) -> client::Task<> {
        client::Result<T> result = co_await std::move(running);
        out->emplace(std::move(result));
    }(std::move(call), into));
    EXPECT_TRUE(
        palomir::testing::runUntil([&] { return into->has_value(); }, std::chrono::minutes(2)));
    // A time-out becomes an ordinary error result, so the ok() checks of the callers end the test
    // instead of reading an empty slot.
    if (!into->has_value()) return client::PalomirError(4, "no answer in time");
    return std::move(**into);
}

TEST(UsageTally, CountsTheRealHostsCallsThroughItsObserver) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    auto tally = std::make_shared<UsageTally>();
    // Which methods handed over a request, beside the tally's own observer.
    struct Seen {
        // The observer may run on another thread than the test, so the list is locked both where
        // it is written and where it is read at the end.
        std::mutex mutex;
        std::vector<std::pair<std::string, bool>> calls;
    };
    auto seen = std::make_shared<Seen>();
    const client::PalomirHost::Observer counting = UsageTally::observer(tally);
    // Wraps the tally's observer: notes the method and whether a request came with it, then passes
    // both on unchanged. The inner block releases the lock before the tally is called.
    ASSERT_TRUE(real.start([seen, counting](std::string_view method, const Request* request) {
        {
            std::lock_guard lock(seen->mutex);
            // The method arrives as a view, so it is copied into a string that can outlast the
            // call.
            seen->calls.emplace_back(std::string(method), request != nullptr);
        }
        counting(method, request);
    }));
    // Declared after the backend and therefore destroyed before it, so calls still pending end
    // first.
    client::TaskScope scope;
    const std::shared_ptr<client::PalomirHost>& host = real.host();

    // Not recording yet: the import's calls are not counted.
    ASSERT_TRUE(real.writeDng("first.dng"));
    palomir::v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(palomir::v1::ACTOR_USER);
    const auto started =
        finishTallyCall(scope, client::CatalogServiceClient(host).startImport(import));
    ASSERT_TRUE(started.ok()) << started.error().message;
    palomir::v1::GetJobRequest job;
    job.set_job_id(started->job_id());
    const QDeadlineTimer deadline(std::chrono::minutes(3));
    for (;;) {
        const auto answer = finishTallyCall(scope, client::JobServiceClient(host).getJob(job));
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        const palomir::v1::JobState state = answer->job().state();
        if (state == palomir::v1::JOB_STATE_SUCCEEDED) break;
        // Any state other than queued or running, such as a failed job, ends the test at once with
        // the answer's text instead of polling until the deadline.
        ASSERT_TRUE(state == palomir::v1::JOB_STATE_QUEUED ||
                    state == palomir::v1::JOB_STATE_RUNNING)
            << answer->DebugString();
        ASSERT_FALSE(deadline.hasExpired());
        // Asks again after other events; no fixed wait is relied on.
        palomir::testing::runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // The import and the job queries went through the observer as well, but recording was off, so
    // the tally has kept nothing.
    EXPECT_TRUE(tally->take().empty());

    tally->setRecording(true);
    palomir::v1::QueryVersionsRequest query;
    query.set_limit(10);
    const auto versions =
        finishTallyCall(scope, client::CatalogServiceClient(host).queryVersions(query));
    // One imported file has to give exactly one version; its id is used for the calls below.
    ASSERT_TRUE(versions.ok() && versions->versions_size() == 1);
    palomir::v1::GetDocumentRequest get;
    get.set_version_id(versions->versions(0).version_id());
    const auto document = finishTallyCall(scope, client::EditServiceClient(host).getDocument(get));
    ASSERT_TRUE(document.ok()) << document.error().message;
    Request apply;
    apply.set_version_id(versions->versions(0).version_id());
    apply.set_actor(palomir::v1::ACTOR_USER);
    // The revision as just read. The same request, with this number unchanged, is sent a second
    // time further down and is refused then.
    apply.set_expected_revision(document->revision());
    // Two operations on the same adjustment, which must come out as a single adjust.exposure.
    for (double ev : {0.5, 0.7}) {
        palomir::v1::SetParameter& exposure = *apply.add_operations()->mutable_set_parameter();
        exposure.set_adjustment("exposure");
        exposure.set_parameter("exposure_ev");
        exposure.mutable_value()->set_number(ev);
    }
    apply.add_operations()->mutable_turn_photo()->set_quarter_turns(1);
    const auto applied =
        finishTallyCall(scope, client::EditServiceClient(host).applyOperations(apply));
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    // A failed call is not counted.
    const auto refused =
        finishTallyCall(scope, client::EditServiceClient(host).applyOperations(apply));
    ASSERT_FALSE(refused.ok());
    palomir::v1::GetInfoRequest info;
    // This call succeeds while recording is on and is still missing from the counts below, because
    // GetInfo yields no use name.
    ASSERT_TRUE(finishTallyCall(scope, client::SystemServiceClient(host).getInfo(info)).ok());

    // Each count is 1: the refused second apply added neither its call name nor its adjustments,
    // and the two exposure steps count once.
    EXPECT_EQ(tally->take(), (UsageTally::Counts{{"call.QueryVersions", 1},
                                                 {"call.GetDocument", 1},
                                                 {"call.ApplyOperations", 1},
                                                 {"adjust.exposure", 1},
                                                 {"edit.turnPhoto", 1}}));
    std::lock_guard lock(seen->mutex);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(seen->calls.empty());
    // The list also holds the calls made before recording began. A request is handed over for
    // ApplyOperations alone; every other method seen here comes with null.
    for (const auto& [method, withRequest] : seen->calls) {
        EXPECT_EQ(withRequest, method == kApply) << method;
    }
}

}  // namespace
}  // namespace palomir::settings
