// The film and enhance drawers over the develop model on the real library: a
// catalog in a temporary folder with the synthetic Bayer photo the build
// makes, the catalogue's "film_simulation" previews rendered through the real
// film sheet into the tiles, a hover preview, a click that commits the film,
// and the catalogue's quality group in the enhance drawer. Grabs go under
// test-shots/.

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QScrollArea>
#include <memory>
#include <string>
#include <vector>

#include "develop_backend_fixture.hpp"
#include "drawer_scene.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/develop/drawers/enhance_drawer.hpp"
#include "palomir/develop/drawers/film_drawer.hpp"
#include "palomir/develop/film_sheet.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::DrawerScene;

using palomir::testing::kGenerous;

class FilmDrawerOverTheBackend : public testing::BayerPhotoOverTheBackend {
  protected:
    void TearDown() override {
        scene.reset();
        BayerPhotoOverTheBackend::TearDown();
    }

    std::unique_ptr<DrawerScene> scene;
};

TEST_F(FilmDrawerOverTheBackend, TilesRenderThroughTheSheetAndAClickCommitsTheFilm) {
    OPEN_PHOTO_OR_SKIP();
    ASSERT_NE(model->catalogue().layout().adjustment(DevelopModel::kFilmAdjustment), nullptr);
    scene = std::make_unique<DrawerScene>(
        [this](QWidget* parent) { return new FilmDrawer(*model, parent); }, Drawer::film, 700);
    auto* drawer = static_cast<FilmDrawer*>(scene->drawer);
    ASSERT_NE(drawer->sheet(), nullptr);
    ASSERT_FALSE(drawer->sections().empty());

    // The first made tiles other than "none", in catalogue order.
    std::vector<FilmTile*> made;
    for (FilmSectionView* section : drawer->sections()) {
        for (FilmTile* tile : section->grid()->tiles()) {
            if (tile && tile->film().id() != DevelopModel::kNoFilm) made.push_back(tile);
        }
    }
    ASSERT_GE(made.size(), 2u);
    FilmTile* a = made[0];
    FilmTile* b = made[1];

    ASSERT_TRUE(runUntil([&] { return a->values().base.has_value(); }, kGenerous))
        << "the film none comes first";
    saveShot(scene->root, "film-drawer-backend-developing");
    ASSERT_TRUE(runUntil([&] { return a->values().tile && b->values().tile && !a->isDeveloping(); },
                         kGenerous));
    EXPECT_FALSE(drawer->sheet()->failed().contains(a->film().id()));
    const QImage& preview = *a->values().tile;
    EXPECT_EQ(std::max(preview.width(), preview.height()),
              int(filmPreviewLongEdge(model->frameAspectRatio())));

    // Hovering A, then B, whichever event comes first, leaves B previewed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &enter);
    QApplication::sendEvent(b, &enter);
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(model->liveDrafts().previewedFilm(), std::optional<std::string>(b->film().id()));
    ASSERT_TRUE(runUntil(
        [&] { return !model->renderViewport().frame() || !model->renderViewport().awaitsFrame(); },
        kGenerous));
    saveShot(scene->root, "film-drawer-backend-hovered");

    const std::string chosen = b->film().id();
    const std::uint32_t before = model->revision();
    b->click();
    EXPECT_EQ(model->liveDrafts().previewedFilm(), std::nullopt)
        << "choosing drops the hover preview";
    ASSERT_TRUE(runUntil([&] { return model->revision() > before; }, kGenerous));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->filmChoice().currentFilm(), chosen);
    EXPECT_TRUE(model->isAdjustmentActive(DevelopModel::kFilmAdjustment));
    EXPECT_TRUE(b->values().isChosen);
    EXPECT_TRUE(drawer->parameters()->isEnabled());
    EXPECT_DOUBLE_EQ(drawer->parameterOpacity(), 1);
    // The sheet follows the new revision and keeps its pictures meanwhile.
    EXPECT_EQ(drawer->sheet()->revision(), std::optional<std::uint32_t>(model->revision()));
    EXPECT_TRUE(a->values().tile.has_value());
    ASSERT_TRUE(runUntil([&] { return drawer->sheet()->tiles().at(chosen).isCurrent; }, kGenerous));
    saveShot(scene->root, "film-drawer-backend-chosen");

    // Closing stops the sheet and leaves no preview.
    drawer->hide();
    EXPECT_EQ(drawer->sheet(), nullptr);
    EXPECT_EQ(model->liveDrafts().previewedFilm(), std::nullopt);
}

TEST_F(FilmDrawerOverTheBackend, TheEnhanceDrawerShowsTheCataloguesQualityGroup) {
    OPEN_PHOTO_OR_SKIP();
    ASSERT_TRUE(model->catalogue().layout().enhancements().has_value());
    scene = std::make_unique<DrawerScene>(
        [this](QWidget* parent) { return new EnhanceDrawer(*model, parent); }, Drawer::enhance,
        700);
    auto* drawer = static_cast<EnhanceDrawer*>(scene->drawer);
    ASSERT_EQ(drawer->blocks().size(),
              model->catalogue().layout().enhancements()->adjustments.size());
    EXPECT_TRUE(drawer->isEnabled());
    saveShot(scene->root, "enhance-drawer-backend-night");
    scene->setGround(style::Ground::day);
    saveShot(scene->root, "enhance-drawer-backend-day");
    model->setTool(Tool::crop);
    EXPECT_FALSE(drawer->isEnabled());
}

}  // namespace
}  // namespace palomir::develop
