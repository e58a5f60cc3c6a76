// The photo grid over a real catalog in private folders: photos the test
// writes with their capture data and imports through the real backend
// library. Rows from the photos' real proportions, paging through real
// pages, clicks on the real selection, the pinch with the stored row height,
// a photo whose file goes missing, a new thumbnail after an edit, and grabs
// of the grid day and night with capture data and histograms.

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_grid.hpp"
#include "real_library.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;

// Runs the grid end to end on a started backend, with files that the test writes itself.
// importSamples must come first: it starts the backend, builds the model and waits until the
// import shows in it. show then puts a grid over that model in a window and waits for the
// pictures, after which the tests send events and read the grid, the model and the stored
// preferences. Results arrive from the backend at their own pace, so tests wait on conditions with
// a time limit and not for a fixed time. The scene owns the grid and the grid uses the model, so
// the scene goes before the model.
class PhotoGridRealTest : public real_library::RealLibraryTest {
  protected:
    // Writes `count` sample photos into "Shoot", imports them and waits for
    // the model to show them.
    void importSamples(int count) {
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void and keeps its results in members.
        ASSERT_TRUE(real_.start());
        shoot_ = real_.photos() / "Shoot";
        std::filesystem::create_directories(shoot_);
        for (int n = 0; n < count; ++n) {
            // The number is padded with zeros to five digits, so sample 7 becomes P00007.jpg and
            // the names sort in the order of their numbers.
            const std::filesystem::path file =
                shoot_ / QString("P%1.jpg").arg(n, 5, 10, QChar('0')).toStdString();
            ASSERT_TRUE(testing::writeSamplePhoto(file, testing::samplePhoto(n))) << file;
            files_.push_back(file);
        }
        model_ = std::make_unique<LibraryModel>(
            real_.host(), *real_.backend().events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString((real_.photos() / "Copies").string())),
            clock_);
        // The model's first load is waited out before the import starts, so that the two do not
        // overlap.
        ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
        // The outer optional is await's, the inner one is the import's own answer. Both must hold
        // a value before **started gives the job's id.
        const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
            QUrl::fromLocalFile(QString::fromStdString(shoot_.string())), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<palomir::v1::Job>> imported =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(imported && *imported);
        // An outcome may also be a failure, so having one is not enough; the job must have
        // succeeded.
        ASSERT_EQ((*imported)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
        // The model loads one page at first. With 460 files and a page of 400 it shows 400 photos
        // while its total already says 460, so both numbers are awaited.
        const std::size_t shown =
            std::min<std::size_t>(std::size_t(count), LibraryModel::kPageSize);
        ASSERT_TRUE(runUntil(
            [&] {
                return model_->pages().photos().size() == shown && model_->pages().total() == count;
            },
            2min));
    }

    void TearDown() override {
        // grid_ does not own the grid; it is cleared before the scene deletes the widget. The
        // model goes last because the grid holds a reference to it.
        grid_ = nullptr;
        scene_.reset();
        model_.reset();
    }

    PhotoGrid* show(style::Ground ground = style::Ground::night, QSize size = QSize(760, 520)) {
        scene_ = std::make_unique<testing::Scene>(ground);
        grid_ = new PhotoGrid(*model_, scene_->ticker, scene_->clock,
                              [this](const QString& id) { opened_.push_back(id); });
        // The layout on the root makes the root the grid's parent, so the scene deletes the grid
        // and nobody else may.
        auto* column = new QVBoxLayout(&scene_->root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(grid_);
        scene_->root.resize(size);
        scene_->root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
        settleThumbnails();
        return grid_;
    }

    // Until every cell that exists has a picture (and, when it shows one, a histogram).
    void settleThumbnails() {
        EXPECT_TRUE(runUntil(
            [&] {
                // With no cells the loop refuses nothing, so an empty grid counts as settled at
                // once.
                for (const auto& [id, cell] : grid_->cells()) {
                    if (!cell->thumbnail()) return false;
                    // A narrow cell, or one with the switch off, has no histogram to wait for;
                    // asking for one there would run into the time limit.
                    if (PhotoCell::showsHistogram(cell->size(),
                                                  model_->viewSettings().showsHistograms()) &&
                        !cell->histogram())
                        return false;
                }
                return true;
            },
            2min));
    }

    // The index must lie within the photos loaded so far: 459 is valid only once the second page
    // has come.
    QString idAt(qsizetype index) const {
        return QString::fromStdString(model_->pages().photos()[std::size_t(index)].version_id());
    }

    std::filesystem::path shoot_;
    std::vector<std::filesystem::path> files_;
    std::unique_ptr<LibraryModel> model_;
    std::unique_ptr<testing::Scene> scene_;
    PhotoGrid* grid_ = nullptr;
    std::vector<QString> opened_;
};

TEST_F(PhotoGridRealTest, RowsPagesAndClicksOverTheRealCatalog) {
    // 460 is one page of 400 and 60 more, so the end can be reached only through a second page.
    importSamples(460);
    PhotoGrid* grid = show();
    // Every fifth sample is portrait; the rows keep each photo's proportions.
    const PhotoGridLayout& layout = grid->gridLayout();
    ASSERT_GE(layout.rows().size(), 3);
    // The last row is left out, as it keeps its row height and may end before the right edge.
    for (qsizetype r = 0; r + 1 < layout.rows().size() && r < 5; ++r) {
        const JustifiedLayout::Row& row = layout.rows()[r];
        EXPECT_NEAR(grid->cellRect(row.items.back().index).right(),
                    6 + PhotoGridLayout::usableWidth(grid->viewport()->width()), 1e-6);
        for (const JustifiedLayout::Item& item : row.items) {
            const auto& photo = model_->pages().photos()[std::size_t(item.index)];
            EXPECT_NEAR(item.size.width() / item.size.height(),
                        double(photo.shown_width()) / photo.shown_height(), 1e-6);
        }
    }

    // The first page holds 400; cells near its end bring the next real page.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    ASSERT_TRUE(runUntil([&] { return model_->pages().photos().size() == 460u; }, 2min));
    // The model has the page before the grid has laid it out, so the grid's own count is awaited
    // as well.
    ASSERT_TRUE(runUntil([&] { return grid->gridLayout().photoCount() == 460; }, 1min));
    // The new rows raised the scroll bar's maximum, so the grid is sent to the end a second time.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    settleThumbnails();
    EXPECT_NE(grid->cellFor(idAt(459)), nullptr) << "the last photo has its cell";

    // Clicks with modifiers on the real selection.
    grid->verticalScrollBar()->setValue(0);
    QWidget* view = grid->viewport();
    const auto click = [&](int index, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(view, Qt::LeftButton, modifiers,
                          grid->cellRect(index).center().toPoint());
    };
    // The plain click selects 1, Shift extends to 1, 2, 3, 4 and Ctrl takes 2 out again, which
    // leaves 1, 3, 4. Photo 2 is still the current one, since a click moves the current photo even
    // when it deselects.
    click(1, Qt::NoModifier);
    click(4, Qt::ShiftModifier);
    click(2, Qt::ControlModifier);
    std::set<qsizetype> selected;
    for (qsizetype i = 0; i < 8; ++i)
        if (model_->selection().value().isSelected(idAt(i))) selected.insert(i);
    EXPECT_EQ(selected, (std::set<qsizetype>{1, 3, 4}));
    EXPECT_EQ(model_->currentID(), idAt(2));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, grid->cellRect(6).center().toPoint());
    EXPECT_EQ(opened_, std::vector<QString>{idAt(6)});
    EXPECT_TRUE(model_->selection().value().isSelected(idAt(6)));

    // Following a current photo far down.
    model_->setCurrentID(idAt(430));
    const QRectF far = grid->cellRect(430);
    // The scroll bar holds whole numbers while the cells lie at fractions, hence one point of
    // slack at both edges.
    EXPECT_GE(far.top(), -1);
    EXPECT_LE(far.bottom(), view->height() + 1);
}

TEST_F(PhotoGridRealTest, PinchesByNativeZoomAndCtrlWheelStoreTheRowHeight) {
    importSamples(40);
    PhotoGrid* grid = show();
    QWidget* view = grid->viewport();
    // The point is taken once, before the pinch. The cells move and grow under it, but the events
    // keep the same place.
    const QPointF start = grid->cellRect(5).center();
    const auto native = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, start, start,
                                  view->mapToGlobal(start), value, QPointF());
        QApplication::sendEvent(view, &event);
    };
    native(Qt::BeginNativeGesture, 0);
    // A zoom value is added to 1 as a factor: 1 + 1.0 doubles the 150 at the start to 300. The
    // next one makes the factor 4, and 600 is held at 420.
    native(Qt::ZoomNativeGesture, 1.0);
    EXPECT_EQ(model_->viewSettings().rowHeight(), 300);
    ASSERT_TRUE(grid->pinch());
    EXPECT_EQ(grid->pinch()->photo, idAt(5));
    native(Qt::ZoomNativeGesture, 1.0);
    EXPECT_EQ(model_->viewSettings().rowHeight(), 420) << "held at the top";
    // The factor goes on from 4 and not from the held height: 4 × 0.25 = 1 brings back 150.
    // Starting from 420 would give 105.
    native(Qt::ZoomNativeGesture, -0.75);
    EXPECT_EQ(model_->viewSettings().rowHeight(), 150) << "the base is the height at the start";
    native(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(grid->pinch());

    const QPointF at = grid->cellRect(3).center();
    // A notch down divides the height by 1.1. From 150 the tenth notch passes below 60, so twelve
    // are enough to meet the limit.
    for (int i = 0; i < 12; ++i) {
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    EXPECT_EQ(model_->viewSettings().rowHeight(), 60) << "held at the bottom";
    // The fallback -1 can never be a row height, so it would show that nothing was stored.
    EXPECT_EQ(preferences_.doubleValue("library.rowHeight", -1), 60);
    // A mouse wheel sends no end of its gesture; the pinch ends when the clock has run for the
    // idle time.
    scene_->clock.advance(PinchGesture::kIdleEnd);
    EXPECT_FALSE(grid->pinch());
    settleThumbnails();
    testing::saveShot(scene_->root, "photo-grid-real-pinched");
}

TEST_F(PhotoGridRealTest, AMissingFileTurnsItsCellGreyAndAnEditReloadsOnlyItsCell) {
    importSamples(8);
    model_->viewSettings().setShowsCaptureData(true);
    PhotoGrid* grid = show();
    const QString gone = idAt(2);
    const QString edited = idAt(5);

    // The file goes: the backend's watch reports it and the cell turns grey.
    const std::string path = model_->pages().photos()[2].file_name();
    std::filesystem::path missing;
    // The photo is traced to its file by name, because its place in the model need not be the
    // order in which the files were written.
    for (const auto& file : files_)
        if (file.filename() == path) missing = file;
    ASSERT_FALSE(missing.empty()) << path;
    std::filesystem::remove(missing);
    ASSERT_TRUE(runUntil(
        [&] {
            // The cell is looked up afresh in each round and may be null, so no pointer is kept
            // while the grid updates itself.
            PhotoCell* cell = grid->cellFor(gone);
            return cell && cell->photo().status() == palomir::v1::FILE_STATUS_MISSING;
        },
        2min));
    EXPECT_TRUE(PhotoCell::isGrey(grid->cellFor(gone)->photo()));

    // An edit: the backend's new thumbnail raises that photo's generation,
    // and a cell reloads exactly when its own generation moved (the backend
    // may still be renewing thumbnails of the import meanwhile).
    settleThumbnails();
    // This is a copy of the table, so it still holds the old numbers after the model has raised
    // some of them.
    const std::map<QString, std::int64_t> generations = model_->thumbnails().generations();
    const auto generationOf = [](const std::map<QString, std::int64_t>& table, const QString& id) {
        const auto found = table.find(id);
        // A photo without an entry counts as generation 0, so its first raise also compares as
        // greater.
        return found == table.end() ? std::int64_t(0) : found->second;
    };
    // The key tells which picture a cell wants and QImage::cacheKey tells which one it has. An
    // equal cacheKey means the very same image, not just one that looks alike.
    std::map<QString, std::pair<QString, qint64>> before;
    for (const auto& [id, cell] : grid->cells())
        before[id] = {cell->thumbnailKey(),
                      cell->thumbnail() ? cell->thumbnail()->image.cacheKey() : 0};
    ASSERT_TRUE(before.count(edited));
    // The edit goes to the host directly and not through the model, so the cell can change only
    // after the backend's news has arrived.
    const client::Result<palomir::v1::ApplyOperationsResponse> committed =
        real_library::commitExposure(scope_, real_.host(), edited.toStdString(), 1.5);
    ASSERT_TRUE(committed.ok()) << committed.error().message;
    ASSERT_TRUE(runUntil(
        [&] {
            PhotoCell* cell = grid->cellFor(edited);
            return cell && cell->thumbnail() &&
                   cell->thumbnail()->image.cacheKey() != before[edited].second;
        },
        2min));
    EXPECT_GT(generationOf(model_->thumbnails().generations(), edited),
              generationOf(generations, edited));
    for (const auto& [id, cell] : grid->cells()) {
        const std::int64_t now = generationOf(model_->thumbnails().generations(), id);
        // The slash after the number matters: without it generation 1 would also accept a key of
        // generation 12.
        EXPECT_TRUE(cell->thumbnailKey().startsWith(id + "/" + QString::number(now) + "/"))
            << id.toStdString();
        // Cells that appeared since and cells whose generation moved may reload, the edited one
        // among them; the rest must be untouched.
        if (!before.count(id) || now != generationOf(generations, id)) continue;
        EXPECT_EQ(cell->thumbnailKey(), before[id].first)
            << "no other cell reloads: " << id.toStdString();
        ASSERT_TRUE(cell->thumbnail());
        EXPECT_EQ(cell->thumbnail()->image.cacheKey(), before[id].second) << id.toStdString();
    }
    settleThumbnails();
    scene_->root.repaint();
    const QImage shot = testing::saveShot(scene_->root, "photo-grid-real-missing");
    const double ratio = shot.devicePixelRatio();
    const QPointF middle =
        grid->viewport()->mapTo(&scene_->root, grid->cellRect(2).center().toPoint());
    // The picture is measured in device pixels, so a place in points is multiplied by the ratio:
    // 100 points lie at pixel 200 on a screen of ratio 2.
    const QColor grey = shot.pixelColor(int(middle.x() * ratio), int(middle.y() * ratio));
    // In a pure grey the three channels are equal. The sum of their differences may reach 6 to
    // leave room for rounding.
    EXPECT_LE(std::abs(grey.red() - grey.green()) + std::abs(grey.green() - grey.blue()), 6)
        << "no colour left";
}

TEST_F(PhotoGridRealTest, TheGridDayAndNightWithCaptureDataAndHistograms) {
    importSamples(24);
    model_->viewSettings().setShowsCaptureData(true);
    model_->viewSettings().setShowsHistograms(true);
    model_->viewSettings().setRowHeight(180);
    // Photos 1 and 3 are selected and 7 is current, so the grab shows both marks beside a hovered
    // cell.
    model_->selection().select(idAt(1), false, false);
    model_->selection().select(idAt(3), true, false);
    model_->setCurrentID(idAt(7));
    for (const style::Ground ground : {style::Ground::day, style::Ground::night}) {
        PhotoGrid* grid = show(ground, QSize(900, 600));
        {
            const QPoint at = grid->cellRect(4).center().toPoint();
            QMouseEvent move(QEvent::MouseMove, QPointF(at),
                             QPointF(grid->viewport()->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier, QPointingDevice::primaryPointingDevice());
            QApplication::sendEvent(grid->viewport(), &move);
        }
        // The animations follow the scene's clock, so moving it by two seconds brings them to rest
        // before the grab.
        scene_->clock.advance(2s);
        settleThumbnails();
        const QImage shot =
            testing::saveShot(scene_->root, "photo-grid-real-" + testing::groundName(ground));
        EXPECT_FALSE(shot.isNull());
        std::int64_t histograms = 0;
        for (const auto& [id, cell] : grid->cells()) histograms += cell->histogram() ? 1 : 0;
        EXPECT_GT(histograms, 0);
        // The pointer would dangle once the scene is gone, so it is cleared first; the model stays
        // for the next ground.
        grid_ = nullptr;
        scene_.reset();
    }
}

}  // namespace
}  // namespace palomir::library
