// The film drawer over the develop model on the scripted C interface: the
// preview long edge, sections by key and position with folds kept in the
// preferences, lazy tiles, the hover preview in either event order, the
// parameter block's dimming and hint, the toggle's glyph and action, the
// disabled rule and closing the drawer. Grabs go under test-shots/.

#include "palomir/develop/drawers/film_drawer.hpp"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "drawer_scene.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/film_sheet.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using namespace std::chrono_literals;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::DrawerScene;

// The method name under which the fixture counts and hands back the requests that were sent.
constexpr const char* kApply = "palomir.v1.EditService/ApplyOperations";

// "film_simulation" with the films given as (id, section key), then "amount".
v1::Adjustment filmDefinition(const std::vector<std::pair<std::string, std::string>>& films) {
    v1::Adjustment adjustment;
    adjustment.set_id(DevelopModel::kFilmAdjustment);
    adjustment.set_ui_group(v1::UI_GROUP_EFFECTS);
    v1::Parameter* film = adjustment.add_parameters();
    film->set_id("film");
    // The films keep the order given here, and the section tests rely on it: a section is a run of
    // neighbours with one key. mutable_enumeration() returns the same message on each pass, so the
    // values add up.
    for (const auto& [id, section] : films) {
        v1::EnumerationValue* value = film->mutable_enumeration()->add_values();
        value->set_id(id);
        value->set_label_key(id);
        value->set_section_key(section);
    }
    // With this default, a document that has no entry for the film reads as the film "none".
    film->mutable_enumeration()->set_default_value(DevelopModel::kNoFilm);
    v1::Parameter* amount = adjustment.add_parameters();
    amount->set_id("amount");
    amount->set_label_en("Amount");
    amount->mutable_number()->set_hard_maximum(100);
    amount->mutable_number()->set_soft_maximum(100);
    amount->mutable_number()->set_default_value(100);
    amount->mutable_number()->set_step(1);
    return adjustment;
}

// Makes three sections: "none" alone under the empty key, then three slide films and two negative
// ones.
std::vector<std::pair<std::string, std::string>> someFilms() {
    return {{"none", ""},
            {"classic", "film.section.slide"},
            {"velvia", "film.section.slide"},
            {"provia", "film.section.slide"},
            {"portra", "film.section.negative"},
            {"gold", "film.section.negative"}};
}

// nullopt leaves the adjustment out of the document altogether, which is not the same as an entry
// that is switched off, and `film` is then ignored. With a value, the entry names the film whether
// it is on or off.
v1::EditDocument documentWithFilm(std::optional<bool> enabled, const std::string& film = "none") {
    v1::EditDocument document;
    document.set_schema_version(1);
    if (enabled) {
        // operator[] on the map adds the entry when it is missing, so the reference is to a state
        // inside the document.
        v1::AdjustmentState& state =
            (*document.mutable_adjustments())[DevelopModel::kFilmAdjustment];
        state.set_enabled(*enabled);
        (*state.mutable_parameters())["film"].set_enumeration(film);
    }
    return document;
}

class FilmDrawerTest : public testing::DevelopModelTest {
  protected:
    // The drawer uses both the model and the ticker, so it goes before the base fixture takes the
    // model down.
    void TearDown() override {
        scene.reset();
        DevelopModelTest::TearDown();
    }

    // Needs makeModel() to have run. A second call replaces the scene, so a reference or tile
    // pointer from an earlier call must not be used after it.
    FilmDrawer& show(int height = 640) {
        scene = std::make_unique<DrawerScene>(
            [this](QWidget* parent) { return new FilmDrawer(*model_, parent, &ticker); },
            Drawer::film, height);
        return *static_cast<FilmDrawer*>(scene->drawer);
    }

    // Moves the fixture's clock without real waiting, then handles the events this has caused, so
    // that heights can be read straight afterwards.
    void advance(std::chrono::milliseconds span) {
        clock_.advance(span);
        QApplication::processEvents();
    }

    // Runs on the fixture's clock, so the folding spring moves as far as advance() takes it and
    // its heights can be tested. It is declared before `scene` and so is destroyed after it.
    style::FrameTicker ticker{clock_};
    std::unique_ptr<DrawerScene> scene;
};

TEST(FilmPreviewLongEdge, TwiceTheTileWidthForWideFramesAndTallerForTallOnes) {
    struct Case {
        double aspect;
        std::uint32_t edge;
    };
    // The long edge is 272 while the frame is at least as wide as it is tall. Below that it is 272
    // divided by the aspect: 272 / 0.75 is 362.7, rounded to 363, and 272 / 0.5 is 544. An aspect
    // of 0.4 would give 680 but stays at 544.
    for (const Case& c : {Case{2.0, 272}, Case{1.5, 272}, Case{1.0, 272}, Case{0.75, 363},
                          Case{0.5, 544}, Case{0.4, 544}}) {
        EXPECT_EQ(filmPreviewLongEdge(c.aspect), c.edge) << c.aspect;
    }
}

TEST_F(FilmDrawerTest, SectionsByKeyAndPositionAndFoldsThatOutliveTheDrawer) {
    DevelopModel& model = makeModel();
    // "slide" comes back after "negative": two sections of one key.
    model.catalogue().setLayout(InspectorLayout({filmDefinition(
        {{"none", ""}, {"classic", "slide"}, {"portra", "negative"}, {"velvia", "slide"}})}));
    openAnswered("v1", testing::session("s", 3));
    // A pointer rather than a reference, because a second drawer takes its place further down.
    FilmDrawer* drawer = &show();
    ASSERT_EQ(drawer->sections().size(), 4u);
    EXPECT_EQ(drawer->sections()[0]->header(), nullptr) << "an empty key has no header";
    EXPECT_EQ(drawer->sections()[1]->key(), QStringLiteral("slide"));
    EXPECT_EQ(drawer->sections()[3]->key(), QStringLiteral("slide"));
    ASSERT_NE(drawer->sections()[1]->header(), nullptr);
    EXPECT_EQ(drawer->sections()[1]->header()->chevronDegrees(), 90);

    const int open = drawer->sections()[1]->height();
    // The click stores the key, not the position, among the folded sections. That is why section 3
    // folds along with section 1 while section 2 stays open.
    drawer->sections()[1]->header()->click();
    EXPECT_TRUE(model.arrangement().foldedFilmSections().contains(QStringLiteral("slide")));
    EXPECT_TRUE(drawer->sections()[1]->isMoving()) << "folding moves with the quick spring";
    EXPECT_TRUE(drawer->sections()[3]->isFolded()) << "folding by key folds both";
    // 100 ms into the spring the height has to lie strictly between the open height and that of
    // the header alone, which shows a movement under way and not a jump.
    advance(100ms);
    const int moving = drawer->sections()[1]->height();
    EXPECT_LT(moving, open);
    EXPECT_GT(moving, drawer->sections()[1]->header()->height());
    // Another second lets the spring come to rest. The section is then exactly as high as its
    // header, the grid is hidden and the chevron has gone from 90 degrees to 0.
    advance(1s);
    EXPECT_EQ(drawer->sections()[1]->height(), drawer->sections()[1]->header()->height());
    EXPECT_FALSE(drawer->sections()[1]->grid()->isVisible());
    EXPECT_EQ(drawer->sections()[1]->header()->chevronDegrees(), 0);
    EXPECT_FALSE(drawer->sections()[2]->isFolded());
    saveShot(scene->root, "film-drawer-folded");
    ASSERT_TRUE(preferences_.value(DevelopArrangement::foldedFilmSectionsKey).has_value());

    // A new drawer, and a new arrangement read from the same preferences.
    scene.reset();
    // This arrangement is built from the preferences alone and shares nothing else with the
    // model's, so it knows the fold only if the click wrote it there.
    DevelopArrangement again(preferences_);
    EXPECT_TRUE(again.foldedFilmSections().contains(QStringLiteral("slide")));
    // No time is advanced for the new drawer: a section that starts out folded has its resting
    // height at once, without an animation.
    drawer = &show();
    EXPECT_TRUE(drawer->sections()[1]->isFolded());
    EXPECT_EQ(drawer->sections()[1]->height(), drawer->sections()[1]->header()->height());
}

TEST_F(FilmDrawerTest, EmptySectionKeysGiveOneGridWithoutAHeader) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(
        InspectorLayout({filmDefinition({{"none", ""}, {"a", ""}, {"b", ""}})}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    // Three neighbours with the same empty key make one run, so "none" gets no section of its own
    // here.
    ASSERT_EQ(drawer.sections().size(), 1u);
    EXPECT_EQ(drawer.sections()[0]->header(), nullptr);
    EXPECT_EQ(drawer.sections()[0]->grid()->films().size(), 3u);
}

TEST_F(FilmDrawerTest, TilesAreMadeOnlyNearTheVisiblePartOfTheList) {
    DevelopModel& model = makeModel();
    std::vector<std::pair<std::string, std::string>> many = {{"none", ""}};
    // With "none" this makes 61 films in a single section, far more than a drawer 480 high can
    // show.
    for (int i = 0; i < 60; ++i) many.emplace_back("film" + std::to_string(i), "");
    model.catalogue().setLayout(InspectorLayout({filmDefinition(many)}));
    FilmDrawer& drawer = show(480);
    FilmGrid* grid = drawer.sections()[0]->grid();
    const auto made = [&] {
        // tiles() has a slot for each film, and the slot is null until its tile is made. Counting
        // the filled slots tells how much of the grid exists.
        return std::count_if(grid->tiles().begin(), grid->tiles().end(),
                             [](FilmTile* t) { return t != nullptr; });
    };
    EXPECT_GT(made(), 0);
    EXPECT_LT(made(), long(grid->films().size()));
    EXPECT_EQ(grid->tiles().back(), nullptr);
    QScrollBar* bar = drawer.list()->verticalScrollBar();
    // Scrolling to the end brings the last slot into view. The events are handled before it is
    // read, so that the grid can make the tile.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_NE(grid->tiles().back(), nullptr);
}

TEST_F(FilmDrawerTest, HoveringAThenBLeavesBPreviewedInEitherOrder) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(InspectorLayout({filmDefinition(someFilms())}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    FilmTile* a = drawer.tile("classic");
    FilmTile* b = drawer.tile("velvia");
    ASSERT_TRUE(a && b);
    // Leaving A first clears its preview before B sets its own. In the other order B has already
    // taken over when A's leave arrives, so a tile may clear the preview only while it is still
    // its own.
    for (const bool exitFirst : {true, false}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(a, &enter);
        EXPECT_EQ(model.liveDrafts().previewedFilm(), std::optional<std::string>("classic"));
        QEvent leave(QEvent::Leave);
        if (exitFirst) {
            QApplication::sendEvent(a, &leave);
            QApplication::sendEvent(b, &enter);
        } else {
            QApplication::sendEvent(b, &enter);
            QApplication::sendEvent(a, &leave);
        }
        EXPECT_EQ(model.liveDrafts().previewedFilm(), std::optional<std::string>("velvia"))
            << exitFirst;
        // B owns the preview now, so its leave does clear it. This also gives the second round a
        // clean start.
        QApplication::sendEvent(b, &leave);
        EXPECT_EQ(model.liveDrafts().previewedFilm(), std::nullopt);
    }
}

TEST_F(FilmDrawerTest, WithoutAFilmTheParametersAreDimmedDisabledAndHinted) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(InspectorLayout({filmDefinition(someFilms())}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    ASSERT_NE(drawer.parameters(), nullptr);
    EXPECT_EQ(drawer.chosenFilm(), "none");
    // "film" is missing from the shown parameters because the tiles choose it, which leaves
    // "amount".
    EXPECT_EQ(drawer.parameters()->shownParameters(), std::vector<std::string>{"amount"});
    EXPECT_FALSE(drawer.parameters()->isEnabled());
    // Dimming and disabling are separate states. With no film the block is both; with a film
    // switched off it is dimmed but can still be edited.
    EXPECT_DOUBLE_EQ(drawer.parameterOpacity(), FilmDrawer::kDimmed);
    ASSERT_NE(drawer.hint(), nullptr);
    EXPECT_TRUE(drawer.hint()->isVisible());
    ASSERT_NE(drawer.tile("none"), nullptr);
    EXPECT_TRUE(drawer.tile("none")->values().isChosen)
        << "the film none carries the chosen border";
    EXPECT_EQ(drawer.toggleSymbol(), QStringLiteral("power")) << "no entry for the film: power";
    saveShot(scene->root, "film-drawer-no-film");

    // Chosen but switched off: enabled, still dimmed, and the toggle shows poweroff.
    model.setDocument(documentWithFilm(false, "velvia"));
    EXPECT_EQ(drawer.chosenFilm(), "velvia");
    EXPECT_TRUE(drawer.parameters()->isEnabled());
    EXPECT_DOUBLE_EQ(drawer.parameterOpacity(), FilmDrawer::kDimmed);
    EXPECT_EQ(drawer.hint(), nullptr);
    EXPECT_EQ(drawer.toggleSymbol(), QStringLiteral("poweroff"));
    EXPECT_TRUE(drawer.tile("velvia")->values().isChosen);
    EXPECT_FALSE(drawer.tile("none")->values().isChosen);

    // Only the switch differs from the document before, so the change in opacity and glyph comes
    // from it alone.
    model.setDocument(documentWithFilm(true, "velvia"));
    EXPECT_DOUBLE_EQ(drawer.parameterOpacity(), 1);
    EXPECT_EQ(drawer.toggleSymbol(), QStringLiteral("power"));
    saveShot(scene->root, "film-drawer-chosen");
}

TEST_F(FilmDrawerTest, TheToggleNegatesTheActivityReadAtTheClick) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(InspectorLayout({filmDefinition(someFilms())}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    drawer.toggleButton()->click();
    // The request goes out by way of the event loop, so the test waits for it to be counted before
    // reading it.
    ASSERT_TRUE(runUntil([&] { return count(kApply) == 1; }));
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.front().operations_size(), 1);
    ASSERT_TRUE(applied.front().operations(0).has_set_enabled());
    EXPECT_EQ(applied.front().operations(0).set_enabled().adjustment(),
              DevelopModel::kFilmAdjustment);
    EXPECT_FALSE(applied.front().operations(0).set_enabled().enabled())
        << "no entry counts as on: switched off";
}

TEST_F(FilmDrawerTest, NothingAnswersInCompareBeforeOrAnotherTool) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(InspectorLayout({filmDefinition(someFilms())}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    EXPECT_TRUE(drawer.isEnabled());
    for (const Tool tool : {Tool::crop, Tool::mask, Tool::heal}) {
        model.setTool(tool);
        EXPECT_FALSE(drawer.isEnabled());
    }
    // Back to the edit tool first, so that compare alone is what disables the drawer in the next
    // check.
    model.setTool(Tool::edit);
    model.setCompare(Compare::before);
    EXPECT_FALSE(drawer.isEnabled());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Qt holds back mouse and key events from a disabled widget but not enter events, so this one
    // does reach the tile and must be turned down there or further on.
    QApplication::sendEvent(drawer.tile("classic"), &enter);
    EXPECT_EQ(model.liveDrafts().previewedFilm(), std::nullopt)
        << "a disabled tile previews nothing";
    EXPECT_NE(drawer.sheet(), nullptr) << "the previews still render";
}

TEST_F(FilmDrawerTest, ClosingResetsTheSheetAndDropsThePreview) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(InspectorLayout({filmDefinition(someFilms())}));
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    ASSERT_NE(drawer.sheet(), nullptr);
    EXPECT_EQ(drawer.sheet()->version(), std::optional<std::string>("v1"));
    EXPECT_EQ(drawer.sheet()->revision(), std::optional<std::uint32_t>(3));
    // The preview is set on the model and not by hovering a tile, so hiding the drawer has to drop
    // it without a leave event from any tile.
    model.setPreviewedFilm(std::string("classic"));
    drawer.hide();
    EXPECT_EQ(drawer.sheet(), nullptr);
    EXPECT_EQ(model.liveDrafts().previewedFilm(), std::nullopt);
    // The same drawer is hidden and shown again; the sheet belongs to the time it is visible, not
    // to the widget's lifetime.
    drawer.show();
    ASSERT_NE(drawer.sheet(), nullptr) << "shown again, a new sheet";
}

TEST_F(FilmDrawerTest, ACatalogueWithoutTheFilmShowsOnlyTheHeaderAndMakesNoSheet) {
    DevelopModel& model = makeModel();
    // No layout is set in this test, so the drawer finds no film adjustment to build a list, a
    // parameter block or a sheet from.
    openAnswered("v1", testing::session("s", 3));
    FilmDrawer& drawer = show();
    EXPECT_EQ(drawer.list(), nullptr);
    EXPECT_EQ(drawer.parameters(), nullptr);
    EXPECT_EQ(drawer.sheet(), nullptr);
    // The reset names the adjustment by its constant and needs nothing from the catalogue, so the
    // button in the header works here too.
    drawer.resetButton()->click();
    ASSERT_TRUE(runUntil([&] { return count(kApply) == 1; }));
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.front().operations_size(), 1);
    EXPECT_EQ(applied.front().operations(0).reset_adjustment().adjustment(),
              DevelopModel::kFilmAdjustment);
    (void)model;
}

}  // namespace
}  // namespace palomir::develop
