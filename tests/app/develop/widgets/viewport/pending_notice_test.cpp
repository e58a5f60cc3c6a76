// The pending notice: kind names, average progress and needs-model texts by
// table; the rendering row on the virtual clock; rows from a frame's pending
// stages, coming in, sliding and leaving on the clock; a refused model
// download shown on its row.

#include "palomir/develop/viewport/pending_notice.hpp"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "develop_model_fixture.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/error_code.pb.h"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
// Full method names, by which the fake backend's answers are scripted and its calls are counted or
// released.
inline constexpr const char* kListModels = "palomir.v1.AIService/ListModels";
inline constexpr const char* kInstall = "palomir.v1.AIService/InstallModels";
inline constexpr const char* kGetJob = "palomir.v1.JobService/GetJob";

// Builds a pending stage. The failure is touched only when given, because mutable_failure() alone
// would already make has_failure() true and turn a computing stage into a failed one.
v1::PendingStage stage(const std::string& adjustment, const std::string& item,
                       const std::string& model,
                       std::optional<v1::ErrorCode> failure = std::nullopt) {
    v1::PendingStage out;
    out.set_adjustment(adjustment);
    out.set_item(item);
    out.set_model_id(model);
    if (failure) out.mutable_failure()->set_code(*failure);
    return out;
}

// A layout of a single adjustment whose label key is chosen freely, so a test can give an id a
// label that differs from its expected kind name.
InspectorLayout layoutWith(const std::string& id, const std::string& labelKey) {
    v1::Adjustment adjustment;
    adjustment.set_id(id);
    adjustment.set_label_key(labelKey);
    return InspectorLayout({adjustment});
}

// Pins the order in which a kind name is found: the fixed names for certain ids first, then the
// label of the layout's adjustment, then the general "other" text.
TEST(PendingNoticeTexts, KindNames) {
    const InspectorLayout layout = layoutWith("retouch", "adjustment.denoise.label");
    const InspectorLayout denoise = layoutWith("denoise", "adjustment.denoise.label");
    struct Case {
        const char* adjustment;
        const InspectorLayout* layout;
        const char* key;  // none: the adjustment's label
    };
    // The first layout does hold "retouch", with the denoise label, yet the removal text must win.
    // "local_adjustments" is in neither layout and still gets its name, while "sky" is unknown to
    // both the fixed names and its layout and falls through to "other".
    const std::vector<Case> cases = {
        {"retouch", &layout, "develop.pending.removal"},  // before the layout's own "retouch"
        {"local_adjustments", &layout, "develop.pending.aiMask"},
        {"denoise", &denoise, nullptr},
        {"Retouch", &layout, "develop.pending.other"},  // exact and case-sensitive
        {"sky", &denoise, "develop.pending.other"},
    };
    // A case without a key dereferences the adjustment found in its layout, so such a case needs a
    // layout that contains the id.
    for (const Case& c : cases) {
        const QString expected =
            c.key ? client::Strings::launch().text(developText(QString::fromUtf8(c.key)))
                  : client::Strings::launch().text(
                        client::label(*c.layout->adjustment(c.adjustment)));
        EXPECT_EQ(pendingKindText(stage(c.adjustment, "", ""), *c.layout), expected)
            << c.adjustment;
    }
    // Expected and actual texts above come from the same string table, so a missing entry could
    // look alike on both sides. This makes sure that the removal key has a real text.
    EXPECT_NE(pendingKindText(stage("retouch", "", ""), layout),
              QStringLiteral("develop.pending.removal"))
        << "the table holds a text for the key";
}

// Progress is looked up under "adjustment/item", and the average is taken over the stages of the
// line that have an entry. Stages without one are left out, not counted as zero.
TEST(PendingNoticeTexts, AverageProgress) {
    const PendingLine line{{stage("local_adjustments", "a", "m"),
                            stage("local_adjustments", "b", "m"),
                            stage("local_adjustments", "c", "m")}};
    struct Case {
        std::map<std::string, double> progress;
        std::optional<double> expected;
    };
    // With a at 0.2 and c at 0.6 the result is 0.8 / 2 = 0.4; dividing by all three stages would
    // give about 0.27. A reported 0 gives 0.0, which differs from no value, and an entry for an
    // item outside the line changes nothing. With all three reported, 1.5 / 3 = 0.5.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"local_adjustments/x", 0.5}}, std::nullopt},
        {{{"local_adjustments/a", 0}}, 0.0},
        {{{"local_adjustments/a", 0.2}, {"local_adjustments/c", 0.6}}, 0.4},  // b has none
        {{{"local_adjustments/a", 1}, {"local_adjustments/b", 0.5}, {"local_adjustments/c", 0}},
         0.5},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = averageProgress(line, c.progress);
        // An assertion that stops the test, because the comparison below reads the expected value
        // and must not do so when there is none.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12);
        }
    }
}

// Without a models model there is neither a model name nor a size to show, so the texts fall back
// to their plain forms, which name only the kind of adjustment.
TEST(PendingNoticeTexts, NeedsModelAndDownloadWithoutAModelsModel) {
    const InspectorLayout layout;
    const v1::PendingStage missing =
        stage("local_adjustments", "a", "subject", v1::ERROR_CODE_MODEL_NOT_INSTALLED);
    const QString kind = pendingKindText(missing, layout);
    EXPECT_EQ(needsModelText(missing, layout, nullptr),
              client::Strings::launch().format(
                  developText(QStringLiteral("develop.pending.needsModelPlain %@")),
                  {client::FormatArgument(kind)}));
    EXPECT_EQ(downloadLabel(std::nullopt), client::Strings::launch().text(developText(
                                               QStringLiteral("develop.pending.downloadPlain"))));
    EXPECT_TRUE(downloadLabel(QStringLiteral("45.2 MB")).contains(QStringLiteral("45.2 MB")));
    // Work is going on only for a stage without a failure. A missing model and an internal error
    // both count as not working when no installation can be looked up.
    EXPECT_FALSE(isWorking(PendingLine{{missing}}, nullptr));
    EXPECT_TRUE(isWorking(PendingLine{{stage("denoise", "", "d")}}, nullptr));
    EXPECT_FALSE(
        isWorking(PendingLine{{stage("denoise", "", "d", v1::ERROR_CODE_INTERNAL)}}, nullptr));
}

// Adds to the develop model fixture a shown viewport, a backend that lists one model, and frames
// whose pending stages the test chooses. Animations move only when the test advances clock_.
class PendingNoticeTest : public DevelopModelTest {
  protected:
    // The listing is scripted before any test creates a models model, so that its request finds an
    // answer. Only "subject" is listed; the ids "d" and "sky" used further down stand for models
    // absent from the list.
    void SetUp() override {
        DevelopModelTest::SetUp();
        v1::ListModelsResponse listed;
        v1::Model& subject = *listed.add_models();
        subject.set_model_id("subject");
        subject.set_name("Subject finder");
        subject.set_download_bytes(45'200'000);
        fake_.script(kListModels, answerNow(listed));
    }

    // The view goes first, since it was built on the develop model and its notice shows what the
    // models model knows. The base class is torn down last.
    void TearDown() override {
        view_.reset();
        models_.reset();
        DevelopModelTest::TearDown();
    }

    // Shows the viewport and then opens a session named "s1", the id that deliverWith() puts on
    // its frames, so this has to run before any frame is delivered. It returns a value, which
    // rules out the ASSERT macros, hence the EXPECT on the exposure.
    DevelopModel& open() {
        DevelopModel& model = makeModel();
        view_ = std::make_unique<DevelopViewport>(model, clock_);
        view_->resize(900, 600);
        view_->setFree(QRectF(0, 0, 900, 600));
        context_ = style::ViewContext::install(view_.get());
        view_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        openAnswered("v1", session("s1"));
        return model;
    }

    // Delivers a 600 × 400 frame whose region covers its whole output. Only the pending stages
    // vary between calls, and an empty list is how a test says that nothing is pending any more.
    void deliverWith(const std::vector<v1::PendingStage>& stages) {
        v1::Frame frame;
        frame.set_session_id("s1");
        frame.set_scale(0.1f);
        frame.mutable_output_size()->set_width(600);
        frame.mutable_output_size()->set_height(400);
        frame.mutable_region()->set_width(600);
        frame.mutable_region()->set_height(400);
        for (const v1::PendingStage& one : stages) *frame.add_pending() = one;
        deliver(frame);
    }

    std::unique_ptr<client::ModelsModel> models_;
    // A grab in each ground, the ground in its name, once the rows have come in.
    void saveGrounds(const QString& name) {
        // The second ends the entrances, so both grabs show rows at rest. It moves the clock the
        // whole test shares; grabs of a row in motion therefore call saveShot() directly.
        clock_.advance(1s);
        for (const style::Ground ground : style::kAllGrounds) {
            context_->setGroundAndBackdrop(ground, style::Backdrop::matching);
            // Lets the events queued by the change of ground run before the picture is taken.
            palomir::testing::runPending();
            viewport::testing::saveShot(
                *view_, name + (ground == style::Ground::night ? QStringLiteral("-night")
                                                               : QStringLiteral("-day")));
        }
    }

    // Declared after models_, so even without TearDown() the view would be destroyed first.
    std::unique_ptr<DevelopViewport> view_;
    // Null until open() installs it on the view, so saveGrounds() and the motion setting need
    // open() first.
    style::ViewContext* context_ = nullptr;
};

// The wait is measured from the latest change to waiting. 200 ms pass, the wait ends and begins
// again, and another 200 ms show nothing although 400 ms have gone by in all. The next 100 ms make
// 300 ms in one wait, and the row appears.
TEST_F(PendingNoticeTest, TheRenderingRowShowsOnlyForWaitsOverThreeTenths) {
    DevelopModel& model = open();
    PendingNotice& notice = *view_->pendingNotice();
    // Switched off first so that the next line is a real change, whatever state opening left
    // behind.
    model.renderViewport().setAwaitsFrame(false);
    model.renderViewport().setAwaitsFrame(true);
    clock_.advance(200ms);
    EXPECT_FALSE(notice.showsRendering());
    model.renderViewport().setAwaitsFrame(false);
    model.renderViewport().setAwaitsFrame(true);
    clock_.advance(200ms);
    EXPECT_FALSE(notice.showsRendering()) << "the wait restarted at the second change";
    clock_.advance(100ms);
    EXPECT_TRUE(notice.showsRendering());
    viewport::testing::saveShot(*view_, "develop-pending-rendering");
    // The clock is not advanced here, so the row has to go at once, with no delay or fade.
    model.renderViewport().setAwaitsFrame(false);
    EXPECT_FALSE(notice.showsRendering()) << "gone as soon as the wait ends";
}

TEST_F(PendingNoticeTest, StagesGiveRowsAndARefusedDownloadShowsItsFailure) {
    DevelopModel& model = open();
    models_ = std::make_unique<client::ModelsModel>(host_, *hub_);
    // The model list arrives asynchronously; each round settles the fixture and looks again.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !models_->models().empty();
    }));
    // Set before the frame arrives, so that the first rows can already show the model's name and
    // size.
    model.services().setAIModels(models_.get());
    model.renderViewport().setAwaitsFrame(false);
    // Stages a and b share a model but not a state: one lacks the model, the other is computing.
    // They therefore get a row each, and the failed denoise makes the third.
    deliverWith({stage("local_adjustments", "a", "subject", v1::ERROR_CODE_MODEL_NOT_INSTALLED),
                 stage("local_adjustments", "b", "subject"),
                 stage("denoise", "", "d", v1::ERROR_CODE_INTERNAL)});
    PendingNotice& notice = *view_->pendingNotice();
    ASSERT_EQ(notice.lines().size(), 3u)
        << "failed and computing stages of one model make two rows";
    const std::vector<QString> texts = notice.rowTexts();
    // Ends the test on a wrong count before the texts are read by index.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Subject finder"))) << texts[0].toStdString();
    QWidget* button = notice.downloadButton("subject");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(
        static_cast<QPushButton*>(button)->text().contains(*models_->downloadSizeText("subject")));
    EXPECT_TRUE(notice.isVisible());
    // Three rows of 34 with two gaps of 6 between them need at least 114.
    EXPECT_GE(notice.height(), 3 * 34 + 2 * 6);
    saveGrounds(QStringLiteral("develop-pending-rows"));

    // The host has no model source: the backend refuses the install at once.
    fake_.script(kInstall, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                               wireError(v1::ERROR_CODE_INVALID_ARGUMENT)));
    // The click only sends the request; the refusal comes back through the event loop, so the row
    // is checked after the wait.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return notice.refusal("subject").has_value();
    }));
    // A refusal must not be retried on its own: one click, one call, and nothing left marked as
    // installing.
    EXPECT_EQ(count(kInstall), 1u);
    EXPECT_TRUE(models_->installing().empty());
    EXPECT_TRUE(notice.rowTexts()[0].contains(*notice.refusal("subject")))
        << "the row shows the failure";
    EXPECT_NE(notice.downloadButton("subject"), nullptr) << "and offers the download again";
    saveGrounds(QStringLiteral("develop-pending-refused"));
}

// Two installations run side by side and end one after the other. The frame is asked for when none
// is left, and an end by failure counts like any other.
TEST_F(PendingNoticeTest, TheEndOfTheLastInstallationAsksForAFrameOnce) {
    DevelopModel& model = open();
    // Held calls stay unanswered until released, which keeps both installations running for as
    // long as the test needs.
    fake_.script(kInstall, held());
    models_ = std::make_unique<client::ModelsModel>(host_, *hub_);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !models_->models().empty();
    }));
    model.services().setAIModels(models_.get());
    model.renderViewport().setAwaitsFrame(false);
    deliverWith({stage("local_adjustments", "a", "subject", v1::ERROR_CODE_MODEL_NOT_INSTALLED),
                 stage("denoise", "", "sky", v1::ERROR_CODE_MODEL_NOT_INSTALLED)});
    PendingNotice& notice = *view_->pendingNotice();
    int requests = 0;
    notice.setOnRequestFrame([&] { ++requests; });

    QTest::mouseClick(notice.downloadButton("subject"), Qt::LeftButton);
    QTest::mouseClick(notice.downloadButton("sky"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kInstall).size() == 2; }));
    EXPECT_EQ(models_->installing().size(), 2u);
    EXPECT_EQ(notice.downloadButton("subject"), nullptr) << "a bar in place of the button";
    saveGrounds(QStringLiteral("develop-pending-installing"));

    // Held calls come in the order of the clicks, so the first belongs to "subject" and the second
    // to "sky"; the refusals checked below depend on that.
    const std::vector<std::uint64_t> calls = fake_.heldCalls(kInstall);
    ASSERT_TRUE(fake_.release(calls[0], true, wireError(v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED)));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return models_->installing().size() == 1;
    }));
    // One of two has ended. A request now would be followed by a second one for the other model.
    EXPECT_EQ(requests, 0) << "another installation still runs";
    EXPECT_TRUE(notice.refusal("subject").has_value());
    EXPECT_FALSE(notice.refusal("sky").has_value()) << "its failure is the one that ended";
    ASSERT_TRUE(fake_.release(calls[1], true, wireError(v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED)));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return models_->installing().empty();
    }));
    EXPECT_EQ(requests, 1) << "the last one ended";
    EXPECT_TRUE(notice.refusal("sky").has_value()) << "the failure shows, never a success";
}

// Follows a successful install through its job: the reply names the job, its state is fetched
// once, and from then on published events move the bar until the job succeeds.
TEST_F(PendingNoticeTest, AnInstallFollowsItsJobWithABarAndAWorkingRimThenAsksForAFrameOnce) {
    DevelopModel& model = open();
    v1::InstallModelsResponse started;
    // The same id stands in the install reply, in the fetched job and in the events copied from
    // it; it is what ties them together.
    started.set_job_id("7");
    fake_.script(kInstall, answerNow(started));
    v1::GetJobResponse running;
    running.mutable_job()->set_job_id("7");
    running.mutable_job()->set_type("install_models");
    running.mutable_job()->set_state(v1::JOB_STATE_RUNNING);
    // The total is what the bar divides by, here two items.
    running.mutable_job()->set_total(2);
    fake_.script(kGetJob, answerNow(running));
    models_ = std::make_unique<client::ModelsModel>(host_, *hub_);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !models_->models().empty();
    }));
    model.services().setAIModels(models_.get());
    model.renderViewport().setAwaitsFrame(false);
    deliverWith({stage("local_adjustments", "a", "subject", v1::ERROR_CODE_MODEL_NOT_INSTALLED)});
    PendingNotice& notice = *view_->pendingNotice();
    int requests = 0;
    // Besides counting, this sends the viewport as a real request would, so the count also shows
    // that doing so does not set off another request.
    notice.setOnRequestFrame([&] {
        ++requests;
        model.sendViewport();
    });
    EXPECT_FALSE(notice.rowWorking(0)) << "a missing model is no work yet";

    QTest::mouseClick(notice.downloadButton("subject"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return count(kGetJob) == 1;
    }));
    settle();
    EXPECT_EQ(notice.downloadButton("subject"), nullptr) << "a bar in place of the button";
    EXPECT_TRUE(notice.rowWorking(0));
    // Nothing done of two gives a bar at 0.0, which is not the same as having no bar.
    EXPECT_EQ(notice.rowBar(0), std::optional<double>(0.0));

    // The job's events move the bar.
    v1::Event event;
    *event.mutable_job_updated()->mutable_job() = running.job();
    // One finished item plus half of the next, out of two, is (1 + 0.5) / 2 = 0.75. That value is
    // exact in binary, so the wait below may compare with ==.
    event.mutable_job_updated()->mutable_job()->set_done(1);
    event.mutable_job_updated()->mutable_job()->set_item_progress(0.5f);
    publish(event);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return notice.rowBar(0) == std::optional<double>(0.75);
    }));
    EXPECT_TRUE(notice.rowWorking(0));
    EXPECT_EQ(requests, 0);
    saveGrounds(QStringLiteral("develop-pending-installing-bar"));

    // The same event is sent again with its final numbers. The item progress goes back to 0
    // because both items are now counted as done.
    event.mutable_job_updated()->mutable_job()->set_state(v1::JOB_STATE_SUCCEEDED);
    event.mutable_job_updated()->mutable_job()->set_done(2);
    event.mutable_job_updated()->mutable_job()->set_succeeded(2);
    event.mutable_job_updated()->mutable_job()->set_item_progress(0);
    publish(event);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return models_->installing().empty();
    }));
    // One more round gives a surplus request the chance to arrive before the count is checked.
    settle();
    EXPECT_EQ(requests, 1) << "one frame request after the last install";
    EXPECT_FALSE(notice.refusal("subject").has_value()) << "no failure was reported";
}

// Takes one notice through entering, sliding, changing and leaving rows, once with motion and once
// with reduced motion. Each pass ends with an empty notice, so the second starts from the same
// state as the first.
TEST_F(PendingNoticeTest, RowsComeInFromAboveAndSlideWhenTheStagesModelsChange) {
    DevelopModel& model = open();
    model.renderViewport().setAwaitsFrame(false);
    PendingNotice& notice = *view_->pendingNotice();
    // The distance between the tops of neighbouring rows: 34 of height and 6 of gap, so 40.
    const int step = 34 + 6;
    const auto tops = [&] {
        std::vector<int> out;
        for (const QRect& rect : notice.rowRects()) out.push_back(rect.top());
        return out;
    };
    v1::PendingStage subject = stage("local_adjustments", "a", "subject");
    const v1::PendingStage denoise = stage("denoise", "", "d");
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        context_->setAccessibility(reduce, false, false);
        deliverWith({denoise});
        ASSERT_EQ(notice.rowRects().size(), 1u);
        // Before the clock moves, the new row is fully faded out at top -40. After 60 ms only the
        // bounds are checked, strictly between start and end, so the test does not depend on the
        // exact easing curve.
        if (!reduce) {
            EXPECT_EQ(notice.rowPresences(), std::vector<double>{0.0}) << "faded out";
            EXPECT_EQ(tops(), std::vector<int>{-step}) << "a whole row above its place";
            clock_.advance(60ms);
            EXPECT_GT(notice.rowPresences()[0], 0);
            EXPECT_LT(notice.rowPresences()[0], 1);
            EXPECT_GT(tops()[0], -step);
            EXPECT_LT(tops()[0], 0);
            viewport::testing::saveShot(*view_, "develop-pending-row-entering");
            clock_.advance(1s);
        }
        // With reduced motion this holds right after the delivery, without any advance of the
        // clock.
        EXPECT_EQ(notice.rowPresences(), std::vector<double>{1.0});
        EXPECT_EQ(tops(), std::vector<int>{0});

        // A row of another model comes first: the kept row slides down.
        deliverWith({subject, denoise});
        ASSERT_EQ(notice.rowRects().size(), 2u);
        if (!reduce) {
            // The denoise row is now second, but its slide begins at its old top of 0 and ends at
            // 40. It must not jump there or enter anew.
            EXPECT_EQ(tops()[1], 0) << "from where it stood";
            clock_.advance(60ms);
            EXPECT_GT(tops()[1], 0);
            EXPECT_LT(tops()[1], step);
            viewport::testing::saveShot(*view_, "develop-pending-rows-sliding");
            clock_.advance(1s);
        }
        EXPECT_EQ(tops(), (std::vector<int>{0, step}));
        EXPECT_EQ(notice.rowPresences(), (std::vector<double>{1.0, 1.0}));

        // A stage's progress changes no model: its row is a new one, shown at once.
        subject.set_progress(0.5);
        deliverWith({subject, denoise});
        EXPECT_EQ(notice.leavingRows(), 0u);
        EXPECT_EQ(notice.rowPresences(), (std::vector<double>{1.0, 1.0}));
        EXPECT_EQ(tops(), (std::vector<int>{0, step}));

        // The first stage ends: its row leaves upwards while the other slides up.
        deliverWith({denoise});
        // The rectangles list only the rows that stay, so there is one top although the leaving
        // row is still drawn. The kept row starts its way up from 40 and comes to rest at 0.
        if (!reduce) {
            EXPECT_EQ(notice.leavingRows(), 1u) << "on its way out";
            EXPECT_EQ(tops(), std::vector<int>{step});
            clock_.advance(1s);
            palomir::testing::runPending();
        }
        EXPECT_EQ(notice.leavingRows(), 0u);
        EXPECT_EQ(tops(), std::vector<int>{0});

        // With no stage left, the last row goes too, and the notice hides itself once it is empty.
        deliverWith({});
        clock_.advance(1s);
        palomir::testing::runPending();
        EXPECT_TRUE(notice.rowRects().empty());
        EXPECT_FALSE(notice.isVisible());
        // Puts the stage back as it was, so that the second pass again begins without progress and
        // sets it midway.
        subject.clear_progress();
    }
}

}  // namespace
}  // namespace palomir::develop::testing
