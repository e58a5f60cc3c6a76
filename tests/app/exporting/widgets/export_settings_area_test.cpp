// The export page's settings area over the scripted host: the panel's six
// sections, the footer's rows through a whole export, the missing-model row
// with its download over a real model list, the dimmed panel and the
// failure rim; and the export notices over the model's ended background runs.

#include "palomir/exporting/export_settings_area.hpp"

#include <gtest/gtest.h>

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "export_page_scene.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/card.hpp"
#include "palomir/exporting/export_footer.hpp"
#include "palomir/exporting/export_lines.hpp"
#include "palomir/exporting/export_notices.hpp"
#include "palomir/exporting/export_settings_panel.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/exporting/job_names.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::exporting::testing {
namespace {

using palomir::testing::runUntil;
using Kind = FooterRow::Kind;
using Section = ExportSettingsPanel::Section;

// Resolves an export line with its arguments as the views do. Arguments must have the type the
// key's placeholder names, hence the explicit std::int64_t for each %lld in the cases below.
QString line(const char* key, std::vector<client::FormatArgument> arguments = {}) {
    return exportLine(key, std::move(arguments)).resolved();
}

// Records what a view asked the file manager to show.
// Stands for a desktop without a file manager while `fails` is set.
struct RecordedReveal final : design::FileReveal {
    // Requests in the order they came, each with the kind of call, "items" or "folders", so one
    // list shows both what was asked and how.
    std::vector<std::pair<QString, QStringList>> asked;
    bool fails = false;
    void showItems(const QStringList& paths, Failed failed) override {
        asked.emplace_back(QStringLiteral("items"), paths);
        // The request is recorded first, so a failed one counts as asked too. The callback runs at
        // once, inside the call, and may be empty.
        if (fails && failed) failed();
    }
    void showFolders(const QStringList& paths, Failed failed) override {
        asked.emplace_back(QStringLiteral("folders"), paths);
        if (fails && failed) failed();
    }
};

// A failed item whose error carries the file's path under the detail key "path". The footer test
// below expects to read that same path in the label named failurePath.
v1::ItemResult failedWithPath(const std::string& version, const std::string& path) {
    v1::ItemResult result = item(version, v1::ITEM_OUTCOME_FAILED);
    result.mutable_error()->set_code(v1::ERROR_CODE_FILE_MISSING);
    result.mutable_error()->set_message("missing");
    (*result.mutable_error()->mutable_details())["path"].set_string_value(path);
    return result;
}

// Looks the area, the footer and the panel up through the current page on each use. Some tests
// delete the page and open another, and a stored reference would then dangle.
class SettingsArea : public ExportPageTest {
  protected:
    ExportSettingsArea& area() { return *qobject_cast<ExportSettingsArea*>(page->settingsArea()); }
    ExportFooter& footer() { return *area().footer(); }
    ExportSettingsPanel& panel() { return *area().panel(); }

    // Opens a page with `photos` photos in a fresh model. `models` may stay null, which stands for
    // a page without a model list and changes how a missing model is shown. The recorder is set
    // last because the footer exists only once the page is open.
    void openReady(int photos, client::ModelsModel* models = nullptr) {
        makeModel();
        open(photosFor(photos), photos, {}, QSize(1280, 800), models);
        advance(2000ms);
        footer().setReveal(reveal);
    }

    // The area as the page draws it, its rim included.
    void grabArea(const QString& name) {
        // The crop reaches 6 pixels beyond the area on each side, so a rim drawn at or just
        // outside the edge is in the picture.
        saveGrab(grabOf(page).copy(page->settingsArea()->geometry().adjusted(-6, -6, 6, 6)), name);
    }

    // Shared with the footer, so the test can read the requests and switch `fails` after handing
    // it over.
    std::shared_ptr<RecordedReveal> reveal = std::make_shared<RecordedReveal>();
};

TEST_F(SettingsArea, TheSixSectionsStartOpenCloseOneByOneAndKeepTheNamingChoice) {
    openReady(3);
    ExportSettingsPanel& p = panel();
    EXPECT_EQ(p.opened().size(), 6u);
    // In the order of kSections, which is also the order of the columns: index 0 and 1 lie in the
    // first, 2 and 3 in the second, 4 and 5 in the third.
    const char* keys[] = {"export.section.file",  "export.section.size",
                          "export.section.frame", "export.section.watermark",
                          "export.section.name",  "export.section.place"};
    for (std::size_t i = 0; i < 6; ++i) {
        const Section section = ExportSettingsPanel::kSections[i];
        EXPECT_STREQ(ExportSettingsPanel::titleKey(section), keys[i]);
        ASSERT_NE(p.section(section), nullptr);
        EXPECT_TRUE(p.section(section)->isExpanded());
        EXPECT_EQ(p.section(section)->content(), p.body(section));
        // Column i / 2, from the top.
        EXPECT_TRUE(p.column(int(i / 2))->widget()->isAncestorOf(p.section(section)));
    }
    ASSERT_TRUE(p.sample().has_value());
    EXPECT_EQ(p.sample()->name, QStringLiteral("p0"));
    EXPECT_EQ(p.photos(),
              (QStringList{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2")}));

    // A copy, not a reference, so that the comparison at the end sees what changed. Opening,
    // closing and the naming choice belong to the panel and must leave the export settings as they
    // were.
    const v1::ExportSettings before = model_->settings();
    p.setCustomNaming(true);
    p.section(Section::name)->toggle();
    EXPECT_FALSE(p.isOpen(Section::name));
    // Removing it twice changes nothing.
    p.setOpen(Section::name, false);
    // Five and not four: the toggle closed the section and the second request to close it had
    // nothing left to remove.
    EXPECT_EQ(p.opened().size(), 5u);
    p.section(Section::name)->toggle();
    EXPECT_TRUE(p.isOpen(Section::name));
    // Closing and reopening the name section must not reset the choice made in it.
    EXPECT_TRUE(p.customNaming());

    // All six are open again at this point, so one toggle each closes them all.
    for (Section section : ExportSettingsPanel::kSections) p.section(section)->toggle();
    advance(1000ms);
    EXPECT_TRUE(p.opened().empty());
    EXPECT_EQ(model_->settings().SerializeAsString(), before.SerializeAsString());
    const int width = p.column(0)->width();
    for (int c = 0; c < 3; ++c) {
        // Three columns cannot always split a width evenly in whole pixels, so a difference of one
        // is allowed.
        EXPECT_NEAR(p.column(c)->width(), width, 1) << c;
        EXPECT_EQ(p.column(c)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_FALSE(p.column(c)->verticalScrollBar()->isVisible()) << c;
    }
    grabArea(QStringLiteral("export-panel-closed"));
}

TEST_F(SettingsArea, ATallColumnScrollsAloneAndTheColumnsShareTheWidthAtEverySize) {
    // Each width gets a model and a page of its own; the loop's end removes the page before the
    // next round makes a new model.
    for (const int width : {1532, 1200}) {
        SCOPED_TRACE(width);
        makeModel();
        open(photosFor(2), 2, {}, QSize(width, 800));
        advance(2000ms);
        ExportSettingsPanel& p = panel();
        // A file section taller than the panel.
        auto* tall = new QWidget;
        // Taller than the whole window of 800, so the first column must overflow however much of
        // the height the panel gets.
        tall->setFixedSize(200, 900);
        p.body(Section::file)->layout()->addWidget(tall);
        advance(100ms);
        QScrollArea* first = p.column(0);
        // Without room to scroll, the next step would move nothing and the checks on the other
        // columns would prove nothing.
        ASSERT_GT(first->verticalScrollBar()->maximum(), 0);
        first->verticalScrollBar()->setValue(first->verticalScrollBar()->maximum());
        EXPECT_EQ(p.column(1)->verticalScrollBar()->value(), 0);
        EXPECT_EQ(p.column(2)->verticalScrollBar()->value(), 0);
        // The column that goes on below says so; the others show no bar.
        EXPECT_TRUE(first->verticalScrollBar()->isVisible());
        EXPECT_FALSE(p.column(1)->verticalScrollBar()->isVisible());
        EXPECT_FALSE(p.column(2)->verticalScrollBar()->isVisible());
        for (int c = 1; c < 3; ++c) EXPECT_NEAR(p.column(c)->width(), first->width(), 1);
        grabArea(QStringLiteral("export-panel-%1").arg(page->settingsArea()->width()));
        delete page;
        // The fixture's pointer is cleared along with the page, so nothing reaches the deleted one
        // before open() sets it again.
        page = nullptr;
    }
}

TEST_F(SettingsArea, RevealShowsTheWrittenFilesOrElseTheDestinationFolder) {
    // The runs are built directly, without a model or a page, because reveal() needs only the
    // run's results and its destination.
    ExportRun nothing(QStringLiteral("j"), v1::AssetSelector(), 2,
                      QStringLiteral("/home/u/Exports"));
    RecordedReveal files;
    exporting::reveal(nothing, files);
    ExportRun some(QStringLiteral("k"), v1::AssetSelector(), 2, QStringLiteral("/home/u/Exports"));
    // The job is still running here: the files to show come from the item results received so far,
    // not from the job having ended.
    some.apply(update(job("k", v1::JOB_STATE_RUNNING, "export", 2, 2),
                      {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/home/u/Exports/a.jpg"),
                       item("b", v1::ITEM_OUTCOME_SUCCEEDED, "/home/u/Exports/b;rm -rf.jpg")}));
    exporting::reveal(some, files);
    // One request for each call: the run without written files asked for its folder, the other for
    // its two files and not for the folder as well.
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_EQ(files.asked[0], std::make_pair(QStringLiteral("folders"),
                                             QStringList{QStringLiteral("/home/u/Exports")}));
    // Paths go to the file manager as they are, as data.
    EXPECT_EQ(files.asked[1],
              std::make_pair(QStringLiteral("items"),
                             QStringList{QStringLiteral("/home/u/Exports/a.jpg"),
                                         QStringLiteral("/home/u/Exports/b;rm -rf.jpg")}));
}

TEST_F(SettingsArea, ANewPageStartsWithEverySectionOpenAndNoSampleWithoutPhotos) {
    makeModel();
    open({}, 0);
    EXPECT_FALSE(panel().sample().has_value());
    EXPECT_TRUE(panel().photos().isEmpty());
    // Moves both pieces of panel state off their defaults, so the checks on the second page can
    // tell a fresh start from a state carried over. The model stays the same; only the page is
    // replaced.
    panel().setOpen(Section::file, false);
    panel().setCustomNaming(true);
    delete page;
    page = nullptr;
    open(photosFor(1), 1);
    EXPECT_EQ(panel().opened().size(), 6u);
    EXPECT_FALSE(panel().customNaming());
}

TEST_F(SettingsArea, TheFooterFollowsAnExportFromIdleToItsFailedEnd) {
    openReady(3);
    EXPECT_EQ(footer().row().kind, Kind::idle);
    // Compares the whole list of texts, so an extra button or line in the idle row would fail too.
    EXPECT_EQ(footer().texts(),
              (QStringList{line("export.cancel"), line("export.start %lld", {std::int64_t(3)})}));
    EXPECT_TRUE(footer().button(QStringLiteral("start"))->isEnabled());
    EXPECT_FALSE(area().hasFailureRim());
    grabArea(QStringLiteral("export-footer-idle"));

    // The run exists but no update of its job has come, so the row waits and does not yet name a
    // reason.
    ExportRun* run = startFromPage("job-1");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(footer().row().kind, Kind::waiting);
    EXPECT_EQ(footer().texts().front(), line("export.waitingPlain"));
    // Another job holds the backend: the text names its type.
    v1::Event other;
    *other.mutable_job_updated() = update(job("imp", v1::JOB_STATE_RUNNING, "import", 0, 9));
    sendEvent(other);
    // Two waits in turn: first the model must learn of the running job, then pending work is run
    // so that the footer can take up the new text.
    ASSERT_TRUE(runUntil([&] { return model_->runningJob().has_value(); }));
    palomir::testing::runPending();
    EXPECT_EQ(footer().texts().front(),
              line("export.waiting %@", {jobTypeName("import").resolved()}));
    // The panel is locked and dims; the footer stays live.
    EXPECT_FALSE(panel().isEnabled());
    EXPECT_TRUE(footer().isEnabled());
    advance(1000ms);
    // The opacity is read after a second on the clock, when the dimming has come to its end value.
    EXPECT_DOUBLE_EQ(area().panelOpacity(), ExportSettingsArea::kDimmed);
    // The footer must not carry the dimming effect, since its buttons are still in use while the
    // panel is locked.
    EXPECT_FALSE(footer().graphicsEffect());

    // One photo of three is done, so the text names the second as the one in work: 1 + 1 = 2 of 3.
    publish(update(job("job-1", v1::JOB_STATE_RUNNING, "export", 1, 3),
                   {item("p0", v1::ITEM_OUTCOME_SUCCEEDED, "/out/p0.jpg")}));
    EXPECT_EQ(footer().row().kind, Kind::exporting);
    EXPECT_EQ(footer().texts().front(),
              line("export.exporting %lld %lld", {std::int64_t(2), std::int64_t(3)}));
    ASSERT_NE(footer().progressBar(), nullptr);
    EXPECT_LE(footer().progressBar()->width(), ExportFooter::kBarWidth);
    EXPECT_TRUE(footer().button(QStringLiteral("background")));
    EXPECT_TRUE(footer().button(QStringLiteral("stop")));
    // A failure set meanwhile is not shown, and draws no rim.
    model_->setFailure(client::PalomirError(v1::ERROR_CODE_INVALID_ARGUMENT, "no"));
    EXPECT_EQ(footer().row().kind, Kind::exporting);
    EXPECT_FALSE(area().hasFailureRim());
    // Cleared again so that the check after the refused Stop can only find a failure which the
    // Stop itself left behind.
    model_->setFailure(std::nullopt);
    // A Stop the backend refuses shows nothing.
    fake_.script(kCancelJob, failNow(v1::ERROR_CODE_INTERNAL, "no"));
    footer().button(QStringLiteral("stop"))->click();
    // Waits until the cancel request has gone out, then runs what is pending, so the refusal has
    // had its chance to show before the row is checked.
    ASSERT_TRUE(runUntil([&] { return sentCount(kCancelJob) == 1; }));
    palomir::testing::runPending();
    EXPECT_EQ(footer().row().kind, Kind::exporting);
    EXPECT_FALSE(model_->failure().has_value());
    advance(200ms);
    grabArea(QStringLiteral("export-footer-exporting"));

    // All three are done but the job has not ended. Counting one further would give 4 of 3, so the
    // number stays at 3.
    publish(update(job("job-1", v1::JOB_STATE_RUNNING, "export", 3, 3)));
    EXPECT_EQ(footer().texts().front(),
              line("export.exporting %lld %lld", {std::int64_t(3), std::int64_t(3)}));

    // The job as a whole succeeded, yet one of its items failed, and that is enough for the failed
    // row. The results add up over the updates: p0 came with an earlier one, so these two make
    // three in total.
    publish(update(
        job("job-1", v1::JOB_STATE_SUCCEEDED, "export", 3, 3),
        {failedWithPath("p1", "/Volumes/Archive/2026/a very long folder name for the test/p1.dng"),
         item("p2", v1::ITEM_OUTCOME_SUCCEEDED, "/out/p2.jpg")}));
    EXPECT_EQ(footer().row().kind, Kind::failed);
    EXPECT_TRUE(footer().texts().contains(
        line("export.failed %lld %lld", {std::int64_t(1), std::int64_t(3)})));
    EXPECT_TRUE(footer().button(QStringLiteral("reveal")));
    EXPECT_TRUE(footer().button(QStringLiteral("close")));
    // Again covers the one photo that failed, not all three.
    EXPECT_EQ(footer().button(QStringLiteral("again"))->text(),
              line("export.again %lld", {std::int64_t(1)}));
    auto* path = footer().findChild<design::ElidedLabel*>(QStringLiteral("failurePath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(),
              QStringLiteral("/Volumes/Archive/2026/a very long folder name for the test/p1.dng"));
    EXPECT_TRUE(panel().isEnabled());
    EXPECT_TRUE(area().hasFailureRim());
    advance(1000ms);
    EXPECT_DOUBLE_EQ(area().panelOpacity(), 1.0);
    // Full opacity alone is not enough: the effect itself is expected to be gone from the panel
    // once it is back to normal.
    EXPECT_FALSE(panel().graphicsEffect());
    grabArea(QStringLiteral("export-footer-failed-path"));

    footer().button(QStringLiteral("reveal"))->click();
    ASSERT_EQ(reveal->asked.size(), 1u);
    EXPECT_EQ(reveal->asked[0].first, QStringLiteral("items"));
    // p0 was reported while the job ran and p2 at its end, so Reveal must gather written files
    // from all updates and leave out the failed p1.
    EXPECT_EQ(reveal->asked[0].second,
              (QStringList{QStringLiteral("/out/p0.jpg"), QStringLiteral("/out/p2.jpg")}));
}

TEST_F(SettingsArea, StartAndAgainAnswerControlReturnAndWaitWhileThePageIsBusy) {
    openReady(2);
    root.activateWindow();
    // Qt gives keyboard shortcuts to the active window, so the key presses below need the root to
    // be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    v1::StartExportResponse response;
    response.set_job_id("job-k");
    // The answer is held back so that the busy state between the key press and the answer can be
    // looked at; released at once, it might pass unseen.
    fake_.script(kStartExport, answerLater(response));
    QTest::keyClick(page, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(page->isStarting());
    EXPECT_FALSE(footer().button(QStringLiteral("start"))->isEnabled());
    // While the start is on its way only the start button is locked; the page can still be
    // cancelled.
    EXPECT_TRUE(footer().button(QStringLiteral("cancel"))->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kStartExport).empty(); }));
    ASSERT_TRUE(fake_.release(fake_.heldCalls(kStartExport).front()));
    ASSERT_TRUE(runUntil([&] { return !page->isStarting(); }));
    ASSERT_NE(page->run(), nullptr);
    // A job in the unspecified state has ended: nothing was written, so no Reveal.
    publish(update(job("job-k", v1::JOB_STATE_UNSPECIFIED, "export", 0, 2)));
    EXPECT_EQ(footer().row().kind, Kind::stopped);
    EXPECT_EQ(footer().texts().front(),
              line("export.stopped %lld %lld", {std::int64_t(0), std::int64_t(2)}));
    EXPECT_FALSE(footer().button(QStringLiteral("reveal")));
    // None of the two photos was written, so Again offers both.
    EXPECT_EQ(footer().button(QStringLiteral("again"))->text(),
              line("export.again %lld", {std::int64_t(2)}));
    response.set_job_id("job-k2");
    fake_.script(kStartExport, answerNow(response));
    QTest::keyClick(page, Qt::Key_Return, Qt::ControlModifier);
    // Waiting for any run would end at once, because the page still holds the ended one. The new
    // id tells that the second start has arrived.
    ASSERT_TRUE(
        runUntil([&] { return page->run() && page->run()->id() == QStringLiteral("job-k2"); }));
    EXPECT_EQ(footer().row().kind, Kind::waiting);
}

TEST_F(SettingsArea, AMissingModelOffersItsDownloadAndTheRowReturnsToIdleOnceInstalled) {
    // Scripts the next answer to the model list. It is called twice, before and after the install,
    // and the two lists differ in `installed` alone.
    const auto listModels = [&](bool installed) {
        v1::ListModelsResponse response;
        v1::Model& listed = *response.add_models();
        listed.set_model_id("m1");
        listed.set_name("Denoise");
        listed.set_download_bytes(48'000'000);
        listed.set_installed(installed);
        fake_.script("palomir.v1.AIService/ListModels", answerNow(response));
    };
    listModels(false);
    makeModel();
    client::ModelsModel models(host_, *hub_);
    // The installed state has no value until the list has been read, so this waits for the answer,
    // whichever it is.
    ASSERT_TRUE(runUntil([&] { return models.isInstalled("m1").has_value(); }));
    openReady(4, &models);
    // The error names the model and the number of photos that need it. Both end up in the row's
    // text: 4 from the error's details, and Denoise from the list, found by the id m1.
    const client::PalomirError missing(
        600, "missing", {{"model_ids", std::string("m1")}, {"versions", std::int64_t(4)}});
    model_->setFailure(missing);
    EXPECT_EQ(footer().row(), (FooterRow{Kind::modelNeeded, "m1"}));
    EXPECT_FALSE(footer().button(QStringLiteral("start")));
    EXPECT_FALSE(area().hasFailureRim());
    const QStringList texts = footer().texts();
    EXPECT_EQ(texts.front(),
              line("export.needsModel %lld %@", {std::int64_t(4), QStringLiteral("Denoise")}));
    EXPECT_EQ(texts.back(), line("export.download %@", {*models.downloadSizeText("m1")}));
    grabArea(QStringLiteral("export-footer-model-needed"));

    // The bar takes the button's place as soon as the install is recorded.
    v1::InstallModelsResponse installing;
    installing.set_job_id("install-1");
    // The install is left unanswered, so the checks that follow see the bar as it is right after
    // the click, at 0, without waiting for the backend.
    fake_.script("palomir.v1.AIService/InstallModels", answerLater(installing));
    auto* download = footer().findChild<ModelDownload*>();
    ASSERT_NE(download, nullptr);
    download->button()->click();
    ASSERT_NE(download->bar(), nullptr);
    EXPECT_EQ(download->button(), nullptr);
    EXPECT_EQ(download->bar()->width(), ModelDownload::kBarWidth);
    EXPECT_DOUBLE_EQ(download->bar()->fraction(), 0.0);

    // The new list must be scripted before the refresh asks for it; in the other order the refresh
    // could read the old answer and the wait would run out.
    listModels(true);
    scope().start(models.refresh());
    ASSERT_TRUE(runUntil([&] { return models.isInstalled("m1") == std::optional<bool>(true); }));
    palomir::testing::runPending();
    // The failure must be gone from the model, not just hidden by the footer, since it was the
    // reason for the row.
    EXPECT_FALSE(model_->failure().has_value());
    EXPECT_EQ(footer().row().kind, Kind::idle);
}

TEST_F(SettingsArea, AModelTheListDoesNotKnowIsNeededAndWithoutAListTheStartFailed) {
    const auto listNothing = [&] {
        fake_.script("palomir.v1.AIService/ListModels", answerNow(v1::ListModelsResponse()));
    };
    listNothing();
    makeModel();
    client::ModelsModel models(host_, *hub_);
    // The list is empty, so the installed state of a model cannot serve as a sign that it was
    // read. The test counts the request instead and then runs what is pending.
    ASSERT_TRUE(runUntil([&] { return sentCount("palomir.v1.AIService/ListModels") >= 1; }));
    palomir::testing::runPending();
    openReady(2, &models);
    // The id comes under the key model_id here and under model_ids in the neighbouring tests; the
    // row is expected to find it under either. With no entry for zz there is no name or size to
    // show, hence the plain texts.
    model_->setFailure(client::PalomirError(600, "missing", {{"model_id", std::string("zz")}}));
    EXPECT_EQ(footer().row(), (FooterRow{Kind::modelNeeded, "zz"}));
    EXPECT_EQ(footer().texts().front(), line("export.needsModelPlain"));
    EXPECT_EQ(footer().texts().back(), line("export.downloadPlain"));
}

TEST_F(SettingsArea, WithoutAModelListAMissingModelIsAFailedStartWithARim) {
    openReady(2);
    model_->setFailure(client::PalomirError(600, "missing", {{"model_ids", std::string("m1")}}));
    // Same error as with a list, but without one there is nothing to download from, so the row
    // shows the error's own text and keeps the start button.
    EXPECT_EQ(footer().row().kind, Kind::startFailed);
    EXPECT_TRUE(footer().button(QStringLiteral("start")));
    EXPECT_EQ(footer().texts().front(), client::localizedText(*model_->failure()).resolved());
    // The rim is the area's: a failure naming models draws none, any other one does.
    EXPECT_FALSE(area().hasFailureRim());
    model_->setFailure(client::PalomirError(v1::ERROR_CODE_INVALID_ARGUMENT, "no"));
    EXPECT_TRUE(area().hasFailureRim());
}

// --- Notices -----------------------------------------------------------------

class Notices : public ExportPageTest {
  protected:
    // A run started, let go by the page and ended as `state` with `items`.
    ExportRun* endedRun(const std::string& id, v1::JobState state,
                        const std::vector<v1::ItemResult>& items,
                        const std::vector<std::string>& photos = {"a", "b"}) {
        // Letting the run go before its end is what makes it a background run; the notices show
        // ended runs of that sort. The page's watch must be dropped before the event is sent.
        ExportRun* run = startedRun(id, photos);
        model_->unwatch(run);
        // The job reports as many photos done as there are results, out of all in the run. With
        // one item and the two default photos that is 1 of 2.
        v1::Event event;
        *event.mutable_job_updated() =
            update(job(id, state, "export", items.size(), photos.size()), items);
        sendEvent(event);
        EXPECT_TRUE(runUntil([&] { return run->state() == ExportRun::Phase::ended; }));
        // The run has ended, but a stack already on screen may take the card in on a later turn of
        // the loop, so pending work is run before returning.
        palomir::testing::runPending();
        return run;
    }

    void SetUp() override {
        ExportPageTest::SetUp();
        makeModel();
    }
};

TEST_F(Notices, FiveEndedRunsShowThreeCardsAndClosingOneBringsTheFourth) {
    ExportNotices notices(*model_, ticker, &root);
    auto reveal = std::make_shared<RecordedReveal>();
    // Set before a run has ended, so the cards made later are expected to use it.
    notices.setReveal(reveal);
    notices.move(880, 20);
    notices.show();
    // Each run is cancelled after writing one of its two photos, so the titles say 1 of 2 stopped
    // and the cards have a file to reveal.
    for (int i = 0; i < 5; ++i) {
        endedRun("n" + std::to_string(i), v1::JOB_STATE_CANCELLED,
                 {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/n" + std::to_string(i) + "-a.jpg")});
    }
    advance(1500ms);
    const std::vector<ExportRun*> ended = model_->endedBackgroundRuns();
    ASSERT_EQ(ended.size(), 5u);
    std::vector<ExportNotice*> cards = notices.cards();
    ASSERT_EQ(cards.size(), 3u);
    // The cards follow the model's order, with the run that ended last in front. For n0 to n4 that
    // shows n4, n3 and n2, and n1 is the fourth, waiting.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->run(), ended[i]);
        EXPECT_EQ(cards[i]->width(), ExportNotice::kWidth);
        EXPECT_EQ(cards[i]->title(),
                  line("export.stopped %lld %lld", {std::int64_t(1), std::int64_t(2)}));
    }
    cards[0]->revealButton()->click();
    ASSERT_EQ(reveal->asked.size(), 1u);
    EXPECT_EQ(reveal->asked[0].second, QStringList{ended[0]->written()});

    // Taken before the close and held by a QPointer, because closing a card changes the list of
    // ended runs and may delete a run.
    const QPointer<ExportRun> fourth = ended[3];
    QTest::mouseClick(cards[1]->closeButton(), Qt::LeftButton);
    palomir::testing::runPending();
    // Fetched again: the earlier list still holds the closed card. The first and third move up to
    // places 0 and 1, and the fourth run takes place 2.
    cards = notices.cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[2]->run(), fourth.data());
    // The fourth comes in from above with a fade, with the gentle curve.
    advance(32ms);
    // Two looks at one animation: shortly after the start the card must still be partly faded, and
    // after 1.5 seconds fully there. A card that appeared at once would fail the first.
    EXPECT_LT(cards[2]->presence.value().toDouble(), 1.0);
    advance(1500ms);
    EXPECT_DOUBLE_EQ(cards[2]->presence.value().toDouble(), 1.0);
    // Measured after the animations, when the second card lies directly below the first with one
    // gap between them.
    EXPECT_EQ(cards[1]->y(), cards[0]->height() + ExportNotices::kSpacing);
    saveGrab(grabOf(&root).copy(QRect(860, 0, 420, 260)), QStringLiteral("export-notices-three"));
}

// The window makes the stack without a parent once the export page closes,
// with the ended run's card already in it, and then lays it out at its size
// in a column on the right: the card keeps to the stack's own right edge.
TEST_F(Notices, ACardMadeBeforeTheStackIsLaidOutLiesWhollyInsideIt) {
    // The run ends before the stack exists, so its card has to be made by the constructor from
    // what the model already holds, not by a later change.
    endedRun("e", v1::JOB_STATE_SUCCEEDED, {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/e-a.jpg")});
    // Made without a parent; adding it to the layout hands it to the column, which then deletes
    // it. That is why it is not a local variable here.
    auto* notices = new ExportNotices(*model_, ticker);
    ASSERT_EQ(notices->cards().size(), 1u);
    QWidget column(&root);
    auto* rows = new QVBoxLayout(&column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setAlignment(Qt::AlignTop | Qt::AlignRight);
    rows->addWidget(notices, 0, Qt::AlignRight);
    column.adjustSize();
    column.move(root.width() - column.width() - 10, 64);
    column.show();
    root.show();
    advance(1500ms);
    ASSERT_EQ(notices->width(), ExportNotice::kWidth);
    const std::vector<ExportNotice*> cards = notices->cards();
    ASSERT_EQ(cards.size(), 1u);
    // The exact place and size are checked, not just that the card lies inside: a position worked
    // out from the stack's width before the layout would show up as an offset.
    EXPECT_EQ(cards[0]->geometry(), QRect(QPoint(0, 0), cards[0]->sizeHint()));
    EXPECT_TRUE(notices->rect().contains(cards[0]->geometry()));
}

TEST_F(Notices, CardsAreTitledByTheirFailuresAndHaveRevealOnlyWithWrittenFiles) {
    ExportNotices notices(*model_, ticker, &root);
    notices.show();
    // A job that failed as a whole and reported no items. It gets the title without numbers, and
    // no Reveal since nothing was written.
    ExportRun* whole = endedRun("w", v1::JOB_STATE_FAILED, {}, {"a"});
    ExportRun* one =
        endedRun("o", v1::JOB_STATE_SUCCEEDED, {item("a", v1::ITEM_OUTCOME_FAILED)}, {"a"});
    std::vector<v1::ItemResult> ten;
    std::vector<std::string> photos;
    for (int i = 0; i < 10; ++i) {
        photos.push_back("t" + std::to_string(i));
        // The first three of ten fail and the other seven are written, which gives the title 3 of
        // 10 and a Reveal button for the seven files.
        ten.push_back(i < 3 ? item(photos.back(), v1::ITEM_OUTCOME_FAILED)
                            : item(photos.back(), v1::ITEM_OUTCOME_SUCCEEDED,
                                   "/out/" + photos.back() + ".jpg"));
    }
    endedRun("t", v1::JOB_STATE_SUCCEEDED, ten, photos);
    advance(1500ms);
    const std::vector<ExportNotice*> cards = notices.cards();
    ASSERT_EQ(cards.size(), 3u);
    // The last run to end comes first, so the rows stand in the reverse order of the runs above:
    // ten photos, one photo, whole job.
    const struct {
        QString title;
        bool reveal;
    } expected[] = {
        {line("export.failed %lld %lld", {std::int64_t(3), std::int64_t(10)}), true},
        {line("export.failedOne"), false},
        {line("export.failedWhole"), false},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->title(), expected[i].title) << i;
        EXPECT_EQ(cards[i]->revealButton() != nullptr, expected[i].reveal) << i;
        // The rim follows the failed photos as well as the job's state: two of these three jobs
        // ended as succeeded.
        EXPECT_TRUE(cards[i]->hasFailureRim());
        EXPECT_TRUE(cards[i]->closeButton());
        // The card's surface covers the whole notice, whatever its content became.
        auto* surface = cards[i]->findChild<design::Card*>();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->geometry(), cards[i]->rect());
    }
    (void)whole;
    (void)one;
    saveGrab(grabOf(&root).copy(QRect(0, 0, 420, 260)), QStringLiteral("export-notices-failures"));
}

TEST_F(Notices, ACardSaysWhenNothingCouldShowItsFilesUntilTheNextTry) {
    ExportNotices notices(*model_, ticker, &root);
    auto files = std::make_shared<RecordedReveal>();
    notices.setReveal(files);
    notices.show();
    endedRun("d", v1::JOB_STATE_SUCCEEDED, {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/a.jpg")},
             {"a"});
    advance(1500ms);
    ASSERT_EQ(notices.cards().size(), 1u);
    ExportNotice* card = notices.cards()[0];
    // Kept from before the failed try, so the card can be shown not to grow or shrink when its
    // text changes.
    const int height = card->height();
    // Finds the label anew on each call, so it reads the current text even if the card replaces
    // the label when the outcome changes.
    const auto outcome = [&] { return card->findChild<QLabel*>("outcomeText")->text(); };
    EXPECT_EQ(outcome(), line("export.done %lld", {std::int64_t(1)}));
    files->fails = true;
    card->revealButton()->click();
    advance(500ms);
    EXPECT_EQ(outcome(), line("export.revealFailed"));
    // The title still tells how the export went; the failed reveal changes the text on the card
    // and not the outcome of the run.
    EXPECT_EQ(card->title(), line("export.done %lld", {std::int64_t(1)}));
    // In the outcome's place: the card keeps its size and its buttons.
    EXPECT_EQ(card->size(), QSize(ExportNotice::kWidth, height));
    EXPECT_NE(card->revealButton(), nullptr);
    saveGrab(grabOf(&root).copy(QRect(0, 0, 420, 120)), QStringLiteral("export-notice-no-files"));
    files->fails = false;
    // The next try succeeds, and that alone must bring the outcome's text back. Both tries reached
    // the recorder, which makes two requests.
    card->revealButton()->click();
    advance(500ms);
    EXPECT_EQ(outcome(), line("export.done %lld", {std::int64_t(1)}));
    EXPECT_EQ(files->asked.size(), 2u);
}

}  // namespace
}  // namespace palomir::exporting::testing
