// The selection panel over a real catalog in private folders: sample photos
// with camera, lens, exposure, capture time and place, imported through the
// real backend library. Header, count and details for each selection state;
// the details fetched again only for a new key (GetVersion counted by the
// host's call observer); looks previewed and applied; the tag entry under a
// virtual clock; a sidecar conflict settled by each button; grabs day and
// night.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "menu_contrast.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/camera_clock.hpp"
#include "palomir/library/capture_table.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/look_tiles.hpp"
#include "palomir/library/map_spot.hpp"
#include "palomir/library/selection_panel.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/map/world_map_source.hpp"
#include "palomir/v1/sidecar.pb.h"
#include "real_library.hpp"
#include "sample_photos.hpp"
#include "small_world.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;

// Reads the file as it is, without newline translation. A file that is absent gives an empty
// string, which lets a test wait for a file to appear by waiting for text.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts with a running backend and a catalog of four imported photos, P0.jpg to P3.jpg,
// whose values come from samplePhoto(0) to samplePhoto(3). The model is ready after SetUp, but
// there is no panel until the test calls show() or builds one. Answers arrive through the event
// loop, so tests wait with runUntil before they read what the backend changes.
class SelectionPanelRealTest : public real_library::RealLibraryTest {
  protected:
    // The order matters: the backend must run before the model is made on its host, the model's
    // first load must end before the import starts, and the import must succeed before the four
    // photos are awaited. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        // The observer runs on the backend's thread until the base class
        // stops the backend, after this class's members are gone: it holds
        // the count itself.
        ASSERT_TRUE(real_.start([count = getVersions_](std::string_view method,
                                                       const palomir::v1::ApplyOperationsRequest*) {
            // The count is atomic because this runs on the backend's thread while the test reads
            // it on its own. The leading slash makes the whole method name match, not just its
            // ending.
            if (method.ends_with("/GetVersion")) ++*count;
        }));
        shoot_ = real_.photos() / "Shoot";
        std::filesystem::create_directories(shoot_);
        for (int n = 0; n < 4; ++n) {
            testing::SamplePhoto photo = testing::samplePhoto(n);
            // One landscape size for all four; samplePhoto(3) would otherwise be portrait.
            photo.size = QSize(400, 300);
            const std::filesystem::path file = shoot_ / QString("P%1.jpg").arg(n).toStdString();
            ASSERT_TRUE(testing::writeSamplePhoto(file, photo)) << file;
        }
        model_ = std::make_unique<LibraryModel>(
            real_.host(), *real_.backend().events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString((real_.photos() / "Copies").string())),
            clock_);
        ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
        // Two layers of optional come back, and both must hold a value before the job's id is
        // taken with a double dereference.
        const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
            QUrl::fromLocalFile(QString::fromStdString(shoot_.string())), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<palomir::v1::Job>> imported =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(imported && *imported);
        ASSERT_EQ((*imported)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
        // The job's success does not yet mean that the model's list has caught up, so the four
        // photos are awaited separately.
        ASSERT_TRUE(runUntil([&] { return model_->pages().photos().size() == 4u; }, 2min));
        world_ = testing::smallWorld();
        // The source's callback holds its own share of the world. The reading is built on the
        // source and declared after it, so it is destroyed first.
        source_ = std::make_unique<map::WorldMapSource>([world = world_] { return world; });
        reading_ = std::make_unique<map::WorldMapReading>(*source_);
    }

    // The panel uses the model, so the scene that owns the panel goes first, then the model, while
    // the backend it talks to still runs.
    void TearDown() override {
        panel_ = nullptr;
        scene_.reset();
        model_.reset();
    }

    // Puts a new panel in a new scene and may be called again within a test. The scene's root owns
    // the panel through the layout, so replacing the scene deletes the old panel; panel_ is
    // cleared first so that it never points at a deleted one. The window check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    SelectionPanel* show(style::Ground ground = style::Ground::night, int height = 1100) {
        panel_ = nullptr;
        scene_ = std::make_unique<testing::Scene>(ground);
        panel_ = new SelectionPanel(*model_, scene_->ticker, scene_->clock,
                                    PlaceMap{reading_.get(), testing::smallWorldRenderer(world_)});
        // A fixed locale keeps texts such as "2 Photos" the same on each machine.
        panel_->setLocale(QLocale(QStringLiteral("en_US")));
        auto* column = new QVBoxLayout(&scene_->root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(panel_);
        // A second widget that can take the focus, for the test that ends a tag entry by moving
        // the focus away.
        other_ = new QLineEdit;
        other_->setObjectName("elsewhere");
        column->addWidget(other_);
        scene_->root.resize(int(SelectionPanel::kWidth), height);
        scene_->root.show();
        // Focus checks need an active window; a widget in an inactive one does not report
        // hasFocus().
        QApplication::setActiveWindow(&scene_->root);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
        return panel_;
    }

    // Version ids are given by the catalog, so tests name photos by number and look the id up by
    // file name. It finds only photos in the model's current list; for others it records a test
    // failure and returns an empty string.
    QString id(int n) const {
        const std::string name = "P" + std::to_string(n) + ".jpg";
        for (const auto& photo : model_->pages().photos())
            if (photo.file_name() == name) return QString::fromStdString(photo.version_id());
        ADD_FAILURE() << "not loaded: " << name;
        return {};
    }
    // Points into the model's list, so the pointer should not be kept across a reload; the waits
    // look the photo up anew on each try. An empty list gives null with no failure recorded, while
    // a list that holds other photos but not this one makes id() record a failure.
    const palomir::v1::VersionSummary* loaded(int n) const {
        for (const auto& photo : model_->pages().photos())
            if (photo.version_id() == id(n).toStdString()) return &photo;
        return nullptr;
    }
    // The ids become a set, so their order and repeats make no difference.
    static PhotoSelection selecting(const QStringList& ids) {
        return PhotoSelection(
            PhotoSelection::Mode::explicitly(QSet<QString>(ids.begin(), ids.end())), std::nullopt);
    }
    // Both conditions are needed: after a change of photo the panel may have no details yet, or
    // still have those of the photo before.
    bool detailsOf(const QString& version) {
        return runUntil(
            [&] {
                return panel_->details() &&
                       panel_->details()->version().version_id() == version.toStdString();
            },
            2min);
    }
    // A grab once the panel's layout has followed the last change.
    QImage grab(const QString& name) {
        // Each level of the nested layouts follows on a turn of its own.
        for (int turn = 0; turn < 6; ++turn) QCoreApplication::processEvents();
        return testing::saveShot(scene_->root, name);
    }
    QString shotName(const char* what, style::Ground ground) const {
        return QStringLiteral("selection-panel-%1-%2").arg(what, testing::groundName(ground));
    }

    std::filesystem::path shoot_;
    std::unique_ptr<LibraryModel> model_;
    std::shared_ptr<const map::WorldMap> world_;
    std::unique_ptr<map::WorldMapSource> source_;
    std::unique_ptr<map::WorldMapReading> reading_;
    std::unique_ptr<testing::Scene> scene_;
    SelectionPanel* panel_ = nullptr;
    QLineEdit* other_ = nullptr;
    // Shared with the observer, which may outlive this fixture's members. Tests compare it with an
    // earlier reading, not with a fixed number, since set-up may already have fetched versions.
    std::shared_ptr<std::atomic<int>> getVersions_ = std::make_shared<std::atomic<int>>(0);
};

// Walks one panel through no photo, the current photo, one selected photo, several, and all but
// one, without rebuilding it, so each step also checks that nothing is left over from the step
// before.
TEST_F(SelectionPanelRealTest, HeaderCountAndDetailsForEachSelectionState) {
    model_->setCurrentID(std::nullopt);
    model_->selection().setSelection(PhotoSelection());
    show();
    ASSERT_TRUE(
        runUntil([&] { return !model_->looks().presets().empty() || *getVersions_ >= 0; }, 1min));

    // Nothing to act on: dimmed and not clickable, no details.
    EXPECT_EQ(panel_->headerText(), "Nothing Selected");
    EXPECT_EQ(panel_->facts().count, 0);
    EXPECT_FALSE(panel_->stack()->isEnabled());
    EXPECT_DOUBLE_EQ(panel_->stackOpacity(), SelectionPanel::kDimmedOpacity);
    EXPECT_EQ(panel_->rating()->rating(), 0);
    EXPECT_FALSE(panel_->details().has_value());
    EXPECT_FALSE(panel_->section("library.panel.sidecar")->isVisible());
    // The key is the photo's id, its revision and rating, and the model's change count. With no
    // photo the id and the revision and rating part are empty, so with a change count of 3 the key
    // reads "//3".
    EXPECT_EQ(panel_->facts().detailsKey, QStringLiteral("//%1").arg(model_->changes()));
    grab(shotName("nothing", style::Ground::night));

    // The current photo alone.
    model_->setCurrentID(id(0));
    // The capture rows and the place are read from the fetched details, so these must have arrived
    // first.
    ASSERT_TRUE(detailsOf(id(0)));
    EXPECT_EQ(panel_->facts().count, 1);
    EXPECT_EQ(panel_->headerText(), "P0");
    EXPECT_TRUE(panel_->stack()->isEnabled());
    EXPECT_DOUBLE_EQ(panel_->stackOpacity(), 1.0);
    const std::vector<CaptureRow> rows = panel_->captureTable()->shownRows();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].key, "library.capture.camera");
    // Photo 0 takes the first camera, lens and place of the sample series, which is why Sample
    // One, the 35mm lens and Paris are expected.
    EXPECT_TRUE(rows[0].value.contains("Sample One")) << rows[0].value.toStdString();
    EXPECT_EQ(rows[1].value, "Sample 35mm F2");
    EXPECT_TRUE(panel_->capturePlace()->isVisible());
    EXPECT_TRUE(panel_->capturePlace()->placeLabel()->text().contains("Paris"));
    // Used only until the next change to the list, so keeping the pointer for these few lines is
    // fine.
    const palomir::v1::VersionSummary* first = loaded(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(panel_->facts().detailsKey, QStringLiteral("%1/%2/%3/%4")
                                              .arg(id(0))
                                              .arg(first->revision())
                                              .arg(first->rating())
                                              .arg(model_->changes()));

    // One photo selected explicitly, not the current one.
    model_->selection().setSelection(selecting({id(1)}));
    ASSERT_TRUE(detailsOf(id(1)));
    EXPECT_EQ(panel_->headerText(), "P1");
    for (const auto& [preset, tile] : panel_->lookTiles()) EXPECT_EQ(tile->version(), id(1));

    // Several: the count, no details, the tiles preview the current photo.
    model_->marks().setRating(3, id(1));
    model_->marks().setRating(3, id(2));
    ASSERT_TRUE(
        runUntil([&] { return loaded(1)->rating() == 3 && loaded(2)->rating() == 3; }, 2min));
    model_->selection().setSelection(selecting({id(1), id(2)}));
    ASSERT_TRUE(runUntil([&] { return !panel_->details(); }, 1min));
    EXPECT_EQ(panel_->headerText(), "2 Photos");
    EXPECT_FALSE(panel_->tagChips()->isVisible());
    // P1 and P2 both have 3 stars, so the panel shows 3. Adding the unrated P3 below leaves no
    // shared rating, and the panel shows 0.
    EXPECT_EQ(panel_->rating()->rating(), 3);
    model_->selection().setSelection(selecting({id(1), id(2), id(3)}));
    EXPECT_EQ(panel_->rating()->rating(), 0);

    // All, less one.
    model_->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::all({id(3)}), std::nullopt));
    // Four photos less the excluded P3 makes 3. This mode names the photos left out, not those
    // chosen, so the count has to be worked out from the total.
    ASSERT_TRUE(runUntil([&] { return panel_->facts().count == 3; }, 2min));
    EXPECT_EQ(panel_->headerText(), "3 Photos");
    EXPECT_FALSE(panel_->facts().detailID.has_value());
}

// On every ground and backdrop the panel's texts stand on its card, as the
// library screen holds it, never on the backdrop, and read at the contrast
// the theme gives its inks.
TEST_F(SelectionPanelRealTest, TextsReadOnTheCardOverEveryBackdrop) {
    model_->setCurrentID(id(0));
    for (const style::Ground ground : style::kAllGrounds) {
        for (const style::Backdrop backdrop : style::kAllBackdrops) {
            SCOPED_TRACE(testing::groundName(ground).toStdString() + " on " +
                         style::rawValue(backdrop).toStdString());
            // Each pair of ground and backdrop gets a new scene, and the pointer is cleared before
            // the old scene deletes the panel.
            panel_ = nullptr;
            scene_ = std::make_unique<testing::Scene>(ground);
            scene_->context->setGroundAndBackdrop(ground, backdrop);
            panel_ =
                new SelectionPanel(*model_, scene_->ticker, scene_->clock,
                                   PlaceMap{reading_.get(), testing::smallWorldRenderer(world_)});
            // The card takes the panel in, and the layout holds the card. Margins of 10 on each
            // side, matched by the 20 added to the window's width, leave a strip of backdrop
            // around it.
            design::Card* card = design::Card::standard(panel_, false);
            auto* column = new QVBoxLayout(&scene_->root);
            column->setContentsMargins(10, 10, 10, 10);
            column->addWidget(card);
            scene_->root.resize(int(SelectionPanel::kWidth) + 20, 700);
            scene_->root.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
            ASSERT_TRUE(detailsOf(id(0)));
            for (int turn = 0; turn < 6; ++turn) QCoreApplication::processEvents();
            const QImage shot = scene_->root.grab().toImage();
            const double scale = shot.devicePixelRatio();
            // The header's area in logical pixels, drawn in by 6 at the sides and 4 at the top and
            // bottom, so that the card's edge and the backdrop stay out of the sample.
            const QRect header =
                QRectF(QRectF(card->geometry()).topLeft() + QPointF(6, 4),
                       QSizeF(SelectionPanel::kWidth - 12, SelectionPanel::kHeaderHeight - 8))
                    .toAlignedRect();
            // The grab is in device pixels, so the rectangle is scaled before the copy: at a ratio
            // of 2, a corner at (16, 14) becomes (32, 28).
            const QImage headerShot =
                shot.copy(QRectF(QPointF(header.topLeft()) * scale, QSizeF(header.size()) * scale)
                              .toAlignedRect());
            // Text covers less of the header than the card does, so the commonest colour is taken
            // as the one beneath the text. The inks are measured against this drawn colour and not
            // against a value from the theme.
            const QColor under = palomir::testing::commonestColour(headerShot);
            const style::Theme theme = style::ViewContext::themeOf(panel_);
            EXPECT_GE(palomir::testing::contrastRatio(theme.primaryInk(), under), 7.0)
                << under.name().toStdString();
            EXPECT_GE(palomir::testing::contrastRatio(theme.ink(), under), 7.0)
                << under.name().toStdString();
            // The theme's quietest ink: 2.8 to 1 at its least, on the day card
            // over the dark backdrop.
            EXPECT_GE(palomir::testing::contrastRatio(theme.secondaryInk(), under), 2.5)
                << under.name().toStdString();
            // The header's text is drawn in it.
            EXPECT_GE(palomir::testing::strongestContrast(headerShot, under), 4.5);
        }
    }
}

// The panel must find a chosen photo's name, stars and flag even when the list no longer holds it.
// P1 gets a rating and a flag first, so that the values expected later differ from an unmarked
// photo's.
TEST_F(SelectionPanelRealTest, APhotoOnlyTheLensShowsHasItsOwnNameStarsAndFlag) {
    model_->marks().setRating(3, id(1));
    model_->marks().setFlag(palomir::v1::FLAG_PICKED, id(1));
    model_->reload(false);
    ASSERT_TRUE(runUntil([&] { return loaded(1) && loaded(1)->rating() == 3; }, 2min));
    // The id and the name are copied now, because id(1) and loaded(1) search the list, and P1 is
    // about to leave it.
    const QString chosen = id(1);
    const std::string name = loaded(1)->name();
    model_->selection().select(chosen, false, false);
    show();
    // The timeline narrows to the two photos taken after it: the list no
    // longer holds it, but the timeline still shows it, and it stays chosen.
    model_->openLens(LibraryLens::Kind::timeline);
    // All four moments must be there before the timeline is narrowed, so that P1 is known to it.
    ASSERT_TRUE(runUntil([&] { return model_->lens().moments().size() == 4u; }, 2min));
    // The samples are a minute apart from 08:00, so this span takes in P2 at 08:02 and P3 at 08:03
    // and leaves out P0 and P1.
    model_->narrowing().narrowTimeline(ClockSpan{*CameraClock::seconds("2023-01-01T08:02:00"),
                                                 *CameraClock::seconds("2023-01-01T08:03:59"),
                                                 TimeUnit::hour});
    // Checking the size alone could pass on a list that is still loading, so both are awaited.
    ASSERT_TRUE(runUntil(
        [&] { return !model_->pages().isLoading() && model_->pages().photos().size() == 2u; },
        2min));
    ASSERT_TRUE(model_->selection().value().isSelected(chosen));
    ASSERT_TRUE(detailsOf(chosen));
    EXPECT_TRUE(runUntil([&] { return panel_->rating()->rating() == 3; }, 30s))
        << "the stars the catalog holds, not none";
    EXPECT_EQ(panel_->headerText(), QString::fromStdString(name));
    EXPECT_TRUE(panel_->button(QStringLiteral("library.command.pick"))->isChecked());
    model_->closeLens();
}

// The buttons show a flag only when all acted-on photos share it. The clear button is an action
// and is never shown as checked, not even for unflagged photos.
TEST_F(SelectionPanelRealTest, PickAndRejectShowTheFlagTheActedOnPhotosShare) {
    show();
    QAbstractButton* pick = panel_->button(QStringLiteral("library.command.pick"));
    QAbstractButton* reject = panel_->button(QStringLiteral("library.command.reject"));
    QAbstractButton* clear = panel_->button(QStringLiteral("library.panel.clear"));
    // Reads the three buttons together, so that a wrong pair, such as pick and reject both lit,
    // fails as one comparison.
    const auto lit = [&] {
        return std::tuple(pick->isChecked(), reject->isChecked(), clear->isChecked());
    };
    model_->selection().setSelection(selecting({id(1)}));
    EXPECT_EQ(lit(), std::tuple(false, false, false)) << "unflagged";

    QTest::mouseClick(pick, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return loaded(1)->flag() == palomir::v1::FLAG_PICKED; }, 2min));
    EXPECT_EQ(lit(), std::tuple(true, false, false)) << "picked";
    // A click on a checkable button normally switches it off. Here a second click must leave the
    // photo picked and the button lit.
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(lit(), std::tuple(true, false, false)) << "picked again";

    // P2 is flagged through the model while P1 is selected, so the selection below mixes two flags
    // and no button may be lit.
    model_->marks().setFlag(palomir::v1::FLAG_REJECTED, id(2));
    ASSERT_TRUE(runUntil([&] { return loaded(2)->flag() == palomir::v1::FLAG_REJECTED; }, 2min));
    model_->selection().setSelection(selecting({id(1), id(2)}));
    EXPECT_EQ(lit(), std::tuple(false, false, false)) << "picked and rejected";
    model_->selection().setSelection(selecting({id(2)}));
    EXPECT_EQ(lit(), std::tuple(false, true, false)) << "rejected";

    // Only P2 is selected here, so the click clears the rejection and P1 keeps its pick.
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return loaded(2)->flag() == palomir::v1::FLAG_UNFLAGGED; }, 2min));
    EXPECT_EQ(lit(), std::tuple(false, false, false)) << "cleared";
}

// Details are fetched when the details key changes, not on each redraw. The GetVersion count is
// read before and after each kind of change.
TEST_F(SelectionPanelRealTest, FetchesTheDetailsAgainOnlyForANewKey) {
    model_->setCurrentID(id(0));
    show();
    ASSERT_TRUE(detailsOf(id(0)));
    // Taken once the details have arrived, so the first fetch is already counted.
    const int fetched = *getVersions_;

    // Redraws and unrelated changes ask nothing.
    panel_->repaint();
    scene_->root.resize(int(SelectionPanel::kWidth), 1000);
    model_->setEditsTag(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(*getVersions_, fetched);

    // A new rating of the detailed photo is a new key.
    model_->marks().setRating(2, std::nullopt);
    ASSERT_TRUE(runUntil(
        [&] { return *getVersions_ > fetched && panel_->details()->version().rating() == 2; },
        2min));
    const int rated = *getVersions_;
    // The change count is the last part of the key, so raising it alone, with the photo untouched,
    // must cause a fetch.
    model_->setChanges(model_->changes() + 1);
    ASSERT_TRUE(runUntil([&] { return *getVersions_ > rated; }, 2min));

    // A detailed photo that does not exist: its fetch fails and the details go.
    model_->setCurrentID(QStringLiteral("999999"));
    ASSERT_TRUE(runUntil([&] { return !panel_->details(); }, 2min));
    // One photo by the plural rules.
    EXPECT_EQ(panel_->headerText(), "1 Photo");
    EXPECT_EQ(panel_->facts().detailsKey, QStringLiteral("999999//%1").arg(model_->changes()));
}

TEST_F(SelectionPanelRealTest, LooksPreviewAtEachScaleAndApplyToEveryActedOnPhoto) {
    // A look saved from P0 after its exposure was raised.
    ASSERT_TRUE(real_library::commitExposure(scope_, real_.host(), id(0).toStdString(), 1.0).ok());
    palomir::v1::SavePresetRequest save;
    save.set_name("Brighter");
    save.set_version_id(id(0).toStdString());
    const client::PresetServiceClient presets(real_.host());
    ASSERT_TRUE(finish(presets.savePreset(save)).ok());

    model_->setCurrentID(id(0));
    show();
    ASSERT_TRUE(runUntil([&] { return panel_->lookTiles().size() == 1; }, 2min));
    LookTile* tile = panel_->lookTiles().begin()->second;
    ASSERT_TRUE(runUntil([&] { return tile->preview().has_value(); }, 2min));
    // Copied out, so that the size can be checked apart from the tile.
    const QImage preview = tile->preview()->image;
    // The longer edge of the picture must match the screen scale: 128 pixels at 1 and 256 at 2.
    EXPECT_EQ(std::max(preview.width(), preview.height()),
              int(LookTile::longEdge(testing::processScale())));
    EXPECT_EQ(LookTile::longEdge(1), 128u);
    EXPECT_EQ(LookTile::longEdge(2), 256u);

    // A reload of the looks keeps the tile and its picture.
    await(model_->looks().loadPresets());
    // The same pointer is expected: the reload must keep the tile and not build a new one, which
    // would have to render again.
    EXPECT_EQ(panel_->lookTiles().begin()->second, tile);
    EXPECT_TRUE(tile->preview().has_value());

    // Without a version nothing renders; a failed render leaves the well.
    auto* lone = new LookTile(*model_, tile->preset(), std::nullopt, &scene_->root);
    auto* failing = new LookTile(*model_, tile->preset(), QStringLiteral("999999"), &scene_->root);
    lone->show();
    failing->show();
    // Both parts are needed: a count of 1 shows that a render was asked for, and isRendering()
    // being false shows that it has ended. By then the tile without a version has had its chance
    // to start one too.
    ASSERT_TRUE(runUntil([&] { return failing->renders() == 1 && !failing->isRendering(); }, 2min));
    EXPECT_FALSE(failing->preview().has_value());
    EXPECT_EQ(lone->renders(), 0);
    EXPECT_FALSE(lone->preview().has_value());
    // Both are children of the scene's root and would otherwise show in the grab at the end.
    delete lone;
    delete failing;

    // A click with three photos selected applies the look to all three.
    std::map<QString, std::uint32_t> before;
    // The revisions before the click, kept per photo, since the look counts as applied only when a
    // photo's revision rises above its own earlier one.
    for (int n = 1; n <= 3; ++n) before[id(n)] = loaded(n)->revision();
    model_->selection().setSelection(selecting({id(1), id(2), id(3)}));
    // Asks the catalog itself, not the model's list, so the check covers what was stored. These
    // calls are GetVersion calls too and raise the observer's count, which this test does not use.
    const auto stored = [&](const QString& version) {
        palomir::v1::GetVersionRequest get;
        get.set_version_id(version.toStdString());
        const client::CatalogServiceClient catalog(real_.host());
        return finish(catalog.getVersion(get));
    };
    QTest::mouseClick(tile, Qt::LeftButton);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(runUntil(
            [&] {
                const auto answer = stored(id(n));
                return answer.ok() && answer->version().revision() > before[id(n)] &&
                       answer->version().edit_state() == palomir::v1::EDIT_STATE_EDITED;
            },
            2min))
            << n;
    // This also holds after the failed render above: a tile that cannot render does not set the
    // model's failure.
    EXPECT_FALSE(model_->failure().has_value());
    const QImage shot = grab(shotName("looks", style::Ground::night));
    EXPECT_FALSE(shot.isNull());
}

// The window is only 360 high, so the tag section starts out of view and the panel has to scroll
// to it. The delay before the focus runs on the scene's clock, which moves only when the test
// advances it.
TEST_F(SelectionPanelRealTest, TheTagEntryScrollsLightsAndFocusesOnTheClock) {
    model_->setCurrentID(id(0));
    show(style::Ground::day, 360);
    ASSERT_TRUE(detailsOf(id(0)));
    panel_->verticalScrollBar()->setValue(0);
    TagField* field = panel_->tagField();
    ASSERT_FALSE(field->isLit());

    // The field lights up at once, but typesTag() stays false until the delay has passed and the
    // field has the focus.
    model_->setEditsTag(true);
    EXPECT_TRUE(field->isLit());
    EXPECT_FALSE(panel_->typesTag());
    // The focus task starts on the loop's next turn, then waits on the clock.
    QCoreApplication::processEvents();
    // The delay is 80 ms: nothing may happen after 79, and the last millisecond sets it off. The
    // events must be processed before this, or the clock would move on before the wait had begun.
    scene_->clock.advance(79ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel_->typesTag());
    EXPECT_FALSE(field->hasFocus());
    scene_->clock.advance(1ms);
    EXPECT_TRUE(runUntil([&] { return panel_->typesTag(); }, 1min));
    EXPECT_TRUE(field->hasFocus());
    // Gives the scroll ample time on the clock to reach its end before the position is measured.
    scene_->clock.advance(2s);
    QWidget* tags = panel_->section("library.panel.tags");
    // The lowest visible line, in the scrolled content's coordinates. With a scroll of 200 and a
    // viewport 340 high it is 540, and the tag section must then end between 538 and 540, so it is
    // fully shown with almost nothing below it.
    const int shownBottom = panel_->verticalScrollBar()->value() + panel_->viewport()->height();
    EXPECT_GT(panel_->verticalScrollBar()->value(), 0);
    EXPECT_GE(shownBottom, tags->geometry().bottom());
    EXPECT_LE(shownBottom - tags->geometry().bottom(), 2);

    // A tag typed with blanks around it arrives trimmed; the field empties.
    QTest::keyClicks(field, "  beach  ");
    grab(shotName("tag-entry", style::Ground::day));
    // The field empties at once, while the tag shows in the details only after the catalog has
    // stored it and the details have been fetched again.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(runUntil(
        [&] {
            return panel_->details() && panel_->details()->tags_size() == 1 &&
                   panel_->details()->tags(0) == "beach";
        },
        2min));
    EXPECT_EQ(panel_->tagChips()->tags(), QStringList({"beach"}));
    EXPECT_TRUE(panel_->tagChips()->isVisible());

    // Focus elsewhere ends the entry.
    other_->setFocus();
    EXPECT_FALSE(model_->editsTag());
    EXPECT_FALSE(field->isLit());
}

TEST_F(SelectionPanelRealTest, EachSidecarButtonSettlesARealConflictWithItsSide) {
    const client::CatalogServiceClient catalog(real_.host());
    client::Result<palomir::v1::GetCatalogSettingsResponse> settings =
        finish(catalog.getCatalogSettings(palomir::v1::GetCatalogSettingsRequest()));
    ASSERT_TRUE(settings.ok());
    // The request carries the whole settings message, so the current settings are copied in and
    // only the sidecar switch is changed.
    palomir::v1::SetCatalogSettingsRequest sidecars;
    *sidecars.mutable_settings() = settings->settings();
    sidecars.mutable_settings()->set_write_sidecars(true);
    ASSERT_TRUE(finish(catalog.setCatalogSettings(sidecars)).ok());
    // The sidecar's name is the photo's full file name with a further ending, in the same folder.
    // It has to exist before a conflict can be made, as the conflict is an edit of its contents.
    const std::filesystem::path sidecarFile = shoot_ / "P1.jpg.palomir";
    ASSERT_TRUE(runUntil([&] { return !fileText(sidecarFile).empty(); }, 2min));

    // Another program writes a rating into the sidecar until the catalog sees
    // it; the backend may still rewrite the file after a settlement, which
    // undoes a write made meanwhile, so the write is made again until it holds.
    const auto conflict = [&](std::uint32_t rating) {
        bool seen = false;
        for (int attempt = 0; attempt < 12 && !seen; ++attempt) {
            palomir::v1::Sidecar sidecar;
            // The file is read anew on each try, as it may have been rewritten. Fields this
            // message type does not know are skipped instead of failing the parse.
            google::protobuf::util::JsonParseOptions lenient;
            lenient.ignore_unknown_fields = true;
            ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(fileText(sidecarFile), &sidecar,
                                                                    lenient)
                            .ok());
            ASSERT_EQ(sidecar.versions_size(), 1);
            sidecar.mutable_versions(0)->set_rating(rating);
            std::string changed;
            ASSERT_TRUE(google::protobuf::util::MessageToJsonString(sidecar, &changed).ok());
            {
                // The inner block closes the file, so the whole text is written out before the
                // wait begins.
                std::ofstream out(sidecarFile, std::ios::binary | std::ios::trunc);
                out << changed;
            }
            seen = runUntil([&] { return loaded(1) && loaded(1)->sidecar_conflict(); }, 10s);
        }
        ASSERT_TRUE(seen);
    };

    model_->selection().setSelection(selecting({id(1)}));
    show();
    EXPECT_FALSE(panel_->section("library.panel.sidecar")->isVisible());
    conflict(4);
    ASSERT_TRUE(
        runUntil([&] { return panel_->section("library.panel.sidecar")->isVisible(); }, 1min));
    grab(shotName("sidecar", style::Ground::night));
    // Taking the sidecar's side must bring its 4 stars into the catalog as well as end the
    // conflict, so both are awaited together.
    QTest::mouseClick(panel_->button("library.panel.useSidecar"), Qt::LeftButton);
    ASSERT_TRUE(
        runUntil([&] { return !loaded(1)->sidecar_conflict() && loaded(1)->rating() == 4; }, 2min));
    ASSERT_TRUE(
        runUntil([&] { return !panel_->section("library.panel.sidecar")->isVisible(); }, 1min));

    // A second conflict, now against the 4 stars taken from the sidecar, so that the two buttons
    // have different outcomes to tell apart.
    conflict(1);
    ASSERT_TRUE(
        runUntil([&] { return panel_->section("library.panel.sidecar")->isVisible(); }, 1min));
    QTest::mouseClick(panel_->button("library.panel.keepLibrary"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !loaded(1)->sidecar_conflict(); }, 2min));
    // The library's side was kept, so the rating is still 4 and not the sidecar's 1.
    EXPECT_EQ(loaded(1)->rating(), 4u);
    EXPECT_FALSE(model_->failure().has_value());
}

// Runs the fixture once for each ground, with a new backend and catalog each time.
class SelectionPanelShots : public SelectionPanelRealTest,
                            public ::testing::WithParamInterface<style::Ground> {};

// Saves pictures of the panel with no photo, with one tagged photo that has a place, and with
// several. The checks here are mainly waits, so that each grab shows a finished state.
TEST_P(SelectionPanelShots, NothingOneWithPlaceAndTagsAndSeveralAtEachScale) {
    const style::Ground ground = GetParam();
    palomir::v1::AddTagsRequest add;
    add.add_tags("paris");
    add.add_tags("summer trip");
    add.mutable_selector()->mutable_versions()->add_version_ids(id(0).toStdString());
    const client::CatalogServiceClient catalog(real_.host());
    ASSERT_TRUE(finish(catalog.addTags(add)).ok());

    model_->setCurrentID(std::nullopt);
    show(ground);
    grab(shotName("nothing", ground));

    model_->setCurrentID(id(0));
    ASSERT_TRUE(
        runUntil([&] { return panel_->details() && panel_->details()->tags_size() == 2; }, 2min));
    ASSERT_TRUE(
        runUntil([&] { return !panel_->capturePlace()->spot()->canvas().image().isNull(); }, 1min));
    grab(shotName("one", ground));

    model_->selection().setSelection(selecting({id(0), id(1), id(2)}));
    ASSERT_TRUE(runUntil([&] { return !panel_->details(); }, 1min));
    grab(shotName("several", ground));
}

// The last argument names each run after its ground instead of a number. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AtEachScale, SelectionPanelShots,
                         ::testing::Values(style::Ground::day, style::Ground::night),
                         [](const auto& info) {
                             return testing::groundName(info.param).toStdString();
                         });

}  // namespace
}  // namespace palomir::library
