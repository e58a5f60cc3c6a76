// The develop screen over a real develop model and the real library: the
// synthetic Bayer and X-Trans photos the build makes, imported into a catalog
// in a temporary folder and opened in the develop view of a 1512 × 945
// window. Each develop command performed and read back from the catalog
// (GetDocument, GetHistory), the keys through the shell's key router, and
// grabs of the whole screen.

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_backend_fixture.hpp"
#include "develop_screen_scene.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/design/command.hpp"
#include "palomir/develop/screen/tool_rail.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/shell/key_router.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;
using style::ChangePhase;

constexpr const char* kBayer = "synthetic_bayer_rggb_1200.dng";
constexpr const char* kXtrans = "synthetic_xtrans_1200.dng";
// The model is given this pair to write the value and the stored document is searched by it, so
// both sides have to use the same keys.
constexpr const char* kAdjustment = "exposure";
constexpr const char* kParameter = "exposure_ev";

// The TEST_P suite passes GetParam() on as the photo index. The suites derived from this class use
// TEST_F, where GetParam() has no value to give, so they name the photo themselves.
class DevelopScreenOverTheBackend : public DevelopOverTheBackend,
                                    public ::testing::WithParamInterface<int> {
  protected:
    // Imports both photos and shows photo `index` (0 Bayer, 1 X-Trans) in the
    // develop view, its first frame painted.
    bool showPhoto(int index) {
        const auto versions =
            DevelopOverTheBackend::start({{kBayer, "first.dng"}, {kXtrans, "second.dng"}});
        if (!versions) return false;
        // The catalog lists the versions in its own order: find each by name.
        for (const std::string& id : *versions) {
            v1::GetVersionRequest request;
            request.set_version_id(id);
            const auto answer = wait(client::CatalogServiceClient(real.host()).getVersion(request));
            if (!answer.ok()) return false;
            const bool first = answer.value().version().file_name() == "first.dng";
            // Takes the version when being first.dng agrees with index being 0: index 0 picks
            // first.dng, and index 1 the one not so named.
            if ((index == 0) == first) versionID = id;
        }
        scene = std::make_unique<DevelopScreenScene>(*model, clock, nullptr);
        model->open(versionID);
        // Waiting for a failure as well as for the details ends the wait at once when the open
        // fails, rather than at the time limit.
        if (!runUntil([&] { return model->details().has_value() || model->failure(); }, kGenerous))
            return false;
        EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
        return !model->failure() && settled() &&
               runUntil([&] { return !scene->view->viewport()->showsLoading(); }, kGenerous);
    }

    void TearDown() override {
        // The scene is built on *model, so it goes before the base fixture is torn down.
        scene.reset();
        DevelopOverTheBackend::TearDown();
    }

    // Returns a reference into list, so the caller must keep the list alive while using the
    // result. An unknown id records a failure and gives back the first command, which needs a list
    // that is not empty.
    const design::Command& command(const std::vector<design::Command>& list, const char* id) {
        for (const design::Command& each : list)
            if (each.id() == QLatin1String(id)) return each;
        ADD_FAILURE() << "no command " << id;
        return list.front();
    }

    // Performs the command when it is enabled now, as a menu would.
    bool perform(const char* id) {
        // The list is asked for afresh on each call, so isEnabled() answers for the model as it is
        // now, and it is kept in a local because found refers into it. A result of false means the
        // command was disabled and nothing ran, which the tests use to check that a command is
        // off.
        const std::vector<design::Command> list = model->commands();
        const design::Command& found = command(list, id);
        if (!found.isEnabled()) return false;
        found.perform()();
        return true;
    }

    // Reads through a service client of its own rather than from the model, so a test sees what
    // the catalog stored. An error records a failure and yields an empty response. Inside a
    // runUntil condition that can happen at any poll, and a later good answer does not take the
    // failure back.
    v1::GetDocumentResponse document() {
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetDocumentResponse();
    }

    v1::GetHistoryResponse history() {
        v1::GetHistoryRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getHistory(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetHistoryResponse();
    }

    // The exposure the catalog holds; none without an entry.
    std::optional<double> storedExposure() {
        // A copy, because document() returns a temporary and the iterators below point into this
        // object.
        const v1::EditDocument stored = document().document();
        const auto state = stored.adjustments().find(kAdjustment);
        if (state == stored.adjustments().end()) return std::nullopt;
        const auto value = state->second.parameters().find(kParameter);
        if (value == state->second.parameters().end()) return std::nullopt;
        return value->second.number();
    }

    bool settlesWithExposure(std::optional<double> wanted) {
        // settled() comes first, so the catalog is not read while it is false. The comparison is
        // exact, which suits a value such as 1.0, and nullopt matches a document without the
        // entry.
        return runUntil([&] { return settled() && storedExposure() == wanted; }, kGenerous);
    }

    std::unique_ptr<DevelopScreenScene> scene;
    std::string versionID;
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in: in a helper
// they would leave only the helper, and the test would run on. The do-while makes it a single
// statement.
#define SHOW_OR_SKIP(index)                                                            \
    do {                                                                               \
        if (!madeRaw(kBayer) || !madeRaw(kXtrans))                                     \
            GTEST_SKIP() << "the build has not made " << kBayer << " and " << kXtrans; \
        ASSERT_TRUE(showPhoto(index));                                                 \
    } while (false)

TEST_P(DevelopScreenOverTheBackend, EachCommandDoesWhatItSaysInTheCatalog) {
    SHOW_OR_SKIP(GetParam());
    EXPECT_FALSE(model->failure().has_value());
    // Counted before the edit, so the check further down does not depend on how many steps a newly
    // imported photo starts with.
    const std::uint32_t firstSteps = std::uint32_t(history().entries_size());

    // An edit, then undo, redo and reset all, read back from the catalog.
    model->setParameter(kAdjustment, kParameter, 1.0, ChangePhase::ended);
    ASSERT_TRUE(settlesWithExposure(1.0));
    ASSERT_TRUE(perform("develop.undo"));
    // Undo may bring back an older value or leave no entry at all, so this waits for anything but
    // 1.0.
    ASSERT_TRUE(runUntil(
        [&] { return settled() && storedExposure() != std::optional<double>(1.0); }, kGenerous));
    EXPECT_NE(history().redo_revision(), 0u);
    ASSERT_TRUE(perform("develop.redo"));
    ASSERT_TRUE(settlesWithExposure(1.0));
    EXPECT_EQ(history().redo_revision(), 0u);
    ASSERT_TRUE(perform("develop.resetAll"));
    // A reset may remove the entry or store 0; value_or(0) accepts both.
    ASSERT_TRUE(
        runUntil([&] { return settled() && storedExposure().value_or(0) == 0; }, kGenerous));
    // The edit alone would give firstSteps + 1. One more shows that history grew beyond that edit:
    // starting from 1 step, at least 3 are needed.
    EXPECT_GT(std::uint32_t(history().entries_size()), firstSteps + 1);
    // A redo at the newest revision is no failure.
    ASSERT_TRUE(perform("develop.redo"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->failure().has_value());

    // The compare modes toggle, the zooms step.
    ASSERT_TRUE(perform("develop.compare.split"));
    EXPECT_EQ(model->renderViewport().compare(), Compare::split);
    // A mode replaces the one that is on without passing through off, while performing the mode
    // that is already on turns compare off.
    ASSERT_TRUE(perform("develop.compare.sideBySide"));
    EXPECT_EQ(model->renderViewport().compare(), Compare::sideBySide);
    ASSERT_TRUE(perform("develop.compare.sideBySide"));
    ASSERT_TRUE(perform("develop.compare.before"));
    EXPECT_EQ(model->renderViewport().compare(), Compare::before);
    ASSERT_TRUE(perform("develop.compare.before"));
    EXPECT_EQ(model->renderViewport().compare(), Compare::off);
    // The view starts at fit, where zooming out is disabled. From there the commands go to scale
    // 1, to 2, back to 1 and then to fit.
    EXPECT_FALSE(perform("develop.zoomOut"));
    ASSERT_TRUE(perform("develop.zoom"));
    EXPECT_EQ(model->renderViewport().zoom(), Zoom::scale(1));
    ASSERT_TRUE(perform("develop.zoomIn"));
    EXPECT_EQ(model->renderViewport().zoom(), Zoom::scale(2));
    ASSERT_TRUE(perform("develop.zoomOut"));
    EXPECT_EQ(model->renderViewport().zoom(), Zoom::scale(1));
    ASSERT_TRUE(perform("develop.zoomFit"));
    EXPECT_TRUE(model->renderViewport().zoom().isFit());
    ASSERT_TRUE(settled());

    // The drawers and the white-balance picker.
    ASSERT_TRUE(perform("develop.film"));
    EXPECT_EQ(model->arrangement().drawer(), Drawer::film);
    EXPECT_NE(scene->view->drawer(), nullptr);
    // Opening a drawer replaces the open one, and the command of the open drawer closes it.
    ASSERT_TRUE(perform("develop.enhance"));
    EXPECT_EQ(model->arrangement().drawer(), Drawer::enhance);
    ASSERT_TRUE(perform("develop.enhance"));
    EXPECT_EQ(model->arrangement().drawer(), std::nullopt);
    ASSERT_TRUE(perform("develop.whiteBalance"));
    EXPECT_TRUE(model->whiteBalancePick().picksWhiteBalance());
    ASSERT_TRUE(perform("develop.whiteBalance"));
    EXPECT_FALSE(model->whiteBalancePick().picksWhiteBalance());

    // Turning the crop proportion in the crop tool; the turned crop is stored on leaving.
    EXPECT_FALSE(perform("develop.crop.turnProportion"));
    model->selectTool(Tool::crop);
    // The crop need not be there as soon as the tool is chosen, and the next line reads through
    // the optional, so it has to be waited for.
    ASSERT_TRUE(runUntil([&] { return model->cropEditing().crop().has_value(); }, kGenerous));
    const CropEdit before = *model->cropEditing().crop();
    ASSERT_TRUE(perform("develop.crop.turnProportion"));
    ASSERT_TRUE(model->cropEditing().crop().has_value());
    // Turning may change the rectangle, the proportion or both; the check fails only when both are
    // unchanged.
    EXPECT_FALSE(model->cropEditing().crop()->rect == before.rect &&
                 model->cropEditing().crop()->proportion == before.proportion);
    model->selectTool(Tool::edit);
    ASSERT_TRUE(runUntil(
        [&] { return settled() && document().document().adjustments().count("crop_rotate") > 0; },
        kGenerous));

    // A retouch spot made, selected and removed.
    model->selectTool(Tool::heal);
    model->spotEditing().addSpot(QPointF(0.5, 0.5), 0.05);
    ASSERT_TRUE(runUntil(
        [&] { return settled() && document().document().retouch_spots_size() == 1; }, kGenerous));
    // Nothing here selected the spot, so adding it must have done so; the remove command then acts
    // on that selection.
    ASSERT_TRUE(model->spotEditing().selectedSpotID().has_value());
    ASSERT_TRUE(perform("develop.spot.remove"));
    ASSERT_TRUE(runUntil(
        [&] { return settled() && document().document().retouch_spots_size() == 0; }, kGenerous));
    EXPECT_FALSE(perform("develop.spot.remove"));
    EXPECT_FALSE(model->failure().has_value());
}

INSTANTIATE_TEST_SUITE_P(BayerAndXTrans, DevelopScreenOverTheBackend, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Bayer") : std::string("XTrans");
                         });

class DevelopKeysOverTheBackend : public DevelopScreenOverTheBackend {};

TEST_F(DevelopKeysOverTheBackend, KeysReachTheCommandsAndXFallsThroughToReject) {
    SHOW_OR_SKIP(0);
    int rejected = 0;
    // After the develop list, the library's reject on "x", as the develop
    // workspace lists it.
    const design::Command reject(
        QStringLiteral("library.flag.reject"),
        client::LocalizedText{QStringLiteral("PalomirLibraryCore"), QStringLiteral("reject")},
        client::LocalizedText{QStringLiteral("PalomirLibraryCore"),
                              QStringLiteral("library.section.photo")},
        design::KeyEquivalent(U'x'), design::Modifiers(), true, true, [&] { ++rejected; });
    shell::KeyRouter router;
    router.setWindow(&scene->window);
    router.start(
        [&] {
            // The reject command goes after the develop commands, and it shares the x key with the
            // crop turn. The router is expected to pass over a disabled command and take the next
            // match: outside the crop tool the turn is disabled and reject runs, inside it the
            // turn comes first.
            std::vector<design::Command> list = model->commands();
            list.push_back(reject);
            return list;
        },
        [] { return false; });
    QWidget* target = scene->view->viewport();
    const auto key = [&](Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, code, modifiers);
        QApplication::processEvents();
    };

    // The modifier must count: Shift+Y and plain Y reach different modes. Plain Y over split moves
    // straight to side by side, and a second one turns compare off.
    key(Qt::Key_Y, Qt::ShiftModifier);
    EXPECT_EQ(model->renderViewport().compare(), Compare::split);
    key(Qt::Key_Y);
    EXPECT_EQ(model->renderViewport().compare(), Compare::sideBySide);
    key(Qt::Key_Y);
    EXPECT_EQ(model->renderViewport().compare(), Compare::off);
    key(Qt::Key_Backslash);
    EXPECT_EQ(model->renderViewport().compare(), Compare::before);
    key(Qt::Key_Backslash);
    EXPECT_EQ(model->renderViewport().compare(), Compare::off);

    // W picks white balance, Z zooms (before the crop makes the picture smaller than the area).
    key(Qt::Key_W);
    EXPECT_TRUE(model->whiteBalancePick().picksWhiteBalance());
    key(Qt::Key_W);
    EXPECT_FALSE(model->whiteBalancePick().picksWhiteBalance());
    key(Qt::Key_Z);
    EXPECT_FALSE(model->renderViewport().zoom().isFit());
    key(Qt::Key_Z);
    EXPECT_TRUE(model->renderViewport().zoom().isFit());
    // "x" outside the crop tool rejects; inside it turns the proportion.
    key(Qt::Key_X);
    EXPECT_EQ(rejected, 1);
    model->selectTool(Tool::crop);
    ASSERT_TRUE(runUntil([&] { return model->cropEditing().crop().has_value(); }, kGenerous));
    const CropEdit before = *model->cropEditing().crop();
    key(Qt::Key_X);
    EXPECT_EQ(rejected, 1);
    EXPECT_FALSE(model->cropEditing().crop()->rect == before.rect &&
                 model->cropEditing().crop()->proportion == before.proportion);
    model->selectTool(Tool::edit);
    // Leaving the crop tool stores the crop, so this lets that finish before the spot edit starts.
    ASSERT_TRUE(settled());

    // Delete removes the selected spot only in the heal tool.
    model->selectTool(Tool::heal);
    model->spotEditing().addSpot(QPointF(0.4, 0.4), 0.05);
    ASSERT_TRUE(runUntil(
        [&] { return settled() && document().document().retouch_spots_size() == 1; }, kGenerous));
    model->selectTool(Tool::edit);
    key(Qt::Key_Backspace);
    // Gives a removal, had the key caused one, time to reach the catalog before the spots are
    // counted.
    ASSERT_TRUE(settled());
    EXPECT_EQ(document().document().retouch_spots_size(), 1);
    model->selectTool(Tool::heal);
    // The selection may not have outlived the change to the edit tool. front() has a spot to give
    // because the catalog still held one above.
    if (!model->spotEditing().selectedSpotID())
        model->spotEditing().setSelectedSpotID(model->spotEditing().spots().front().id());
    key(Qt::Key_Backspace);
    ASSERT_TRUE(runUntil(
        [&] { return settled() && document().document().retouch_spots_size() == 0; }, kGenerous));

    // Stopped while the window it was given still exists; the scene holding that window goes in
    // TearDown().
    router.stop();
}

class DevelopScreenShots : public DevelopScreenOverTheBackend {};

TEST_F(DevelopScreenShots, TheWholeScreenInEachState) {
    SHOW_OR_SKIP(0);
    scene->shots(QStringLiteral("photo"));
    for (const Drawer drawer : {Drawer::history, Drawer::looks, Drawer::film, Drawer::enhance}) {
        model->arrangement().setDrawer(drawer);
        ASSERT_TRUE(settled());
        scene->shots(QStringLiteral("drawer-") + rawValue(drawer));
    }
    model->arrangement().setDrawer(std::nullopt);
    // The settings add up from here: the names stay on for the no-filmstrip and failure grabs too.
    model->arrangement().setShowsToolNames(true);
    ASSERT_TRUE(settled());
    scene->shots(QStringLiteral("names"));
    model->arrangement().setShowsFilmstrip(false);
    ASSERT_TRUE(settled());
    scene->shots(QStringLiteral("no-filmstrip"));
    // The failure is set by hand, with no request behind it, and comes last because nothing in
    // this test clears it again.
    model->setFailure(client::PalomirError(v1::ERROR_CODE_NOT_FOUND, "gone",
                                           {{"path", std::string("/photos/first.dng")}}));
    scene->shots(QStringLiteral("failure"));
    EXPECT_NE(scene->view->notice(), nullptr);
}

}  // namespace
}  // namespace palomir::develop::testing
