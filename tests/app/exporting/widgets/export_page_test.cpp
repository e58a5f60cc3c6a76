// The export page over the scripted host on a virtual clock: arrival with
// its thumbnails and flights, the 60-photo cut, reduce motion, starting and
// following a run, leaving by Escape, by close and after a success, and the
// return flights' places.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "export_page_scene.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/exporting/export_header.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::exporting::testing {
namespace {

using Page = ExportPageTest;

// The ids come out in the order of the given flights, so comparing the result with a list checks
// order as well as content.
std::vector<QString> ids(const std::vector<FlightView*>& flights) {
    std::vector<QString> out;
    for (const FlightView* flight : flights) out.push_back(flight->flight().id);
    return out;
}

// Thirty photos split into p0 to p23, which are asked at 512 and fly, and p24 to p29, which count
// as landed from the start and are asked at 256 only after the launch. The clock stands still
// until the first advance, so everything checked before it is the state at the moment of arrival.
TEST_F(Page, ArrivesWithTheFirst24LargeThenFliesAndLandsEveryPhoto) {
    ExportPage& page = open(photosFor(30), 30);
    // Before anything shows: the first 24, one after the other, at 512.
    ASSERT_EQ(thumbnails.asked.size(), 24u);
    // The count above is an ASSERT because this loop indexes the list directly and would read past
    // its end if fewer than 24 had been asked.
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(thumbnails.asked[i],
                  std::make_pair(QStringLiteral("p%1").arg(i), std::int64_t(512)));
    }
    EXPECT_TRUE(page.isShown());
    EXPECT_EQ(page.flights().size(), 24u);
    // The chrome has not come in yet, and the tray itself draws nothing:
    // what lies under the page shows through it.
    const QImage first = grabOf(&root);
    // A point three pixels inside the tray's corner, clear of its edge. A tray that filled its own
    // background would show there instead of the root's window colour.
    const QPoint inTray = page.trayFrame().topLeft().toPoint() + QPoint(3, 3);
    EXPECT_EQ(first.pixel(inTray), root.palette().color(QPalette::Window).rgb());
    // The six without flights landed at once; the flown ones wait.
    EXPECT_EQ(page.landed().size(), 6u);
    EXPECT_TRUE(page.landed().contains(QStringLiteral("p29")));
    EXPECT_FALSE(page.landed().contains(QStringLiteral("p0")));
    for (FlightView* flight : page.flights()) EXPECT_FALSE(flight->flight().isThere);

    // Launched: the rest at 256, after the flights set off.
    advance(16ms);
    // 30 photos less the 24 already asked at 512 leaves six, and p29 is the last of them.
    EXPECT_EQ(thumbnails.count(256), 6u);
    EXPECT_EQ(thumbnails.asked.back(), std::make_pair(QStringLiteral("p29"), std::int64_t(256)));

    advance(300ms);
    saveGrab(grabOf(&root), QStringLiteral("export-page-flights-midway"));
    // Staggered by 30 ms: the eleventh is off by 0.3 s, the last not yet.
    const std::vector<FlightView*> flying = page.flights();
    ASSERT_FALSE(flying.empty());
    // The last of 24 flights sets off 23 x 30 = 690 ms after the first, and only 316 ms have
    // passed on the clock so far.
    EXPECT_FALSE(flying.back()->flight().isThere);

    advance(3000ms);
    // A flight that has arrived leaves the list and its photo joins the landed set, so at the end
    // the flights are empty and all 30 ids are landed, the six early ones included.
    EXPECT_TRUE(page.flights().empty());
    EXPECT_EQ(page.landed().size(), 30u);
    EXPECT_DOUBLE_EQ(page.chromeProgress(), 1.0);
    EXPECT_TRUE(page.header()->isVisible());
    // Behind the full backdrop the tray fills itself, so that scrolling moves pixels.
    EXPECT_TRUE(page.tray()->isOpaque());
    for (TrayPhoto* tile : page.tray()->tiles()) EXPECT_TRUE(tile->isLanded());
    saveGrab(grabOf(&root), QStringLiteral("export-page-opened"));
}

// At most 60 photos are kept, and the count is the larger of the number given and the photos
// handed in: 61 photos with a count of 3 give 60 kept and 61 counted, so the last tile reads "+1".
// Three photos with a count of 10 keep all three and read "+7".
TEST_F(Page, KeepsAtMost60PhotosAndTheWholeCount) {
    struct Case {
        int photos;
        std::int64_t count;
        std::size_t kept;
        std::int64_t counted;
    };
    const Case cases[] = {
        {61, 61, 60, 61}, {60, 0, 60, 60}, {61, 3, 60, 61}, {3, 10, 3, 10}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.photos << " photos, count " << c.count);
        ExportPage& shown = open(photosFor(c.photos), c.count);
        EXPECT_EQ(shown.photos().size(), c.kept);
        EXPECT_EQ(shown.count(), c.counted);
        const bool more = c.counted > std::int64_t(c.kept);
        // isVisibleTo asks whether the tile would show if the tray did, so the answer does not
        // depend on whether the tray itself has come in yet.
        EXPECT_EQ(shown.tray()->moreTile()->isVisibleTo(shown.tray()), more);
        if (more) {
            EXPECT_EQ(shown.tray()->moreTile()->text(),
                      QStringLiteral("+%1").arg(c.counted - c.kept));
        }
        // Here the name means the fixture's pointer, which is why the local reference is called
        // shown. It is nulled after the delete so that no dangling pointer stays behind for the
        // next case, and the asked list is emptied so that requests do not add up across cases.
        delete page;
        page = nullptr;
        thumbnails.asked.clear();
    }
}

// A flight needs both a place to start from and a picture to show. p1 lacks the first and p2 the
// second, so both count as landed at once, while p0 and p3 fly.
TEST_F(Page, WithoutThumbnailsOrLibraryPlacesPhotosLandAtOnce) {
    std::vector<ExportPhoto> photos = photosFor(4);
    photos[1].origin.reset();
    // Set before the page opens, because the large thumbnails are asked for during opening and a
    // later entry would miss that request.
    thumbnails.missing.insert(QStringLiteral("p2"));
    ExportPage& page = open(std::move(photos), 4);
    EXPECT_EQ(ids(page.flights()), (std::vector<QString>{"p0", "p3"}));
    EXPECT_EQ(page.landed(), (std::set<QString>{"p1", "p2"}));
    EXPECT_FALSE(page.images().contains(QStringLiteral("p2")));
}

TEST_F(Page, UnderReduceMotionNothingFliesAndThePageClosesSoonAfterLeaving) {
    // Switched on before the page opens, so that the arrival already runs without flights.
    context->setAccessibility(true, false, false);
    ExportPage& page = open(photosFor(5), 5);
    EXPECT_TRUE(page.flights().empty());
    EXPECT_EQ(page.landed().size(), 5u);
    EXPECT_DOUBLE_EQ(page.chromeProgress(), 1.0);
    page.close();
    EXPECT_TRUE(page.flights().empty());
    // The two advances close in on the delay from both sides: not closed after 59 ms, closed once
    // after 2 ms more. Even without flights the page does not close inside close() itself.
    advance(59ms);
    EXPECT_EQ(closes, 0);
    advance(2ms);
    EXPECT_EQ(closes, 1);
}

TEST_F(Page, ClosingWithoutARunFliesBackToTheLibraryWhereverThePageSits) {
    // The page sits 30 right and 40 down in its window.
    ExportPage& page = open(photosFor(3), 3, QPoint(30, 40), QSize(1250, 760));
    advance(2000ms);
    ASSERT_EQ(page.landed().size(), 3u);
    EXPECT_TRUE(page.tray()->isOpaque());
    page.close();
    // The second call must change nothing: the counts below would show a repeated leave as a
    // second close.
    page.close();
    EXPECT_TRUE(page.isLeaving());
    // What lies under the page shows through again as it goes.
    EXPECT_FALSE(page.tray()->isOpaque());
    EXPECT_TRUE(page.landed().empty());
    const std::vector<FlightView*> flights = page.flights();
    ASSERT_EQ(flights.size(), 3u);
    for (FlightView* flight : flights) {
        SCOPED_TRACE(flight->flight().id.toStdString());
        EXPECT_FALSE(flight->flight().fades);
        const ExportPhoto& photo = page.photos()[std::size_t(flight->flight().index)];
        // Origins are in window coordinates and flights in page coordinates, so the page's offset
        // is taken off: an origin at (130, 140) is (100, 100) on a page that sits at (30, 40).
        EXPECT_EQ(flight->flight().to, photo.origin->translated(-30, -40));
    }
    advance(400ms);
    EXPECT_EQ(closes, 0);
    advance(40ms);
    // Two closes, one leave.
    EXPECT_EQ(closes, 1);
    // Long past the end, to catch a second close that would arrive late.
    advance(1000ms);
    EXPECT_EQ(closes, 1);
    // In the window, each flight ends on its photo's place in the library.
    for (FlightView* flight : page.flights()) {
        const ExportPhoto& photo = page.photos()[std::size_t(flight->flight().index)];
        // The way back from page to window coordinates. It uses the rectangle as presented, not
        // the flight's target, so it checks where the picture really came to rest.
        const QRectF shown = flight->presentedRect().translated(page.pageOrigin());
        EXPECT_NEAR(shown.x(), photo.origin->x(), 0.5);
        EXPECT_NEAR(shown.y(), photo.origin->y(), 0.5);
        EXPECT_NEAR(shown.width(), photo.origin->width(), 0.5);
    }
}

// With a run active the photos do not go back to the library: the flights fade out, unlike those
// of a page closed without a run.
TEST_F(Page, EscapeDuringARunUnwatchesItAndTheFlightsFade) {
    ExportPage& page = open(photosFor(4), 4);
    advance(2000ms);
    ExportRun* run = startFromPage("job-1");
    ASSERT_NE(run, nullptr);
    publish(update(job("job-1", v1::JOB_STATE_RUNNING, "export", 1, 4)));
    ASSERT_TRUE(page.isRunActive());
    root.activateWindow();
    // Qt matches shortcuts only in the active window, so the key waits until the window system has
    // made the window active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_TRUE(page.isLeaving());
    // Leaving ends the watching but is not a dismissal: the two are separate states of the run,
    // and the run outlives the page's interest in it.
    EXPECT_FALSE(run->isWatched());
    EXPECT_FALSE(run->isDismissed());
    ASSERT_EQ(page.flights().size(), 4u);
    for (FlightView* flight : page.flights()) EXPECT_TRUE(flight->flight().fades);
    advance(200ms);
    saveGrab(grabOf(&root), QStringLiteral("export-page-leaving-faded"));
    advance(300ms);
    EXPECT_EQ(closes, 1);
    for (FlightView* flight : page.flights()) EXPECT_DOUBLE_EQ(flight->presentedOpacity(), 0.0);
}

TEST_F(Page, ASucceededRunLeavesHalfASecondLaterWithFadingFlights) {
    ExportPage& page = open(photosFor(2), 2);
    advance(2000ms);
    ASSERT_NE(startFromPage("job-2"), nullptr);
    publish(update(job("job-2", v1::JOB_STATE_RUNNING, "export", 0, 2)));
    publish(update(job("job-2", v1::JOB_STATE_SUCCEEDED, "export", 2, 2),
                   {item("p0", v1::ITEM_OUTCOME_SUCCEEDED, "/x/p0.jpg"),
                    item("p1", v1::ITEM_OUTCOME_SUCCEEDED, "/x/p1.jpg")}));
    ASSERT_TRUE(page.hasRunSucceeded());
    // The success starts a wait on the clock, not an immediate leave. The page must still stand
    // after this advance and be leaving after the next 20 ms.
    advance(440ms);
    EXPECT_FALSE(page.isLeaving());
    advance(20ms);
    EXPECT_TRUE(page.isLeaving());
    for (FlightView* flight : page.flights()) EXPECT_TRUE(flight->flight().fades);
    advance(500ms);
    EXPECT_EQ(closes, 1);
}

TEST_F(Page, AFailedStartKeepsTheRunAndEndsStarting) {
    ExportPage& page = open(photosFor(2), 2);
    ExportRun* first = startFromPage("job-3");
    ASSERT_NE(first, nullptr);
    // The answer is scripted before start() so that it is ready when the request goes out.
    fake_.script(kStartExport, failNow(v1::ERROR_CODE_INVALID_ARGUMENT, "no"));
    page.start();
    // Busy already holds when start() returns, before the refusal has been handled. The refusal
    // then ends the starting, leaves the earlier run in place and puts its error into the model.
    EXPECT_TRUE(page.isBusy());
    ASSERT_TRUE(runUntil([&] { return !page.isStarting(); }));
    EXPECT_EQ(page.run(), first);
    EXPECT_FALSE(page.isBusy());
    ASSERT_TRUE(model_->failure().has_value());
}

TEST_F(Page, AgainExportsWhatTheRunLeftAndFollowsTheNewRun) {
    ExportPage& page = open(photosFor(3), 3);
    ExportRun* first = startFromPage("job-4");
    ASSERT_NE(first, nullptr);
    publish(update(job("job-4", v1::JOB_STATE_RUNNING, "export", 0, 3)));
    // The job as a whole succeeds although p1 failed, so what is left over has to come from the
    // item outcomes, not from the job's state.
    publish(update(
        job("job-4", v1::JOB_STATE_SUCCEEDED, "export", 3, 3),
        {item("p0", v1::ITEM_OUTCOME_SUCCEEDED, "/x/p0.jpg"), item("p1", v1::ITEM_OUTCOME_FAILED),
         item("p2", v1::ITEM_OUTCOME_SUCCEEDED, "/x/p2.jpg")}));
    v1::StartExportResponse response;
    response.set_job_id("job-5");
    fake_.script(kStartExport, answerNow(response));
    page.again(first);
    ASSERT_TRUE(runUntil([&] { return !page.isStarting(); }));
    ASSERT_NE(page.run(), nullptr);
    EXPECT_EQ(page.run()->id(), QStringLiteral("job-5"));
    // Reads back the request that was really sent: of the three photos only p1 may be in it, since
    // p0 and p2 were already written.
    const v1::StartExportRequest sent = decoded<v1::StartExportRequest>(lastRequest(kStartExport));
    ASSERT_EQ(sent.selector().versions().version_ids_size(), 1);
    EXPECT_EQ(sent.selector().versions().version_ids(0), "p1");
}

TEST_F(Page, TheTrayReportsItsScrollAndNearTilesFollowIt) {
    ExportPage& page = open(photosFor(40), 40, {}, QSize(900, 700));
    // The arrival has to end first; the window is narrow enough that the last of the 40 tiles
    // starts out of reach.
    advance(2000ms);
    PhotoTray* tray = page.tray();
    TrayPhoto* last = tray->tiles().back();
    EXPECT_FALSE(last->isNear());
    tray->horizontalScrollBar()->setValue(tray->horizontalScrollBar()->maximum());
    EXPECT_EQ(page.trayScroll(), tray->horizontalScrollBar()->maximum());
    EXPECT_TRUE(last->isNear());
    // Nearness is given up as well as gained: at the far end the first tile is no longer near.
    EXPECT_FALSE(tray->tiles().front()->isNear());
}

TEST_F(Page, AFrameMovesTheTilesToTheirFramedPlacesWithTheGentleCurve) {
    ExportPage& page = open(photosFor(3), 3);
    advance(2000ms);
    PhotoTray* tray = page.tray();
    TrayPhoto* tile = tray->tiles()[1];
    const QRectF before = tile->place();
    v1::PictureFrame frame;
    frame.set_shape(v1::FRAME_SHAPE_BORDER);
    model_->setFrame(frame);
    const TrayLayout after = tray->trayLayout();
    // The layout's places do not include the leading inset, so it is added to compare them with a
    // tile's place in the tray.
    const QRectF target = after.places[1].translated(after.leading, 0);
    // If the border did not move this tile, the checks that follow would prove nothing.
    ASSERT_NE(before, target);
    // Where it stood, then on its way, then there.
    EXPECT_EQ(tile->place(), before);
    advance(48ms);
    EXPECT_NE(tile->place(), before);
    EXPECT_NE(tile->place(), target);
    advance(2000ms);
    EXPECT_EQ(tile->place(), target);
    // Under reduce motion a change shows at once.
    context->setAccessibility(true, false, false);
    // The clock is not advanced after this change, so the tile must stand at its new place as soon
    // as setFrame returns.
    model_->setFrame(std::nullopt);
    const TrayLayout plain = tray->trayLayout();
    EXPECT_EQ(tile->place(), plain.places[1].translated(plain.leading, 0));
}

TEST_F(Page, AFailureForMissingModelsIsClearedOnceTheyAreInstalled) {
    const auto listModels = [&](bool installed) {
        v1::ListModelsResponse response;
        v1::Model& listed = *response.add_models();
        listed.set_model_id("m1");
        listed.set_name("Denoise");
        listed.set_installed(installed);
        fake_.script("palomir.v1.AIService/ListModels", answerNow(response));
    };
    listModels(false);
    makeModel();
    client::ModelsModel models(host_, *hub_);
    // The optional is empty until the first list has been answered. Waiting for a value makes sure
    // that "not installed" is known, not merely assumed.
    ASSERT_TRUE(runUntil([&] { return models.isInstalled("m1").has_value(); }));
    ExportPage& page = open(photosFor(2), 2, {}, QSize(1280, 800), &models);
    // A failure that names no model stays.
    model_->setFailure(client::PalomirError(v1::ERROR_CODE_INVALID_ARGUMENT, "no"));
    EXPECT_FALSE(page.isModelMissing());
    // The model id in the details is what makes the page treat this failure as one about missing
    // models; the failure before it carries none.
    model_->setFailure(client::PalomirError(600, "missing", {{"model_ids", std::string("m1")}}));
    EXPECT_TRUE(page.isModelMissing());
    EXPECT_TRUE(model_->failure().has_value());

    listModels(true);
    scope().start(models.refresh());
    // Compared with a true value, because has_value() already holds from the first answer and
    // would end the wait too early.
    ASSERT_TRUE(runUntil([&] { return models.isInstalled("m1") == std::optional<bool>(true); }));
    // Lets the page react to the new list before the checks; it then clears the failure in the
    // model too, not just its own flag.
    palomir::testing::runPending();
    EXPECT_FALSE(page.isModelMissing());
    EXPECT_FALSE(model_->failure().has_value());
}

}  // namespace
}  // namespace palomir::exporting::testing
