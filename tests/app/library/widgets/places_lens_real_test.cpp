// The places lens in the real lens layer over a real catalog in private
// folders, its located photos imported through the real backend library
// (their places from the backend's where-and-when answer): the fit at the
// first reading, the stage's area narrowing the filter after its pause, stack
// clicks selecting (Ctrl toggling) in the real selection, a click on the map
// clearing it, double clicks opening or zooming in on either side of the open
// zoom, the empty state; and grabs of the world with its stacks and labels, a
// zoomed region, hovered and selected stacks, by day and by night, over the
// world map file the build makes.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "imported_library.hpp"
#include "library_scene.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_stack.hpp"
#include "palomir/library/places_lens.hpp"
#include "palomir/map/map_view.hpp"
#include "palomir/map/world_map.hpp"
#include "real_library.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Kind = LibraryLens::Kind;
using Place = std::optional<std::pair<double, double>>;

const QSize kWindow(1200, 800);

// Two photos a few kilometres apart in Paris and one in Versailles, two on
// one spot in Tokyo, one in New York.
const std::vector<Place> located{
    std::make_pair(48.8566, 2.3522),   std::make_pair(48.8566, 2.39),
    std::make_pair(48.8049, 2.1204),   std::make_pair(35.6762, 139.6503),
    std::make_pair(35.6762, 139.6503), std::make_pair(40.7128, -74.006)};

std::shared_ptr<const map::WorldMap> worldFile() {
    static const std::shared_ptr<const map::WorldMap> world =
        map::WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return world;
}

class PlacesLensRealTest : public testing::LibraryImport {
  protected:
    explicit PlacesLensRealTest(std::vector<Place> places = located) : places_(std::move(places)) {}

    void SetUp() override {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        ASSERT_TRUE(real_.start());
        ASSERT_TRUE(QDir(QString::fromStdString(real_.photos().string())).mkpath("Places"));
        for (std::size_t i = 0; i < places_.size(); ++i) {
            testing::SamplePhoto photo = testing::samplePhoto(std::int64_t(i));
            photo.place = places_[i];
            ASSERT_TRUE(testing::writeSamplePhoto(
                real_.photos() / "Places" / ("p" + std::to_string(i) + ".jpg"), photo));
        }
        ASSERT_NO_FATAL_FAILURE(importAll(real_.photos() / "Copies", places_.size()));
        model_->openLens(Kind::map);
        std::size_t placed = 0;
        for (const Place& place : places_) placed += place.has_value();
        ASSERT_TRUE(runUntil(
            [&] {
                return model_->lens().markers() &&
                       model_->lens().markers()->markers().size() == placed;
            },
            2min));
    }

    void TearDown() override {
        layer_ = nullptr;
        lens_ = nullptr;
        scene_.reset();
        model_.reset();
    }

    PlacesLens* show(style::Ground ground = style::Ground::night, bool reduceMotion = false) {
        scene_ = std::make_unique<testing::Scene>(ground, reduceMotion);
        scene_->root.resize(kWindow);
        layer_ = new LensLayer(
            *model_, Kind::map, LensGeometry{QSizeF(kWindow)}, 1,
            [this](const QString& id) { opened_ << id; }, scene_->ticker, &scene_->root);
        layer_->setGeometry(QRect(QPoint(0, 0), kWindow));
        const std::shared_ptr<const map::WorldMap> world = worldFile();
        map::MapCanvas::Renderer renderer;
        if (world)
            renderer = [world](const map::MapCanvas::Drawing& d) {
                return map::MapCanvas::picture(*world, d.style, d.camera, d.size, d.scale);
            };
        lens_ = PlacesLens::install(
            *model_, *layer_, scene_->ticker, [this](const QString& id) { opened_ << id; },
            renderer);
        if (world) lens_->mapView()->setWorldMap(world);
        scene_->root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
        return lens_;
    }

    map::MapView& view() const { return *lens_->mapView(); }

    // The placed stack holding a photo; none when no stack holds it.
    const map::MapView::Placed* stackOf(const QString& id) const {
        for (const map::MapView::Placed& placed : view().placed())
            for (const map::MapMarker& marker : placed.cluster.markers)
                if (marker.id == id) return &placed;
        return nullptr;
    }
    QPoint on(const map::MapView::Placed& placed) const {
        return view().markerFrame(placed).center().toPoint();
    }
    QString idAt(const Place& place) const {
        for (const map::MapMarker& marker : model_->lens().markers()->markers())
            if (std::abs(marker.location.latitude - place->first) < 1e-4 &&
                std::abs(marker.location.longitude - place->second) < 1e-4)
                return marker.id;
        return QString();
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(scene_->root.windowHandle(), Qt::LeftButton, modifiers, at);
    }
    void doubleClick(QPoint at) {
        QTest::mouseDClick(scene_->root.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Lets the scene's clock run the hover springs and waiting clicks.
    void settle(std::chrono::milliseconds time = 600ms) {
        for (auto passed = 0ms; passed < time; passed += 8ms) {
            scene_->clock.advance(8ms);
            runPending();
        }
    }

    void setCamera(const map::MapCamera& camera) { model_->lens().setMapCamera(camera); }
    bool selected(const QStringList& ids) const {
        for (const QString& id : ids)
            if (!model_->selection().isSelectedInLens(id)) return false;
        return !ids.isEmpty();
    }
    void backgroundClickClears() { lens_->backgroundClick(); }
    map::GeoBox stageBox() const {
        return model_->lens().mapCamera().visibleBox(lens_->lensGeometry().stage(),
                                                     lens_->panelSize());
    }

    std::vector<Place> places_;
    std::unique_ptr<testing::Scene> scene_;
    LensLayer* layer_ = nullptr;
    PlacesLens* lens_ = nullptr;
    QStringList opened_;
};

TEST_F(PlacesLensRealTest, FitsAtTheFirstReadingAndNarrowsToTheStageAfterThePause) {
    ASSERT_TRUE(model_->lens().mapNeedsFit());
    show();
    const LensGeometry geometry{QSizeF(kWindow)};
    std::vector<map::MapPoint> points;
    for (const map::MapMarker& marker : model_->lens().markers()->markers())
        points.push_back(marker.point);
    const std::optional<map::MapCamera> fitted =
        map::MapCamera::fitting(points, geometry.fitArea(), QSizeF(1200, geometry.lensHeight()), 7);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(model_->lens().mapCamera(), *fitted);
    EXPECT_FALSE(model_->lens().mapNeedsFit());
    EXPECT_FALSE(lens_->showsEmptyState());
    // The first area after opening narrows at once.
    ASSERT_TRUE(runUntil([&] { return model_->filter().area == stageBox(); }, 30s));

    // A drag across the map: the area follows after the pause.
    const map::GeoBox before = *model_->filter().area;
    QWindow* window = scene_->root.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
    QTest::mouseMove(window, QPoint(520, 310));
    QTest::mouseMove(window, QPoint(620, 340));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(620, 340));
    EXPECT_EQ(model_->lens().mapCamera(), fitted->panned(QSizeF(120, 40)));
    ASSERT_TRUE(runUntil([&] { return model_->filter().area == stageBox(); }, 30s));
    EXPECT_NE(*model_->filter().area, before);
    // Later readings leave the camera alone.
    const map::MapCamera moved = model_->lens().mapCamera();
    model_->reloadLens(true);
    const std::int64_t readings = model_->lens().readings();
    ASSERT_TRUE(runUntil([&] { return model_->lens().readings() > readings; }, 30s));
    EXPECT_EQ(model_->lens().mapCamera(), moved);
}

TEST_F(PlacesLensRealTest, StackClicksSelectToggleAndTheMapClearsTheSelection) {
    show();
    const QString paris = idAt(located[0]);
    const map::MapView::Placed* stack = stackOf(paris);
    ASSERT_TRUE(stack);
    QStringList ids;
    for (const map::MapMarker& marker : stack->cluster.markers) ids << marker.id;
    ASSERT_EQ(ids.size(), 3);  // Paris and Versailles at the fitted zoom
    const QPoint at = on(*stack);

    click(at);
    EXPECT_TRUE(selected(ids));
    EXPECT_EQ(model_->currentID(), ids.front());
    auto* photoStack = dynamic_cast<PhotoStack*>(view().markerView(*stack->cluster.id()));
    ASSERT_TRUE(photoStack);
    EXPECT_TRUE(photoStack->isSelected());
    EXPECT_TRUE(photoStack->lit());
    EXPECT_EQ(photoStack->edgeColor(), PhotoStack::litEdge());

    // Ctrl toggles the whole stack off, and on again.
    click(at, Qt::ControlModifier);
    EXPECT_FALSE(model_->selection().isSelectedInLens(ids[0]));
    EXPECT_FALSE(model_->selection().isSelectedInLens(ids[1]));
    click(at, Qt::ControlModifier);
    EXPECT_TRUE(selected(ids));

    // A click on the empty map (once it cannot become a double click) clears it.
    const QString current = *model_->currentID();
    click(QPoint(560, 460));
    EXPECT_TRUE(selected(ids));
    settle(450ms);
    EXPECT_FALSE(model_->selection().isSelectedInLens(ids[0]));
    EXPECT_FALSE(model_->selection().isSelectedInLens(ids[1]));
    EXPECT_EQ(model_->currentID(), current);

    // A click beside the stage is the layer's: it closes the lens.
    click(QPoint(100, 300));
    EXPECT_FALSE(model_->lens().shown());
}

TEST_F(PlacesLensRealTest, DoubleClicksZoomIntoASpreadStackOrOpenIt) {
    show();
    const QString paris = idAt(located[0]);
    const QString parisEast = idAt(located[1]);
    const QString tokyo = idAt(located[3]);
    const QString newYork = idAt(located[5]);

    // At the fitted world zoom: one photo, or photos on one spot, open at once.
    for (const QString& id : {newYork, tokyo}) {
        const map::MapView::Placed* stack = stackOf(id);
        ASSERT_TRUE(stack);
        const QString top = stack->cluster.markers.front().id;
        opened_.clear();
        doubleClick(on(*stack));
        EXPECT_EQ(opened_, QStringList{top});
    }

    // Just below the open zoom a spread-out stack is flown into.
    const map::MapPoint middle((map::MapPoint(map::GeoPoint(48.8566, 2.3522)).x +
                                map::MapPoint(map::GeoPoint(48.8566, 2.39)).x) /
                                   2,
                               map::MapPoint(map::GeoPoint(48.8566, 2.37)).y);
    setCamera(map::MapCamera(middle, 10.8));
    const map::MapView::Placed* stack = stackOf(paris);
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->cluster.markers.size(), 2u);
    ASSERT_EQ(stackOf(parisEast), stack);
    std::vector<map::MapPoint> points;
    for (const map::MapMarker& marker : stack->cluster.markers)
        points.emplace_back(marker.location);
    const std::optional<map::MapCamera> target =
        map::MapCamera::fitting(points, lens_->lensGeometry().fitArea(), lens_->panelSize(), 11);
    ASSERT_TRUE(target);
    opened_.clear();
    doubleClick(on(*stack));
    // Its first click selected the stack.
    EXPECT_TRUE(selected({paris, parisEast}));
    ASSERT_TRUE(runUntil([&] { return model_->lens().mapCamera() == *target; }, 10s));
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_DOUBLE_EQ(target->zoom(), 11);

    // At the open zoom the same double click opens the top photo.
    setCamera(map::MapCamera(middle, 10.9));
    stack = stackOf(paris);
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->cluster.markers.size(), 2u);
    doubleClick(on(*stack));
    EXPECT_EQ(opened_, QStringList{stack->cluster.markers.front().id});
}

TEST_F(PlacesLensRealTest, StacksAreAccessibleButtonsThatSelectAndOpen) {
    show();
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view());
    ASSERT_TRUE(map);
    ASSERT_EQ(map->childCount(), int(view().placed().size()));
    const map::MapView::Placed* stack = stackOf(idAt(located[0]));
    ASSERT_TRUE(stack);
    QAccessibleInterface* pile = nullptr;
    for (int i = 0; i < map->childCount(); ++i)
        if (map->child(i) && map->child(i)->rect().contains(view().mapToGlobal(on(*stack))))
            pile = map->child(i);
    ASSERT_TRUE(pile);
    EXPECT_EQ(pile->role(), QAccessible::Button);
    EXPECT_EQ(pile->text(QAccessible::Name), "3 photos");
    EXPECT_FALSE(pile->state().selected);
    ASSERT_TRUE(pile->actionInterface());
    pile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pile->state().selected);
    const QStringList actions = pile->actionInterface()->actionNames();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(pile->actionInterface()->localizedActionName(actions[1]), "Open");
}

TEST_F(PlacesLensRealTest, ShotsAtEachScale) {
    ASSERT_TRUE(worldFile());
    const QString scale = QString::number(testing::processScale());
    for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
        model_->lens().setMapNeedsFit(true);
        show(ground);
        const QString name = testing::groundName(ground);
        const auto drawnFor = [&](const map::MapCamera& camera) {
            return runUntil(
                [&] {
                    const auto& drawn = view().canvas().drawn();
                    bool thumbnails = true;
                    for (const map::MapView::Placed& placed : view().placed())
                        if (auto* stack = dynamic_cast<PhotoStack*>(placed.view);
                            stack && stack->image().isNull())
                            thumbnails = false;
                    layer_->band()->repaint();
                    return thumbnails && drawn && drawn->camera == camera;
                },
                30s);
        };
        ASSERT_TRUE(drawnFor(model_->lens().mapCamera()));
        EXPECT_FALSE(view().labels().empty());
        testing::saveShot(scene_->root, "places-lens-world-" + name);

        // A region: Paris and Versailles close up, the Versailles photo
        // selected, the Paris stack hovered.
        setCamera(map::MapCamera(map::MapPoint(map::GeoPoint(48.83, 2.25)), 10));
        const map::MapView::Placed* paris = stackOf(idAt(located[0]));
        const map::MapView::Placed* versailles = stackOf(idAt(located[2]));
        ASSERT_TRUE(paris && versailles && paris != versailles);
        const QPoint hover = on(*paris);
        const QString parisID = *paris->cluster.id();
        model_->selection().selectPile({idAt(located[2])}, idAt(located[2]), false);
        QTest::mouseMove(scene_->root.windowHandle(), hover);
        settle();
        ASSERT_TRUE(drawnFor(model_->lens().mapCamera()));
        auto* hovered = dynamic_cast<PhotoStack*>(view().markerView(parisID));
        ASSERT_TRUE(hovered);
        EXPECT_TRUE(hovered->hovering());
        EXPECT_NEAR(hovered->hoverProgress(), 1, 0.01);
        testing::saveShot(scene_->root, "places-lens-region-" + name);
        QTest::mouseMove(scene_->root.windowHandle(), QPoint(300, 460));
        settle();
        EXPECT_EQ(hovered->edgeColor(), PhotoStack::restEdge());
    }
}

// A stack painted alone into a picture with room around its frame.
QImage paintStack(PhotoStack& stack) {
    QImage image(66 + 40, 76 + 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(20, 20);
    stack.paint(painter, PhotoStack::kFrame);
    painter.end();
    return image;
}

TEST_F(PlacesLensRealTest, StacksShowUnderCardsABadgeAndTheirEdgeByCountAndSelection) {
    show();
    std::vector<map::MapMarker> all = model_->lens().markers()->markers();
    ASSERT_GE(all.size(), 3u);
    // Points of the frame (20 added for the picture's margin): beside the top
    // card where the nearer under-card peeks out, where only the farther one
    // does, inside the badge, and on the top card's left edge.
    const QPoint nearer(20 + 61, 20 + 40), farther(20 + 66, 20 + 33), badge(20 + 59, 20 + 0),
        edge(20 + 7, 20 + 40);
    struct Case {
        std::size_t count;
        bool selected;
        bool nearerCard;
        bool fartherCard;
        bool hasBadge;
    };
    for (const Case& c : {Case{1, false, false, false, false}, Case{2, false, true, false, true},
                          Case{3, false, true, true, true}, Case{3, true, true, true, true}}) {
        const map::MapCluster group{
            map::MapClusterMarkers(std::vector<map::MapMarker>(all.begin(), all.begin() + c.count)),
            all.front().point};
        if (c.selected)
            model_->selection().selectPile({all[1].id}, all[1].id, false);
        else
            backgroundClickClears();
        PhotoStack stack(*model_, group, *lens_, scene_->ticker, {}, {});
        EXPECT_EQ(stack.isSelected(), c.selected);
        EXPECT_EQ(stack.top(), c.selected ? all[1].id : all[0].id);
        const QImage image = paintStack(stack);
        const std::string what = std::to_string(c.count) + (c.selected ? " selected" : "");
        EXPECT_EQ(qAlpha(image.pixel(nearer)) == 255, c.nearerCard) << what;
        EXPECT_EQ(qAlpha(image.pixel(farther)) == 255, c.fartherCard) << what;
        // The badge: dark at rest, accent yellow when lit; none for one photo.
        EXPECT_EQ(qAlpha(image.pixel(badge)) >= 200, c.hasBadge) << what;
        if (c.hasBadge && c.selected) {
            EXPECT_GT(qRed(image.pixel(badge)), 200) << what;
        }
        if (c.hasBadge && !c.selected) {
            EXPECT_LT(qRed(image.pixel(badge)), 70) << what;
        }
        const QColor expected = c.selected ? PhotoStack::litEdge() : PhotoStack::restEdge();
        const QColor seen = image.pixelColor(edge);
        EXPECT_NEAR(seen.red(), expected.red(), 10) << what;
        EXPECT_NEAR(seen.green(), expected.green(), 10) << what;
        EXPECT_NEAR(seen.blue(), expected.blue(), 10) << what;
    }
}

class PlacesLensUnlocatedTest : public PlacesLensRealTest {
  protected:
    PlacesLensUnlocatedTest() : PlacesLensRealTest({std::nullopt, std::nullopt}) {}
};

TEST_F(PlacesLensUnlocatedTest, ShowsTheEmptyStateOverTheWorldAtEachScale) {
    setCamera(map::MapCamera(map::MapPoint(0.2, 0.3), 6));
    show(style::Ground::night);
    EXPECT_TRUE(lens_->showsEmptyState());
    EXPECT_EQ(model_->lens().mapCamera(), map::MapCamera::world());
    EXPECT_TRUE(view().placed().empty());
    ASSERT_TRUE(runUntil([&] { return view().canvas().drawn().has_value(); }, 30s));
    testing::saveShot(scene_->root, "places-lens-empty-night");
}

}  // namespace
}  // namespace palomir::library
