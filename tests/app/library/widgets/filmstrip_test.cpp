// The filmstrip over a library model on the scripted C interface: following
// the current photo, the tiles' looks, thumbnail requests, the tag popover,
// paging, the shared tables of shown cells, accessibility and the wheel.

#include "palomir/library/filmstrip.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/v1/merge_service.pb.h"
#include "scripted_library.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::Reply;
using palomir::testing::runUntil;

// Full service and method names as the scripted library passes them; reply() compares the whole
// string, and the tests pass the same constants to harness_.requests() to fetch what was sent.
constexpr const char* kQuery = "palomir.v1.CatalogService/QueryVersions";
constexpr const char* kCount = "palomir.v1.CatalogService/CountVersions";
constexpr const char* kThumbnail = "palomir.v1.CatalogService/GetThumbnail";
constexpr const char* kAddTags = "palomir.v1.CatalogService/AddTags";
constexpr const char* kFindMerges = "palomir.v1.MergeService/FindMerges";

// The colour every thumbnail shows, far from either ground's backdrop in one
// channel, so that a tile's opacity reads off a pixel.
const QColor k_picture(20, 230, 20);

// Encodes a plain one-colour JPEG in memory. The encoding is lossy even at quality 95, which is
// one reason the pixel checks compare opacities within 0.05 rather than exactly.
std::string jpeg(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes.toStdString();
}

// Version ids are "v" and the photo's index, so idOf(1) is the "v1" that some tests write out
// literally.
std::string idOf(int index) { return "v" + std::to_string(index); }

// Shared fixture: a scripted catalogue of photoCount_ photos behind a real LibraryModel. The
// script reads photoCount_, flags_ and holdPages_ each time it is asked, so a test can change them
// between requests and the next answer follows.
class FilmstripTest : public ::testing::Test {
  protected:
    FilmstripTest() {
        library_.setScript([this](const std::string& method, const std::string& request) {
            return reply(method, request);
        });
    }

    // Answers one call by its method name. A held reply leaves the request pending, which lets a
    // test look at the state while an answer is still due; nullopt means the script has no answer
    // for that method.
    std::optional<Reply> reply(const std::string& method, const std::string& bytes) {
        if (method == kQuery) {
            palomir::v1::QueryVersionsRequest request;
            request.ParseFromString(bytes);
            // Holds follow-up pages only: a request without a cursor is for the first page and is
            // still answered.
            if (holdPages_ && !request.cursor().empty()) return Reply::held();
            // The cursor is the decimal index of the first photo of the next page. With 450 photos
            // and a limit of 400, the first answer holds 0 to 399 with cursor "400"; the second
            // holds 400 to 449 and sets no cursor, which ends the paging.
            const int first = request.cursor().empty() ? 0 : std::stoi(request.cursor());
            const int end = std::min<int>(photoCount_, first + int(request.limit()));
            palomir::v1::QueryVersionsResponse page;
            for (int i = first; i < end; ++i) {
                palomir::v1::VersionSummary& photo = *page.add_versions();
                photo.set_version_id(idOf(i));
                // The angle brackets are deliberate test data: the accessibility check later
                // expects the name with them intact, so escaping it or reading it as markup would
                // show.
                photo.set_name("Photo <" + std::to_string(i) + ">");
                // The count() test comes first because operator[] on the map would insert an entry
                // for each photo asked about.
                photo.set_flag(flags_.count(i) ? flags_[i] : palomir::v1::FLAG_UNFLAGGED);
            }
            if (end < photoCount_) page.set_next_cursor(std::to_string(end));
            return Reply::of(page);
        }
        if (method == kCount) {
            palomir::v1::CountVersionsResponse counted;
            // The total of the whole library, not of the pages handed out so far.
            counted.set_count(photoCount_);
            return Reply::of(counted);
        }
        if (method == kThumbnail) {
            palomir::v1::GetThumbnailRequest request;
            request.ParseFromString(bytes);
            palomir::v1::GetThumbnailResponse response;
            const QSize size(3 * 90, 2 * 90);
            response.set_image(jpeg(size, k_picture));
            response.set_format("jpeg");
            response.set_width(std::uint32_t(size.width()));
            response.set_height(std::uint32_t(size.height()));
            response.set_origin(palomir::v1::THUMBNAIL_ORIGIN_RENDER);
            return Reply::of(response);
        }
        if (method == kAddTags) return Reply::of(palomir::v1::AddTagsResponse());
        // Held for good, so a merge flow stays at its first request and the test can inspect just
        // that one.
        if (method == kFindMerges) return Reply::held();
        return std::nullopt;
    }

    // Builds the model and pumps until its first page has been answered. Set flags_ before calling
    // this, since the flags travel in that page.
    void makeModel(int photos) {
        photoCount_ = photos;
        model_ =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), modelClock_, 1 << 24);
        serve();
    }

    // The strip in the scene's window, 480 points wide.
    Filmstrip* show(testing::Scene& scene) {
        // The layout hands the strip to scene.root, which deletes it with the scene. A test may
        // delete the strip earlier, because a destroyed child widget removes itself from its
        // parent.
        auto* strip = new Filmstrip(*model_, scene.ticker);
        auto* column = new QVBoxLayout(&scene.root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        column->addWidget(strip);
        scene.root.resize(480, 120);
        scene.root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        serve();
        return strip;
    }

    // Answers the waiting requests, lets the event loop deliver the results, then answers again,
    // because handling the first results can send new requests. Work that takes longer, such as
    // thumbnails, is awaited by calling this inside runUntil.
    void serve() {
        library_.serve();
        palomir::testing::runPending();
        library_.serve();
    }

    // The opacity a tile's middle pixel shows over the backdrop.
    static double opacityAt(const QImage& grab, const Filmstrip& strip, qsizetype index,
                            QColor backdrop) {
        // The grab is in device pixels and widget positions are in points, hence the ratio. The
        // position is mapped to the window, so the grab must be of the strip's whole window.
        const double ratio = grab.devicePixelRatio();
        const QPointF middle =
            strip.viewport()->mapTo(strip.window(), strip.tileRect(index).center().toPoint());
        const QColor seen = grab.pixelColor(int(middle.x() * ratio), int(middle.y() * ratio));
        // Solves the blend for opacity in whichever of red and green lies further from the
        // backdrop, which keeps the divisor large and rounding errors small. With a backdrop green
        // of 30 and a seen green of 186, (186 - 30) / (230 - 30) gives 0.78.
        return std::abs(k_picture.red() - backdrop.red()) >
                       std::abs(k_picture.green() - backdrop.green())
                   ? double(seen.red() - backdrop.red()) / double(k_picture.red() - backdrop.red())
                   : double(seen.green() - backdrop.green()) /
                         double(k_picture.green() - backdrop.green());
    }

    // Declaration order matters: library_ is built on harness_, and model_ comes last so that it
    // is destroyed first, while the harness, preferences and clock it was given still exist.
    palomir::testing::ModelHarness harness_;
    palomir::testing::ScriptedLibrary library_{harness_};
    client::MemoryPreferenceStore preferences_;
    // The model's own clock, which no test here advances. Springs and scrolling run on the scene's
    // clock, so advancing that one moves the strip without moving the model's time.
    client::VirtualClock modelClock_;
    int photoCount_ = 0;
    bool holdPages_ = false;
    std::map<int, palomir::v1::Flag> flags_;
    std::unique_ptr<LibraryModel> model_;
};

// In looks, x is the opacity and y the lift in points. The table fixes the precedence: rejection
// sets the opacity to 0.4 whatever else holds, while the lift needs hovering on a tile that is not
// current, rejected or not.
TEST(FilmCellLooks, OpacityLiftAndRequestSize) {
    struct Case {
        bool current, hovering, rejected;
        QPointF looks;
    };
    const Case cases[] = {
        {false, false, false, {0.78, 0}}, {true, false, false, {1, 0}},
        {false, true, false, {1, 2}},     {true, true, false, {1, 0}},
        {false, false, true, {0.4, 0}},   {true, true, true, {0.4, 0}},
        {false, true, true, {0.4, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilmCell::looks(c.current, c.hovering, c.rejected), c.looks)
            << c.current << c.hovering << c.rejected;
    // The request size is the 78-point tile width times the display scale, cut down to a whole
    // pixel.
    EXPECT_EQ(FilmCell::requestSize(1), 78);
    EXPECT_EQ(FilmCell::requestSize(2), 156);
    EXPECT_EQ(FilmCell::requestSize(1.25), 97);  // 97.5, fraction dropped
    EXPECT_EQ(FilmCell::requestSize(1.5), 117);
}

TEST(StripGeometry, TilesRangesAndCentring) {
    // The numbers follow from a margin of 10 at each end, tiles 78 wide and gaps of 4, so tile i
    // starts at 10 + 82 * i. Tile 0 covers 10 to 88 and tile 1 starts at 92.
    const StripLayout& strip = Filmstrip::stripLayout();
    EXPECT_EQ(strip.contentWidth(0), 20);
    EXPECT_EQ(strip.contentWidth(3), 20 + 3 * 78 + 2 * 4);
    EXPECT_EQ(strip.tileRect(2, 78), QRectF(10 + 2 * 82, 12, 78, 54));
    // Ranges include both ends, and an empty one is told by a last index below the first. From 0
    // to 100 touches tiles 0 and 1; 88 to 89 lies in the gap between them and gives 0 to -1.
    EXPECT_EQ(strip.tilesIn(0, 100, 10), std::make_pair(qsizetype(0), qsizetype(1)));
    EXPECT_EQ(strip.tilesIn(88, 89, 10), std::make_pair(qsizetype(0), qsizetype(-1)))
        << "a gap only";
    EXPECT_EQ(strip.tilesIn(0, 100, 0).second, -1);
    EXPECT_EQ(strip.tileAt(9, 5), std::nullopt);
    EXPECT_EQ(strip.tileAt(10, 5), qsizetype(0));
    EXPECT_EQ(strip.tileAt(89, 5), std::nullopt);
    EXPECT_EQ(strip.tileAt(92, 5), qsizetype(1));
    EXPECT_EQ(strip.centringOffset(0, 480, 100), 0) << "held at the start";
    // Tile start 10 + 4100, plus half a tile, less half the viewport: 3909. The same sum for tile
    // 99 gives 7927, past the largest offset of 8216 - 480 = 7736, so the result is clamped there.
    EXPECT_EQ(strip.centringOffset(50, 480, 100), 10 + 50 * 82 + 39 - 240);
    EXPECT_EQ(strip.centringOffset(99, 480, 100), strip.contentWidth(100) - 480)
        << "held at the end";

    // The window reports only the difference between ranges. Going from 2..5 to 4..7 drops 2 and 3
    // and adds 6 and 7; 4 and 5 appear in neither list, so their cells can be kept.
    CellWindow window;
    CellWindow::Moves moves = window.moveTo(2, 5);
    EXPECT_EQ(moves.appeared, (std::vector<qsizetype>{2, 3, 4, 5}));
    moves = window.moveTo(4, 7);
    EXPECT_EQ(moves.disappeared, (std::vector<qsizetype>{2, 3}));
    EXPECT_EQ(moves.appeared, (std::vector<qsizetype>{6, 7}));
    moves = window.clear();
    EXPECT_EQ(moves.disappeared, (std::vector<qsizetype>{4, 5, 6, 7}));
}

TEST_F(FilmstripTest, FollowsTheCurrentPhotoWithTheSpringAndJumpsOnANewArrangement) {
    makeModel(100);
    model_->setCurrentID(QString::fromStdString(idOf(30)));
    testing::Scene scene;
    Filmstrip* strip = show(scene);
    const StripLayout& layout = Filmstrip::stripLayout();
    const double width = strip->viewport()->width();
    // Shown with a current photo: at its place at once.
    EXPECT_EQ(strip->offset(), std::lround(layout.centringOffset(30, width, 100)));
    EXPECT_FALSE(strip->isFollowing());
    // Only the cells near the visible range exist.
    EXPECT_LE(strip->cells().size(), std::size_t(480 / 82 + 2 + 2 * Filmstrip::kReach));

    model_->setCurrentID(QString::fromStdString(idOf(60)));
    const double target = layout.centringOffset(60, width, 100);
    EXPECT_TRUE(strip->isFollowing());
    EXPECT_DOUBLE_EQ(strip->followTarget(), target);
    const double start = strip->offset();
    // A moment in mid-flight: strictly between start and target shows that the strip travels
    // rather than jumps. The three seconds that follow let the spring settle.
    scene.clock.advance(150ms);
    EXPECT_GT(strip->offset(), start);
    EXPECT_LT(strip->offset(), target);
    scene.clock.advance(3s);
    serve();
    EXPECT_EQ(strip->offset(), std::lround(target));
    ASSERT_NE(strip->cellFor(QString::fromStdString(idOf(60))), nullptr);

    // None, or a photo that is not loaded: the strip stays.
    model_->setCurrentID(std::nullopt);
    EXPECT_FALSE(strip->isFollowing());
    model_->setCurrentID(QStringLiteral("not loaded"));
    EXPECT_FALSE(strip->isFollowing());
    EXPECT_EQ(strip->offset(), std::lround(target));

    // A new arrangement: built anew, straight at the current photo.
    model_->setCurrentID(QString::fromStdString(idOf(10)));
    scene.clock.advance(3s);
    // Scrolls away from photo 10 first, so that finding the strip at that photo's offset
    // afterwards can only come from the rebuild.
    strip->horizontalScrollBar()->setValue(3000);
    const std::int64_t arrangement = model_->pages().arrangement();
    model_->reload(false);
    serve();
    // Guards the rest of the test: without a new arrangement number, the checks below would not be
    // exercising a rebuild.
    ASSERT_NE(model_->pages().arrangement(), arrangement);
    EXPECT_FALSE(strip->isFollowing());
    EXPECT_EQ(strip->offset(), std::lround(layout.centringOffset(10, width, 100)));
    // Looked up again after the reload, because the cells were built anew and a pointer taken
    // earlier would not be this one.
    FilmCell* cell = strip->cellFor(QString::fromStdString(idOf(10)));
    ASSERT_NE(cell, nullptr);
    // The new tile owns the frame at once, and the picture once it loaded it.
    EXPECT_EQ(model_->cellFrames()->setter(cell->id()), cell->cell());
    EXPECT_TRUE(runUntil([&] {
        serve();
        return model_->shownThumbnails()->setter(cell->id()) == cell->cell();
    }));
}

TEST_F(FilmstripTest, EmptyStripScrollsNothing) {
    // With no photos the content is just the two margins, 20 points, narrower than the viewport,
    // so the scroll range is empty. The id set below is not in the library, so there is nothing to
    // follow.
    makeModel(0);
    testing::Scene scene;
    Filmstrip* strip = show(scene);
    EXPECT_TRUE(strip->cells().empty());
    EXPECT_EQ(strip->horizontalScrollBar()->maximum(), 0);
    model_->setCurrentID(QStringLiteral("v1"));
    EXPECT_FALSE(strip->isFollowing());
    EXPECT_EQ(strip->offset(), 0);
}

TEST_F(FilmstripTest, CurrentHoveredAndRejectedTilesAtEachScale) {
    flags_[2] = palomir::v1::FLAG_REJECTED;
    flags_[3] = palomir::v1::FLAG_PICKED;
    flags_[4] = palomir::v1::Flag(7);  // a number the schema does not name
    makeModel(8);
    for (const style::Ground ground : style::kAllGrounds) {
        testing::Scene scene(ground);
        Filmstrip* strip = show(scene);
        // Waits for a picture in every existing cell, since the pixel checks below would otherwise
        // measure tiles without one.
        ASSERT_TRUE(runUntil([&] {
            serve();
            for (const auto& [index, cell] : strip->cells())
                if (!cell->thumbnail()) return false;
            return true;
        }));
        // Asked for at the tile's pixel width on this display.
        for (const auto& [index, cell] : strip->cells())
            EXPECT_EQ(cell->requestedSize(), FilmCell::requestSize(testing::processScale()));
        // Checks against literal numbers too, so that a mistake inside requestSize() cannot
        // satisfy both sides of the comparison.
        EXPECT_EQ(strip->cells().begin()->second->requestedSize(),
                  testing::processScale() == 2 ? 156 : 78);

        model_->setCurrentID(QString::fromStdString(idOf(0)));
        // The pointer over tile 1: it lifts and brightens with the quick spring.
        QTest::mouseMove(strip->viewport(), strip->tileRect(1).center().toPoint());
        FilmCell* hovered = strip->cellFor(QString::fromStdString(idOf(1)));
        ASSERT_NE(hovered, nullptr);
        EXPECT_TRUE(hovered->isHovering());
        // Early in the spring the lift must have left 0 without having reached 2, which rules out
        // an instant change.
        scene.clock.advance(40ms);
        EXPECT_GT(hovered->lift(), 0.05);
        EXPECT_LT(hovered->lift(), 1.95);
        scene.clock.advance(2s);
        EXPECT_NEAR(hovered->lift(), 2, 1e-3);
        EXPECT_NEAR(hovered->opacity(), 1, 1e-3);

        // Taken while tile 1 is still hovered and tile 0 is current, so one picture holds all the
        // looks checked below.
        const QImage grab =
            testing::saveShot(scene.root, "filmstrip-" + testing::groundName(ground));
        const QColor backdrop = scene.context->theme().backdropColor();
        EXPECT_NEAR(opacityAt(grab, *strip, 0, backdrop), 1, 0.05) << "current";
        EXPECT_NEAR(opacityAt(grab, *strip, 1, backdrop), 1, 0.05) << "hovered";
        EXPECT_NEAR(opacityAt(grab, *strip, 2, backdrop), 0.4, 0.05) << "rejected";
        EXPECT_NEAR(opacityAt(grab, *strip, 3, backdrop), 0.78, 0.05) << "picked, neither";
        EXPECT_NEAR(opacityAt(grab, *strip, 4, backdrop), 0.78, 0.05)
            << "unknown flag: not rejected";
        // The lifted tile's last rows show the backdrop; its neighbour's do not.
        const double ratio = grab.devicePixelRatio();
        const auto bottomRow = [&](qsizetype index) {
            // The last row of points of the tile where it would rest.
            const QRectF tile = strip->tileRect(index);
            // A resting tile covers rows 12 to 66, so its last row is 65. Lifted by 2 points it
            // ends at 64, leaving row 65 to the backdrop.
            const QPoint at = strip->viewport()->mapTo(
                strip->window(), QPoint(int(tile.center().x()), int(tile.bottom()) - 1));
            return grab.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
        };
        const auto differs = [&](const QColor& a) {
            return std::abs(a.red() - backdrop.red()) + std::abs(a.green() - backdrop.green());
        };
        EXPECT_LE(differs(bottomRow(1)), 6);
        EXPECT_GT(differs(bottomRow(3)), 60);

        // Hovering the current tile: full, no lift.
        QTest::mouseMove(strip->viewport(), strip->tileRect(0).center().toPoint());
        scene.clock.advance(2s);
        EXPECT_NEAR(strip->cellFor(QString::fromStdString(idOf(0)))->lift(), 0, 1e-3);
        EXPECT_NEAR(hovered->lift(), 0, 1e-3);
        EXPECT_NEAR(hovered->opacity(), 0.78, 1e-3);
        // A rejected tile hovered keeps 0.4 and lifts.
        QTest::mouseMove(strip->viewport(), strip->tileRect(2).center().toPoint());
        scene.clock.advance(2s);
        FilmCell* rejected = strip->cellFor(QString::fromStdString(idOf(2)));
        EXPECT_NEAR(rejected->opacity(), 0.4, 1e-3);
        EXPECT_NEAR(rejected->lift(), 2, 1e-3);

        // A click makes the photo current and selected alone.
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->tileRect(3).center().toPoint());
        ASSERT_TRUE(model_->currentID().has_value());
        EXPECT_EQ(*model_->currentID(), QString::fromStdString(idOf(3)));
        EXPECT_TRUE(model_->isActedOn(QString::fromStdString(idOf(3))));
        EXPECT_FALSE(model_->isActedOn(QString::fromStdString(idOf(0))));

        // The tiles are accessible: names as they are, the current one selected.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->childCount(), int(strip->cells().size()));
        EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Photo <0>");
        EXPECT_FALSE(list->child(0)->state().selected);
        EXPECT_TRUE(list->child(3)->state().selected);
        // The model is shared by both grounds, so the strip goes and the current photo is cleared
        // before the next round; otherwise the next strip would open on photo 3.
        delete strip;
        model_->setCurrentID(std::nullopt);
    }
}

TEST_F(FilmstripTest, TheTagEntryTagsThatPhotoOnlyAndBlanksSendNothing) {
    makeModel(6);
    // Two other photos selected: the tile's menu and tag act on its photo alone.
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly(
                           {QString::fromStdString(idOf(0)), QString::fromStdString(idOf(1))}),
                       std::nullopt));
    testing::Scene scene;
    // Low on the screen, with room above the strip.
    scene.root.move(40, 360);
    Filmstrip* strip = show(scene);
    const QString photo = QString::fromStdString(idOf(2));

    // The caller owns the menu that makeMenu() returns. Photo 2 lies outside the selection of 0
    // and 1, so the menu counts one photo, and merging, which needs more than one, is disabled.
    std::unique_ptr<PhotoMenu> menu(strip->makeMenu(photo));
    menu->rebuild();
    EXPECT_EQ(menu->target(), photo);
    EXPECT_EQ(menu->count(), 1);
    EXPECT_FALSE(menu->item("library.menu.merge")->isEnabled());
    menu->item("library.menu.addTag")->trigger();
    ASSERT_NE(strip->tagPopover(), nullptr);
    EXPECT_TRUE(strip->tagPopover()->isVisible());
    EXPECT_TRUE(strip->cellFor(photo)->addsTag());
    TagField* field = strip->tagEntry()->field();
    EXPECT_TRUE(field->isLit());
    EXPECT_EQ(field->width(), 200);
    EXPECT_EQ(strip->tagPopover()->focusWidget(), field) << "focused to type at once";
    // Above the tile, on its top edge.
    const QRect tile(strip->viewport()->mapToGlobal(strip->tileRect(2).toAlignedRect().topLeft()),
                     strip->tileRect(2).toAlignedRect().size());
    EXPECT_LE(strip->tagPopover()->geometry().bottom(), tile.top());
    testing::saveShot(*strip->tagPopover(), "filmstrip-tag-popover");

    // The spaces around the word are typed on purpose: the request must carry the trimmed "Sea".
    QTest::keyClicks(field, "  Sea  ");
    QTest::keyClick(field, Qt::Key_Return);
    serve();
    // A closed popover may be hidden or already gone, and the test accepts either.
    EXPECT_TRUE(strip->tagPopover() == nullptr || !strip->tagPopover()->isVisible());
    EXPECT_FALSE(strip->cellFor(photo)->addsTag());
    auto sent = harness_.requests<palomir::v1::AddTagsRequest>(kAddTags);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].selector().versions().version_ids_size(), 1);
    EXPECT_EQ(sent[0].selector().versions().version_ids(0), photo.toStdString());
    ASSERT_EQ(sent[0].tags_size(), 1);
    EXPECT_EQ(sent[0].tags(0), "Sea");

    // Spaces only, then nothing at all: the popover closes, nothing is sent.
    for (const char* typed : {"   ", ""}) {
        strip->openTagEntry(photo);
        ASSERT_NE(strip->tagEntry(), nullptr);
        QTest::keyClicks(strip->tagEntry()->field(), typed);
        QTest::keyClick(strip->tagEntry()->field(), Qt::Key_Return);
        serve();
        EXPECT_TRUE(strip->tagPopover() == nullptr || !strip->tagPopover()->isVisible()) << typed;
    }
    // The list covers the whole test, so one request means that the earlier "Sea" is still the
    // only one.
    EXPECT_EQ(harness_.requests<palomir::v1::AddTagsRequest>(kAddTags).size(), 1u);

    // A secondary click opens the tile's menu.
    const QPoint at = strip->tileRect(4).center().toPoint();
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, strip->viewport()->mapToGlobal(at));
    // sendEvent returns with the menu open, so the test can inspect it at once and then close it
    // itself.
    QApplication::sendEvent(strip->viewport(), &context);
    ASSERT_NE(strip->openMenu(), nullptr);
    EXPECT_EQ(strip->openMenu()->target(), QString::fromStdString(idOf(4)));
    strip->openMenu()->close();
}

TEST_F(FilmstripTest, ATileNearTheEndLoadsTheNextPage) {
    makeModel(450);
    // One page of the 450 photos is loaded at this point, which leaves exactly one more to ask
    // for.
    ASSERT_EQ(model_->pages().photos().size(), std::size_t(LibraryModel::kPageSize));
    holdPages_ = true;
    testing::Scene scene;
    Filmstrip* strip = show(scene);
    // Counts requests with a cursor, leaving out the one for the first page.
    const auto pagesAsked = [&] {
        int cursors = 0;
        for (const auto& request : harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery))
            if (!request.cursor().empty()) ++cursors;
        return cursors;
    };
    EXPECT_EQ(pagesAsked(), 0);
    // Tile 250 is more than 100 from the end of 400: nothing more.
    strip->horizontalScrollBar()->setValue(
        int(Filmstrip::stripLayout().centringOffset(250, 480, 400)));
    serve();
    EXPECT_EQ(pagesAsked(), 0);
    // Tile 305 is within the last 100 of 400. Several tiles past that point come into view
    // together while the reply is held, yet just one request may go out.
    strip->horizontalScrollBar()->setValue(
        int(Filmstrip::stripLayout().centringOffset(305, 480, 400)));
    serve();
    EXPECT_EQ(pagesAsked(), 1);
    holdPages_ = false;
    // Has the library look at the held request again now that the script will answer it.
    library_.reconsider();
    serve();
    ASSERT_EQ(model_->pages().photos().size(), 450u);
    // The strip grows with the page.
    EXPECT_EQ(
        strip->horizontalScrollBar()->maximum(),
        int(std::ceil(Filmstrip::stripLayout().contentWidth(450))) - strip->viewport()->width());
}

// Two strips share one model, so two tiles stand for the same photo and write to the same table
// entries. The later writer owns an entry, and a tile may remove only what it owns.
TEST_F(FilmstripTest, TwoTilesOfOneVersionKeepTheNewerEntries) {
    makeModel(5);
    testing::Scene older;
    Filmstrip* first = show(older);
    ASSERT_TRUE(runUntil([&] {
        serve();
        return model_->shownThumbnails()->setter(QStringLiteral("v1")).has_value();
    }));
    testing::Scene newer;
    Filmstrip* second = show(newer);
    ASSERT_TRUE(runUntil([&] {
        serve();
        FilmCell* cell = second->cellFor(QStringLiteral("v1"));
        return cell && model_->shownThumbnails()->setter(QStringLiteral("v1")) == cell->cell();
    }));
    const QUuid owner = second->cellFor(QStringLiteral("v1"))->cell();
    // A new tile starts with the picture some tile showed.
    EXPECT_TRUE(second->cellFor(QStringLiteral("v1"))->thumbnail().has_value());
    EXPECT_EQ(model_->cellFrames()->setter(QStringLiteral("v1")), owner);
    // Deleting the older strip must leave the newer tile's entries alone; an unconditional removal
    // by photo id would fail here. Deleting the owner then has to clear them, so no entry outlives
    // its tile.
    delete first;
    EXPECT_EQ(model_->cellFrames()->setter(QStringLiteral("v1")), owner);
    EXPECT_EQ(model_->shownThumbnails()->setter(QStringLiteral("v1")), owner);
    delete second;
    EXPECT_FALSE(model_->cellFrames()->setter(QStringLiteral("v1")).has_value());
    EXPECT_FALSE(model_->shownThumbnails()->setter(QStringLiteral("v1")).has_value());
}

TEST_F(FilmstripTest, ANewGenerationLoadsTheThumbnailAgain) {
    makeModel(3);
    testing::Scene scene;
    Filmstrip* strip = show(scene);
    FilmCell* cell = strip->cellFor(QStringLiteral("v1"));
    ASSERT_NE(cell, nullptr);
    // The key is the photo id and its thumbnail generation. Invalidating raises the generation
    // from 0 to 1, and the changed key makes the same cell ask again.
    EXPECT_EQ(cell->thumbnailKey(), "v1/0");
    ASSERT_TRUE(runUntil([&] {
        serve();
        return cell->thumbnail().has_value();
    }));
    const auto asked = [&] {
        return harness_.requests<palomir::v1::GetThumbnailRequest>(kThumbnail).size();
    };
    const std::size_t before = asked();
    model_->thumbnails().invalidate(QStringLiteral("v1"));
    ASSERT_TRUE(runUntil([&] {
        serve();
        return cell->thumbnailKey() != "v1/0" && asked() > before;
    }));
    EXPECT_EQ(cell->thumbnailKey(), "v1/1");
}

TEST_F(FilmstripTest, VerticalWheelNotchesMoveTheStripSideways) {
    makeModel(40);
    testing::Scene scene;
    Filmstrip* strip = show(scene);
    QEnterEvent enter(QPointF(50, 30), QPointF(50, 30), QPointF(50, 30));
    QApplication::sendEvent(strip, &enter);
    // Qt counts 120 units of angle to a wheel notch, so -240 is two notches towards the user. They
    // move the strip 72 points to the right along its content, well short of its end with 40
    // photos.
    QWheelEvent wheel(QPointF(50, 30), strip->viewport()->mapToGlobal(QPointF(50, 30)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    scene.clock.advance(2s);
    EXPECT_EQ(strip->offset(), 72);
}

// The grid's menu over the same scripted library: merging opens the merge
// flow with the menu's target, which the flow's first request names.
using PhotoMenuScriptedTest = FilmstripTest;

// The suite name is an alias, so this test runs on the same fixture and script. A menu opened on a
// photo outside the selection acts on that photo alone and cannot merge; one opened on a selected
// photo targets the whole selection.
TEST_F(PhotoMenuScriptedTest, MergeOpensTheFlowWithTheMenusTarget) {
    makeModel(5);
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly(
                           {QString::fromStdString(idOf(1)), QString::fromStdString(idOf(2))}),
                       std::nullopt));
    PhotoMenu outside(*model_, QString::fromStdString(idOf(3)), true, nullptr);
    outside.rebuild();
    EXPECT_FALSE(outside.item("library.menu.merge")->isEnabled());
    PhotoMenu inside(*model_, QString::fromStdString(idOf(1)), true, nullptr);
    inside.rebuild();
    ASSERT_TRUE(inside.item("library.menu.merge")->isEnabled());
    inside.item("library.menu.merge")->trigger();
    ASSERT_NE(model_->merges().merging(), nullptr);
    serve();
    const auto asked = harness_.requests<palomir::v1::FindMergesRequest>(kFindMerges);
    ASSERT_EQ(asked.size(), 1u);
    QStringList named;
    for (const std::string& id : asked[0].selector().versions().version_ids())
        named.append(QString::fromStdString(id));
    // Sorted because the test is about which photos are named, not about their order in the
    // request.
    named.sort();
    EXPECT_EQ(named, (QStringList{"v1", "v2"}));
}

}  // namespace
}  // namespace palomir::library
