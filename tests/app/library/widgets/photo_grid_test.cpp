// The photo grid over a library model on the scripted C interface: rows and
// the arrivals section, paging, following the current photo, clicks, the
// pinch by native zoom and by Ctrl+wheel, thumbnails by generation, the
// cells' looks on grabs, and the arrivals section's tiles, menu and header.

#include "palomir/library/photo_grid.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "menu_contrast.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/arrival_transfer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "scripted_library.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::Reply;

// Drives the grid against a scripted backend, so that replies, pages and animation time are in the
// test's hands. A test sets looks_ and flags, calls makeModel and show, sends events, and calls
// serve to let requests and replies pass; reply builds the answers from the fixture's fields at
// the moment it is asked. Pictures are decoded on another thread, so tests that need them wait
// with runUntil around serve. Animations move only when the scene's clock is advanced, which
// allows exact values at the start of a fade and at its end. Where one test builds several grids
// on this fixture, the old grid is deleted before its model or the next scene takes over.
constexpr const char* kQuery = "palomir.v1.CatalogService/QueryVersions";
constexpr const char* kCount = "palomir.v1.CatalogService/CountVersions";
constexpr const char* kThumbnail = "palomir.v1.CatalogService/GetThumbnail";
constexpr const char* kRating = "palomir.v1.CatalogService/SetRating";

// Gives the bytes of a JPEG with an orange band over its top third and the asked colour below.
// Tests that compare colours therefore read at or below the middle of a cell. The high quality
// keeps the flat colour within a few levels of the one asked for.
std::string jpeg(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // A band of another colour, so that a grey copy differs from a tinted one.
    for (int y = 0; y < size.height() / 3; ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, QColor(230, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes.toStdString();
}

// A pointer move over the widget, delivered at once (QTest's moves go
// through the cursor, which another window may hold).
void hover(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &move);
}

// The ids are v0, v1 and so on. The thumbnail reply drops the first character and reads the rest
// as the index, so the prefix must stay one character long.
std::string idOf(int index) { return "v" + std::to_string(index); }
QString qid(int index) { return QString::fromStdString(idOf(index)); }

// What the script gives one photo beyond its id and 3:2 proportions.
struct PhotoLook {
    std::uint32_t rating = 0;
    // The default is unflagged and not unspecified, because an unspecified flag makes a cell show
    // the empty flag mark.
    palomir::v1::Flag flag = palomir::v1::FLAG_UNFLAGGED;
    palomir::v1::FileStatus status = palomir::v1::FILE_STATUS_ONLINE;
    bool edited = false;
    bool virtualCopy = false;
    bool conflict = false;
    bool capture = false;
    // The size as shown, which decides the cell's proportions and also those of the scripted
    // picture.
    QSize shown{300, 200};
    bool undecodable = false;
};

// Stands in for a real transfer and notes the ids it is told to cancel, in the order of the calls.
// An id that is absent shows that an arrival was left alone.
class CancelCounter final : public ArrivalTransfer {
  public:
    void cancel(const QUuid& id) override { cancelled.push_back(id); }
    std::vector<QUuid> cancelled;
};

// Holds the script's state and the model for one test. The script reads the fields when a request
// comes, so changing photoCount_ or reversed_ and then reloading gives the model a new
// arrangement.
class PhotoGridTest : public ::testing::Test {
  protected:
    PhotoGridTest() {
        // The script keeps this fixture's address and is asked from the serve calls, so what a
        // test changes takes effect from the next request on.
        library_.setScript([this](const std::string& method, const std::string& request) {
            return reply(method, request);
        });
    }

    std::optional<Reply> reply(const std::string& method, const std::string& bytes) {
        if (method == kQuery) {
            palomir::v1::QueryVersionsRequest request;
            request.ParseFromString(bytes);
            ++pagesAsked_;
            // The first page is asked with an empty cursor and is not noted, so cursors_ lists
            // just the pages that follow.
            if (!request.cursor().empty()) cursors_.push_back(request.cursor());
            // The cursor is the place of the page's first photo as a decimal number. With 1000
            // photos and a limit of 400, the cursor 400 gives the places 400 to 799 and the next
            // cursor 800.
            const int first = request.cursor().empty() ? 0 : std::stoi(request.cursor());
            const int end = std::min<int>(photoCount_, first + int(request.limit()));
            palomir::v1::QueryVersionsResponse page;
            for (int place = first; place < end; ++place) {
                // Pages count places, while looks and ids belong to photos. Reversed, place 0 of
                // six holds photo v5 and place 5 holds v0, so the same photos come in another
                // order.
                const int i = reversed_ ? photoCount_ - 1 - place : place;
                const PhotoLook look = looks_.count(i) ? looks_[i] : PhotoLook();
                palomir::v1::VersionSummary& photo = *page.add_versions();
                photo.set_version_id(idOf(i));
                photo.set_name("IMG_" + std::to_string(1000 + i) + ".jpg");
                photo.set_format("jpeg");
                photo.set_shown_width(std::uint32_t(look.shown.width()));
                photo.set_shown_height(std::uint32_t(look.shown.height()));
                photo.set_rating(look.rating);
                photo.set_flag(look.flag);
                photo.set_status(look.status);
                photo.set_edit_state(look.edited ? palomir::v1::EDIT_STATE_EDITED
                                                 : palomir::v1::EDIT_STATE_NOT_EDITED);
                photo.set_kind(look.virtualCopy ? palomir::v1::VERSION_KIND_VIRTUAL_COPY
                                                : palomir::v1::VERSION_KIND_MASTER);
                photo.set_sidecar_conflict(look.conflict);
                photo.set_undecodable(look.undecodable);
                if (look.capture) {
                    photo.set_exposure_time(1.0 / 250);
                    photo.set_aperture(2.8);
                    photo.set_iso(400);
                    photo.set_focal_length(35);
                }
            }
            // A page that reaches the last photo carries no cursor, and that is what tells the
            // model to stop asking.
            if (end < photoCount_) page.set_next_cursor(std::to_string(end));
            return Reply::of(page);
        }
        if (method == kCount) {
            palomir::v1::CountVersionsResponse counted;
            counted.set_count(photoCount_);
            return Reply::of(counted);
        }
        if (method == kThumbnail) {
            palomir::v1::GetThumbnailRequest request;
            request.ParseFromString(bytes);
            // A held request returns before it is noted, so thumbnailsAsked_ holds answered
            // requests only.
            if (holdThumbnails_) return Reply::held();
            thumbnailsAsked_.push_back(
                {request.version_id(), request.long_edge(), request.histogram()});
            palomir::v1::GetThumbnailResponse response;
            const int index = std::stoi(request.version_id().substr(1));
            // The picture has the photo's proportions, which the model adopts.
            const QSize shown = looks_.count(index) ? looks_[index].shown : QSize(300, 200);
            // The picture fits into 240 × 240 with its proportions kept: 300 × 200 becomes 240 ×
            // 160 and 160 × 200 becomes 192 × 240.
            const QSize size = shown.scaled(240, 240, Qt::KeepAspectRatio);
            // The hue follows from the index, so neighbours differ, and colourShift_ turns them
            // all. Photo 3 has the hue 141, and 321 after a shift of 180. Tests that compare
            // colours repeat this formula.
            response.set_image(
                jpeg(size, QColor::fromHsv((index * 47 + colourShift_) % 360, 150, 200)));
            response.set_format("jpeg");
            response.set_width(std::uint32_t(size.width()));
            response.set_height(std::uint32_t(size.height()));
            response.set_origin(palomir::v1::THUMBNAIL_ORIGIN_RENDER);
            // Pictures and histograms are asked for separately; a reply has a histogram only when
            // the request wants one.
            if (request.histogram()) {
                palomir::v1::FrameHistogram& histogram = *response.mutable_histogram();
                histogram.set_pixels(256 * 100);
                for (int bin = 0; bin < 256; ++bin) {
                    // The waves stay between 10 and 190, so no negative value meets the unsigned
                    // conversion.
                    histogram.add_red(std::uint64_t(100 + 90 * std::sin(bin / 30.0)));
                    histogram.add_green(std::uint64_t(100 + 90 * std::sin(bin / 45.0 + 1)));
                    histogram.add_blue(std::uint64_t(100 + 90 * std::cos(bin / 25.0)));
                    histogram.add_luminance(100);
                }
                for (int c = 0; c < 3; ++c) {
                    histogram.add_low(0);
                    histogram.add_high(0);
                }
            }
            return Reply::of(response);
        }
        if (method == kRating) {
            // The raw request is kept for the test to parse. The reply is empty, so a new rating
            // seen in the model was put there by the model itself.
            ratings_.push_back(bytes);
            return Reply::of(palomir::v1::SetRatingResponse());
        }
        // Other methods get no scripted answer from here.
        return std::nullopt;
    }

    // The count is set before the model is built, because the model's first request is answered
    // from it. Looks must be filled before this call for the same reason.
    void makeModel(int photos) {
        photoCount_ = photos;
        model_ =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), modelClock_, 1 << 26);
        serve();
    }

    PhotoGrid* show(testing::Scene& scene, QSize size = QSize(640, 480)) {
        auto* grid = new PhotoGrid(*model_, scene.ticker, scene.clock,
                                   [this](const QString& id) { opened_.push_back(id); });
        // The layout gives the grid to the scene's root, so the scene deletes it unless a test
        // deletes it earlier.
        auto* column = new QVBoxLayout(&scene.root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(grid);
        scene.root.resize(size);
        scene.root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        // Cells come into being once the grid has its size, and their first requests are answered
        // here.
        serve();
        return grid;
    }

    // One round answers what was asked and lets the interface handle it, which may ask for more;
    // the second round answers that. Work on other threads may still be under way afterwards, so
    // tests that need it wait with runUntil.
    void serve() {
        library_.serve();
        palomir::testing::runPending();
        library_.serve();
        palomir::testing::runPending();
    }

    // Cell rectangles of the grid are in the viewport's coordinates and move with the scrolling,
    // so the point must be taken just before the click.
    static QPoint centre(const PhotoGrid& grid, int index) {
        return grid.cellRect(index).center().toPoint();
    }

    // For a zoom the value is the change of the factor since the event before; the begin and end
    // events pass 0.
    void sendNative(PhotoGrid& grid, Qt::NativeGestureType type, QPointF at, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  grid.viewport()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(grid.viewport(), &event);
        serve();
    }

    // Sends a wheel step as a plain mouse does, with an angle and no pixel distance or phase. 120
    // is one notch, and a positive angle turns the wheel up.
    void sendWheel(PhotoGrid& grid, QPointF at, int angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
        serve();
    }

    struct Asked {
        std::string version;
        std::uint32_t edge;
        bool histogram;
    };

    // The harness stands first because the scripted library is built on it. Members are destroyed
    // in the reverse order.
    palomir::testing::ModelHarness harness_;
    palomir::testing::ScriptedLibrary library_{harness_};
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock modelClock_;
    int photoCount_ = 0;
    int pagesAsked_ = 0;
    int colourShift_ = 0;
    // While set, thumbnail requests stay open, which lets a test look at a cell between the
    // request and the new picture.
    bool holdThumbnails_ = false;
    bool reversed_ = false;
    std::vector<std::string> cursors_;
    std::vector<Asked> thumbnailsAsked_;
    std::vector<std::string> ratings_;
    // The key is the photo's index and not its place, so a look stays with its photo when the
    // order is reversed.
    std::map<int, PhotoLook> looks_;
    std::vector<QString> opened_;
    // The model stands last so that it is destroyed first, while the harness, the preferences and
    // the clock it was given still exist.
    std::unique_ptr<LibraryModel> model_;
};

TEST_F(PhotoGridTest, NoPhotosAndNoArrivalsLeaveAnEmptyAreaWithItsInset) {
    makeModel(0);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    EXPECT_TRUE(grid->cells().empty());
    EXPECT_FALSE(grid->showsSection());
    // Just the two insets of 6 are left, and no height is kept for a section that is not shown.
    EXPECT_EQ(grid->gridLayout().contentHeight(), 12);
    EXPECT_FALSE(grid->cancelAllButton()->isVisible());
}

TEST_F(PhotoGridTest, RowsAreLaidOutOnceForEachChangeOfPhotosWidthOrRowHeightNeverPerPaint) {
    // 61 photos leave one over in rows of three as well as in rows of four. The last row is
    // therefore never filled, and its height is the row height itself at 150 and at 200.
    makeModel(61);
    testing::Scene scene;
    PhotoGrid* grid = show(scene, QSize(812, 480));
    const PhotoGridLayout& layout = grid->gridLayout();
    ASSERT_FALSE(layout.rows().isEmpty());
    const JustifiedLayout::Row& first = layout.rows().front();
    const double usable = PhotoGridLayout::usableWidth(grid->viewport()->width());
    EXPECT_NEAR(grid->cellRect(first.items.back().index).right() - 6, usable, 1e-6)
        << "a full row spans the width";
    // Cells exist near the visible range only, keyed by version id.
    EXPECT_LT(grid->cells().size(), 60u);
    ASSERT_NE(grid->cellFor(qid(0)), nullptr);
    EXPECT_EQ(grid->cellFor(qid(0))->size(), grid->cellRect(0).size());

    // The count is compared with its value after showing, as the number of passes needed to show
    // the grid is not the point.
    const std::int64_t passes = grid->layoutPasses();
    for (int i = 0; i < 3; ++i) grid->viewport()->repaint();
    grid->verticalScrollBar()->setValue(200);
    serve();
    EXPECT_EQ(grid->layoutPasses(), passes) << "painting and scrolling lay nothing out";

    model_->viewSettings().setRowHeight(200);
    // No serve stands between the change and this check: a new row height is laid out within the
    // call.
    EXPECT_EQ(grid->layoutPasses(), passes + 1);
    EXPECT_EQ(grid->cellRect(layout.rows().back().items.front().index).height(), 200);
    model_->viewSettings().setShowsHistograms(false);
    EXPECT_EQ(grid->layoutPasses(), passes + 1) << "a switch only repaints";
    scene.root.resize(700, 480);
    serve();
    // The resize adds exactly one pass, however many events it brings.
    EXPECT_EQ(grid->layoutPasses(), passes + 2);
}

TEST_F(PhotoGridTest, TheArrivalsSectionStandsAboveTheFirstRowAndItsButtonCancelsTheWaitingOnes) {
    makeModel(10);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    const double firstRow = grid->cellRect(0).top();
    EXPECT_EQ(firstRow, 6);

    auto transfer = std::make_shared<CancelCounter>();
    Arrivals::Item waiting(QUuid::createUuid(), "waiting.jpg");
    // The ids are kept apart from the items, since the model's list changes during the test.
    const QUuid waitingId = waiting.id;
    model_->arrivals().add(waiting, transfer);
    Arrivals::Item landed(QUuid::createUuid(), "landed.jpg");
    // This arrival has all its bytes and is being imported, which puts it beyond cancelling.
    landed.isImporting = true;
    landed.fraction = 1;
    const QUuid landedId = landed.id;
    model_->arrivals().add(landed, transfer);
    serve();

    ASSERT_TRUE(grid->showsSection());
    const QRectF section = grid->sectionRect();
    EXPECT_EQ(section.topLeft(), QPointF(6, 6));
    EXPECT_EQ(section.width(), PhotoGridLayout::usableWidth(grid->viewport()->width()))
        << "it spans the usable width";
    EXPECT_NEAR(grid->cellRect(0).top(), section.bottom() + 10, 1e-9) << "the first row follows it";
    ASSERT_TRUE(grid->cancelAllButton()->isVisible());
    // The button is a child of the viewport, so its geometry and the section's rectangle share the
    // same coordinates.
    EXPECT_TRUE(section.contains(QRectF(grid->cancelAllButton()->geometry())));

    QTest::mouseClick(grid->cancelAllButton(), Qt::LeftButton);
    serve();
    // Cancelling removes the waiting arrival from the model too, which leaves one item behind.
    EXPECT_EQ(transfer->cancelled, std::vector<QUuid>{waitingId}) << "the importing arrival stays";
    ASSERT_EQ(model_->arrivals().items().size(), 1u);
    EXPECT_EQ(model_->arrivals().items().front().id, landedId);
    EXPECT_FALSE(grid->cancelAllButton()->isVisible()) << "no button while every arrival imports";

    model_->arrivals().removeItems({landedId});
    serve();
    EXPECT_FALSE(grid->showsSection());
    // The space of the section is given back at once, and the first row stands at the inset again.
    EXPECT_EQ(grid->cellRect(0).top(), 6);
}

TEST_F(PhotoGridTest, ArrivalsThatComeFadeInAndThoseThatGoFadeOutWhereTheyStood) {
    // Both passes run the same steps. With reduced motion the fades are skipped, so presence is 1
    // at once and nothing is left to fade out.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduced motion" : "motion");
        makeModel(3);
        testing::Scene scene(style::Ground::night, reduceMotion);
        PhotoGrid* grid = show(scene);
        auto transfer = std::make_shared<CancelCounter>();
        Arrivals::Item first(QUuid::createUuid(), "first.jpg");
        model_->arrivals().add(first, transfer);
        serve();
        const ArrivalsSection& section = grid->arrivalsSection();
        if (!reduceMotion) {
            // The clock has not moved since the arrival came, so its presence is exactly 0 and not
            // merely small.
            EXPECT_EQ(section.presence(first.id), 0) << "the section's first arrival fades in too";
            scene.clock.advance(60ms);
            EXPECT_GT(section.presence(first.id), 0);
            scene.clock.advance(2s);
        }
        EXPECT_EQ(section.presence(first.id), 1);

        Arrivals::Item second(QUuid::createUuid(), "second.jpg");
        Arrivals::Item third(QUuid::createUuid(), "third.jpg");
        model_->arrivals().add(second, transfer);
        model_->arrivals().add(third, transfer);
        serve();
        EXPECT_EQ(section.presence(first.id), 1) << "one already shown stays";
        EXPECT_EQ(section.presence(second.id), reduceMotion ? 1 : 0);

        // Two arrivals stay, so the section itself remains and only the removed tile is on its way
        // out.
        model_->arrivals().removeItems({first.id});
        serve();
        ASSERT_TRUE(grid->showsSection());
        EXPECT_EQ(section.leavingCount(), reduceMotion ? 0u : 1u);
        if (!reduceMotion) {
            scene.clock.advance(60ms);
            saveShot(scene.root, "arrivals-coming-and-going");
            scene.clock.advance(2s);
            // The clock ends the fade, and serve lets the section drop the tile that has finished
            // leaving.
            serve();
            EXPECT_EQ(section.leavingCount(), 0u);
            EXPECT_EQ(section.presence(third.id), 1);
        }
        scene.root.hide();
        // The scene lives until the end of the pass, but the model goes before that. The grid
        // refers to the model and is therefore deleted by hand first.
        delete grid;
        model_.reset();
        serve();
    }
}

TEST_F(PhotoGridTest, ArrivalTilesSelectWithCtrlAndTheirMenuCancelsItsTargets) {
    makeModel(0);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    auto transfer = std::make_shared<CancelCounter>();
    std::vector<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        Arrivals::Item item(QUuid::createUuid(), QString("arrival %1.jpg").arg(i));
        // Arrival 1 is the importing one; the menus and the cancelling below turn on it.
        if (i == 1) {
            item.isImporting = true;
            item.fraction = 1;
        }
        ids.push_back(item.id);
        model_->arrivals().add(item, transfer);
    }
    serve();
    const auto& tiles = grid->arrivalsSection().tiles();
    ASSERT_EQ(tiles.size(), 4u);
    const auto tileCentre = [&](int index) {
        // Tile rectangles count from the section's corner, so that corner is added to get a point
        // of the viewport.
        return (tiles[std::size_t(index)].rect.center() + grid->sectionRect().topLeft()).toPoint();
    };
    // Without a preview every tile is 4:3.
    EXPECT_NEAR(tiles[0].rect.width() / tiles[0].rect.height(), 4.0 / 3.0, 1e-9);

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, tileCentre(0));
    EXPECT_EQ(model_->arrivals().selection(), QSet<QUuid>{ids[0]})
        << "a plain click selects that tile alone";
    // Tiles 1 and 2 join tile 0. Two more clicks on tile 2 take it out and put it back, which ends
    // at the same three.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, tileCentre(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, tileCentre(2));
    EXPECT_EQ(model_->arrivals().selection(), (QSet<QUuid>{ids[0], ids[1], ids[2]}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, tileCentre(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, tileCentre(2));
    EXPECT_EQ(model_->arrivals().selection(), (QSet<QUuid>{ids[0], ids[1], ids[2]}))
        << "Ctrl toggles";

    struct Menu {
        int tile;
        QString text;
        bool enabled;
    };
    // Tiles 0, 1 and 2 are selected here. The menu of tile 1 therefore speaks of three arrivals,
    // but it is disabled because the tile it was opened on is importing.
    const Menu menus[] = {
        {0, ArrivalsSection::cancelText(3), true},   // a selected tile: the whole selection
        {3, ArrivalsSection::cancelText(1), true},   // an unselected tile: itself
        {1, ArrivalsSection::cancelText(3), false},  // importing: disabled
    };
    for (const Menu& m : menus) {
        // The caller owns the menu that makeTileMenu returns.
        std::unique_ptr<QMenu> menu(grid->makeTileMenu(m.tile));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), m.text) << m.tile;
        EXPECT_EQ(menu->actions().front()->isEnabled(), m.enabled) << m.tile;
    }
    EXPECT_NE(ArrivalsSection::cancelText(3), ArrivalsSection::cancelText(1)) << "the count shows";

    std::unique_ptr<QMenu> menu(grid->makeTileMenu(0));
    menu->actions().front()->trigger();
    serve();
    // The targets are the three selected tiles, of which tile 1 is passed over. The ids are
    // compared as sets because the selection has no order.
    EXPECT_EQ((std::set<QUuid>(transfer->cancelled.begin(), transfer->cancelled.end())),
              (std::set<QUuid>{ids[0], ids[2]}))
        << "the importing one among the targets stays";
    ASSERT_EQ(model_->arrivals().items().size(), 2u);
    EXPECT_EQ(model_->arrivals().items()[0].id, ids[1]);
    EXPECT_EQ(model_->arrivals().items()[1].id, ids[3]);
}

TEST(ArrivalTileTexts, CaptionsAndAccessibilityValues) {
    Arrivals::Item item(QUuid::createUuid(), "far away.jpg");
    EXPECT_EQ(ArrivalsSection::caption(item, false), std::nullopt) << "no caption until hovered";
    EXPECT_EQ(ArrivalsSection::caption(item, true), QString("far away.jpg"));
    Arrivals::Item nameless(QUuid::createUuid(), "");
    EXPECT_EQ(ArrivalsSection::caption(nameless, true), std::nullopt)
        << "an empty name shows nothing";
    const QString importing = viewString("library.arrivals.importing");
    item.isImporting = true;
    // While importing, the caption shows without the pointer and tells the state in place of the
    // name.
    EXPECT_EQ(ArrivalsSection::caption(item, false), importing);
    EXPECT_EQ(ArrivalsSection::accessibleValue(item, QLocale::c()), importing);
    item.isImporting = false;
    // Without a known fraction there is no progress to tell, so the value is empty and not 0%.
    EXPECT_EQ(ArrivalsSection::accessibleValue(item, QLocale::c()), QString());
    item.fraction = 0.426;
    // 42.6 is rounded to 43 and not cut to 42. German gives the same text, with no space before
    // the sign.
    EXPECT_EQ(ArrivalsSection::accessibleValue(item, QLocale::c()), QString("43%"));
    EXPECT_EQ(ArrivalsSection::accessibleValue(item, QLocale(QLocale::German)), QString("43%"));
}

TEST_F(PhotoGridTest, ASectionWithoutWidthOrRowHeightShowsItsHeaderAndHairlineOnly) {
    makeModel(0);
    Arrivals::Item item(QUuid::createUuid(), "a.jpg");
    model_->arrivals().add(item, std::make_shared<CancelCounter>());
    ArrivalsSection section(model_->arrivals());
    // The arguments are the width, the row height, the gap and the header's height. Without a row
    // height the result is 24 for the header, the gap of 10, 4 above the hairline and 1 for the
    // line itself: 39.
    const double height = section.layOut(300, 0, 10, 24);
    EXPECT_TRUE(section.tiles().empty());
    EXPECT_EQ(height, 24 + 10 + 4 + 1);
    EXPECT_EQ(section.hairlineRect(), QRectF(0, 24 + 10 + 4, 300, 1));
    section.layOut(300, 150, 10, 24);
    ASSERT_EQ(section.tiles().size(), 1u);
    // The tile starts under the header and the gap, at 34, and is 150 × 4/3 = 200 wide. It keeps
    // that width although 300 is free.
    EXPECT_EQ(section.tiles().front().rect, QRectF(0, 34, 200, 150))
        << "one 4:3 tile at the row height";
}

TEST_F(PhotoGridTest, AppearingCellsNearTheEndAskForTheNextPage) {
    // 1000 photos make three pages, so after the second one there is still more to ask for.
    makeModel(1000);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    ASSERT_EQ(model_->pages().photos().size(), LibraryModel::kPageSize);
    EXPECT_TRUE(cursors_.empty()) << "the first rows are far from the end";
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    serve();
    // Several cells near the end appear together, yet the page is asked for once and the third
    // page is not asked for in the same go.
    ASSERT_EQ(cursors_.size(), 1u);
    EXPECT_EQ(cursors_.front(), "400");
    EXPECT_EQ(model_->pages().photos().size(), 800u);
    // Each cell of the grid must be the one that registered its photo's frame, also after the new
    // page was laid out.
    for (const auto& [id, cell] : grid->cells())
        EXPECT_TRUE(model_->cellFrames()->setter(id) == cell->cell()) << id.toStdString();
}

// The backend answers in the order it is asked: the pictures in view come
// first, in the photos' order, then those just outside it; each histogram
// follows its cell's picture, and the sidebar's listings follow the first
// screen's pictures.
TEST_F(PhotoGridTest, TheCellsInViewAskFirstAndHistogramsAndTheSidebarFollowTheirPictures) {
    // The two passes differ in what comes first, the page or the grid on screen. The order of
    // pictures and histograms must be the same in both; the sidebar's listings differ.
    for (const bool screenFirst : {false, true}) {
        SCOPED_TRACE(screenFirst);
        thumbnailsAsked_.clear();
        // The log of calls runs on through both passes, so this pass looks only at what was sent
        // from here on.
        const std::size_t before = harness_.fake().sent().size();
        testing::Scene scene;
        PhotoGrid* grid = nullptr;
        if (screenFirst) {
            // The grid is on screen before the first page lands, as at start-up.
            photoCount_ = 60;
            // makeModel is not used here, because it serves at once and the page would land before
            // the grid exists.
            model_ = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                    QUrl::fromLocalFile("/copies"), modelClock_,
                                                    1 << 26);
            grid = show(scene);
        } else {
            // Without a screen nothing holds the listings: they go out once the
            // store has sent what was asked, which is nothing (the store's
            // answer comes from its own thread, so it is awaited).
            makeModel(60);
            ASSERT_TRUE(palomir::testing::runUntil(
                [&] {
                    serve();
                    const auto sent = harness_.fake().sent();
                    return std::any_of(
                        sent.begin() + std::ptrdiff_t(before), sent.end(), [](const auto& call) {
                            return call.method == "palomir.v1.CatalogService/ListFolders";
                        });
                },
                30s));
            grid = show(scene);
        }
        // Pictures are decoded off the interface thread; the histograms follow.
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] {
                serve();
                for (const auto& [id, cell] : grid->cells()) {
                    if (!cell->thumbnail() || !cell->histogram()) return false;
                }
                // A grid without cells passes the loop above without a refusal, so it must also
                // have some before the wait may end.
                return !grid->cells().empty();
            },
            30s));
        const QRectF view(grid->viewport()->rect());
        std::vector<std::string> inView;
        // All 60 photos are on one page. The expected order is that of the photos, taken from the
        // cells that meet the viewport.
        for (int i = 0; i < 60; ++i) {
            if (grid->cellRect(i).intersects(view)) inView.push_back(idOf(i));
        }
        ASSERT_GE(inView.size(), 4u);
        std::vector<std::string> pictures;
        std::size_t lastInView = 0;
        std::optional<std::size_t> firstHistogram;
        std::set<std::string> shown;
        // The log is read in order: a histogram request must find its photo among the pictures
        // already asked for. The place of the last picture in view is kept for comparison with the
        // first histogram.
        for (std::size_t at = 0; at < thumbnailsAsked_.size(); ++at) {
            const Asked& asked = thumbnailsAsked_[at];
            if (asked.histogram) {
                if (!firstHistogram) firstHistogram = at;
                EXPECT_TRUE(shown.count(asked.version)) << asked.version;
                continue;
            }
            shown.insert(asked.version);
            pictures.push_back(asked.version);
            if (std::find(inView.begin(), inView.end(), asked.version) != inView.end())
                lastInView = at;
        }
        // This also guards the next line, which takes the first inView.size() entries of the list.
        ASSERT_GT(pictures.size(), inView.size()) << "cells beyond the view load too";
        EXPECT_EQ(std::vector<std::string>(pictures.begin(), pictures.begin() + inView.size()),
                  inView);
        ASSERT_TRUE(firstHistogram.has_value());
        // A histogram may come between pictures outside the view, but not before the last one
        // inside it.
        EXPECT_GT(*firstHistogram, lastInView);

        // Where the sidebar's first listing stands among the calls.
        const auto sent = harness_.fake().sent();
        std::optional<std::size_t> folders;
        std::size_t lastPicture = 0;
        for (std::size_t at = before; at < sent.size(); ++at) {
            if (sent[at].method == "palomir.v1.CatalogService/ListFolders" && !folders)
                folders = at;
            if (sent[at].method != kThumbnail) continue;
            palomir::v1::GetThumbnailRequest request;
            ASSERT_TRUE(request.ParseFromString(sent[at].request));
            // Histogram requests use the same method as pictures, so they are told apart by the
            // parsed request and do not move this mark.
            if (!request.histogram()) lastPicture = std::max(lastPicture, at);
        }
        ASSERT_TRUE(folders.has_value());
        // Without a screen when the page landed, nothing held the listings.
        if (screenFirst) {
            // With a grid waiting, the listings stand behind all the pictures asked for in this
            // pass, those just outside the view included.
            EXPECT_GT(*folders, lastPicture);
        } else {
            EXPECT_LT(*folders, lastPicture);
        }
        for (const auto& [id, cell] : grid->cells()) {
            if (grid->cellRect(cell->index()).intersects(view)) {
                EXPECT_TRUE(cell->thumbnail()) << id.toStdString();
            }
        }
    }
}

TEST_F(PhotoGridTest, FollowsTheCurrentPhotoWithTheLeastMovement) {
    // 300 photos fit into one page, so photo 250 is already loaded and the test is about scrolling
    // alone.
    makeModel(300);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    const int height = grid->viewport()->height();
    model_->setCurrentID(qid(250));
    serve();
    const QRectF far = grid->cellRect(250);
    EXPECT_GE(far.top(), -0.5);
    // Coming from above, the least movement puts the cell's bottom at the view's bottom; coming
    // back from below it puts the top at the top.
    EXPECT_NEAR(far.bottom(), height, 1) << "scrolled down just enough";
    ASSERT_NE(grid->cellFor(qid(250)), nullptr);

    const double before = grid->offset();
    model_->setCurrentID(std::nullopt);
    serve();
    EXPECT_EQ(grid->offset(), before) << "clearing the current photo scrolls nothing";
    model_->setCurrentID(qid(2));
    serve();
    EXPECT_NEAR(grid->cellRect(2).top(), 0, 1) << "scrolled up just enough";

    // Keys are the library's commands, not the grid's.
    const double still = grid->offset();
    EXPECT_EQ(grid->focusPolicy(), Qt::NoFocus);
    // The keys are sent to the grid directly, past the focus, so the offset shows that the grid
    // itself does not answer them.
    QTest::keyClick(grid, Qt::Key_PageDown);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->offset(), still);
}

TEST_F(PhotoGridTest, ClicksSelectWithShiftAndCtrlAndADoubleClickAlsoOpens) {
    makeModel(30);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    QWidget* view = grid->viewport();
    const auto selected = [&] {
        std::set<int> ids;
        for (int i = 0; i < 30; ++i)
            if (model_->selection().value().isSelected(qid(i))) ids.insert(i);
        return ids;
    };
    struct Click {
        int photo;
        Qt::KeyboardModifiers modifiers;
        std::set<int> selection;
    };
    // The clicks build on each other. Ctrl on 5 adds it and makes it the anchor, so Shift on 8
    // takes 5 to 8 and drops 3. Ctrl on 5 then removes it. Alt counts as a plain click and makes 1
    // the anchor, and with Shift and Ctrl together Shift decides, which gives 1 to 4.
    const Click clicks[] = {
        {3, Qt::NoModifier, {3}},
        {5, Qt::ControlModifier, {3, 5}},
        {8, Qt::ShiftModifier, {5, 6, 7, 8}},  // the run from the anchor
        {5, Qt::ControlModifier, {6, 7, 8}},
        {1, Qt::AltModifier, {1}},  // other modifiers are ignored
        {4, Qt::ShiftModifier | Qt::ControlModifier, {1, 2, 3, 4}},
    };
    for (const Click& click : clicks) {
        QTest::mouseClick(view, Qt::LeftButton, click.modifiers, centre(*grid, click.photo));
        serve();
        EXPECT_EQ(selected(), click.selection) << "click on " << click.photo;
        // The current photo follows the click even in the fourth step, where photo 5 has just been
        // deselected.
        EXPECT_EQ(model_->currentID(), qid(click.photo));
    }
    EXPECT_TRUE(opened_.empty());
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centre(*grid, 9));
    serve();
    // A double click opens once, although two clicks are part of it.
    EXPECT_EQ(opened_, std::vector<QString>{qid(9)});
    EXPECT_EQ(selected(), std::set<int>{9}) << "the first click of the pair selected it";

    // A click between cells selects nothing.
    const QRectF first = grid->cellRect(0);
    // The gap between cells is 10 wide, so 5 points past the edge is its middle. The selection
    // from before stays as it was.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(first.right() + 5), int(first.center().y())));
    EXPECT_EQ(selected(), std::set<int>{9});
}

TEST_F(PhotoGridTest, TheMenuFollowsTheSelectionAndItsTagEntrySelectsFirst) {
    makeModel(10);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    // Photo 7 is selected and the menu is opened on 4, so the target and the selection differ.
    model_->selection().select(qid(7), false, false);
    std::unique_ptr<PhotoMenu> menu(grid->makeMenu(qid(4)));
    ASSERT_NE(menu, nullptr);
    // The menu is never popped up in this test, so its entries are built by a direct call.
    menu->rebuild();
    EXPECT_EQ(menu->target(), qid(4)) << "an unselected photo's menu acts on it";
    ASSERT_NE(menu->item("library.menu.addTag"), nullptr);
    menu->item("library.menu.addTag")->trigger();
    EXPECT_TRUE(model_->selection().value().isSelected(qid(4)))
        << "the tag entry selects the photo first";
    EXPECT_FALSE(model_->selection().value().isSelected(qid(7)));
    EXPECT_TRUE(model_->editsTag());

    model_->setEditsTag(false);
    // The last argument extends the selection from photo 4, which the tag entry has just selected,
    // to photo 5. The menu opened on 4 now stands for both, hence the count of 2.
    model_->selection().select(qid(5), false, true);
    std::unique_ptr<PhotoMenu> again(grid->makeMenu(qid(4)));
    again->rebuild();
    EXPECT_EQ(again->target(), std::nullopt) << "a selected photo's menu follows the selection";
    EXPECT_EQ(again->count(), 2);
    again->item("library.menu.addTag")->trigger();
    EXPECT_TRUE(model_->editsTag());
    EXPECT_TRUE(model_->selection().value().isSelected(qid(5))) << "the selection stays";
}

// A menu is a window of its own; it and its submenus still wear the grid's
// theme, night and day, and follow a change of ground while open.
TEST_F(PhotoGridTest, TheMenuWearsTheThemeItIsShownInAndFollowsItsGround) {
    // setStyle does not hand over ownership, so the style is declared outside the loop and
    // outlives each menu.
    style::PalomirProxyStyle proxy;  // the program's style draws the panel
    makeModel(6);
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        testing::Scene scene(ground);
        PhotoGrid* grid = show(scene);
        std::unique_ptr<PhotoMenu> menu(grid->makeMenu(qid(2)));
        ASSERT_NE(menu, nullptr);
        menu->setStyle(&proxy);
        menu->popup(grid->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        // The format without an alpha channel lets equal colours compare as equal when they are
        // counted.
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
        shot.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/photo-menu-") +
                  testing::groundName(ground) + ".png");
        const style::Theme theme = scene.context->theme();
        // The panel covers more pixels than its text, so the commonest colour is taken as the
        // background. The contrast is then measured against it.
        const QColor background = palomir::testing::commonestColour(shot);
        EXPECT_EQ(background, theme.cardFill()) << testing::groundName(ground).toStdString();
        EXPECT_GE(palomir::testing::strongestContrast(shot, background), 7.0)
            << testing::groundName(ground).toStdString();
        // The submenu is found by its object name and has not been opened; it must have the
        // theme's colours all the same.
        auto* rating = menu->findChild<QMenu*>("library.menu.rating");
        ASSERT_NE(rating, nullptr);
        EXPECT_EQ(rating->palette().color(QPalette::Text), theme.primaryInk());

        const style::Ground other =
            ground == style::Ground::day ? style::Ground::night : style::Ground::day;
        // The ground is turned while the menu is open. The palettes are read straight afterwards,
        // without closing or rebuilding the menu.
        scene.context->setGroundAndBackdrop(other, style::Backdrop::matching);
        const QColor turned = scene.context->theme().primaryInk();
        EXPECT_EQ(menu->palette().color(QPalette::Text), turned);
        EXPECT_EQ(rating->palette().color(QPalette::Text), turned);
        menu->hide();
    }
}

TEST_F(PhotoGridTest, ANativePinchKeepsItsBaseHeightClampsAndHoldsItsPhotoInPlace) {
    makeModel(200);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    // Scrolling down leaves room above and below, so that keeping the photo in place is not cut
    // short by either end of the grid.
    grid->verticalScrollBar()->setValue(1500);
    serve();
    // A photo near the middle of the view.
    const QPointF start(grid->viewport()->width() / 2.0, grid->viewport()->height() / 2.0);
    // The grid's layout counts from the top of the content, so the scroll offset is added to the
    // point of the view.
    const std::optional<qsizetype> under =
        grid->gridLayout().photoAt(start + QPointF(0, grid->offset()));
    ASSERT_TRUE(under);
    const QString photo = qid(int(*under));

    sendNative(*grid, Qt::BeginNativeGesture, start, 0);
    struct Step {
        double value;
        double height;
    };
    // Cumulative: 1.2, 2.4 (→ 360), 4.8 (held at 420), 2.4 (following again), 0.24 (held at 60).
    const Step steps[] = {{0.2, 180}, {1.0, 360}, {1.0, 420}, {-0.5, 360}, {-0.9, 60}};
    for (const Step& step : steps) {
        sendNative(*grid, Qt::ZoomNativeGesture, start, step.value);
        EXPECT_NEAR(model_->viewSettings().rowHeight(), step.height, 1e-6) << step.value;
        ASSERT_TRUE(grid->pinch());
        // The base stays 150 in each step although the stored height changes. Multiplying the
        // current height instead would count the earlier steps twice.
        EXPECT_EQ(grid->pinch()->rowHeight, 150) << "the base is the height at the start";
        EXPECT_EQ(grid->pinch()->photo, photo);
        // The gesture starts in the middle of the view, which makes the vertical anchor 0.5.
        EXPECT_EQ(grid->pinch()->anchor, QPointF(0.5, 0.5));
        // Asking for the photo at the centre of its own cell must lead back to the same index, so
        // the lookup is checked on each new layout too.
        const QRectF cell = grid->cellRect(
            *grid->gridLayout().photoAt(grid->gridLayout().cellRect(*under).center()));
        // The middle of the cell must lie at the middle of the view. One point of slack covers the
        // scroll bar's whole numbers.
        EXPECT_NEAR(cell.top() + 0.5 * cell.height(), 0.5 * grid->viewport()->height(), 1)
            << "the photo stays where it was at " << step.height;
    }
    EXPECT_EQ(preferences_.doubleValue("library.rowHeight", -1), 60) << "the row height is stored";
    sendNative(*grid, Qt::EndNativeGesture, start, 0);
    EXPECT_FALSE(grid->pinch());
}

TEST_F(PhotoGridTest, ACtrlWheelRunIsOnePinchAndANewStartBeginsANewOne) {
    makeModel(100);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    const QPointF start = grid->cellRect(6).center();
    // One notch up multiplies by 1.1: 150 becomes 165, and the second notch makes it 150 × 1.1 ×
    // 1.1 = 181.5.
    sendWheel(*grid, start, 120, Qt::ControlModifier);
    EXPECT_NEAR(model_->viewSettings().rowHeight(), 165, 1e-9);
    sendWheel(*grid, start + QPointF(40, 10), 120, Qt::ControlModifier);
    EXPECT_NEAR(model_->viewSettings().rowHeight(), 150 * 1.21, 1e-9)
        << "the run keeps its base and its start";
    ASSERT_TRUE(grid->pinch());
    // The second event came from another point, but the run keeps the place and the photo of its
    // first event.
    EXPECT_EQ(grid->pinch()->location, start);
    EXPECT_EQ(grid->pinch()->photo, qid(6));
    const double offset = grid->offset();
    sendWheel(*grid, start, 120, Qt::NoModifier);
    EXPECT_FALSE(grid->pinch()) << "a plain wheel ends the run";
    EXPECT_GT(grid->offset(), offset - 1000) << "and scrolls";

    sendWheel(*grid, start, -120, Qt::ControlModifier);
    // The new run takes 181.5 as its base and one notch down gives 165. With the old base of 150
    // it would be about 136.4.
    EXPECT_NEAR(model_->viewSettings().rowHeight(), 181.5 / 1.1, 1e-9)
        << "a new run starts from the height now";
    scene.clock.advance(PinchGesture::kIdleEnd);
    EXPECT_FALSE(grid->pinch()) << "a quiet run ends";
    // The height at the end of the run is the one that is stored.
    EXPECT_NEAR(preferences_.doubleValue("library.rowHeight", -1), 165, 1e-9);
}

TEST_F(PhotoGridTest, APinchWithoutKnownFramesChangesTheHeightWithoutScrolling) {
    makeModel(0);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    // An angle of 240 is two notches in one event and has the effect of two single ones.
    sendWheel(*grid, QPointF(100, 100), 240, Qt::ControlModifier);
    EXPECT_NEAR(model_->viewSettings().rowHeight(), 150 * 1.21, 1e-9);
    ASSERT_TRUE(grid->pinch());
    // Without a photo near the start there is nothing to hold in place, so the height changes and
    // the offset stays 0.
    EXPECT_EQ(grid->pinch()->photo, std::nullopt);
    EXPECT_EQ(grid->offset(), 0);
}

TEST_F(PhotoGridTest, ANewGenerationReloadsThatCellOnlyAndKeepsItsPictureMeanwhile) {
    makeModel(12);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    PhotoCell* cell = grid->cellFor(qid(3));
    ASSERT_NE(cell, nullptr);
    // The first pictures are decoded off the interface thread: on a busy
    // machine they may land a little after the grid is shown, and in any
    // order. Every cell's picture and histogram have come before the new
    // generation is held, so that no other cell's load is held and asked
    // once more after it.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return std::all_of(grid->cells().begin(), grid->cells().end(), [&](const auto& entry) {
                const PhotoCell& shown = *entry.second;
                return shown.thumbnail().has_value() &&
                       (shown.histogram().has_value() ||
                        !PhotoCell::showsHistogram(shown.size(),
                                                   model_->viewSettings().showsHistograms()));
            });
        },
        30s));
    ASSERT_TRUE(cell->thumbnail().has_value());
    // The image's cacheKey stays the same as long as the cell holds the same image, so it tells a
    // kept picture from a reloaded one.
    const qint64 before = cell->thumbnail()->image.cacheKey();
    const QString key = cell->thumbnailKey();
    // The key is made of the id, the generation and the level. For a cell 200 points wide at scale
    // 1 it would read v3/0/256.
    EXPECT_EQ(key,
              qid(3) + "/0/" +
                  QString::number(cellThumbnailLevel(cell->size(), grid->devicePixelRatioF())));
    std::map<QString, QString> others;
    for (const auto& [id, other] : grid->cells()) others[id] = other->thumbnailKey();

    // The hold is set before the generation rises; otherwise the new picture could land before the
    // old one is checked.
    holdThumbnails_ = true;
    // The log is emptied so that at the end it holds only what was asked after the change.
    thumbnailsAsked_.clear();
    colourShift_ = 180;
    model_->thumbnails().invalidate(qid(3));
    // The store forgets the picture on its own thread, then the generation rises.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnailKey() != key;
        },
        30s));
    // The cell already wants the new key but still has the old image, so it never stands empty
    // while loading.
    ASSERT_TRUE(cell->thumbnail()) << "the old picture stays while the new one loads";
    EXPECT_EQ(cell->thumbnail()->image.cacheKey(), before);
    for (const auto& [id, other] : grid->cells())
        if (id != qid(3)) {
            EXPECT_EQ(other->thumbnailKey(), others[id]) << id.toStdString();
        }

    // The flag is lowered first, because the script looks at it again when the held requests are
    // put to it.
    holdThumbnails_ = false;
    library_.reconsider();
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail() && cell->thumbnail()->image.cacheKey() != before;
        },
        30s));
    // A request for any other photo would mean that its cell had reloaded too.
    for (const Asked& asked : thumbnailsAsked_) EXPECT_EQ(asked.version, idOf(3));
    EXPECT_EQ(model_->shownThumbnails()->setter(qid(3)), cell->cell());

    // The new picture fades in over the old one, which then goes.
    const QPoint middle = centre(*grid, 3);
    const auto colourAt = [&] {
        // The grab is in device pixels, so the point is multiplied by the ratio. The middle of the
        // cell lies below the orange band of the picture.
        return grid->viewport()->grab().toImage().pixelColor(middle * grid->devicePixelRatioF());
    };
    const QColor oldColour = QColor::fromHsv((3 * 47) % 360, 150, 200);
    const QColor newColour = QColor::fromHsv((3 * 47 + 180) % 360, 150, 200);
    // The picture has landed but the clock stands still, so the fade has begun and the old picture
    // is kept beneath the new one.
    EXPECT_LT(cell->thumbnailArrival(), 1);
    ASSERT_TRUE(cell->leavingThumbnail());
    EXPECT_EQ(cell->leavingThumbnail()->image.cacheKey(), before);
    scene.clock.advance(40ms);
    QCoreApplication::processEvents();
    // The arrival is read before the grab and the clock does not move in between, so it is the
    // share with which the frame was mixed. Red goes from 82 to 200 here: an arrival of 0.5 would
    // give 141.
    const double arrival = cell->thumbnailArrival();
    EXPECT_GT(arrival, 0.2);
    EXPECT_LT(arrival, 1);
    const QColor between = colourAt();
    // Within a few levels of the two pictures' mix (JPEG and the blend round).
    EXPECT_NEAR(between.red(), oldColour.red() * (1 - arrival) + newColour.red() * arrival, 12);
    EXPECT_NEAR(between.blue(), oldColour.blue() * (1 - arrival) + newColour.blue() * arrival, 12);
    // The fade is over after this step; the old picture is released and the new colour stands
    // alone.
    scene.clock.advance(200ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->thumbnailArrival(), 1);
    EXPECT_FALSE(cell->leavingThumbnail());
    const QColor after = colourAt();
    EXPECT_NEAR(after.red(), newColour.red(), 12);
    EXPECT_NEAR(after.blue(), newColour.blue(), 12);
}

TEST_F(PhotoGridTest, AFadeComposesTheNewPictureOnceNotAFrame) {
    makeModel(4);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    PhotoCell* cell = grid->cellFor(qid(1));
    ASSERT_NE(cell, nullptr);
    // The first picture must be there before its cacheKey is read, or there would be nothing to
    // tell the new one from.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail().has_value();
        },
        30s));
    const qint64 before = cell->thumbnail()->image.cacheKey();
    colourShift_ = 180;
    model_->thumbnails().invalidate(qid(1));
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail() && cell->thumbnail()->image.cacheKey() != before;
        },
        30s));
    ASSERT_LT(cell->thumbnailArrival(), 1);
    // Ready at the tile's device size once the picture came, whether or not a
    // frame has shown it yet.
    const double ratio = grid->devicePixelRatioF();
    ASSERT_FALSE(cell->composedPicture().isNull());
    // The size is rounded up, so the tile's last partly covered pixel is still painted: 200.5
    // points at ratio 1 give 201 pixels.
    EXPECT_EQ(cell->composedPicture().size(),
              QSize(int(std::ceil(cell->placement().width() * ratio)),
                    int(std::ceil(cell->placement().height() * ratio))));
    // An image that is painted again gets another cacheKey, so an equal key proves that no frame
    // composed it anew.
    const qint64 composed = cell->composedPicture().cacheKey();
    // The fade's frames, to its end and after, draw that same picture.
    for (const auto step : {20ms, 20ms, 40ms, 300ms}) {
        scene.clock.advance(step);
        QCoreApplication::processEvents();
        (void)grid->viewport()->grab();
        EXPECT_EQ(cell->composedPicture().cacheKey(), composed) << cell->thumbnailArrival();
    }
    // The steps add up to 380 ms, so the loop covers the fade's frames as well as a frame after
    // its end.
    EXPECT_EQ(cell->thumbnailArrival(), 1);
}

TEST_F(PhotoGridTest, ANewPictureFadesInOverThePictureShownBeforeNotAComposedCopy) {
    makeModel(4);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    PhotoCell* cell = grid->cellFor(qid(2));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail().has_value();
        },
        30s));
    (void)grid->viewport()->grab();
    // The first picture has its own fade. It is brought to its end so that the picture kept below
    // is the finished one.
    scene.clock.advance(400ms);
    QCoreApplication::processEvents();
    // The copy shares its pixels with the cell's image and has the same cacheKey, so it can be
    // recognised after the cell has moved on.
    const QImage shown = cell->composedPicture();
    ASSERT_FALSE(shown.isNull());
    const qint64 before = cell->thumbnail()->image.cacheKey();
    colourShift_ = 120;
    model_->thumbnails().invalidate(qid(2));
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail() && cell->thumbnail()->image.cacheKey() != before;
        },
        30s));
    ASSERT_LT(cell->thumbnailArrival(), 1);
    // Both pictures of the fade are there when the thumbnail is, the one it
    // leaves being the very picture shown until then.
    EXPECT_EQ(cell->fadingFromPicture().cacheKey(), shown.cacheKey());
    EXPECT_NE(cell->composedPicture().cacheKey(), shown.cacheKey());
    // Both keys are noted and compared after the next frame: drawing the fade must leave the two
    // pictures as they are.
    const qint64 from = cell->fadingFromPicture().cacheKey();
    const qint64 to = cell->composedPicture().cacheKey();
    scene.clock.advance(20ms);
    QCoreApplication::processEvents();
    (void)grid->viewport()->grab();
    EXPECT_EQ(cell->fadingFromPicture().cacheKey(), from);
    EXPECT_EQ(cell->composedPicture().cacheKey(), to);
}

TEST_F(PhotoGridTest, WithReducedMotionANewPictureReplacesTheOldAtOnce) {
    makeModel(4);
    // The second argument turns on reduced motion for the scene.
    testing::Scene scene(style::Ground::night, true);
    PhotoGrid* grid = show(scene);
    PhotoCell* cell = grid->cellFor(qid(1));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail().has_value();
        },
        30s));
    const qint64 before = cell->thumbnail()->image.cacheKey();
    colourShift_ = 180;
    model_->thumbnails().invalidate(qid(1));
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            serve();
            return cell->thumbnail() && cell->thumbnail()->image.cacheKey() != before;
        },
        30s));
    // The clock has not moved since the new picture came, so an arrival of 1 means that no fade
    // was started.
    EXPECT_EQ(cell->thumbnailArrival(), 1);
    EXPECT_FALSE(cell->leavingThumbnail());
}

TEST_F(PhotoGridTest, TheHoveredCellAloneHasLiveStarsThatRateItsTarget) {
    // The look is set before makeModel, since the page with the ratings is answered in there.
    looks_[2].rating = 3;
    makeModel(10);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    // The stars may not have been built yet or may be hidden; both keep clicks away from them.
    EXPECT_TRUE(grid->liveStars() == nullptr || grid->liveStars()->isHidden())
        << "no stars take clicks unhovered";
    hover(grid->viewport(), centre(*grid, 2));
    serve();
    ASSERT_NE(grid->liveStars(), nullptr);
    ASSERT_TRUE(grid->liveStars()->isVisible());
    // The stars take on the rating of the hovered photo, so a click starts from what the cell
    // shows.
    EXPECT_EQ(grid->liveStars()->rating(), 3);
    EXPECT_TRUE(grid->cellRect(2).contains(QRectF(grid->liveStars()->geometry())));
    // The stars follow each other at 1.55 × 8 = 12.4 points. Four steps and 4 points more lead to
    // x = 53, which lies on the fifth star.
    QTest::mouseClick(grid->liveStars(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(4 * 1.55 * 8 + 4), 4));
    serve();
    ASSERT_EQ(ratings_.size(), 1u);
    palomir::v1::SetRatingRequest request;
    ASSERT_TRUE(request.ParseFromString(ratings_.front()));
    EXPECT_EQ(request.rating(), 5u);
    // The model shows the new rating without a new page from the backend.
    EXPECT_EQ(model_->pages().photos()[2].rating(), 5u);
    hover(grid->viewport(), centre(*grid, 5));
    serve();
    EXPECT_EQ(grid->hoveredCell(), qid(5));
    EXPECT_TRUE(grid->cellFor(qid(5))->isHovering());
    // Just one cell is hovered at a time, so the move to photo 5 must also end the hovering of
    // photo 2.
    EXPECT_FALSE(grid->cellFor(qid(2))->isHovering());
}

TEST_F(PhotoGridTest, CellsAreAccessibleChildrenWithNameRatingAndSelection) {
    looks_[1].rating = 4;
    makeModel(6);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    model_->selection().select(qid(1), false, false);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(list, nullptr);
    // Each cell is one child and nothing else is, as long as there are no arrivals.
    ASSERT_EQ(list->childCount(), int(grid->cells().size()));
    QAccessibleInterface* second = list->child(1);
    ASSERT_NE(second, nullptr);
    // Photo 1 has the name IMG_1001.jpg because the script adds 1000 to the index.
    EXPECT_EQ(second->text(QAccessible::Name), QString("IMG_1001.jpg"));
    EXPECT_EQ(second->text(QAccessible::Value),
              viewString("library.cell.rating %lld", {client::FormatArgument(std::int64_t(4))}));
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);

    // Arrivals come first, each one element with its progress as its value.
    Arrivals::Item landed(QUuid::createUuid(), "landed.jpg");
    landed.isImporting = true;
    landed.fraction = 1;
    Arrivals::Item coming(QUuid::createUuid(), "coming.jpg");
    coming.fraction = 0.426;
    model_->arrivals().add(landed, std::make_shared<CancelCounter>());
    model_->arrivals().add(coming, std::make_shared<CancelCounter>());
    model_->arrivals().select(coming.id, false);
    serve();
    // The two arrivals take the places 0 and 1 and move the photos up by two, so photo 1 goes from
    // child 1 to child 3.
    ASSERT_EQ(list->childCount(), int(2 + grid->cells().size()));
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QString("landed.jpg"));
    EXPECT_EQ(list->child(0)->text(QAccessible::Value), viewString("library.arrivals.importing"));
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_EQ(list->child(1)->text(QAccessible::Value),
              ArrivalsSection::accessibleValue(coming, QLocale()));
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
    EXPECT_EQ(list->indexOfChild(list->child(3)), 3);
    EXPECT_EQ(list->child(3)->text(QAccessible::Name), QString("IMG_1001.jpg"));
    // The rectangle is in screen coordinates, as childAt expects, and the centre of a tile must
    // lead back to the same child.
    const QRect tile = list->child(1)->rect();
    EXPECT_EQ(list->childAt(tile.center().x(), tile.center().y()), list->child(1));
    model_->arrivals().setItems({});
    serve();
    // When the arrivals go, the children are the cells alone again and their places count from 0.
    EXPECT_EQ(list->childCount(), int(grid->cells().size()));
}

TEST_F(PhotoGridTest, ANewArrangementMovesTheCellsThatStayWithTheGridsSpring) {
    for (const bool reduceMotion : {false, true}) {
        // The order is reset for the second pass, as the fixture is shared by both.
        reversed_ = false;
        makeModel(6);
        testing::Scene scene(style::Ground::night, reduceMotion);
        PhotoGrid* grid = show(scene);
        PhotoCell* first = grid->cellFor(qid(0));
        ASSERT_NE(first, nullptr);
        const QRectF before = first->placement();
        // On the first showing a cell stands in its place at once, without a movement.
        EXPECT_EQ(before, grid->gridLayout().cellRect(0));

        reversed_ = true;
        model_->reload(false);
        serve();
        // The same object must serve the photo after the reload. A new cell would have no old
        // place to move from.
        ASSERT_EQ(grid->cellFor(qid(0)), first) << "the cell keeps its identity";
        EXPECT_EQ(first->index(), 5);
        const QRectF target = grid->gridLayout().cellRect(5);
        if (reduceMotion) {
            EXPECT_FALSE(first->isMoving());
            EXPECT_EQ(first->placement(), target) << "at once under reduce motion";
        } else {
            EXPECT_TRUE(first->isMoving());
            // The layout already has the new place, but the clock stands still, so the cell is
            // drawn where it was.
            EXPECT_EQ(first->placement(), before) << "it starts where it stood";
            scene.clock.advance(100ms);
            EXPECT_NE(first->placement(), before);
            // Three seconds are past the end of the spring, and the cell then lies exactly on its
            // target.
            scene.clock.advance(3s);
            EXPECT_FALSE(first->isMoving());
            EXPECT_EQ(first->placement(), target);
        }
        scene.root.hide();
        delete grid;
        model_.reset();
        serve();
    }
}

TEST_F(PhotoGridTest, ANewArrangementFadesItsNewcomersInAndThePhotosItTookAwayOut) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduced motion" : "motion");
        makeModel(6);
        testing::Scene scene(style::Ground::night, reduceMotion);
        PhotoGrid* grid = show(scene);
        for (const auto& [id, cell] : grid->cells())
            EXPECT_EQ(cell->presence(), 1) << "the first photos come at once";
        PhotoCell* gone = grid->cellFor(qid(5));
        ASSERT_NE(gone, nullptr);
        // The place is copied now, since the cell leaves the grid's own cells with the reload and
        // may be gone under reduced motion.
        const QRectF stood = gone->placement();

        // Two photos fewer.
        photoCount_ = 4;
        model_->reload(false);
        serve();
        EXPECT_EQ(grid->cellFor(qid(5)), nullptr) << "a leaving cell is no cell of the grid";
        // The frame is given up at once, although the cell is still fading, so nothing can anchor
        // to a photo that is no longer there.
        EXPECT_EQ(model_->cellFrames()->setter(qid(5)), std::nullopt);
        if (reduceMotion) {
            EXPECT_TRUE(grid->leavingCells().empty());
        } else {
            ASSERT_EQ(grid->leavingCells().size(), 2u);
            // Photos 4 and 5 are both leaving and their order is not fixed, so the one wanted is
            // picked by its id.
            const PhotoCell* leaving = grid->leavingCells()[0]->id() == qid(5)
                                           ? grid->leavingCells()[0].get()
                                           : grid->leavingCells()[1].get();
            EXPECT_EQ(leaving->placement(), stood) << "it fades where it stood";
            scene.clock.advance(60ms);
            EXPECT_GT(leaving->presence(), 0);
            EXPECT_LT(leaving->presence(), 1);
            saveShot(scene.root, "photo-grid-leaving");
            scene.clock.advance(3s);
            serve();
            // A cell that has faded out is dropped from the list, so leaving cells do not pile up
            // over many reloads.
            EXPECT_TRUE(grid->leavingCells().empty());
        }

        // Three photos more: only the newcomers fade in.
        photoCount_ = 7;
        model_->reload(false);
        serve();
        for (int i = 0; i < 7; ++i) {
            PhotoCell* cell = grid->cellFor(qid(i));
            ASSERT_NE(cell, nullptr) << i;
            // Photos 0 to 3 stayed and keep a presence of 1. Photos 4 and 5 were away in between,
            // so they fade in as newcomers just like photo 6.
            if (i < 4 || reduceMotion) {
                EXPECT_EQ(cell->presence(), 1) << i;
            } else {
                EXPECT_EQ(cell->presence(), 0) << i;
            }
        }
        if (!reduceMotion) {
            scene.clock.advance(60ms);
            EXPECT_GT(grid->cellFor(qid(6))->presence(), 0);
            saveShot(scene.root, "photo-grid-arriving");
            scene.clock.advance(3s);
            EXPECT_EQ(grid->cellFor(qid(6))->presence(), 1);
        }
        scene.root.hide();
        delete grid;
        model_.reset();
        serve();
    }
}

TEST_F(PhotoGridTest, MarksTellTheirHelpUnderThePointer) {
    looks_[0] = PhotoLook{.status = palomir::v1::FILE_STATUS_MISSING,
                          .edited = true,
                          .virtualCopy = true,
                          .conflict = true};
    makeModel(1);
    testing::Scene scene;
    PhotoGrid* grid = show(scene);
    // The painter works on a widget of its own, because the marks depend on the photo and the tile
    // and not on the grid.
    QWidget host;
    PhotoCellPainter painter(host, scene.ticker);
    const palomir::v1::VersionSummary& photo = model_->pages().photos().front();
    const QRectF tile(0, 0, 300, 200);
    // The row: badge, edited, virtual copy, missing, sidecar conflict.
    std::vector<std::optional<QString>> helps;
    // The row is walked point by point at one height, and a help is noted when it differs from the
    // one before. A mark many points wide thus counts once, and the list gives the marks from left
    // to right.
    for (double x = 7; x < painter.marksWidth(photo, 1) - 7; x += 1) {
        const std::optional<QString> help = painter.markHelp(photo, tile, QPointF(x, 15), 1);
        if (help && (helps.empty() || helps.back() != help)) helps.push_back(help);
    }
    EXPECT_EQ(helps,
              (std::vector<std::optional<QString>>{
                  QString("library.cell.edited"), QString("library.cell.virtualCopy"),
                  QString("library.cell.missing"), QString("library.cell.sidecarConflict")}));
    // The walk passes the badge without noting anything, so a single point on it is asked for
    // here.
    EXPECT_EQ(painter.markHelp(photo, tile, QPointF(12, 15), 1), std::nullopt)
        << "the badge has no help";
    EXPECT_EQ(painter.markHelp(photo, tile, QPointF(150, 100), 1), std::nullopt);
    (void)grid;
}

TEST_F(PhotoGridTest, APictureThatCannotBeDecodedWearsAFailureDotThatSaysSo) {
    // A changed file has a status mark of its own, which lets the test see where the failure dot
    // stands beside it.
    looks_[0] = PhotoLook{.status = palomir::v1::FILE_STATUS_CHANGED, .undecodable = true};
    looks_[1] = PhotoLook{};
    makeModel(2);
    testing::Scene scene;
    PhotoGrid* grid = show(scene, QSize(700, 300));
    serve();
    QWidget host;
    PhotoCellPainter painter(host, scene.ticker);
    const QRectF tile(0, 0, 300, 200);
    const palomir::v1::VersionSummary& broken = model_->pages().photos().front();
    const palomir::v1::VersionSummary& fine = model_->pages().photos().back();
    // The dot comes last in the row, after the status mark.
    std::vector<std::optional<QString>> helps;
    for (double x = 7; x < painter.marksWidth(broken, 1) - 7; x += 1) {
        const std::optional<QString> help = painter.markHelp(broken, tile, QPointF(x, 15), 1);
        if (help && (helps.empty() || helps.back() != help)) helps.push_back(help);
    }
    EXPECT_EQ(helps, (std::vector<std::optional<QString>>{QString("library.cell.changed"),
                                                          QString("library.cell.undecodable")}));
    // The broken photo's row is longer than the other's by more than 14 points, since it has marks
    // the fine one lacks.
    EXPECT_GT(painter.marksWidth(broken, 1), painter.marksWidth(fine, 1) + 14);

    // On screen: the dot's middle has the failure colour, the other cell has none.
    const QImage shot = testing::saveShot(scene.root, "photo-grid-undecodable");
    const double ratio = shot.devicePixelRatio();
    const QColor failure = style::ViewContext::themeOf(grid).failureColor();
    // Searches the last 14 points of the row, 14 below the cell's top, for a pixel close to the
    // failure colour. Half-point steps keep the search dense at higher scales, and the limit of 40
    // over three channels allows for blended edges. Both cells are searched where the broken one
    // has its dot.
    const auto failureNear = [&](const QRectF& cell) {
        const double rowEnd = cell.left() + painter.marksWidth(broken, 1) - 7;
        for (double x = rowEnd - 14; x < rowEnd; x += 0.5) {
            const QPoint in =
                grid->viewport()->mapTo(&scene.root, QPoint(int(x), int(cell.top() + 7 + 7)));
            const QColor seen = shot.pixelColor(int(in.x() * ratio), int(in.y() * ratio));
            if (std::abs(seen.red() - failure.red()) + std::abs(seen.green() - failure.green()) +
                    std::abs(seen.blue() - failure.blue()) <
                40)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(failureNear(grid->cellRect(0)));
    EXPECT_FALSE(failureNear(grid->cellRect(1)));
}

TEST_F(PhotoGridTest, TheArrivalsSectionOnGrabsDayAndNightAtEachScale) {
    looks_[0] = PhotoLook{.rating = 2};
    makeModel(6);
    for (const style::Ground ground : {style::Ground::day, style::Ground::night}) {
        testing::Scene scene(ground);
        PhotoGrid* grid = show(scene, QSize(820, 520));
        auto transfer = std::make_shared<CancelCounter>();
        QImage preview(320, 200, QImage::Format_RGB32);
        preview.fill(QColor(60, 150, 210));
        // The lower part gets another colour, so a flipped or stretched preview can be seen in the
        // grab. The size 320 × 200 gives the proportion 1.6 checked below.
        for (int y = 120; y < 200; ++y)
            for (int x = 0; x < 320; ++x) preview.setPixelColor(x, y, QColor(40, 120, 60));
        // The four cover a waiting arrival, one on its way with a preview and a long name, an
        // importing one and one without a name.
        const struct {
            const char* name;
            std::optional<double> fraction;
            bool importing;
            bool withPreview;
        } arrivals[] = {
            {"waiting.jpg", std::nullopt, false, false},
            {"downloading-a-long-name-from-the-cloud.jpg", 0.4, false, true},
            {"landed.jpg", 1.0, true, true},
            {"", 0.8, false, false},
        };
        std::vector<QUuid> ids;
        for (const auto& a : arrivals) {
            Arrivals::Item item(QUuid::createUuid(), a.name);
            item.fraction = a.fraction;
            item.isImporting = a.importing;
            if (a.withPreview) item.preview = preview;
            ids.push_back(item.id);
            model_->arrivals().add(item, transfer);
        }
        // The importing arrival is the selected one, so its rim can be looked for in the grab.
        model_->arrivals().select(ids[2], false);
        serve();
        const auto& tiles = grid->arrivalsSection().tiles();
        ASSERT_EQ(tiles.size(), 4u);
        EXPECT_NEAR(tiles[1].rect.width() / tiles[1].rect.height(), 1.6, 1e-9)
            << "a preview's proportions";
        hover(grid->viewport(), (tiles[1].rect.center() + grid->sectionRect().topLeft()).toPoint());
        // The hover is known as soon as the event is delivered; the clock is then advanced so that
        // the caption and its fade are at rest in the grab.
        EXPECT_EQ(grid->hoveredTile(), qsizetype(1));
        scene.clock.advance(500ms);
        serve();
        const QImage shot =
            testing::saveShot(scene.root, "arrivals-section-" + testing::groundName(ground));
        const double ratio = shot.devicePixelRatio();
        // The rim of the selected tile lies 4 points outside it.
        const QRectF selected = tiles[2].rect.translated(grid->sectionRect().topLeft());
        // 3 points above the tile lies inside the rim's band and outside the picture, so the
        // colour read is the rim's own.
        const QPointF rim = grid->viewport()->mapTo(
            &scene.root, QPointF(selected.center().x(), selected.top() - 3).toPoint());
        const QColor yellow = shot.pixelColor(int(rim.x() * ratio), int(rim.y() * ratio));
        EXPECT_GT(yellow.red(), 200);
        EXPECT_LT(yellow.blue(), 90);
        // Both grounds use the same model, so the arrivals are taken out before the next pass adds
        // its own four.
        model_->arrivals().setItems({});
        serve();
        scene.root.hide();
        delete grid;
        serve();
    }
}

// The cells' looks at this process's scale, day and night.
TEST_F(PhotoGridTest, CellLooksOnGridsAtEachScale) {
    looks_[0] = PhotoLook{.rating = 3, .capture = true};
    looks_[1] = PhotoLook{.flag = palomir::v1::FLAG_PICKED, .edited = true, .capture = true};
    looks_[2] = PhotoLook{.flag = palomir::v1::FLAG_REJECTED, .capture = true};
    looks_[3] = PhotoLook{.status = palomir::v1::FILE_STATUS_MISSING, .conflict = true};
    looks_[4] = PhotoLook{.status = palomir::v1::FILE_STATUS_OFFLINE, .virtualCopy = true};
    looks_[5] = PhotoLook{.flag = palomir::v1::FLAG_UNSPECIFIED,
                          .status = palomir::v1::FILE_STATUS_CHANGED,
                          .capture = true};
    looks_[6] = PhotoLook{.rating = 5, .capture = true, .shown = {160, 200}};
    // At a row height of 170 this photo is about 170 × 0.6 = 102 points wide, below the 120 a
    // histogram needs.
    looks_[7] = PhotoLook{.capture = true, .shown = {120, 200}};
    makeModel(12);
    model_->viewSettings().setShowsCaptureData(true);
    for (const style::Ground ground : {style::Ground::day, style::Ground::night}) {
        testing::Scene scene(ground);
        PhotoGrid* grid = show(scene, QSize(900, 640));
        // The height is set with the grid on screen, so the cells are laid out again and choose
        // their levels for the new size.
        model_->viewSettings().setRowHeight(170);
        model_->selection().select(qid(1), false, false);
        model_->selection().select(qid(2), true, false);
        model_->setCurrentID(qid(6));
        serve();
        hover(grid->viewport(), centre(*grid, 8));
        scene.clock.advance(2s);
        serve();
        // Two seconds on the clock bring the growth to its end, so the scale can be compared with
        // its final value.
        EXPECT_NEAR(grid->cellFor(qid(8))->scale(), PhotoCell::kHoverScale, 1e-9)
            << "hovered and not selected";
        hover(grid->viewport(), centre(*grid, 1));
        scene.clock.advance(2s);
        serve();
        EXPECT_EQ(grid->cellFor(qid(1))->scale(), 1) << "a selected cell does not grow";
        // The pointer ends on photo 0, so the grab shows a hovered cell with a rating and capture
        // data.
        hover(grid->viewport(), centre(*grid, 0));
        scene.clock.advance(2s);
        serve();
        const QImage shot =
            testing::saveShot(scene.root, "photo-grid-" + testing::groundName(ground));
        const double ratio = shot.devicePixelRatio();
        const auto pixel = [&](QPointF at) {
            // The pixel that covers the point.
            const QPointF in = grid->viewport()->mapTo(
                &scene.root, QPoint(int(std::floor(at.x())), int(std::floor(at.y()))));
            return shot.pixelColor(int(in.x() * ratio), int(in.y() * ratio));
        };
        const QRectF selectedCell = grid->cellRect(1);
        // The outline's band reaches 4 points out from the cell. A point 3 above the top is in it,
        // while 6.5 beside the cell is past it and must not be yellow.
        const QColor outline = pixel(QPointF(selectedCell.center().x(), selectedCell.top() - 3));
        EXPECT_GT(outline.red(), 200) << "the yellow outline in its band";
        EXPECT_GT(outline.green(), 170);
        EXPECT_LT(outline.blue(), 90);
        const QColor outside = pixel(QPointF(selectedCell.left() - 6.5, selectedCell.center().y()));
        EXPECT_FALSE(outside.red() > 200 && outside.green() > 170 && outside.blue() < 90)
            << "the band ends 4 points out";
        const QRectF current = grid->cellRect(6);
        // Photo 6 is current but not selected, so it has a hairline and no yellow band. The colour
        // is compared with the plain ground a little further out, as its exact value depends on
        // the theme.
        const QColor hairline = pixel(QPointF(current.center().x(), current.top() - 3.5));
        const QColor backdrop = pixel(QPointF(current.center().x(), current.top() - 6));
        EXPECT_NE(hairline, backdrop) << "the current photo's hairline";
        // The histogram shows on a cell 120 wide or more and not below.
        EXPECT_GE(grid->cellRect(0).width(), PhotoCell::kHistogramWidth);
        EXPECT_TRUE(grid->cellFor(qid(0))->histogram());
        EXPECT_LT(grid->cellRect(7).width(), PhotoCell::kHistogramWidth);
        EXPECT_FALSE(grid->cellFor(qid(7))->histogram()) << "no histogram asked for a narrow cell";
        // The missing photo is grey: its middle pixel has no colour.
        const QColor missing = pixel(grid->cellRect(3).center() + QPointF(0, 20));
        EXPECT_LE(
            std::abs(missing.red() - missing.green()) + std::abs(missing.green() - missing.blue()),
            6);
        // The same measure on an ordinary photo must find a clear colour, or the grey check would
        // also pass on pictures that had none to lose.
        const QColor online = pixel(grid->cellRect(9).center() + QPointF(0, 20));
        EXPECT_GT(
            std::abs(online.red() - online.green()) + std::abs(online.green() - online.blue()), 30);
        // The model is shared by both grounds, so the selection is emptied and the next pass
        // starts without one.
        model_->selection().setSelection(PhotoSelection());
        scene.root.hide();
        delete grid;
        serve();
    }
}

}  // namespace
}  // namespace palomir::library
