// The export page over the real backend library on a virtual clock: a
// temporary catalog of pictures the test writes in several shapes and the
// build's synthetic Bayer DNG, the real export model and the library's
// thumbnail store. The page arrives and lands every photo, a frame and a
// watermark bring the real framed previews, and a real export succeeds and
// closes the page.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "export_page_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "real_backend.hpp"

namespace palomir::exporting::testing {
namespace {

using palomir::testing::runUntil;
// A ceiling for waits on the real backend, not a pace: a wait ends as soon as its condition holds,
// so the length matters only when something never arrives.
constexpr std::chrono::minutes kGenerous(3);

// Carries the answer of an asynchronous call out of the coroutine into a slot the caller can poll.
// The call is taken by value so that it lives in the coroutine frame across the suspension; the
// slot is a plain pointer and has to stay valid until the answer is stored.
template <typename Response>
client::Task<> intoPageAnswer(client::Call<Response> call,
                              std::optional<client::Result<Response>>* out) {
    client::Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// Turns an asynchronous call into a blocking one by running the event loop until intoPageAnswer
// has filled the slot. A timeout comes back as an error result, so callers handle it through ok()
// just like a failure reported by the backend.
template <typename Response>
client::Result<Response> finishPageCall(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(intoPageAnswer(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, kGenerous)) {
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

// Adapts the thumbnail store to the source the page expects: a failed lookup becomes nullopt,
// meaning no picture, and its error is dropped. The shared pointer to the host and the id are held
// by value, so they outlast the suspension; the store is a raw pointer and must outlive the task.
client::Task<std::optional<QImage>> storeThumbnail(library::ThumbnailStore* store,
                                                   std::shared_ptr<client::PalomirHost> host,
                                                   QString id, std::int64_t edge) {
    library::ThumbnailResult result =
        co_await store->thumbnail(id.toStdString(), std::uint32_t(edge), host);
    // The edge arrives as a signed 64-bit number and is narrowed to 32 bits above, which is
    // lossless for the 512 and 256 requested in these tests.
    if (!result.ok()) co_return std::nullopt;
    co_return result.value().image;
}

// The path of the DNG, or nullopt when the file does not exist, which lets the caller skip its
// test instead of failing it.
std::optional<std::filesystem::path> madeBayer() {
    const std::filesystem::path made = std::filesystem::path(PALOMIR_TEST_MADE_FIXTURES_DIR) /
                                       "raw" / "synthetic_bayer_rggb_1200.dng";
    if (std::filesystem::exists(made)) return made;
    return std::nullopt;
}

// Runs the event loop and moves the virtual clock a frame at a time until
// `done` holds.
bool advanceUntil(client::VirtualClock& clock, const std::function<bool()>& done) {
    // The condition is tested before the tick, so one that already holds costs no virtual time,
    // and again after it, so a change made by the tick itself is seen at once. Each failed check
    // moves the clock 16 ms, so 400 ms of animation takes 25 checks. The limit is on real time,
    // not on the virtual clock.
    return runUntil(
        [&] {
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(16));
            return done();
        },
        kGenerous);
}

// Imports every file of the backend's photo folder and lists the versions
// once `expected` of them are in.
std::vector<v1::VersionSummary> importPagePhotos(palomir::testing::RealBackend& real,
                                                 int expected) {
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto imported =
        finishPageCall(client::CatalogServiceClient(real.host()).startImport(import));
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void. The polling below therefore still runs after a failed start.
    EXPECT_TRUE(imported.ok()) << imported.error().message;
    std::vector<v1::VersionSummary> found;
    QDeadlineTimer deadline(kGenerous);
    // The answer to startImport does not mean that the pictures are in, so the catalog is polled.
    // The loop waits for the exact number; on a failed query or at the deadline it returns the
    // last list it got, so callers have to check the size themselves.
    while (int(found.size()) != expected && !deadline.hasExpired()) {
        v1::QueryVersionsRequest query;
        query.set_limit(100);
        const auto queried =
            finishPageCall(client::CatalogServiceClient(real.host()).queryVersions(query));
        if (!queried.ok()) break;
        found.assign(queried.value().versions().begin(), queried.value().versions().end());
        // A condition that never holds makes this a plain 50 ms pause that still serves the event
        // loop between two queries.
        if (int(found.size()) != expected)
            runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    return found;
}

TEST(ExportPageReal, SixtyOnePicturesKeepSixtyAndEscapeDuringTheirExportLeavesItRunning) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    const QDir folder(QString::fromStdString(real.photos().string()));
    const QSize shapes[] = {{96, 64}, {64, 96}, {80, 80}};
    for (int i = 0; i < 61; ++i) {
        const QString name = QStringLiteral("small-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        // Each picture its own, so that none is taken for a duplicate.
        QImage picture = photoPicture(name, shapes[i % 3]);
        // The block sits at a different place for each picture and stays inside all three shapes:
        // i = 60 gives x = 32, y = 42 and the colour (240, 15, 128). The painter is a temporary,
        // so it has finished with the image before the image is saved.
        QPainter(&picture).fillRect(QRect(i % 8 * 8, i / 8 * 6, 8, 6),
                                    QColor(i * 4, 255 - i * 4, 128));
        ASSERT_TRUE(picture.save(folder.filePath(name), "JPEG", 90));
    }
    const std::vector<v1::VersionSummary> found = importPagePhotos(real, 61);
    ASSERT_EQ(found.size(), 61u);
    std::vector<ExportPhoto> photos;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const v1::VersionSummary& v = found[i];
        const std::size_t row = i / 16;
        // A height of zero falls back to an aspect of 1.5 instead of dividing by it. The origins
        // form a grid of 16 columns: i = 60 is column 12 of row 3, at x = 860, y = 260.
        photos.emplace_back(QString::fromStdString(v.version_id()),
                            QString::fromStdString(v.name()),
                            v.height() ? double(v.width()) / v.height() : 1.5, FileNameSample{},
                            QRectF(20 + 70 * double(i % 16), 80 + 60 * double(row), 60, 50));
        ids.push_back(v.version_id());
    }

    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    style::FrameTicker ticker(clock);
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("out")));
    ExportModel model(real.host(), *real.backend().events(), preferences, clock, folders);
    library::ThumbnailStore store;
    // Keeps the requests in the order the page makes them; the expectations below compare that
    // order with the photos.
    std::vector<std::pair<QString, std::int64_t>> asked;
    ThumbnailSource source = [&](QString id, std::int64_t edge) {
        asked.emplace_back(id, edge);
        return storeThumbnail(&store, real.host(), std::move(id), edge);
    };
    // Declared after the model, clock, ticker and store, so it is destroyed before them. If an
    // assertion ends the test early, the root deletes the page, its child, while the objects the
    // page refers to still exist.
    QWidget root;
    style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::night,
                                                             style::Backdrop::matching);
    root.resize(1280, 800);
    int closes = 0;
    auto* page = new ExportPage(
        model, nullptr, photos, 61, versions(ids), 88, source, [&] { ++closes; }, clock, ticker,
        &root);
    page->setGeometry(root.rect());
    root.show();

    EXPECT_EQ(page->photos().size(), 60u);
    EXPECT_EQ(page->count(), 61);
    EXPECT_EQ(page->tray()->moreTile()->text(), QStringLiteral("+1"));
    // Waiting for the flights to be gone as well as for the landings matters later: flights found
    // after Escape must then belong to the departure, not to the arrival.
    ASSERT_TRUE(advanceUntil(clock, [&] {
        return page->landed().size() == 60 && page->flights().empty() &&
               page->arrival().isFinished();
    }));
    // The first 24 large, in order, then the other 36 small.
    ASSERT_EQ(asked.size(), 60u);
    // The size asserted above keeps both indexes in range. Since there are 60 requests for 61
    // photos, the last photo, the one behind the "+1", is never asked for.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].first, photos[i].id);
        EXPECT_EQ(asked[i].second, i < 24 ? 512 : 256) << i;
    }
    saveGrab(grabOf(&root), QStringLiteral("export-page-real-sixty"));

    // A real export of all 61; Escape while it runs sends it to the background.
    page->start();
    // Runs the event loop without moving the virtual clock: the backend works in real time, and
    // nothing timed by the clock advances meanwhile.
    ASSERT_TRUE(runUntil([&] { return !page->isStarting(); }, kGenerous));
    // Becomes null if the run is destroyed, so the later wait can stop at once and the assertion
    // after it can report the loss without touching a dangling pointer.
    QPointer<ExportRun> run = page->run();
    ASSERT_TRUE(run) << (model.failure() ? model.failure()->message : "");
    ASSERT_TRUE(page->isRunActive());
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    // The second press arrives when the page may already be leaving; the close callback is still
    // expected exactly once.
    QTest::keyClick(page, Qt::Key_Escape);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(page->isLeaving());
    EXPECT_FALSE(run->isWatched());
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(page->flights().empty());
    for (FlightView* flight : page->flights()) EXPECT_TRUE(flight->flight().fades);
    // A second of frames: the page has left.
    palomir::testing::runPending();
    // 60 steps of 16 ms make 960 ms. Pending work runs after each step, so whatever one frame
    // triggers is done before the next.
    for (int frame = 0; frame < 60; ++frame) {
        clock.advance(std::chrono::milliseconds(16));
        palomir::testing::runPending();
    }
    EXPECT_EQ(closes, 1);
    // The export goes on without the page, to its end.
    ASSERT_TRUE(
        runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; }, kGenerous));
    // The wait above also ends when the run has been destroyed; this tells that case from a run
    // that reached its end.
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->succeeded()) << run->job()->DebugString();
    EXPECT_EQ(run->written().size(), 61);
    // Checked again because the end of the run must not close a page that has already closed.
    EXPECT_EQ(closes, 1);
    delete page;
}

TEST(ExportPageReal, RealPicturesArriveTakeAFrameAndAreExported) {
    const std::optional<std::filesystem::path> bayer = madeBayer();
    if (!bayer) GTEST_SKIP() << "the build has not made synthetic_bayer_rggb_1200.dng";
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    const QDir folder(QString::fromStdString(real.photos().string()));
    const std::pair<const char*, QSize> pictures[] = {{"wide.jpg", {600, 400}},
                                                      {"tall.jpg", {400, 600}},
                                                      {"square.jpg", {480, 480}},
                                                      {"cinema.jpg", {640, 360}}};
    for (const auto& [name, size] : pictures) {
        ASSERT_TRUE(photoPicture(QString::fromLatin1(name), size)
                        .save(folder.filePath(QString::fromLatin1(name)), "JPEG", 92));
    }
    // A copy in the photo folder, so the import picks it up with the other pictures. Its name
    // without the extension, "bayer", is how the loop over the photos recognizes it below.
    std::filesystem::copy_file(*bayer, real.photos() / "bayer.dng");
    const int expected = 5;

    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto imported =
        finishPageCall(client::CatalogServiceClient(real.host()).startImport(import));
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    std::vector<v1::VersionSummary> versionsFound;
    QDeadlineTimer deadline(kGenerous);
    while (int(versionsFound.size()) != expected && !deadline.hasExpired()) {
        v1::QueryVersionsRequest query;
        query.set_limit(20);
        const auto queried =
            finishPageCall(client::CatalogServiceClient(real.host()).queryVersions(query));
        ASSERT_TRUE(queried.ok()) << queried.error().message;
        versionsFound.assign(queried.value().versions().begin(), queried.value().versions().end());
        if (int(versionsFound.size()) != expected)
            runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    ASSERT_EQ(int(versionsFound.size()), expected);

    std::vector<ExportPhoto> photos;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < versionsFound.size(); ++i) {
        const v1::VersionSummary& v = versionsFound[i];
        // The shown size wins when it is set, and each dimension falls back to the stored one when
        // it is zero. A 600 by 400 picture gives 1.5, as does a height of zero.
        const double w = v.shown_width() ? v.shown_width() : v.width();
        const double h = v.shown_height() ? v.shown_height() : v.height();
        photos.emplace_back(QString::fromStdString(v.version_id()),
                            QString::fromStdString(v.name()), h > 0 ? w / h : 1.5, FileNameSample{},
                            QRectF(40 + 160 * double(i), 90, 150, 100));
        ids.push_back(v.version_id());
    }

    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    style::FrameTicker ticker(clock);
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("out")));
    ExportModel model(real.host(), *real.backend().events(), preferences, clock, folders);
    library::ThumbnailStore store;
    std::vector<std::pair<QString, std::int64_t>> asked;
    ThumbnailSource source = [&](QString id, std::int64_t edge) {
        asked.emplace_back(id, edge);
        return storeThumbnail(&store, real.host(), std::move(id), edge);
    };

    QWidget root;
    style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::day,
                                                             style::Backdrop::matching);
    root.resize(1280, 800);
    int closes = 0;
    auto* page = new ExportPage(
        model, nullptr, photos, expected, versions(ids), 88, source, [&] { ++closes; }, clock,
        ticker, &root);
    page->setGeometry(root.rect());
    root.show();

    // The landings are awaited first, because an empty list of flights could also mean that none
    // has started yet.
    ASSERT_TRUE(
        advanceUntil(clock, [&] { return page->landed().size() == std::size_t(expected); }));
    ASSERT_TRUE(advanceUntil(clock, [&] { return page->flights().empty(); }));
    // At least five rather than exactly five, since further requests are allowed; the first five
    // must be large, as five photos stay below the 24 that get the 512 edge.
    ASSERT_GE(asked.size(), std::size_t(expected));
    for (std::size_t i = 0; i < std::size_t(expected); ++i) EXPECT_EQ(asked[i].second, 512);
    for (const ExportPhoto& photo : photos) {
        SCOPED_TRACE(photo.name.toStdString());
        // The synthetic DNG carries no preview, and no render of it has been
        // cached yet: it has no thumbnail, so it lands without a flight.
        if (photo.name == QStringLiteral("bayer")) {
            EXPECT_FALSE(page->images().contains(photo.id));
            continue;
        }
        ASSERT_TRUE(page->images().contains(photo.id));
        const QImage& image = page->images().at(photo.id);
        EXPECT_LE(std::max(image.width(), image.height()), 512);
        EXPECT_GT(image.width(), 0);
    }
    // The near tiles render their real previews.
    for (TrayPhoto* tile : page->tray()->tiles()) {
        SCOPED_TRACE(tile->photo().name.toStdString());
        // The DNG's tile is included: it landed without a thumbnail but must still receive a
        // rendered preview.
        ASSERT_TRUE(advanceUntil(clock, [&] { return tile->showsRendered(); }));
    }
    saveGrab(grabOf(&root), QStringLiteral("export-page-real-opened"));

    // A white band with a watermark: the placeholder at once, then the
    // framed renders of the real backend.
    v1::PictureFrame frame;
    frame.set_shape(v1::FRAME_SHAPE_BAND);
    frame.set_tone(v1::FRAME_TONE_WHITE);
    model.setFrame(frame);
    model.setWatermark(ExportModel::textWatermark(QStringLiteral("Palomir")));
    // No event loop runs between the two changes and this check, so the tiles must drop their old
    // renders within the setter calls themselves.
    for (TrayPhoto* tile : page->tray()->tiles()) EXPECT_FALSE(tile->showsRendered());
    for (TrayPhoto* tile : page->tray()->tiles()) {
        SCOPED_TRACE(tile->photo().name.toStdString());
        // The frame and the watermark are set one after the other, so a render might carry just
        // one of them; the key has to show both, with no render still under way. The key is read
        // only once showsRendered() holds.
        ASSERT_TRUE(advanceUntil(clock, [&] {
            return tile->showsRendered() && tile->renderedKey()->frame.has_value() &&
                   tile->renderedKey()->watermark.has_value() && !tile->isRendering();
        }));
    }
    advanceUntil(clock, [&] { return !page->tray()->tiles().front()->isRendering(); });
    clock.advance(std::chrono::milliseconds(400));
    palomir::testing::runPending();
    saveGrab(grabOf(&root), QStringLiteral("export-tray-framed-watermarked"));
    for (const ExportPhoto& photo : photos) EXPECT_EQ(model.headrooms().count(photo.id), 1u);

    // A real export of all five, followed to its end; the page leaves 0.45 s
    // after the success.
    page->start();
    // From here to the end of the run the virtual clock stands still, so a slow export cannot use
    // up the delay before the page leaves.
    ASSERT_TRUE(runUntil([&] { return !page->isStarting(); }, kGenerous));
    ASSERT_NE(page->run(), nullptr) << (model.failure() ? model.failure()->message : "");
    QPointer<ExportRun> run = page->run();
    ASSERT_TRUE(
        runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; }, kGenerous));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->succeeded()) << run->job()->DebugString();
    EXPECT_EQ(run->written().size(), expected);
    EXPECT_FALSE(page->isLeaving());
    // Steps of 10 ms bracket the 450 ms delay closely: 43 frames reach 430 ms, where the page must
    // still be there, and 3 more reach 460 ms, where it must be leaving. The pending work is run
    // first so that the page has handled the end of the run before time moves.
    const auto frames = [&](int count) {
        palomir::testing::runPending();
        for (int frame = 0; frame < count; ++frame) {
            clock.advance(std::chrono::milliseconds(10));
            palomir::testing::runPending();
        }
    };
    frames(43);
    EXPECT_FALSE(page->isLeaving());
    frames(3);
    EXPECT_TRUE(page->isLeaving());
    // Another 500 ms lets the departure finish, after which the close callback must have come
    // once.
    frames(50);
    EXPECT_EQ(closes, 1);
    // Deleting the page also removes it from its parent, so the root does not delete it a second
    // time.
    delete page;
}

}  // namespace
}  // namespace palomir::exporting::testing
