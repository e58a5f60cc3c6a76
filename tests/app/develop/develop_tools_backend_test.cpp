// The develop model's tools, film sheet, presets, LUTs and settings paste over
// the real library: a catalog in a temporary folder with the two synthetic RAW
// photos the build makes.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/film_section.hpp"
#include "palomir/develop/film_sheet.hpp"
#include "real_backend.hpp"
#include "task_waits.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using Kind = CropProportion::Kind;
using palomir::testing::runUntil;
using style::ChangePhase;
using testing::awaitInto;
using testing::madeRaw;
using testing::wait;

using palomir::testing::kGenerous;

// Empty when the document, the adjustment or the parameter is absent, or when the value is not a
// number. An empty optional never equals a number, so a wait such as numberIn(...) == 0.75 simply
// goes on until the value appears.
std::optional<double> numberIn(const std::optional<v1::EditDocument>& document,
                               const std::string& adjustment, const std::string& parameter) {
    if (!document) return std::nullopt;
    const auto state = document->adjustments().find(adjustment);
    // An adjustment the document does not list is no error here; callers that read that as neutral
    // add value_or(0).
    if (state == document->adjustments().end()) return std::nullopt;
    const auto value = state->second.parameters().find(parameter);
    if (value == state->second.parameters().end() || !value->second.has_number())
        return std::nullopt;
    return value->second.number();
}

// Adds the ids of two imported versions to the shared fixture, so that a test can edit one photo
// and look at what happens to the other.
class DevelopToolsOverTheBackend : public testing::DevelopOverTheBackend {
  protected:
    // Imports both synthetic photos and makes the model; false when skipped or failed.
    bool start() {
        const auto versions =
            DevelopOverTheBackend::start({{"synthetic_bayer_rggb_1200.dng", "first.dng"},
                                          {"synthetic_xtrans_1200.dng", "second.dng"}});
        // An empty result leaves first and second unset, so callers must stop when this returns
        // false.
        if (!versions) return false;
        first = (*versions)[0];
        second = (*versions)[1];
        return true;
    }

    std::string first, second;
};

// This is a macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, and
// that has to be the test itself. Both photos are looked for before start(), so a missing one
// skips the test, while a start that fails with both present fails it. The do-while makes the
// whole a single statement.
#define START_OR_SKIP()                                                                           \
    do {                                                                                          \
        if (!madeRaw("synthetic_bayer_rggb_1200.dng") || !madeRaw("synthetic_xtrans_1200.dng")) { \
            GTEST_SKIP() << "the build has not made synthetic_bayer_rggb_1200.dng and "           \
                            "synthetic_xtrans_1200.dng";                                          \
        }                                                                                         \
        ASSERT_TRUE(start());                                                                     \
    } while (false)

// Each step goes through the model as the tools would drive it, and is checked in the document
// before the next one begins, since the turn starts from the 3:2 crop stored by the loop.
TEST_F(DevelopToolsOverTheBackend, ACropATurnAndAWhiteBalancePickLandInTheDocument) {
    START_OR_SKIP();
    ASSERT_TRUE(openPhoto(first));

    // Crop to 1:1 first, so that 3:2 is a change whatever the photo's own shape.
    for (const Kind kind : {Kind::ratio(1, 1), Kind::ratio(3, 2)}) {
        model->selectTool(Tool::crop);
        ASSERT_TRUE(model->cropEditing().crop());
        // The proportion is fitted to the whole photo the crop draft shows.
        const int entered = model->renderViewport().draftRequest();
        // Requests are numbered, so any shown draft numbered at least as high as the one noted on
        // entering is recent enough. Comparing with >= also accepts a later draft that has
        // replaced it.
        ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                             kGenerous));
        model->cropEditing().setCropProportion(kind);
        // Going back to the edit tool is what commits the crop; setCropProportion alone changes
        // only the draft. The queue must then empty before the next round enters the crop tool
        // again.
        model->selectTool(Tool::edit);
        ASSERT_TRUE(runUntil([&] { return model->work()->waitingChanges == 0; }, kGenerous));
        ASSERT_TRUE(settled());
        ASSERT_FALSE(model->failure()) << model->failure()->message;
    }
    const CropEdit held = model->cropEditing().documentCrop();
    const double photoAspect = model->renderViewport().sourceSize().width() /
                               model->renderViewport().sourceSize().height();
    // The crop needs the photo's own aspect to give a ratio in pixels. 3:2 is 1.5, and the
    // tolerance of 0.01 leaves room for rounding to the photo's size.
    EXPECT_NEAR(held.pixelAspect(photoAspect).ratio, 1.5, 0.01)
        << "the document holds the 3:2 crop";
    // The document changes before the new frame is rendered, so the frame is waited for. Any ratio
    // between 1.48 and 1.52 passes.
    ASSERT_TRUE(
        runUntil([&] { return std::abs(model->frameAspectRatio() - 1.5) < 0.02; }, kGenerous))
        << "the frame shows the cropped picture, not " << model->frameAspectRatio();

    // Turning right in the crop tool: the crop comes back turned.
    model->selectTool(Tool::crop);
    const int entered = model->renderViewport().draftRequest();
    ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                         kGenerous));
    // The baseline for the turn: the stored crop has come back as 3:2 with its second flag false.
    ASSERT_EQ(model->cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), false));
    model->cropEditing().turnPhoto(true);
    // An empty queue is not enough, because the crop draft is loaded again after the turn and is
    // read just below; both have to be over.
    ASSERT_TRUE(runUntil(
        [&] { return !model->cropEditing().reloadsCrop() && model->work()->waitingChanges == 0; },
        kGenerous));
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_TRUE(model->cropEditing().crop());
    // A turn keeps the ratio at 3:2 and flips the flag to true; the proportion does not become a
    // 2:3 kind.
    EXPECT_EQ(model->cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), true));
    // The draft and the document must hold exactly the same rectangle, or leaving the tool would
    // count as another change of the crop.
    EXPECT_EQ(model->cropEditing().crop()->rect, model->cropEditing().documentCrop().rect);
    EXPECT_NE(model->cropEditing().documentCrop().rect, held.rect)
        << "the stored crop turned with the photo";
    model->selectTool(Tool::edit);
    ASSERT_TRUE(settled());

    // A white-balance pick.
    model->whiteBalancePick().togglePicksWhiteBalance();
    // The pick is made at the centre of the picture, and only after picking has been switched on
    // by the toggle.
    model->whiteBalancePick().pickWhiteBalance(0.5, 0.5);
    // The pick has no result to wait on, so its effect is polled. Each lookup is guarded, as the
    // document may lack the adjustment or its mode until the pick has been committed.
    ASSERT_TRUE(runUntil(
        [&] {
            if (!model->document()) return false;
            const auto state = model->document()->adjustments().find("white_balance");
            if (state == model->document()->adjustments().end()) return false;
            const auto mode = state->second.parameters().find("mode");
            return mode != state->second.parameters().end() &&
                   mode->second.enumeration() == "custom";
        },
        kGenerous))
        << (model->failure() ? model->failure()->message : "no failure");
    // The temperature depends on the photo's content, so only its presence as a number is checked.
    EXPECT_TRUE(numberIn(model->document(), "white_balance", "temperature_k").has_value());
}

// Leaving a turned crop by opening the other photo (false) or by quitting
// (true): after the program has ended, a new backend finds the turn on the
// photo it was made on, and only there.
class CropKeptOverTheBackend : public DevelopToolsOverTheBackend,
                               public ::testing::WithParamInterface<bool> {};

// Both ways leave the crop tool without an explicit commit; the pending angle has to be written by
// the leaving itself.
TEST_P(CropKeptOverTheBackend, ATurnedCropOutlivesTheProgramOnThePhotoItWasMadeOn) {
    START_OR_SKIP();
    ASSERT_TRUE(openPhoto(first));
    model->selectTool(Tool::crop);
    const int entered = model->renderViewport().draftRequest();
    ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                         kGenerous));
    CropEdit turned = *model->cropEditing().crop();
    // 3.25 has an exact binary form, so the angle read back after the restart can be compared for
    // equality without a tolerance.
    turned.angle = 3.25;
    model->cropEditing().setCrop(turned);
    if (GetParam()) {
        // When quitting, nothing may be left to write once finishEdits is over, so the count is
        // checked at once and not polled as in the other branch.
        ASSERT_TRUE(finish(model->finishEdits(kGenerous)));
        EXPECT_EQ(model->unfinishedEdits(), 0);
    } else {
        // The second photo opens while the first one's crop may still be on its way to the
        // library. The angle must not show up on the new photo, and the count reaching 0 tells
        // that the first one's edit is done.
        ASSERT_TRUE(openPhoto(second));
        EXPECT_EQ(numberIn(model->document(), "crop_rotate", "angle").value_or(0), 0);
        ASSERT_TRUE(runUntil([&] { return model->unfinishedEdits() == 0; }, kGenerous));
    }
    ASSERT_FALSE(model->failure()) << model->failure()->message;

    // The program ends at once, and starts again over the same catalog.
    model.reset();
    // The first backend has to be stopped before another one opens the same catalog, and the model
    // that uses its host is gone by then.
    real.backend().stop();
    client::Backend again(client::linkedBackend(),
                          QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)),
                          std::nullopt);
    scope.start(again.start({}));
    // Waits for the start to end in whatever state, so a backend that fails to start is caught by
    // the next check and not by the timeout.
    ASSERT_TRUE(runUntil(
        [&] { return again.state().kind != client::Backend::State::Kind::starting; }, kGenerous));
    ASSERT_EQ(again.state().kind, client::Backend::State::Kind::ready);
    // The second pair guards against the angle being stored on the photo that was open last: 3.25
    // is expected on the first photo and 0 on the second.
    for (const auto& [id, angle] : {std::pair(first, 3.25), std::pair(second, 0.0)}) {
        v1::GetDocumentRequest request;
        request.set_version_id(id);
        const auto answer = wait(client::EditServiceClient(again.host()).getDocument(request));
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // A document that has never held an angle counts as 0, which is what the untouched photo
        // is expected to give.
        EXPECT_EQ(numberIn(answer.value().document(), "crop_rotate", "angle").value_or(0), angle)
            << (id == first ? "the photo the crop was made on" : "the photo opened after it");
    }
    again.stop();
}

INSTANTIATE_TEST_SUITE_P(Ways, CropKeptOverTheBackend, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The name becomes part of the test's name, where GoogleTest allows
                             // no spaces or punctuation.
                             return std::string(info.param ? "Quitting" : "AnotherPhoto");
                         });

TEST_F(DevelopToolsOverTheBackend, AFilmSheetRendersDecodedTilesCurrentFilmFirst) {
    START_OR_SKIP();
    ASSERT_TRUE(openPhoto(first));
    std::vector<std::string> films;
    for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments()) {
        if (adjustment.id() != DevelopModel::kFilmAdjustment) continue;
        for (const FilmSection& section : FilmSection::sections(adjustment)) {
            for (const v1::EnumerationValue& film : section.films) {
                // The entry for no film is passed over, and collecting stops at three although the
                // loops run on to the end of the catalogue.
                if (film.id() != DevelopModel::kNoFilm && films.size() < 3)
                    films.push_back(film.id());
            }
        }
    }
    ASSERT_EQ(films.size(), 3u) << "the catalogue offers three films";
    // The last film is in effect.
    model->filmChoice().chooseFilm(films[2]);
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->filmChoice().currentFilm(), films[2]);

    FilmSheet sheet(real.host(), clock);
    std::vector<std::string> arrived;
    // Every signal scans all tiles held so far and notes each film once, so arrived keeps the
    // order of first appearance even when a signal repeats known tiles.
    QObject::connect(&sheet, &FilmSheet::tilesChanged, [&] {
        for (const auto& [film, tile] : sheet.tiles()) {
            if (std::find(arrived.begin(), arrived.end(), film) == arrived.end())
                arrived.push_back(film);
        }
    });
    sheet.load(films, *model->versionID(), model->revision(), model->filmChoice().currentFilm(),
               160);
    // Failed films count towards the three, so a render that fails ends the wait at once and shows
    // up in the next check.
    ASSERT_TRUE(
        runUntil([&] { return sheet.tiles().size() + sheet.failed().size() == 3; }, kGenerous));
    EXPECT_TRUE(sheet.failed().empty());
    ASSERT_EQ(arrived.size(), 3u);
    EXPECT_EQ(arrived.front(), films[2]) << "the film in effect comes first";
    for (const auto& [film, tile] : sheet.tiles()) {
        // isCurrent is expected of every tile, so it does not single out the film in effect.
        EXPECT_TRUE(tile.isCurrent);
        // 160, the size given to load, is the length of the longer side, whichever way the photo
        // lies.
        EXPECT_EQ(std::max(tile.image.width(), tile.image.height()), 160) << film;
        EXPECT_EQ(tile.image.colorSpace(), QColorSpace(QColorSpace::SRgb)) << film;
    }
    EXPECT_FALSE(sheet.isSlow());
}

TEST_F(DevelopToolsOverTheBackend, APresetSavedFromOnePhotoReachesTheOther) {
    START_OR_SKIP();
    ASSERT_TRUE(openPhoto(first));
    // The ended phase commits the value instead of leaving it as a draft. 0.75 is exact in binary,
    // so it can be waited for with ==.
    model->setParameter("exposure", "exposure_ev", 0.75, ChangePhase::ended);
    ASSERT_TRUE(runUntil(
        [&] { return numberIn(model->document(), "exposure", "exposure_ev") == 0.75; }, kGenerous));
    ASSERT_TRUE(settled());
    const std::optional<bool> saved = finish(model->looks().savePreset("Brighter"));
    // finish adds an optional around the task's own answer: the outer one is empty if the task did
    // not end, the inner bool tells whether the preset was saved.
    ASSERT_TRUE(saved && *saved) << (model->failure() ? model->failure()->message : "");
    const std::optional<std::vector<v1::Preset>> presets = finish(model->looks().presets());
    ASSERT_TRUE(presets);
    // The list may hold other presets too, so the saved one is looked up by name and not by
    // position.
    const auto preset = std::find_if(presets->begin(), presets->end(),
                                     [](const v1::Preset& p) { return p.name() == "Brighter"; });
    ASSERT_NE(preset, presets->end());

    ASSERT_TRUE(openPhoto(second));
    // Makes sure the second photo does not have the value yet; otherwise the wait after apply
    // would pass without the preset having done anything. A photo with no exposure stored passes
    // too.
    ASSERT_NE(numberIn(model->document(), "exposure", "exposure_ev"), 0.75);
    model->looks().apply(*preset);
    // The preset's job ends in a committed document, which the model reloads.
    ASSERT_TRUE(runUntil(
        [&] { return numberIn(model->document(), "exposure", "exposure_ev") == 0.75; }, kGenerous))
        << (model->failure() ? model->failure()->message : "no failure");
    // Applying the preset and reloading must leave the second photo open.
    EXPECT_EQ(*model->versionID(), second);
}

TEST_F(DevelopToolsOverTheBackend, ALutUnderAFolderWithASpaceIsImportedAndListed) {
    START_OR_SKIP();
    // The encodings are asked for and chosen by their display flag, so the test depends on no
    // particular id.
    const std::optional<std::vector<v1::LutEncoding>> encodings =
        finish(model->looks().lutEncodings());
    ASSERT_TRUE(encodings);
    ASSERT_GE(encodings->size(), 1u);
    // A scene-referred input and a display-referred output, as a creative look takes them.
    const auto scene =
        std::find_if(encodings->begin(), encodings->end(),
                     [](const v1::LutEncoding& encoding) { return !encoding.display(); });
    const auto display =
        std::find_if(encodings->begin(), encodings->end(),
                     [](const v1::LutEncoding& encoding) { return encoding.display(); });
    ASSERT_NE(scene, encodings->end());
    ASSERT_NE(display, encodings->end());
    const std::string input = scene->id();
    const std::string output = display->id();

    // Both the folder and the file name contain a space, and the path reaches the import as a file
    // URL, so it must survive the way there and back.
    const fs::path folder = real.photos() / "my looks";
    fs::create_directories(folder);
    const fs::path file = folder / "warm look.cube";
    {
        // The inner block closes the file before the import reads it; without that, the rows could
        // still sit in the write buffer.
        QFile cube(QString::fromStdString(file.string()));
        ASSERT_TRUE(cube.open(QIODevice::WriteOnly));
        cube.write("TITLE \"warm\"\nLUT_3D_SIZE 2\n");
        // A .cube table lists red fastest and blue slowest, so r is the innermost loop. Size 2
        // gives 2 × 2 × 2 = 8 rows, from 0 0 0 to 1 1 0.9; scaling blue by 0.9 makes the table
        // differ from one that changes nothing.
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r)
                    cube.write(QByteArray::number(r) + " " + QByteArray::number(g) + " " +
                               QByteArray::number(b * 0.9) + "\n");
    }
    const std::optional<std::optional<v1::Lut>> imported = finish(model->looks().importLUT(
        QUrl::fromLocalFile(QString::fromStdString(file.string())), input, output));
    // Two things are checked: that the import task ended, and that it brought back a LUT.
    ASSERT_TRUE(imported && *imported) << (model->failure() ? model->failure()->message : "");
    const std::string id = (*imported)->lut_id();
    EXPECT_FALSE(id.empty());
    const std::optional<std::vector<v1::Lut>> luts = finish(model->looks().luts());
    ASSERT_TRUE(luts);
    EXPECT_TRUE(std::any_of(luts->begin(), luts->end(),
                            [&](const v1::Lut& lut) { return lut.lut_id() == id; }));
}

TEST_F(DevelopToolsOverTheBackend, PasteAfterCopyChangesTheOtherPhoto) {
    START_OR_SKIP();
    client::SettingsClipboard clipboard(real.host());
    // The model is handed a plain pointer to a local of this test, so the clipboard is withdrawn
    // again at the end, before it goes out of scope while the model lives on.
    model->services().setClipboard(&clipboard);
    ASSERT_TRUE(openPhoto(first));
    model->setParameter("exposure", "exposure_ev", -0.5, ChangePhase::ended);
    ASSERT_TRUE(runUntil(
        [&] { return numberIn(model->document(), "exposure", "exposure_ev") == -0.5; }, kGenerous));
    ASSERT_TRUE(settled());
    // Copying only leaves a request that names the version. No settings are on the clipboard until
    // they have been fetched and stored, as the following steps do.
    model->looks().copySettings();
    ASSERT_TRUE(clipboard.request());
    // What the copy-settings sheet does with the request.
    std::optional<client::Result<v1::CopySettingsResponse>> fetched;
    // Only the exposure adjustment is asked for. The result is written into fetched when the task
    // ends, so it is waited for before use.
    scope.start(awaitInto(clipboard.fetch(clipboard.request()->versionID, {"exposure"}), &fetched));
    ASSERT_TRUE(runUntil([&] { return fetched.has_value(); }, kGenerous));
    ASSERT_TRUE(fetched->ok()) << fetched->error().message;
    // Storing the settings is what makes a paste possible on the next photo.
    clipboard.store(fetched->value().settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);

    // The clipboard keeps what it holds when another photo is opened. The value of -0.5 can only
    // reach this second photo through the paste, since exposure was set on the first one alone.
    ASSERT_TRUE(openPhoto(second));
    EXPECT_TRUE(model->looks().canPasteSettings());
    model->looks().pasteSettings();
    ASSERT_TRUE(runUntil(
        [&] { return numberIn(model->document(), "exposure", "exposure_ev") == -0.5; }, kGenerous))
        << (model->failure() ? model->failure()->message : "no failure");
    model->services().setClipboard(nullptr);
}

}  // namespace
}  // namespace palomir::develop
