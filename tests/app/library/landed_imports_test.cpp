// The landed imports on their own over a scripted host and a virtual clock,
// with the imports followed, the job outcomes and an owner of the test's own:
// each folder's group is imported only once the one before it is over and
// is handed to `done` then, whatever came of it; the owner's scope ending
// within the landing pause imports nothing and loses no landed file; and a
// failed arrival is handed to `fail` with its name.

#include "palomir/library/landed_imports.hpp"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/library/import_following.hpp"
#include "palomir/library/job_outcomes.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using testing::kGetJob;
using testing::kImport;
using testing::kItems;

palomir::v1::GetJobResponse landedJob(const std::string& id, palomir::v1::JobState state) {
    palomir::v1::GetJobResponse response;
    response.mutable_job()->set_job_id(id);
    response.mutable_job()->set_type("import");
    response.mutable_job()->set_state(state);
    return response;
}

class LandedImportsTest : public ::testing::Test {
  protected:
    LandedImportsTest()
        : imports_(
              clock_, [this](client::Task<> task) { return scope_->start(std::move(task)); },
              harness_.host(),
              ImportFollowing::Reactions{
                  [this](const client::PalomirError& error) { failed_.push_back(error); },
                  [this](client::PalomirError error) { failed_.push_back(std::move(error)); },
                  [] {}}),
          outcomes_(harness_.host(),
                    [this](client::Task<> task) { return scope_->start(std::move(task)); }),
          landing_(harness_.host(), clock_, QUrl::fromLocalFile("/copies"),
                   LandedImports::Owner{
                       [this](client::Task<> task) { return scope_->start(std::move(task)); },
                       [this](client::PalomirError error) { failed_.push_back(std::move(error)); },
                       [this](const std::vector<QUuid>& ids) { done_.push_back(ids); }},
                   imports_, outcomes_) {}

    QUuid land(const QString& path) {
        const QUuid id = QUuid::createUuid();
        landing_.noteLanded(id, QUrl::fromLocalFile(path), false);
        return id;
    }

    // Lets the landing pause begin, then runs the clock past it.
    void pause() {
        harness_.settle();
        clock_.advance(LandedImports::kLandingPause);
        harness_.settle();
    }

    // Answers the import just asked for with job `id`; the folder it named.
    std::string answerImport(const std::string& id) {
        const std::vector<std::uint64_t> held = harness_.held(kImport);
        EXPECT_EQ(held.size(), 1U);
        if (held.empty()) return {};
        std::string folder =
            harness_.requests<palomir::v1::StartImportRequest>(kImport).back().folder();
        palomir::v1::StartImportResponse response;
        response.set_job_id(id);
        harness_.answer(held[0], response);
        return folder;
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    std::unique_ptr<client::TaskScope> scope_ = std::make_unique<client::TaskScope>();
    std::vector<client::PalomirError> failed_;
    std::vector<std::vector<QUuid>> done_;
    ImportFollowing imports_;
    JobOutcomes outcomes_;
    LandedImports landing_;
};

TEST_F(LandedImportsTest, EachGroupIsImportedOnceTheOneBeforeIsOverAndIsDoneWhateverCameOfIt) {
    const QUuid first = land("/a/1.jpg");
    const QUuid second = land("/b/2.jpg");
    const QUuid third = land("/a/3.jpg");
    pause();
    EXPECT_TRUE(imports_.landed().empty()) << "taken by the import";

    // Folder a's import succeeds; b's waits until it is over.
    EXPECT_EQ(answerImport("1"), "/a");
    harness_.answer(harness_.held(kGetJob).at(0), landedJob("1", palomir::v1::JOB_STATE_SUCCEEDED));
    EXPECT_TRUE(harness_.fake().heldCalls(kImport).empty()) << "not before a's import is over";
    EXPECT_TRUE(done_.empty());
    harness_.answer(harness_.held(kItems).at(0), palomir::v1::GetJobItemsResponse());
    ASSERT_EQ(done_.size(), 1U);
    EXPECT_EQ(done_[0], (std::vector<QUuid>{first, third}));

    // Folder b's job fails: shown, and its file is done all the same.
    EXPECT_EQ(answerImport("2"), "/b");
    palomir::v1::GetJobResponse failed = landedJob("2", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_job()->mutable_failure()->set_code(palomir::v1::ERROR_CODE_INTERNAL);
    failed.mutable_job()->mutable_failure()->set_message("the disk is full");
    harness_.answer(harness_.held(kGetJob).at(0), failed);
    ASSERT_EQ(done_.size(), 2U);
    EXPECT_EQ(done_[1], std::vector<QUuid>{second});
    ASSERT_EQ(failed_.size(), 1U);
    EXPECT_EQ(failed_[0].message, "the disk is full");
    // No items are read of a failed job.
    EXPECT_EQ(harness_.requests<palomir::v1::GetJobItemsRequest>(kItems).size(), 1U);
}

TEST_F(LandedImportsTest, ARefusedImportIsShownAndItsGroupDoneBeforeTheNextStarts) {
    const QUuid first = land("/a/1.jpg");
    const QUuid second = land("/b/2.jpg");
    pause();
    const std::vector<std::uint64_t> held = harness_.held(kImport);
    ASSERT_EQ(held.size(), 1U);
    harness_.fail(held[0], palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "refused");
    ASSERT_EQ(done_.size(), 1U);
    EXPECT_EQ(done_[0], std::vector<QUuid>{first});
    ASSERT_EQ(failed_.size(), 1U);
    EXPECT_EQ(failed_[0].message, "refused");
    EXPECT_TRUE(harness_.requests<palomir::v1::GetJobRequest>(kGetJob).empty());
    EXPECT_EQ(answerImport("2"), "/b");
    // A job the catalog no longer knows is over too.
    harness_.fail(harness_.held(kGetJob).at(0), palomir::v1::ERROR_CODE_NOT_FOUND, "no job");
    ASSERT_EQ(done_.size(), 2U);
    EXPECT_EQ(done_[1], std::vector<QUuid>{second});
}

TEST_F(LandedImportsTest, TheOwnersScopeEndingWithinThePauseImportsNothingAndLosesNoFile) {
    const QUuid first = land("/a/1.jpg");
    harness_.settle();
    scope_ = std::make_unique<client::TaskScope>();
    clock_.advance(LandedImports::kLandingPause);
    harness_.settle();
    EXPECT_TRUE(harness_.requests<palomir::v1::StartImportRequest>(kImport).empty());
    ASSERT_EQ(imports_.landed().size(), 1U) << "still waiting for an import";

    // The next landing takes it along.
    const QUuid second = land("/a/2.jpg");
    pause();
    EXPECT_EQ(answerImport("1"), "/a");
    const auto asked = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(std::vector<std::string>(asked[0].files().begin(), asked[0].files().end()),
              (std::vector<std::string>{"/a/1.jpg", "/a/2.jpg"}));
    harness_.answer(harness_.held(kGetJob).at(0), landedJob("1", palomir::v1::JOB_STATE_CANCELLED));
    ASSERT_EQ(done_.size(), 1U);
    EXPECT_EQ(done_[0], (std::vector<QUuid>{first, second}));
    EXPECT_TRUE(failed_.empty());
}

TEST_F(LandedImportsTest, AFailedArrivalIsShownWithItsName) {
    landing_.arrivalFailed(QStringLiteral("IMG_0001.CR3"));
    ASSERT_EQ(failed_.size(), 1U);
    EXPECT_EQ(failed_[0].code, palomir::v1::ERROR_CODE_FILE_READ_FAILED);
    ASSERT_TRUE(failed_[0].details.contains("path"));
    EXPECT_EQ(std::get<std::string>(failed_[0].details.at("path")), "IMG_0001.CR3");
    EXPECT_TRUE(done_.empty());
}

}  // namespace
}  // namespace palomir::library
