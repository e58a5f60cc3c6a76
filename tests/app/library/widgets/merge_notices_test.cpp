// The merge notices over the scripted host: which runs show (ended and not
// dismissed, three at most, newest first, the fourth coming back when one
// goes), every message with its exact values, the show and close actions,
// the job list's titles of merge jobs, and grabs of each kind of notice by
// day and at night.

#include "palomir/library/merge_notices.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library_scene.hpp"
#include "merge_fixture.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/library/merge_texts.hpp"

namespace palomir::library {
namespace {

using namespace testing;
namespace v1 = palomir::v1;
using Message = MergeNotice::Message;

// Tests add runs to the model with run() or done() and read the effect back through the stack's
// notices(). The stack holds on to the model and the scene's ticker, so both are made before it
// and the scene goes before the model.
class MergeNoticesTest : public MergeFixture {
  protected:
    void SetUp() override {
        model_ = make();
        scene_ = std::make_unique<Scene>(style::Ground::night, true);
        scene_->root.resize(440, 420);
        // The raw pointer carries no ownership: the scene's root is the stack's parent and deletes
        // it together with the scene.
        notices_ = new MergeNotices(*model_, scene_->ticker, &scene_->root);
        notices_->move(30, 20);
        scene_->root.show();
    }

    // The scene goes first because the stack inside it was built on *model_. Settling comes last,
    // when neither is left.
    void TearDown() override {
        scene_.reset();
        model_.reset();
        harness_.settle();
    }

    // A run of the kind added to the model, its job at `state` with `items`.
    std::shared_ptr<MergeRun> run(const std::string& id, v1::MergeKind kind, int state,
                                  const std::vector<v1::ItemResult>& items = {},
                                  std::optional<v1::Error> failure = std::nullopt) {
        auto made = std::make_shared<MergeRun>(QString::fromStdString(id), kind, 3);
        // The run has to be in the list before the update below, which finds it by its id.
        model_->merges().mergeRuns().add({made});
        // State 0 applies no update at all, so the run stays one whose job is not known yet.
        if (state != 0)
            model_->merges().mergeRuns().apply(update(id, state, items, std::move(failure)));
        // Settling here lets callers read the stack's notices straight after this returns.
        harness_.settle();
        return made;
    }

    std::shared_ptr<MergeRun> done(const std::string& id, const std::string& output,
                                   v1::MergeKind kind = v1::MERGE_KIND_EXPOSURE) {
        // One succeeded item with an output and no problem makes a notice with the message done
        // and a show button.
        return run(id, kind, v1::JOB_STATE_SUCCEEDED, {item(v1::ITEM_OUTCOME_SUCCEEDED, output)});
    }

    // The ids come in the order of notices(), which is also top to bottom on screen.
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> out;
        for (const MergeNotice* notice : notices_->notices())
            out.push_back(notice->run()->id().toStdString());
        return out;
    }

    MergeNotice* only() const {
        const std::vector<MergeNotice*> shown = notices_->notices();
        // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is only
        // recorded here. With no notice the caller gets null and has to check it; with several it
        // gets the top one.
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? nullptr : shown.front();
    }

    // Declared before scene_, so that member destruction, which runs in reverse order, also takes
    // the scene first.
    std::unique_ptr<LibraryModel> model_;
    std::unique_ptr<Scene> scene_;
    // Dangles once scene_ is reset, so it must not be used after TearDown begins.
    MergeNotices* notices_ = nullptr;
};

// The window makes a new stack, with the notices of runs already ended, when
// its notices column is rebuilt, and lays it out at its size in a column on
// the right: every notice keeps to the stack's own right edge.
TEST_F(MergeNoticesTest, NoticesMadeBeforeTheStackIsLaidOutLieWhollyInsideIt) {
    // The run ends before the second stack exists, so that stack has to pick it up while being
    // built, not from a later change of the model.
    done("m1", "out1");
    // Made without a parent, so its notice is placed before any layout gives the stack its size.
    // Adding it to the layout below hands it to the column.
    auto* stack = new MergeNotices(*model_, scene_->ticker);
    harness_.settle();
    ASSERT_EQ(stack->notices().size(), 1u);
    // A local child of the root: it is destroyed at the end of the test, before TearDown, and
    // takes the second stack with it.
    QWidget column(&scene_->root);
    auto* rows = new QVBoxLayout(&column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setAlignment(Qt::AlignTop | Qt::AlignRight);
    rows->addWidget(stack, 0, Qt::AlignRight);
    column.adjustSize();
    column.show();
    // Each turn moves the clock on by one frame and lets the events run. The limit of 120 frames
    // keeps a stack that never comes to rest from hanging the test.
    for (int i = 0; i < 120 && stack->isMoving(); ++i) {
        scene_->clock.advance(style::FrameTicker::kFrame);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(stack->width(), int(MergeNotice::kWidth));
    const MergeNotice* notice = stack->notices().front();
    // A notice at the right edge of a stack of its own width starts at 380 - 380 = 0. A place
    // worked out from the width before layout and never corrected would give another x.
    EXPECT_EQ(notice->x(), 0);
    EXPECT_TRUE(stack->rect().contains(notice->geometry()));
}

TEST_F(MergeNoticesTest, ShowsOnlyEndedUndismissedRunsThreeAtMostNewestFirst) {
    EXPECT_TRUE(notices_->notices().empty());
    // An empty stack asks for no height.
    EXPECT_EQ(notices_->sizeHint().height(), 0);

    // No job known, queued and running: no notice.
    run("waiting", v1::MERGE_KIND_NOISE, 0);
    run("queued", v1::MERGE_KIND_NOISE, v1::JOB_STATE_QUEUED);
    run("running", v1::MERGE_KIND_NOISE, v1::JOB_STATE_RUNNING);
    EXPECT_TRUE(notices_->notices().empty());

    for (int i = 1; i <= 5; ++i) done("m" + std::to_string(i), "out" + std::to_string(i));
    // All five have ended, but only the three added last fit; m2 and m1 wait their turn.
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"m5", "m4", "m3"}));
    // Stacked top to bottom with a spacing of 8.
    const std::vector<MergeNotice*> shown = notices_->notices();
    // The test advances no frames, so the notices must already stand at their final places.
    EXPECT_EQ(shown[0]->y(), 0);
    EXPECT_EQ(shown[1]->y(), shown[0]->height() + 8);
    EXPECT_EQ(shown[0]->width(), 380);

    // Closing the top one brings in the fourth.
    shown[0]->closeButton()->click();
    harness_.settle();
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"m4", "m3", "m2"}));
    // Three unended runs and five ended ones make eight; seven are left because closing a notice
    // drops its run from the model and does not merely hide it.
    EXPECT_EQ(model_->merges().mergeRuns().runs().size(), 7u);

    // A run started earlier that ends now keeps its place, after the newer ones.
    model_->merges().mergeRuns().apply(
        update("queued", v1::JOB_STATE_SUCCEEDED, {item(v1::ITEM_OUTCOME_SUCCEEDED, "q")}));
    harness_.settle();
    // The order follows when runs were added, not when they ended: "queued" was added before m1,
    // so it now stands fifth among the ended runs.
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"m4", "m3", "m2"}));
    for (int i = 0; i < 3; ++i) {
        // The front notice is asked for anew each time, since the one just closed is gone. The
        // three turns close m4, m3 and m2.
        notices_->notices().front()->closeButton()->click();
        harness_.settle();
    }
    // There is room for a third notice, yet "waiting" and "running" stay out because they have not
    // ended.
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"m1", "queued"}));
}

// One row of the table behind TellsTheRunsOutcome: how to make the run, and what its notice must
// then say and offer.
struct MessageCase {
    // Also serves as the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Takes the base fixture because the derived one is declared further down; the cases cast it
    // back to reach the helpers.
    std::function<std::shared_ptr<MergeRun>(MergeNoticesTest&)> make;
    Message message;
    // The title key with the kind, then the further lines.
    std::function<QStringList()> texts;
    // Whether the notice has a show button: the partial and done cases do, the failed and stopped
    // ones do not.
    bool shows;
};

// The parameter is an index into messageCases(). The using declarations make the protected helpers
// public, since the lambdas of the cases are not members and could not call them otherwise.
class MergeNoticeMessages : public MergeNoticesTest, public ::testing::WithParamInterface<int> {
  public:
    using MergeNoticesTest::done;
    using MergeNoticesTest::run;
};

// Expected lines are built with the library's own text functions, so the cases check which text
// and values are chosen, not the wording.
QString title(const char* key, v1::MergeKind kind) {
    return mergeString(QString::fromLatin1(key), {mergeKindTitle(kind).resolved()});
}

const v1::MergeKind kExposure = v1::MERGE_KIND_EXPOSURE;

// The list is built anew on each call. The cases outlive this function's locals, so their lambdas
// capture partial and moved by value.
std::vector<MessageCase> messageCases() {
    const auto partial = [](MergeNoticeMessages& t, const std::string& id,
                            std::optional<MergeOutcome> outcome) {
        auto made = t.run(id, kExposure, v1::JOB_STATE_SUCCEEDED,
                          {item(v1::ITEM_OUTCOME_SUCCEEDED, "out-" + id, "partial")});
        // Set after run() has settled, when the notice already exists, so the notice has to take
        // up the outcome by itself.
        made->setOutcome(outcome);
        return made;
    };
    const auto moved = [](std::int64_t percent) {
        return mergeString(QStringLiteral("library.mergeNotice.moved %lld"), {percent});
    };
    return {
        {"failedWithProblem",
         [](MergeNoticesTest& t) {
             // The item's "unaligned" selects the problem text; the error's own message, "no", is
             // not among the expected lines.
             return static_cast<MergeNoticeMessages&>(t).run(
                 "f", kExposure, v1::JOB_STATE_FAILED,
                 {item(v1::ITEM_OUTCOME_FAILED, "", "",
                       error(v1::ERROR_CODE_INVALID_ARGUMENT, "no", "unaligned"))});
         },
         Message::failed,
         [] {
             return QStringList{title("library.mergeNotice.failed %@", kExposure),
                                mergeProblemText(MergeProblem::unaligned).resolved()};
         },
         false},
        {"failedWithoutProblem",
         [](MergeNoticesTest& t) {
             // No item tells a problem here, so the second line falls back to the localized text
             // of the job's own error.
             return static_cast<MergeNoticeMessages&>(t).run(
                 "f", kExposure, v1::JOB_STATE_FAILED, {},
                 error(v1::ERROR_CODE_INTERNAL, "the disk is full"));
         },
         Message::failed,
         [] {
             return QStringList{title("library.mergeNotice.failed %@", kExposure),
                                client::localizedText(client::PalomirError(v1::ERROR_CODE_INTERNAL,
                                                                           "the disk is full"))
                                    .resolved()};
         },
         false},
        {"failedAndPartial",
         [](MergeNoticesTest& t) {
             // Failure wins over partial when a job has both. The problem is found in the second
             // item, so looking at the first item alone would miss it.
             return static_cast<MergeNoticeMessages&>(t).run(
                 "f", kExposure, v1::JOB_STATE_FAILED,
                 {item(v1::ITEM_OUTCOME_SUCCEEDED, "", "partial"),
                  item(v1::ITEM_OUTCOME_FAILED, "", "",
                       error(v1::ERROR_CODE_INVALID_ARGUMENT, "no", "no_overlap"))});
         },
         Message::failed,
         [] {
             return QStringList{title("library.mergeNotice.failed %@", kExposure),
                                mergeProblemText(MergeProblem::noOverlap).resolved()};
         },
         false},
        {"partialWithoutOutcome",
         [partial](MergeNoticesTest& t) {
             // Without an outcome the notice still says partial, from the item alone, and has just
             // its title.
             return partial(static_cast<MergeNoticeMessages&>(t), "p", std::nullopt);
         },
         Message::partial,
         [] { return QStringList{title("library.mergeNotice.partial %@", kExposure)}; }, true},
        {"partialWithNothingToTell",
         [partial](MergeNoticesTest& t) {
             // Zero photos left out gives no line. 0.099 would round to 10 percent but gives none
             // either, so the limit of a tenth applies to the fraction before rounding.
             return partial(static_cast<MergeNoticeMessages&>(t), "p", MergeOutcome(0, 0.099));
         },
         Message::partial,
         [] { return QStringList{title("library.mergeNotice.partial %@", kExposure)}; }, true},
        {"partialWithBoth",
         [partial](MergeNoticesTest& t) {
             // 0.125 is 12.5 percent and is told as 13: the half goes up, where truncating or
             // rounding to even would give 12. The left-out line comes before the moved one.
             return partial(static_cast<MergeNoticeMessages&>(t), "p", MergeOutcome(2, 0.125));
         },
         Message::partial,
         [moved] {
             return QStringList{
                 title("library.mergeNotice.partial %@", kExposure),
                 mergeString(QStringLiteral("library.mergeNotice.leftOut %lld"), {std::int64_t(2)}),
                 moved(13)};
         },
         true},
        {"partialMovedATenth",
         [partial](MergeNoticesTest& t) {
             // Exactly a tenth is already told, so the limit is inclusive.
             return partial(static_cast<MergeNoticeMessages&>(t), "p", MergeOutcome(0, 0.1));
         },
         Message::partial,
         [moved] {
             return QStringList{title("library.mergeNotice.partial %@", kExposure), moved(10)};
         },
         true},
        {"partialMovedNotANumber",
         [partial](MergeNoticesTest& t) {
             // Ordered comparisons with NaN are false, so a test for "at least a tenth" drops the
             // line, while an early exit on "less than a tenth" would let NaN through to the
             // conversion to an integer. The left-out line must survive.
             return partial(static_cast<MergeNoticeMessages&>(t), "p",
                            MergeOutcome(1, std::nan("")));
         },
         Message::partial,
         [] {
             return QStringList{title("library.mergeNotice.partial %@", kExposure),
                                mergeString(QStringLiteral("library.mergeNotice.leftOut %lld"),
                                            {std::int64_t(1)})};
         },
         true},
        {"done",
         [](MergeNoticesTest& t) {
             return static_cast<MergeNoticeMessages&>(t).done("d", "merged");
         },
         Message::done, [] { return QStringList{title("library.mergeNotice.done %@", kExposure)}; },
         true},
        {"stopped",
         [](MergeNoticesTest& t) {
             // A kind other than the one in the other cases shows that the title follows the run.
             return static_cast<MergeNoticeMessages&>(t).run("s", v1::MERGE_KIND_PANORAMA,
                                                             v1::JOB_STATE_CANCELLED);
         },
         Message::stopped,
         [] {
             return QStringList{title("library.mergeNotice.stopped %@", v1::MERGE_KIND_PANORAMA)};
         },
         false},
    };
}

TEST_P(MergeNoticeMessages, TellsTheRunsOutcome) {
    const MessageCase c = messageCases()[std::size_t(GetParam())];
    SCOPED_TRACE(c.name);
    // The returned pointer can be dropped because the model's list keeps the run alive.
    c.make(*this);
    MergeNotice* notice = only();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), c.message);
    EXPECT_EQ(notice->texts(), c.texts());
    EXPECT_EQ(notice->showButton() != nullptr, c.shows);
    EXPECT_EQ(notice->showsFailureRim(), c.message == Message::failed);
    EXPECT_EQ(notice->closeButton()->help(), mergeString(QStringLiteral("library.notice.dismiss")));
    EXPECT_EQ(notice->width(), 380);
    // Every text and button fits inside the card's trailing padding of 8.
    for (const QWidget* child : notice->card()->content()->findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        // inherits() compares class names given as strings, so a renamed class would not break the
        // build but would silently drop out of this check.
        if (!child->inherits("QLabel") && !child->inherits("palomir::design::ElidedLabel") &&
            !child->inherits("QAbstractButton"))
            continue;
        // The child's right edge, in the notice's coordinates, may reach 380 - 8 = 372 at most.
        EXPECT_LE(child->mapTo(notice, QPoint(child->width(), 0)).x(), 380 - 8)
            << c.name << " " << child->metaObject()->className();
    }
}

// Range leaves out its end, so the indices run from 0 to the last case and new cases are taken up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, MergeNoticeMessages,
                         ::testing::Range(0, int(messageCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(messageCases()[std::size_t(info.param)].name);
                         });

TEST_F(MergeNoticesTest, FollowsItsRunInPlace) {
    const std::shared_ptr<MergeRun> partial =
        run("p", v1::MERGE_KIND_NOISE, v1::JOB_STATE_SUCCEEDED,
            {item(v1::ITEM_OUTCOME_SUCCEEDED, "out", "partial")});
    MergeNotice* notice = only();
    ASSERT_NE(notice, nullptr);
    const int before = notice->height();
    // The outcome is read after the end: the same card grows by its lines.
    partial->setOutcome(MergeOutcome(3, 0.5));
    // The same pointer shows that the notice was updated, not replaced by a new one.
    EXPECT_EQ(only(), notice);
    // The title, the line for 3 left out and the line for 50 percent moved.
    EXPECT_EQ(notice->texts().size(), 3);
    EXPECT_GT(notice->height(), before);
}

TEST_F(MergeNoticesTest, ShowingTheResultSelectsTheMergedPhotoAloneAndRemovesTheNotice) {
    // Two other photos are selected first, so the check below can tell replacing the selection
    // from adding to it.
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"v1", "v2"}), std::nullopt));
    done("d", "v4");
    MergeNotice* notice = only();
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->showButton(), nullptr);
    EXPECT_EQ(notice->showButton()->text(),
              mergeString(QStringLiteral("library.mergeNotice.show")));
    QTest::mouseClick(notice->showButton(), Qt::LeftButton);
    harness_.settle();
    EXPECT_EQ(model_->currentID(), std::optional<QString>("v4"));
    EXPECT_EQ(model_->selection().value().mode.ids, (QSet<QString>{"v4"}));
    EXPECT_TRUE(notices_->notices().empty());
    // Showing the result drops the run from the model, as closing the notice does.
    EXPECT_TRUE(model_->merges().mergeRuns().runs().empty());
}

TEST_F(MergeNoticesTest, TitlesMergeJobsByTheirRunsKind) {
    done("j1", "out", v1::MERGE_KIND_NIGHT_SKY);
    v1::Job job;
    job.set_job_id("j1");
    job.set_type("merge");
    // The member form looks in the stack's own model; the static form used below is given the
    // model and needs no stack.
    EXPECT_EQ(notices_->jobTitle(job),
              std::optional<QString>(mergeKindTitle(v1::MERGE_KIND_NIGHT_SKY).resolved()));
    v1::Job other = job;
    // The id still matches a run, so only the type can rule this job out.
    other.set_type("export");
    EXPECT_EQ(MergeNotices::jobTitle(*model_, other), std::nullopt);
    v1::Job forgotten = job;
    // A merge job whose id belongs to no run gets no title from here.
    forgotten.set_job_id("j0");
    EXPECT_EQ(MergeNotices::jobTitle(*model_, forgotten), std::nullopt);
    // Once dismissed and dropped, the run no longer names its job.
    only()->closeButton()->click();
    harness_.settle();
    EXPECT_EQ(MergeNotices::jobTitle(*model_, job), std::nullopt);
}

TEST_F(MergeNoticesTest, EntersAndLeavesMovingUnlessMotionIsReduced) {
    // With the first flag off, entering takes frames; the same flag is turned on further down to
    // reduce motion.
    scene_->context->setAccessibility(false, false, false);
    done("a", "out-a");
    ASSERT_EQ(notices_->notices().size(), 1u);
    MergeNotice* notice = notices_->notices().front();
    // It comes down from above the top edge.
    EXPECT_TRUE(notices_->isMoving());
    EXPECT_LT(notice->y(), 0);
    for (int i = 0; i < 120 && notices_->isMoving(); ++i) {
        scene_->clock.advance(style::FrameTicker::kFrame);
        palomir::testing::runPending();
    }
    EXPECT_FALSE(notices_->isMoving());
    EXPECT_EQ(notice->y(), 0);

    scene_->context->setAccessibility(true, false, false);
    done("b", "out-b");
    // No frame has been advanced since "b" was added, so both notices must have gone to their
    // places at once.
    EXPECT_FALSE(notices_->isMoving());
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(notices_->notices()[1]->y(), notices_->notices()[0]->height() + 8);
}

TEST_F(MergeNoticesTest, GrabsOfEachNoticeByDayAndAtNight) {
    // Taller than in SetUp, to give three notices room in one picture.
    scene_->root.resize(440, 560);
    // Added in the reverse of the order on screen: the partial notice stands on top, then the
    // failed one, then the stopped one.
    run("s", v1::MERGE_KIND_LIGHT_TRAILS, v1::JOB_STATE_CANCELLED);
    run("f", v1::MERGE_KIND_PANORAMA, v1::JOB_STATE_FAILED,
        {item(v1::ITEM_OUTCOME_FAILED, "", "",
              error(v1::ERROR_CODE_INVALID_ARGUMENT, "no", "no_overlap"))});
    run("p", v1::MERGE_KIND_NOISE, v1::JOB_STATE_SUCCEEDED,
        {item(v1::ITEM_OUTCOME_SUCCEEDED, "o", "partial")})
        ->setOutcome(MergeOutcome(2, 0.125));
    // Three at a time: the stopped one shows once the others are grabbed.
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        saveShot(scene_->root, "merge-notices-failed-partial-stopped-" + groundName(ground));
    }
    // The fourth ended run takes the top place and pushes out the oldest, the stopped one, so
    // these pictures hold the done, partial and failed notices.
    done("d", "out", v1::MERGE_KIND_FOCUS);
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        saveShot(scene_->root, "merge-notices-done-" + groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::library
