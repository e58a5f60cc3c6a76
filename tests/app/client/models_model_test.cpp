// The machine-learning models model over a scripted C interface with fed
// events: installs and their jobs, progress, removal, lookups, and the missing
// models of an error.

#include "palomir/client/models_model.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <optional>
#include <string>
#include <vector>

#include "model_harness.hpp"

namespace palomir::client {
namespace {

using palomir::testing::ModelHarness;
using palomir::v1::Job;

// Full method names, by which the harness finds both the requests recorded and the calls still
// waiting for an answer.
constexpr const char* kList = "palomir.v1.AIService/ListModels";
constexpr const char* kInstall = "palomir.v1.AIService/InstallModels";
constexpr const char* kRemove = "palomir.v1.AIService/RemoveModels";
constexpr const char* kGet = "palomir.v1.JobService/GetJob";
constexpr const char* kItems = "palomir.v1.JobService/GetJobItems";

Job job(const std::string& id, palomir::v1::JobState state, std::uint64_t failed = 0) {
    Job out;
    out.set_job_id(id);
    out.set_type("install_models");
    out.set_state(state);
    out.set_failed(failed);
    return out;
}

// The numeric code is cast to the schema's enum, so a test can write the same number here and in
// the failure it expects.
palomir::v1::ItemResult failedItem(int code, const std::string& message) {
    palomir::v1::ItemResult item;
    item.set_item("subject");
    item.set_outcome(palomir::v1::ITEM_OUTCOME_FAILED);
    item.mutable_error()->set_code(static_cast<palomir::v1::ErrorCode>(code));
    item.mutable_error()->set_message(message);
    return item;
}

// The job is a full snapshot, while the items are only those new with this event. They are taken
// by value so that they can be moved into the message.
palomir::v1::Event updated(const Job& job, std::vector<palomir::v1::ItemResult> items = {}) {
    palomir::v1::Event event;
    *event.mutable_job_updated()->mutable_job() = job;
    for (auto& item : items) *event.mutable_job_updated()->add_new_items() = std::move(item);
    return event;
}

// The code is checked first: anything but 600 gives no ids, whatever the details hold. Then a
// non-empty string under model_ids is split at its commas and empty parts are dropped, so "a, b,"
// gives "a" and " b". Only when that detail is empty or not a string is a string model_id used.
TEST(MissingModels, IdsOfANotInstalledErrorAndItsVersionCount) {
    struct Case {
        const char* name;
        PalomirError error;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"two commas in a row",
         PalomirError(600, "", {{"model_ids", std::string("a,,b")}}),
         {"a", "b"}},
        {"a blank after a comma stays",
         PalomirError(600, "", {{"model_ids", std::string("a, b,")}}),
         {"a", " b"}},
        {"an empty model_ids falls through",
         PalomirError(600, "", {{"model_ids", std::string()}, {"model_id", std::string("c")}}),
         {"c"}},
        {"a model_ids of another kind falls through",
         PalomirError(600, "", {{"model_ids", std::int64_t(4)}, {"model_id", std::string("c")}}),
         {"c"}},
        {"neither", PalomirError(600, "", {{"model_id", true}}), {}},
        {"another code",
         PalomirError(2, "", {{"model_ids", std::string("a,b")}, {"model_id", std::string("a")}}),
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(missingModelIDs(c.error), c.ids) << c.name;

    // Unlike the model ids, the version count is read whatever the code is. It must be stored as
    // an integer, so the double 3.0 counts as absent.
    EXPECT_EQ(versions(PalomirError(2, "", {{"versions", std::int64_t(3)}})), 3);
    EXPECT_EQ(versions(PalomirError(600, "", {{"versions", 3.0}})), std::nullopt);
    EXPECT_EQ(versions(PalomirError(600)), std::nullopt);
}

// Each test starts with a model whose first listing has already been answered. The order of the
// two members matters: model_ is built from the harness's host and hub, so harness_ must be
// constructed before it and destroyed after it.
class ModelsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        palomir::v1::ListModelsResponse listed;
        // The id "subject" is listed twice on purpose, so that lookups have a duplicate to choose
        // from.
        for (const char* id : {"subject", "sky", "subject"}) {
            palomir::v1::Model& model = *listed.add_models();
            model.set_model_id(id);
            // The size already counts the model just added, so 3 means the third entry, named
            // "subject again". In the same way 2 means "sky", the one installed model and the one
            // with a download size of 0.
            model.set_name(std::string(id) + (listed.models_size() == 3 ? " again" : ""));
            model.set_installed(listed.models_size() == 2);
            model.set_download_bytes(listed.models_size() == 2 ? 0 : 45'200'000);
        }
        harness_.answer(harness_.held(kList).front(), listed);
        ASSERT_EQ(model_.models().size(), 3u);
    }

    // Counts all the listings requested so far, including the one made at construction. Tests
    // therefore take the count before a step and compare the difference.
    std::size_t listings() {
        return harness_.requests<palomir::v1::ListModelsRequest>(kList).size();
    }

    // Starts installing "subject" and answers InstallModels with job "7".
    void startInstall() {
        model_.install("subject");
        palomir::v1::InstallModelsResponse started;
        started.set_job_id("7");
        harness_.answer(harness_.held(kInstall).front(), started);
    }

    // Answers the oldest GetJob still waiting. An install must have been started and answered
    // first, because the model asks for the job only once it knows the id.
    void answerJob(const Job& status) {
        palomir::v1::GetJobResponse response;
        *response.mutable_job() = status;
        harness_.answer(harness_.held(kGet).front(), response);
    }

    ModelHarness harness_;
    ModelsModel model_{harness_.host(), harness_.hub()};
};

// The first of the two "subject" entries wins, so the name is not "subject again". Ids are matched
// by exact case. An unknown id gives nullopt, which keeps it apart from false, the answer for a
// known model that is not installed.
TEST_F(ModelsModelTest, LookupsAnswerForTheFirstModelWithTheId) {
    EXPECT_EQ(model_.modelName("subject"), QStringLiteral("subject"));
    EXPECT_EQ(model_.isInstalled("subject"), false);
    EXPECT_EQ(model_.isInstalled("sky"), true);
    EXPECT_EQ(model_.modelName("Subject"), std::nullopt);
    EXPECT_EQ(model_.isInstalled("none"), std::nullopt);
    EXPECT_EQ(model_.downloadSizeText("none"), std::nullopt);
    EXPECT_EQ(model_.downloadSizeText("sky"), std::nullopt) << "no size given is not 0 bytes";
    // SI units in the user's locale.
    const QLocale saved;
    // The listed 45'200'000 bytes divided by 1'000'000 are 45.2 MB; the two locales differ only in
    // the decimal mark.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(model_.downloadSizeText("subject"), QStringLiteral("45.2 MB"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(model_.downloadSizeText("subject"), QStringLiteral("45,2 MB"));
    // Restored because the default locale is shared by every test in the process.
    QLocale::setDefault(saved);
}

TEST_F(ModelsModelTest, InstallingTwiceSendsOneRequestAndProgressFollowsTheJob) {
    // No value means that no installation is running; 0.0, expected below, means that one has
    // started without measurable progress.
    EXPECT_EQ(model_.installProgress("subject"), std::nullopt);
    model_.install("subject");
    // The first request is still unanswered, so the second call has to be recognised by the model
    // id alone, before any job id exists.
    model_.install("subject");
    EXPECT_EQ(model_.installProgress("subject"), 0.0);
    EXPECT_EQ(model_.installing().count("subject"), 1u);
    palomir::v1::InstallModelsResponse started;
    started.set_job_id("7");
    harness_.answer(harness_.held(kInstall).front(), started);
    const auto requests = harness_.requests<palomir::v1::InstallModelsRequest>(kInstall);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].model_ids_size(), 1);
    EXPECT_EQ(requests[0].model_ids(0), "subject");
    EXPECT_FALSE(requests[0].reinstall());
    // The model asks for the job's state itself as soon as it has the id, so a job that moved on
    // before the id was known is not missed.
    EXPECT_EQ(harness_.requests<palomir::v1::GetJobRequest>(kGet).front().job_id(), "7");
    answerJob(job("7", palomir::v1::JOB_STATE_QUEUED));

    struct Progress {
        std::uint64_t done;
        std::uint64_t total;
        double item;
        double expected;
    };
    // Progress is the finished items plus the fraction of the current one, over the total: (1 +
    // 0.5) / 4 = 0.375. A total of 0 gives 0 instead of a division by zero, and the result is
    // capped at 1, so 4.5 / 4 and 9 / 4 both show as 1.
    for (const Progress& p : {Progress{0, 0, 0.5, 0.0}, Progress{1, 4, 0.5, 0.375},
                              Progress{4, 4, 0.5, 1.0}, Progress{9, 4, 0.0, 1.0}}) {
        Job status = job("7", palomir::v1::JOB_STATE_RUNNING);
        status.set_done(p.done);
        status.set_total(p.total);
        status.set_item_progress(p.item);
        harness_.publish(updated(status));
        EXPECT_EQ(model_.installProgress("subject"), p.expected) << p.done << "/" << p.total;
    }
    // Another job's event changes nothing.
    harness_.publish(updated(job("8", palomir::v1::JOB_STATE_FAILED)));
    EXPECT_EQ(model_.failure(), std::nullopt);
    const std::size_t before = listings();
    // A final state ends the installation, forgets the job and requests a new listing, since what
    // is installed may have changed.
    harness_.publish(updated(job("7", palomir::v1::JOB_STATE_SUCCEEDED)));
    EXPECT_EQ(model_.installProgress("subject"), std::nullopt);
    EXPECT_TRUE(model_.jobs().empty());
    EXPECT_EQ(model_.failure(), std::nullopt);
    harness_.held(kList);
    EXPECT_EQ(listings(), before + 1);
    // Ended: a new call installs again.
    model_.install("subject");
    EXPECT_EQ(harness_.held(kInstall).size(), 1u);
}

// A job can finish before its GetJob is answered, and then no later event would report the end.
// The answer itself therefore has to do everything a final event does: clear the installation,
// forget the job, set the failure and refresh the listing.
TEST_F(ModelsModelTest, AJobFinalWhenGetJobAnswersIsAppliedAtOnce) {
    struct Case {
        const char* name;
        palomir::v1::JobState state;
        std::uint64_t failed;
        std::optional<palomir::v1::ItemResult> item;
        // No value means that the model must show no failure. 0 means that it must show one whose
        // code is 0, as for a job that failed without an error record.
        std::optional<int> failure;
    };
    const std::vector<Case> cases = {
        {"cancelled: no failure", palomir::v1::JOB_STATE_CANCELLED, 0, std::nullopt, std::nullopt},
        {"succeeded with a failed item read from its items", palomir::v1::JOB_STATE_SUCCEEDED, 1,
         failedItem(604, "no download"), 604},
        {"failed without a record", palomir::v1::JOB_STATE_FAILED, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases use the same model, so a failure left by the case before would otherwise
        // be taken for this one's.
        model_.setFailure(std::nullopt);
        startInstall();
        const std::size_t before = listings();
        answerJob(job("7", c.state, c.failed));
        // The job carries only a count of failed items, not their errors. The model therefore has
        // to fetch the items, starting at offset 0 with at most 100, before it can show why the
        // installation failed.
        if (c.failed > 0) {
            const std::vector<std::uint64_t> held = harness_.held(kItems);
            ASSERT_EQ(held.size(), 1u);
            const auto page = harness_.requests<palomir::v1::GetJobItemsRequest>(kItems).back();
            EXPECT_EQ(page.job_id(), "7");
            EXPECT_EQ(page.offset(), 0u);
            EXPECT_EQ(page.limit(), 100u);
            palomir::v1::GetJobItemsResponse items;
            *items.add_items() = *c.item;
            harness_.answer(held.front(), items);
        }
        EXPECT_TRUE(model_.installing().empty());
        EXPECT_TRUE(model_.jobs().empty());
        EXPECT_EQ(model_.failure() ? std::optional<int>(model_.failure()->code) : std::nullopt,
                  c.failure);
        // Answering the listing keeps it from being the first one held in the next round. The
        // empty answer also leaves the model with no entries, yet the next round still installs
        // "subject": installing does not depend on the listing.
        harness_.answer(harness_.held(kList).front(), palomir::v1::ListModelsResponse());
        EXPECT_EQ(listings(), before + 1);
    }
}

// The event and the GetJob answer can both report the same end. Whichever comes first is applied,
// and the other must find nothing left to do.
TEST_F(ModelsModelTest, AFinalEventWhileGetJobWaitsLeavesTheLaterAnswerNothingToDo) {
    startInstall();
    harness_.publish(updated(job("7", palomir::v1::JOB_STATE_FAILED)));
    EXPECT_TRUE(model_.installing().empty());
    ASSERT_TRUE(model_.failure().has_value());
    // Clears the failure the event set, so that it would show if the late answer were applied a
    // second time.
    model_.setFailure(std::nullopt);
    answerJob(job("7", palomir::v1::JOB_STATE_FAILED));
    EXPECT_EQ(model_.failure(), std::nullopt);
    EXPECT_TRUE(model_.installing().empty());
}

// A job may end as succeeded although one of its items failed. The model has to report that item's
// error whether it arrives with the final event or has to be read back from the job's items.
TEST_F(ModelsModelTest, AFailedItemIsNeverShownAsSuccess) {
    for (const bool inFinalEvent : {true, false}) {
        SCOPED_TRACE(inFinalEvent ? "the error in the final event"
                                  : "the error only in an earlier event");
        model_.setFailure(std::nullopt);
        startInstall();
        answerJob(job("7", palomir::v1::JOB_STATE_RUNNING));
        if (!inFinalEvent) {
            harness_.publish(
                updated(job("7", palomir::v1::JOB_STATE_RUNNING, 1), {failedItem(604, "earlier")}));
            // The failed item is not shown while the job still runs; a failure is set only when
            // the job ends.
            EXPECT_EQ(model_.failure(), std::nullopt);
            harness_.publish(updated(job("7", palomir::v1::JOB_STATE_SUCCEEDED, 1)));
            // The final event says that one item failed but brings no items, which is what makes
            // the model ask for them.
            const std::vector<std::uint64_t> held = harness_.held(kItems);
            ASSERT_EQ(held.size(), 1u);
            palomir::v1::GetJobItemsResponse items;
            *items.add_items() = failedItem(604, "earlier");
            harness_.answer(held.front(), items);
        } else {
            harness_.publish(
                updated(job("7", palomir::v1::JOB_STATE_SUCCEEDED, 1), {failedItem(604, "final")}));
        }
        ASSERT_TRUE(model_.failure().has_value());
        EXPECT_EQ(model_.failure()->code, 604);
        EXPECT_EQ(model_.failure()->message, inFinalEvent ? "final" : "earlier");
        harness_.answer(harness_.held(kList).front(), palomir::v1::ListModelsResponse());
    }
    // Succeeded without failed items: failure stays as it was.
    model_.setFailure(PalomirError(9, "earlier failure"));
    startInstall();
    answerJob(job("7", palomir::v1::JOB_STATE_SUCCEEDED));
    EXPECT_EQ(model_.failure(), PalomirError(9, "earlier failure"));
}

TEST_F(ModelsModelTest, FailedRequestsEndTheInstallationAndShowTheirError) {
    model_.install("subject");
    // The request fails before a job id exists, so the model id has to be released without any job
    // event.
    harness_.fail(harness_.held(kInstall).front(), 1, "no model source");
    EXPECT_TRUE(model_.installing().empty());
    EXPECT_EQ(model_.failure(), PalomirError(1, "no model source"));

    startInstall();
    // Here the job has started and only the question about its state failed. The installation no
    // longer counts as running, but its job id is kept.
    harness_.fail(harness_.held(kGet).front(), 4, "broke");
    EXPECT_TRUE(model_.installing().empty());
    EXPECT_EQ(model_.failure()->code, 4);
    // The job stays known: its later events are still applied.
    EXPECT_EQ(model_.jobs().count("7"), 1u);

    // Taken just before the removal, because even a removal that fails must lead to one new
    // listing.
    const std::size_t before = listings();
    model_.remove("sky");
    harness_.fail(harness_.held(kRemove).front(), 700, "read-only");
    EXPECT_EQ(model_.failure()->code, 700);
    harness_.held(kList);
    EXPECT_EQ(listings(), before + 1);
    EXPECT_EQ(harness_.requests<palomir::v1::RemoveModelsRequest>(kRemove).front().model_ids(0),
              "sky");
}

}  // namespace
}  // namespace palomir::client
