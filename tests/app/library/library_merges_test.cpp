// The library's merges on their own over a scripted host and a virtual
// clock, with plain pages, a selection and an owner of the test's own: a
// merging opened while another starts stays open; the follow-ups of an ended
// run run in the owner's scope and end with it, and outlive the merges
// harmlessly; a merged photo is selected alone and revealed by the owner only
// when the pages do not list it.

#include "palomir/library/library_merges.hpp"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge_fixture.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/library/library_selection.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using namespace std::chrono_literals;

// Exercises the merges through a fixture that owns what they depend on: a harness whose held calls
// a test answers by id, a clock moved by hand, listed photos v1 to v3, and a selection. The merges
// reach back through the Owner callbacks, which start follow-up tasks in scope_ and record
// revealed ids in revealed_. A test acts on merges_, lets harness_.settle() run the resulting
// work, and then reads the merges, the run, the selection or revealed_. The callbacks look scope_
// up at each call, so a test may replace the scope between cases while the merges stay.
client::Task<> keepStarted(client::Task<bool> start, std::optional<bool>& into) {
    into = co_await std::move(start);
}

class LibraryMergesTest : public ::testing::Test {
  protected:
    // Lists v1 to v3 as the loaded photos, so a test can tell a listed merge result (v3) from an
    // unlisted one (m9).
    LibraryMergesTest() {
        PhotoPages::Photos photos;
        for (const char* id : {"v1", "v2", "v3"}) {
            palomir::v1::VersionSummary photo;
            photo.set_version_id(id);
            photos.push_back(photo);
        }
        // The places are computed before the call that moves photos away. Inside that call they
        // could be read from an already emptied vector, since the order of evaluating arguments is
        // not fixed.
        PhotoPages::Places places = PhotoPages::placesOf(photos);
        pages_.replace(std::move(photos), std::move(places));
        pages_.setTotal(3);
        makeMerges();
    }

    // Called by the constructor, and again by a test that has dropped the merges. Without a given
    // photo the selector names the fixed id "selected" and not the real selection, so these tests
    // read the chosen ids from the merging's groups instead.
    void makeMerges() {
        merges_ = std::make_unique<LibraryMerges>(
            harness_.host(), clock_,
            LibraryMerges::Owner{
                [this](client::Task<> task) { return scope_->start(std::move(task)); },
                [](const std::optional<QString>& only) {
                    palomir::v1::AssetSelector selector;
                    selector.mutable_versions()->add_version_ids(only ? only->toStdString()
                                                                      : std::string("selected"));
                    return selector;
                },
                [] { return std::optional<QString>(); },
                [this](const QString& id) { revealed_.push_back(id); }},
            pages_, selection_);
    }

    // The merges go first and the harness settles after them, while the pages, the selection and
    // the scope still exist. Work left over from a test then ends before the members it refers to
    // are destroyed.
    ~LibraryMergesTest() override {
        merges_.reset();
        harness_.settle();
    }

    // A run of `job` the library follows, ended by `end`.
    std::shared_ptr<MergeRun> endedRun(const std::string& job, const palomir::v1::JobUpdated& end) {
        auto run = std::make_shared<MergeRun>(QString::fromStdString(job),
                                              palomir::v1::MERGE_KIND_EXPOSURE, 2);
        // The run has to be followed before its end is applied, because the end names only a job
        // and reaches the run through the followed list. The caller holds the same object and sees
        // its state change.
        merges_->mergeRuns().add({run});
        merges_->mergeRuns().apply(end);
        harness_.settle();
        return run;
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    // Held by pointer so that a test can give each case a fresh scope; a task started earlier
    // stays with the scope it was started in.
    std::unique_ptr<client::TaskScope> scope_ = std::make_unique<client::TaskScope>();
    LibraryFilter filter_;
    PhotoPages pages_;
    LibraryLens lens_{clock_};
    // Built from filter_, pages_ and lens_, so it has to be declared after them. Its error
    // callback ignores what it is told.
    LibrarySelection selection_{
        harness_.host(),
        [this](client::Task<> task) { return scope_->start(std::move(task)); },
        [](const client::PalomirError&) {},
        filter_,
        pages_,
        lens_};
    std::vector<QString> revealed_;
    // Declared last because it is given pages_ and selection_, and held by pointer so that a test
    // can end the merges while everything around them lives on.
    std::unique_ptr<LibraryMerges> merges_;
};

TEST_F(LibraryMergesTest, AMergingOpenedWhileAnotherStartsStaysOpenAndTheRunIsKept) {
    selection_.select("v1", false, false);
    // The second argument adds to the selection: after these two calls v1 and v2 are both
    // selected, which the single group below shows.
    selection_.select("v2", true, false);
    merges_->beginMerging(std::nullopt, palomir::v1::MERGE_KIND_NOISE);
    harness_.settle();
    // Keeping the pointer allows a comparison by identity later, when a second merging has taken
    // this one's place.
    const std::shared_ptr<Merging> starting = merges_->merging();
    ASSERT_NE(starting, nullptr);
    ASSERT_EQ(starting->groups().size(), 1U);
    EXPECT_EQ(starting->groups()[0].versionIDs, testing::ids({"v1", "v2"}));
    ASSERT_EQ(starting->chosenGroups().size(), 1U);

    std::optional<bool> started;
    // Declared after started, so the scope and its coroutine go before the variable the coroutine
    // writes to.
    client::TaskScope sheet;
    sheet.start(keepStarted(merges_->startMerging(), started));
    const std::vector<std::uint64_t> held = harness_.held(testing::kStart);
    ASSERT_EQ(held.size(), 1U);
    // The sheet is opened again, on one photo, while the start is under way.
    merges_->beginMerging(QString("v3"), palomir::v1::MERGE_KIND_NOISE);
    harness_.settle();
    const std::shared_ptr<Merging> reopened = merges_->merging();
    ASSERT_NE(reopened, starting);

    palomir::v1::StartMergeResponse response;
    response.set_job_id("j1");
    // The answer belongs to the first merging but arrives when the second is already open. Closing
    // whatever is open at that moment would lose the reopened sheet.
    harness_.answer(held[0], response);
    // The first start still reports success, and its run j1 is followed with the kind it was begun
    // with, although its merging is no longer the open one.
    ASSERT_EQ(started, std::optional<bool>(true));
    EXPECT_EQ(merges_->merging(), reopened) << "the later merging stays open";
    ASSERT_EQ(merges_->mergeRuns().runs().size(), 1U);
    EXPECT_EQ(merges_->mergeRuns().runs()[0]->id(), "j1");
    EXPECT_EQ(merges_->mergeRuns().runs()[0]->kind(), palomir::v1::MERGE_KIND_NOISE);
}

TEST_F(LibraryMergesTest, TheFollowUpsOfAnEndedRunEndWithTheOwnerAndOutliveTheMerges) {
    using palomir::v1::ITEM_OUTCOME_SUCCEEDED;
    using palomir::v1::JOB_STATE_SUCCEEDED;
    // What disappears between the end of the run and the moment its notice is due.
    enum class Gone { nothing, owner, merges };
    struct Case {
        const char* name;
        Gone gone;
        bool dismissed;
    };
    const Case cases[] = {
        {"both stay", Gone::nothing, true},
        {"the owner's scope ends", Gone::owner, false},
        {"the merges go first", Gone::merges, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope for each case, since one case cancels its own. The size check below then
        // counts just this case's task.
        scope_ = std::make_unique<client::TaskScope>();
        // Held by the test too, so that only the merges' own going is tried.
        const std::shared_ptr<MergeRun> run =
            endedRun("j1", testing::update("j1", JOB_STATE_SUCCEEDED,
                                           {testing::item(ITEM_OUTCOME_SUCCEEDED, "m1")}));
        ASSERT_TRUE(run->isMerged());
        ASSERT_EQ(scope_->size(), 1U) << "the notice's dismissal waits in the owner's scope";
        ASSERT_EQ(clock_.pending(), 1U);
        if (c.gone == Gone::owner) scope_->cancelAll();
        if (c.gone == Gone::merges) merges_.reset();
        // Moves the clock by exactly the notice time, so the waiting dismissal comes due if it
        // still exists.
        clock_.advance(MergeRuns::kNoticeTime);
        harness_.settle();
        // With the merges gone the task still wakes up in the owner's scope. It has to end there
        // without dismissing the run, and must not linger in the scope.
        EXPECT_EQ(scope_->size(), 0U) << "the dismissal has ended";
        EXPECT_EQ(run->isDismissed(), c.dismissed);
        if (merges_) {
            // A dismissed run also leaves the followed list; one whose dismissal was cancelled
            // stays in it.
            EXPECT_EQ(merges_->mergeRuns().runs().empty(), c.dismissed);
        }
        // The case that dropped the merges gets new ones, so that the list can be emptied and j1
        // can be used again.
        if (!merges_) makeMerges();
        merges_->mergeRuns().setRuns({});
    }
}

TEST_F(LibraryMergesTest, AMergedPhotoIsSelectedAloneAndRevealedOnlyWhenNotListed) {
    using palomir::v1::ITEM_OUTCOME_SUCCEEDED;
    using palomir::v1::JOB_STATE_FAILED;
    using palomir::v1::JOB_STATE_SUCCEEDED;
    struct Case {
        const char* name;
        palomir::v1::JobUpdated end;
        std::optional<QString> selected;  // none: the selection stays
        std::vector<QString> revealed;
    };
    const Case cases[] = {
        {"a listed photo",
         testing::update("j1", JOB_STATE_SUCCEEDED, {testing::item(ITEM_OUTCOME_SUCCEEDED, "v3")}),
         QString("v3"),
         {}},
        {"a photo not listed yet",
         testing::update("j1", JOB_STATE_SUCCEEDED, {testing::item(ITEM_OUTCOME_SUCCEEDED, "m9")}),
         QString("m9"),
         {QString("m9")}},
        {"no merged photo",
         testing::update("j1", JOB_STATE_FAILED, {},
                         testing::error(palomir::v1::ERROR_CODE_INTERNAL, "broke")),
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        revealed_.clear();
        // Puts the selection back to v1 and v2, because the case before may have left a merged
        // photo selected alone.
        selection_.select("v1", false, false);
        selection_.select("v2", true, false);
        const std::shared_ptr<MergeRun> run = endedRun("j1", c.end);
        merges_->showMergeResult(*run);
        EXPECT_EQ(revealed_, c.revealed);
        const QSet<QString> expected =
            c.selected ? QSet<QString>{*c.selected} : QSet<QString>{"v1", "v2"};
        EXPECT_EQ(selection_.value().mode.ids, expected);
        // Showing a result dismisses the run just in the cases with a merged photo; the failed run
        // keeps its notice and leaves the selection alone.
        EXPECT_EQ(run->isDismissed(), c.selected.has_value());
        merges_->mergeRuns().setRuns({});
    }
}

}  // namespace
}  // namespace palomir::library
