// The library's status line: which counts show at which width, with and
// without a selection; the import's progress (spinner before the total is
// known, then the bar and both counts) keeping its full size; a real import
// through the real backend library shown while it runs; grabs.

#include "palomir/library/status_line.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include "event_loop.hpp"
#include "held_loads.hpp"
#include "library_scene.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/typography.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;

// The id is fixed, so successive calls describe one import moving on rather than several. A total
// of 0 stands for a total not known yet.
palomir::v1::Job importJob(std::uint64_t done, std::uint64_t total) {
    palomir::v1::Job job;
    job.set_job_id("import-1");
    job.set_type("import");
    job.set_state(palomir::v1::JOB_STATE_RUNNING);
    job.set_done(done);
    job.set_total(total);
    return job;
}

// Puts the line over a model holding twelve versions, with harness answers in place of a backend.
// Tests change the model, call `place` to settle the layout, then read the line.
class StatusLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        palomir::v1::QueryVersionsResponse page;
        // The ids run from v1 to v12; the tests select by these names.
        for (int i = 1; i <= 12; ++i) page.add_versions()->set_version_id("v" + std::to_string(i));
        palomir::testing::answerLoads(harness_, page);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // twelve photos.
        ASSERT_EQ(model_->pages().total(), 12);
        scene_.root.resize(600, 40);
        // The root widget owns the line as its parent; `line_` is just a way to reach it.
        line_ = new LibraryContext(*model_, scene_.ticker, &scene_.root);
        scene_.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene_.root));
    }

    // Gives the line `width` points and lets the chooser choose.
    void place(int width) {
        line_->setGeometry(0, 0, width, 30);
        palomir::testing::runPending();
        // The bar's fill has moved to its value.
        scene_.clock.advance(std::chrono::seconds(2));
        // The advance can leave new events behind, so they are run before anything is read. It
        // moves the scene's clock, not `clock_`, which belongs to the model.
        palomir::testing::runPending();
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    // Members are destroyed in reverse order, so `scene_` takes the line down before the model it
    // refers to, and the model goes before the harness, clock and preferences it was given. Keep
    // this order when adding members.
    std::unique_ptr<LibraryModel> model_;
    testing::Scene scene_;
    LibraryContext* line_ = nullptr;
};

TEST_F(StatusLineTest, CountsGiveWayByWidth) {
    const QString shown = viewString("library.context.shown %lld", {std::int64_t(12)});
    const QString three = viewString("library.context.selected %lld", {std::int64_t(3)});
    const QString twelve = viewString("library.context.selected %lld", {std::int64_t(12)});
    // The widths the counts' labels ask for.
    const auto hint = [](const QString& text) {
        // Measures a throwaway label, so the widths below follow the font in use instead of being
        // fixed numbers.
        return design::TextLabel(
                   text, style::Typography::body(), [](const style::Theme& t) { return t.ink(); },
                   false)
            .sizeHint()
            .width();
    };
    // 14 is the space between the two counts. With labels 100 and 60 wide, `both` is 174; at 173
    // the shown count goes and the selected count stays.
    const int both = hint(shown) + 14 + hint(three);
    const int one = hint(three);
    struct Case {
        const char* name;
        std::function<PhotoSelection()> selection;
        int width;
        QStringList texts;
    };
    const auto some = [] {
        return PhotoSelection(PhotoSelection::Mode::explicitly({"v1", "v2", "v3"}), std::nullopt);
    };
    const auto all = [] {
        PhotoSelection selection;
        selection.selectAll();
        return selection;
    };
    // The widths sit on both sides of each limit: `both` against `both - 1`, and `one` against
    // `one - 1`. With everything selected, the selected count is the model's total, 12.
    const std::vector<Case> cases{
        {"nothing selected, wide", [] { return PhotoSelection(); }, 600, {shown}},
        {"nothing selected, room for one", [] { return PhotoSelection(); }, hint(shown), {shown}},
        {"three selected, wide", some, 600, {shown, three}},
        {"three selected, just room for both", some, both, {shown, three}},
        {"three selected, room for one", some, both - 1, {three}},
        {"three selected, just room for one", some, one, {three}},
        {"three selected, no room", some, one - 1, {}},
        {"all selected", all, 600, {shown, twelve}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection goes in before the line is placed, because the selected count's text
        // decides how much width is needed.
        model_->selection().setSelection(c.selection());
        harness_.settle();
        place(c.width);
        EXPECT_EQ(line_->shownTexts(), c.texts);
    }
}

TEST_F(StatusLineTest, AFilterThatLeavesPhotosOutSaysOfHowMany) {
    // Changes a copy and hands it back, so the other source fields stay as the model had them.
    // Twelve photos are shown out of a total of 40, which brings up the "of" text.
    LibraryModel::Sources sources = model_->sources();
    sources.total = 40;
    model_->setSources(sources);
    place(600);
    EXPECT_EQ(line_->shownTexts(), QStringList{viewString("library.context.shownOf %lld %lld",
                                                          {std::int64_t(12), std::int64_t(40)})});
    // Every photo shown: the count alone.
    sources.total = 12;
    model_->setSources(sources);
    place(600);
    EXPECT_EQ(line_->shownTexts(),
              QStringList{viewString("library.context.shown %lld", {std::int64_t(12)})});
}

// Walks one import through its stages: none, total unknown, 3 of 8, short of room, and gone again.
TEST_F(StatusLineTest, TheImportShowsASpinnerThenTheBarAndKeepsItsSize) {
    // `isVisibleTo` asks whether the piece would show if the line did, so the answer does not
    // depend on the window's own state.
    EXPECT_FALSE(line_->importPiece()->isVisibleTo(line_));
    // One photo is selected so that there are two counts to show; the check for `Counts::both`
    // below needs that.
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"v1"}), std::nullopt));
    model_->imports().setImporting(importJob(0, 0));
    place(600);
    EXPECT_TRUE(line_->importPiece()->isVisibleTo(line_));
    EXPECT_TRUE(line_->spinner()->isVisibleTo(line_));
    EXPECT_FALSE(line_->progressBar()->isVisibleTo(line_));
    EXPECT_EQ(line_->importText(), viewString("library.context.importingStarted"));
    testing::saveShot(*line_, "status-line-started-night");

    model_->imports().setImporting(importJob(3, 8));
    place(600);
    EXPECT_FALSE(line_->spinner()->isVisibleTo(line_));
    EXPECT_TRUE(line_->progressBar()->isVisibleTo(line_));
    EXPECT_DOUBLE_EQ(line_->progressBar()->fraction(), 3.0 / 8.0);
    EXPECT_EQ(line_->progressBar()->parentWidget()->width(), 40);
    EXPECT_EQ(line_->importText(), viewString("library.context.importing %lld %lld",
                                              {std::int64_t(3), std::int64_t(8)}));
    EXPECT_EQ(line_->shownCounts(), LibraryContext::Counts::both);
    testing::saveShot(*line_, "status-line-importing-night");

    // Short of room: the progress keeps its size, the counts go.
    const QSize full = line_->importPiece()->sizeHint();
    // The 20 points left beside the progress are too few for even the selected count, so neither
    // count remains.
    place(full.width() + 20);
    EXPECT_EQ(line_->importPiece()->size().width(), full.width());
    EXPECT_EQ(line_->shownCounts(), LibraryContext::Counts::none);
    model_->imports().setImporting(std::nullopt);
    place(600);
    EXPECT_FALSE(line_->importPiece()->isVisibleTo(line_));
}

// Checks nothing by itself beyond the fixture's setup; it leaves pictures of a two-photo selection
// beside an import a quarter done.
TEST_F(StatusLineTest, GrabsByDayAndByNight) {
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"v1", "v2"}), std::nullopt));
    model_->imports().setImporting(importJob(5, 20));
    for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
        // The ground changes before `place`, so the restyled line has settled when it is grabbed.
        scene_.context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        place(420);
        testing::saveShot(scene_.root, "status-line-" + testing::groundName(ground));
    }
}

// A real import of pictures the test writes, through the real backend
// library: whenever the model tells of the import, the line shows it exactly
// while the model has it.
class StatusLineRealTest : public real_library::RealLibraryTest {};

TEST_F(StatusLineRealTest, FollowsARealImport) {
    ASSERT_TRUE(real_.start());
    const QString folder = QString::fromStdString((real_.photos() / "Batch").string());
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 24; ++i) {
        QImage image(320, 200, QImage::Format_RGB32);
        // Hues step by 15 from 0 to 345, so the 24 pictures all differ in colour.
        image.fill(QColor::fromHsv(i * 15, 140, 170));
        ASSERT_TRUE(image.save(QStringLiteral("%1/b%2.jpg").arg(folder).arg(i), "JPEG", 90));
    }
    LibraryModel model(real_.host(), *real_.backend().events(), preferences_,
                       QUrl::fromLocalFile("/nowhere"), clock_);
    // Declared after the model, so the scene and the line inside it are destroyed while the model
    // still exists.
    testing::Scene scene;
    auto* line = new LibraryContext(model, scene.ticker, &scene.root);
    line->setGeometry(0, 0, 480, 30);
    scene.root.show();
    std::vector<std::pair<bool, bool>> seen;  // (model has a job, line shows it)
    QStringList texts;
    // Qt calls slots in the order they were connected, so whatever the line's constructor
    // connected to this signal has run before the pair is recorded. Connecting earlier could
    // record the line's previous state.
    QObject::connect(&model.imports(), &ImportFollowing::importingChanged, line, [&] {
        seen.emplace_back(model.imports().importing().has_value(),
                          line->importPiece()->isVisibleTo(line));
        if (model.imports().importing()) texts << line->importText();
    });
    // `await` adds an optional around an answer that is itself optional, so both layers are
    // checked before `**started` is used as the job's id.
    const std::optional<std::optional<QString>> started =
        await(model.imports().startImport(QUrl::fromLocalFile(folder), {}));
    ASSERT_TRUE(started && *started);
    const std::optional<std::optional<palomir::v1::Job>> ended =
        await(model.jobOutcomes().outcome(**started));
    ASSERT_TRUE(ended && *ended);
    // The job's outcome can arrive before the model has dropped the import and loaded the new
    // photos, so both are waited for.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] { return !model.imports().importing() && model.pages().total() == 24; },
        std::chrono::minutes(2)));
    // Without this, the loop below would pass on an empty list.
    EXPECT_FALSE(seen.empty());
    for (const auto& [has, shows] : seen) EXPECT_EQ(has, shows);
    EXPECT_FALSE(line->importPiece()->isVisibleTo(line));
    // Texts recorded during the import are either the one for an unknown total or one naming the
    // total, 24. The done count is left open, since it depends on timing.
    for (const QString& text : texts)
        EXPECT_TRUE(text == viewString("library.context.importingStarted") ||
                    text.contains(QString::number(24)))
            << text.toStdString();
    line->setGeometry(0, 0, 480, 30);
    palomir::testing::runPending();
    EXPECT_EQ(line->shownTexts(),
              QStringList{viewString("library.context.shown %lld", {std::int64_t(24)})});
}

}  // namespace
}  // namespace palomir::library
