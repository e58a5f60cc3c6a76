// The lens profiles model over a scripted C interface with fed events: the
// profile files a list of URLs names, imports, lookups, and the jobs of
// deletions and assignments.

#include "palomir/client/lens_profiles_model.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using palomir::testing::ModelHarness;
using palomir::testing::runUntil;
using palomir::v1::LensProfile;

// Each test drives LensProfilesModel without a backend: an operation is started as a coroutine in
// a TaskScope, its calls are held by the harness under the method names below, and the test
// answers or fails them by hand. Because the model sends its calls one after another, the order of
// the answers in a test is also the order the model must keep. An operation that changes something
// ends with a refresh, which has to be answered too before its task finishes. Job events are
// published separately, so a test can place the end of a job before or after the answer that names
// it.
constexpr const char* kProfiles = "palomir.v1.LensProfileService/ListLensProfiles";
constexpr const char* kLenses = "palomir.v1.LensProfileService/ListLenses";
constexpr const char* kImport = "palomir.v1.LensProfileService/ImportLensProfile";
constexpr const char* kDelete = "palomir.v1.LensProfileService/DeleteLensProfile";
constexpr const char* kAssign = "palomir.v1.LensProfileService/AssignLensProfile";

// The lenses keep the order given, which the lookup test relies on when it reads lenses(0). An
// empty id is allowed and stands for a listed profile that has none.
LensProfile profile(const std::string& id, const std::vector<std::string>& lenses = {}) {
    LensProfile out;
    out.set_lens_profile_id(id);
    for (const std::string& lens : lenses) out.add_lenses(lens);
    return out;
}

// The event carries no failure record even for a failed state; a test that needs one adds it to
// the returned event.
palomir::v1::Event jobEvent(const std::string& id, palomir::v1::JobState state) {
    palomir::v1::Event event;
    event.mutable_job_updated()->mutable_job()->set_job_id(id);
    event.mutable_job_updated()->mutable_job()->set_state(state);
    return event;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// calling test. The parent folders are created first because opening a file for writing does not
// create them.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Comparing local paths rather than URLs lets the expected values be written as plain strings.
std::vector<QString> paths(const std::vector<QUrl>& urls) {
    std::vector<QString> out;
    for (const QUrl& url : urls) out.push_back(url.toLocalFile());
    return out;
}

// Stores the result of a task where the test can poll it: the optional stays empty until the task
// has finished, so has_value() doubles as the completion signal. The task is taken by value so
// that the coroutine frame owns it, while out must outlive the coroutine.
template <typename T>
Task<> into(Task<T> task, std::optional<T>* out) {
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}

Task<> done(Task<> task, bool* finished) {
    co_await std::move(task);
    *finished = true;
}

// The names cover each way a file can drop out: hidden itself, inside a hidden folder, another
// suffix, or "lcp" as a whole name without a dot. The folder "only" exists just to give a folder
// without profiles.
TEST(LensProfileFiles, KeepsVisibleProfilesOnceInCodePointOrder) {
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* name : {"a.LCP", "sub/b.lcp", ".hidden.lcp", "c.xml", ".folder/d.lcp",
                             "sub/deeper/e.Lcp", "lcp", "only/x.txt"}) {
        touch(root + "/" + name);
    }
    // U+FF5E sorts before U+1F600 by code point, after it in UTF-16.
    touch(root + "/order/" + QString::fromUtf8("\xef\xbd\x9e") + ".lcp");
    // In UTF-16 this character starts with the surrogate D83D, which is below FF5E, so a plain
    // QString comparison would list it first. The expected list has it second.
    touch(root + "/order/" + QString::fromUtf8("\xf0\x9f\x98\x80") + ".lcp");
    // The link leads to a folder with two profiles; if links were followed, b.lcp and e.Lcp would
    // turn up again under "linked".
    ASSERT_TRUE(QFile::link(root + "/sub", root + "/linked"));
    struct Case {
        const char* name;
        std::vector<QString> given;
        std::vector<QString> kept;
    };
    // Hidden files are skipped only while a folder is walked; a path given directly is judged by
    // its suffix, without asking whether it is hidden or exists. Duplicates are found on the
    // cleaned path, so "sub/./b.lcp" and "sub/deeper/../b.lcp" both fall together with
    // "sub/b.lcp".
    const std::vector<Case> cases = {
        {"a folder: visible profiles in any letter case, links not followed",
         {root},
         {root + "/a.LCP", root + QString::fromUtf8("/order/\xef\xbd\x9e.lcp"),
          root + QString::fromUtf8("/order/\xf0\x9f\x98\x80.lcp"), root + "/sub/b.lcp",
          root + "/sub/deeper/e.Lcp"}},
        {"the same file directly, twice, and through its folder",
         {root + "/sub/b.lcp", root + "/sub/./b.lcp", root + "/sub/deeper/../b.lcp", root + "/sub"},
         {root + "/sub/b.lcp", root + "/sub/deeper/e.Lcp"}},
        {"only other files", {root + "/c.xml", root + "/only", root + "/lcp"}, {}},
        {"a hidden profile named directly is kept",
         {root + "/.hidden.lcp"},
         {root + "/.hidden.lcp"}},
        {"a missing file counts by its name", {root + "/gone.lcp"}, {root + "/gone.lcp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QUrl> urls;
        for (const QString& path : c.given) urls.push_back(QUrl::fromLocalFile(path));
        EXPECT_EQ(paths(LensProfilesModel::lensProfileFiles(urls)), c.kept);
    }
}

TEST(LensProfilesLookups, NormalisedNamesProfilesForALensAndById) {
    struct Case {
        QString name;
        QString normalised;
    };
    // Normalising lowers the letters, beyond ASCII too, and removes all the white space shown
    // here, inside the name as well as around it, including the no-break space. A name of blanks
    // alone becomes empty.
    const std::vector<Case> names = {
        {QStringLiteral(" Lens 24-70mm F2.8"), QStringLiteral("lens24-70mmf2.8")},
        {QStringLiteral("lens 24-70MM f2.8"), QStringLiteral("lens24-70mmf2.8")},
        {QStringLiteral("\tÉCLAIR\u00a0 50\n"), QStringLiteral("éclair50")},
        {QStringLiteral("   "), QString()},
    };
    for (const Case& c : names)
        EXPECT_EQ(LensProfilesModel::normalizedLensName(c.name), c.normalised)
            << c.name.toStdString();

    ModelHarness harness;
    LensProfilesModel model(harness.host(), harness.hub());
    // Declared after the model so that it is destroyed first, while the model its coroutine uses
    // still exists.
    TaskScope scope;
    bool refreshed = false;
    scope.start(done(model.refresh(), &refreshed));
    palomir::v1::ListLensProfilesResponse listed;
    *listed.add_lens_profiles() = profile("", {"Lens 24-70mm F2.8"});
    *listed.add_lens_profiles() = profile("7", {"Other", "Lens 24-70mm F2.8"});
    *listed.add_lens_profiles() = profile("7", {"Third"});
    // The profiles must be answered before the lenses, since the model asks for lenses only once
    // the profile listing has succeeded.
    harness.answer(harness.held(kProfiles).front(), listed);
    harness.answer(harness.held(kLenses).front(), palomir::v1::ListLensesResponse());
    ASSERT_TRUE(runUntil([&] { return refreshed; }));
    // An empty id finds nothing although a profile with an empty id is listed. For the id "7",
    // listed twice, the first entry wins: its first lens is "Other", not "Third".
    EXPECT_EQ(model.profile(""), std::nullopt);
    ASSERT_TRUE(model.profile("7").has_value());
    EXPECT_EQ(model.profile("7")->lenses(0), "Other");
    EXPECT_EQ(model.profile("8"), std::nullopt);
    // The match is on any lens of a profile, not just the first: profile "7" names this one
    // second. Results keep the order of the listing.
    const std::vector<LensProfile> found =
        model.profilesForLens(QStringLiteral("lens 24-70MM f2.8"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].lens_profile_id(), "");
    EXPECT_EQ(found[1].lens_profile_id(), "7");
    // A blank name normalises to nothing and must give no profiles.
    EXPECT_TRUE(model.profilesForLens(QStringLiteral("   ")).empty());
}

class LensProfilesModelTest : public ::testing::Test {
  protected:
    // Answers the refresh that follows an operation.
    void answerRefresh() {
        // Each front() needs a held call, so using this helper also demands that the model did
        // start a refresh.
        harness_.answer(harness_.held(kProfiles).front(), palomir::v1::ListLensProfilesResponse());
        harness_.answer(harness_.held(kLenses).front(), palomir::v1::ListLensesResponse());
    }

    ModelHarness harness_;
    LensProfilesModel model_{harness_.host(), harness_.hub()};
    // Last of the members, so it is destroyed before the model and the harness its tasks work
    // with.
    TaskScope scope_;
};

TEST_F(LensProfilesModelTest, ImportsEachFileInOrderGoingOnAfterAFailure) {
    QTemporaryDir dir;
    for (const char* name : {"a.LCP", "sub/b.lcp", "sub/c.lcp", ".hidden.lcp", "c.xml"})
        touch(dir.path() + "/" + name);
    std::optional<std::vector<LensProfile>> imported;
    scope_.start(into(model_.importProfiles({QUrl::fromLocalFile(dir.path())}), &imported));
    // One at a time: the first answered, the second failing, the third
    // answered without a profile.
    palomir::v1::ImportLensProfileResponse first;
    *first.mutable_lens_profile() = profile("1");
    harness_.answer(harness_.held(kImport).front(), first);
    // Once the first call is answered it is no longer held, so front() now gives the call for
    // sub/b.lcp.
    harness_.fail(harness_.held(kImport).front(), 1, "not a profile");
    harness_.answer(harness_.held(kImport).front(), palomir::v1::ImportLensProfileResponse());
    answerRefresh();
    ASSERT_TRUE(runUntil([&] { return imported.has_value(); }));
    // Three files are sent and two results come back: the failure adds no entry, while the answer
    // without a profile adds an empty one. Positions in the result therefore need not match
    // positions among the files.
    ASSERT_EQ(imported->size(), 2u);
    EXPECT_EQ((*imported)[0].lens_profile_id(), "1");
    // Protobuf messages have no equality operator, so the serialised bytes are compared.
    EXPECT_EQ((*imported)[1].SerializeAsString(), LensProfile().SerializeAsString());
    // The failure of the second file outlasts both the later import and the successful refresh.
    ASSERT_TRUE(model_.failure().has_value());
    EXPECT_EQ(model_.failure()->message, "not a profile");
    std::vector<std::string> sent;
    for (const auto& request : harness_.requests<palomir::v1::ImportLensProfileRequest>(kImport)) {
        sent.push_back(request.path());
    }
    const std::string root = dir.path().toStdString();
    EXPECT_EQ(sent, (std::vector<std::string>{root + "/a.LCP", root + "/sub/b.lcp",
                                              root + "/sub/c.lcp"}));
}

TEST_F(LensProfilesModelTest, ImportingNoProfileFileSendsNothingButStillRefreshes) {
    QTemporaryDir dir;
    touch(dir.path() + "/c.xml");
    std::optional<std::vector<LensProfile>> imported;
    scope_.start(
        into(model_.importProfiles({QUrl::fromLocalFile(dir.path() + "/c.xml")}), &imported));
    answerRefresh();
    ASSERT_TRUE(runUntil([&] { return imported.has_value(); }));
    EXPECT_TRUE(imported->empty());
    EXPECT_TRUE(harness_.requests<palomir::v1::ImportLensProfileRequest>(kImport).empty());
    // Exactly one lens listing also shows that constructing the model does not list anything by
    // itself.
    EXPECT_EQ(harness_.requests<palomir::v1::ListLensesRequest>(kLenses).size(), 1u);
}

TEST_F(LensProfilesModelTest, AFailingProfileListingStopsTheRefresh) {
    bool refreshed = false;
    scope_.start(done(model_.refresh(), &refreshed));
    // The task still finishes when the listing fails; the error is left in failure() instead.
    harness_.fail(harness_.held(kProfiles).front(), 4, "broke");
    ASSERT_TRUE(runUntil([&] { return refreshed; }));
    EXPECT_TRUE(harness_.requests<palomir::v1::ListLensesRequest>(kLenses).empty());
    EXPECT_TRUE(model_.profiles().empty());
    EXPECT_EQ(model_.failure()->code, 4);
}

TEST_F(LensProfilesModelTest, JobsOfDeletionsAndAssignmentsAreFollowedToTheirEnd) {
    // A deletion without a job.
    bool deleted = false;
    // The answer has no job id, so there is nothing to follow and working() must stay empty.
    scope_.start(done(model_.deleteProfile("3"), &deleted));
    harness_.answer(harness_.held(kDelete).front(), palomir::v1::DeleteLensProfileResponse());
    answerRefresh();
    ASSERT_TRUE(runUntil([&] { return deleted; }));
    EXPECT_TRUE(model_.working().empty());
    const auto deleteRequest =
        harness_.requests<palomir::v1::DeleteLensProfileRequest>(kDelete).front();
    EXPECT_EQ(deleteRequest.lens_profile_id(), "3");
    EXPECT_EQ(deleteRequest.actor(), palomir::v1::ACTOR_USER);

    // Two assignments with jobs.
    for (const char* job : {"11", "12"}) {
        // The empty profile id is passed on as it is, and both jobs stay in working() because no
        // event has ended them yet.
        bool assigned = false;
        scope_.start(done(model_.assign("Lens 24-70mm F2.8", "", true), &assigned));
        palomir::v1::AssignLensProfileResponse answer;
        answer.set_job_id(job);
        harness_.answer(harness_.held(kAssign).front(), answer);
        answerRefresh();
        ASSERT_TRUE(runUntil([&] { return assigned; }));
    }
    const auto assignRequest =
        harness_.requests<palomir::v1::AssignLensProfileRequest>(kAssign).front();
    EXPECT_EQ(assignRequest.lens(), "Lens 24-70mm F2.8");
    EXPECT_EQ(assignRequest.lens_profile_id(), "");
    EXPECT_TRUE(assignRequest.replace_other_profiles());
    EXPECT_EQ(assignRequest.actor(), palomir::v1::ACTOR_USER);
    EXPECT_EQ(model_.working(), (std::set<std::string>{"11", "12"}));

    // Three by now: one refresh after the deletion and one after each of the two assignments.
    const std::size_t listings =
        harness_.requests<palomir::v1::ListLensProfilesRequest>(kProfiles).size();
    // Events of other jobs and running ones change nothing.
    harness_.publish(jobEvent("99", palomir::v1::JOB_STATE_SUCCEEDED));
    harness_.publish(jobEvent("11", palomir::v1::JOB_STATE_RUNNING));
    EXPECT_EQ(model_.working(), (std::set<std::string>{"11", "12"}));
    EXPECT_EQ(harness_.requests<palomir::v1::ListLensProfilesRequest>(kProfiles).size(), listings);
    // Cancelled: out of working, no failure, a refresh.
    model_.setFailure(std::nullopt);
    // The failure was cleared just before, so a value found afterwards could only come from this
    // event.
    harness_.publish(jobEvent("11", palomir::v1::JOB_STATE_CANCELLED));
    EXPECT_EQ(model_.working(), std::set<std::string>{"12"});
    EXPECT_EQ(model_.failure(), std::nullopt);
    answerRefresh();
    // Failed without a record: code 0, no message.
    harness_.publish(jobEvent("12", palomir::v1::JOB_STATE_FAILED));
    EXPECT_TRUE(model_.working().empty());
    ASSERT_TRUE(model_.failure().has_value());
    EXPECT_EQ(*model_.failure(), PalomirError(0, ""));
    answerRefresh();
}

// The model has to remember an end it cannot place yet. The event arrives while the assignment is
// still held; when the answer then names that job, following it would leave it in working() for
// good, as no further event will come.
TEST_F(LensProfilesModelTest, AJobThatEndsBeforeTheAnswerNamingItIsNeverFollowed) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failed" : "succeeded");
        // Both rounds share one model, so each uses its own job id; otherwise the end remembered
        // from the first could be taken for that of the second.
        const std::string job = failing ? "21" : "20";
        model_.setFailure(std::nullopt);
        bool assigned = false;
        scope_.start(done(model_.assign("Lens", "5", false), &assigned));
        // Taken before the event is published, so the same call can be answered after it.
        const std::uint64_t call = harness_.held(kAssign).front();
        palomir::v1::Event ended = jobEvent(
            job, failing ? palomir::v1::JOB_STATE_FAILED : palomir::v1::JOB_STATE_SUCCEEDED);
        if (failing) {
            ended.mutable_job_updated()->mutable_job()->mutable_failure()->set_code(
                palomir::v1::ERROR_CODE_NOT_FOUND);
            ended.mutable_job_updated()->mutable_job()->mutable_failure()->set_message(
                "no such lens");
        }
        harness_.publish(ended);
        palomir::v1::AssignLensProfileResponse answer;
        answer.set_job_id(job);
        harness_.answer(call, answer);
        answerRefresh();
        ASSERT_TRUE(runUntil([&] { return assigned; }));
        EXPECT_TRUE(model_.working().empty());
        if (failing) {
            ASSERT_TRUE(model_.failure().has_value());
            // The message comes from the failure record of the early event, so the model must keep
            // the record and not just the fact that the job ended.
            EXPECT_EQ(model_.failure()->message, "no such lens");
        } else {
            EXPECT_EQ(model_.failure(), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace palomir::client
