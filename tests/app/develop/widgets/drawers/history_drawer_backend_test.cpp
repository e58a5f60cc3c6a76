// The history drawer over the develop model on the real library: a catalog
// in a temporary folder with the synthetic Bayer photo the build makes, edits
// made through the model and labelled by their rules, the times in English
// and German, a row click that reverts, and snapshots taken through the
// naming prompt, restored and deleted, each followed by a reload. Grabs go
// under test-shots/.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "develop_backend_fixture.hpp"
#include "drawer_scene.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/drawers/history_drawer.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::DrawerScene;

using palomir::testing::kGenerous;

// Model changes applied in a batch carry whole parameter values, unlike setParameter, which takes
// the plain number.
v1::ParameterValue number(double value) {
    v1::ParameterValue made;
    made.set_number(value);
    return made;
}

class HistoryDrawerOverTheBackend : public testing::BayerPhotoOverTheBackend {
  protected:
    // The drawer was built over *model, so the scene goes first, before the base fixture takes
    // down what it set up.
    void TearDown() override {
        scene.reset();
        BayerPhotoOverTheBackend::TearDown();
    }

    // The cast holds because the factory above it makes a DrawerView. The returned reference lasts
    // until the scene is reset or show() is called again.
    DrawerView& show() {
        scene = std::make_unique<DrawerScene>(
            [this](QWidget* parent) { return new DrawerView(*model, Drawer::history, parent); },
            Drawer::history, 560);
        return *static_cast<DrawerView*>(scene->drawer);
    }

    // One committed edit, waited until its revision is shown in the list.
    void edit(const std::function<void()>& make) {
        // The revision is read before the change is made, so even a very quick answer counts as
        // newer. The wait is on the model and not on the rows, which is why the tests call
        // listed() before they read the list.
        const std::uint32_t before = model->revision();
        make();
        ASSERT_TRUE(runUntil([&] { return model->revision() > before; }, kGenerous));
        ASSERT_TRUE(settled());
    }

    bool listed(std::size_t rows) {
        return runUntil(
            [&] {
                DrawerView* drawer = static_cast<DrawerView*>(scene->drawer);
                const std::vector<HistoryRow*> shown = drawer->historyRows();
                // The rows are fetched anew on each poll because a reload may replace them. The
                // size is compared first, so back() is not reached on an empty list as long as the
                // caller asks for at least one row.
                return shown.size() == rows && shown.back()->isCurrent();
            },
            kGenerous);
    }

    std::unique_ptr<DrawerScene> scene;
};

TEST_F(HistoryDrawerOverTheBackend, EditsAreLabelledByTheirRulesAndTimedInTheLocale) {
    OPEN_PHOTO_OR_SKIP();
    DrawerView& drawer = show();
    ASSERT_TRUE(listed(1));
    edit([&] { model->setParameter("exposure", "exposure_ev", 0.7, style::ChangePhase::ended); });
    edit([&] { model->resetAdjustment("exposure"); });
    // Two changes in one apply() make a single revision with two operations. That is how four
    // edits after the opening entry give five rows, and why row 3 cannot take the label of one
    // parameter.
    edit([&] {
        model->apply({Change{"exposure", "exposure_ev", number(0.3)},
                      Change{"color_adjust", "saturation", number(20)}},
                     style::ChangePhase::ended);
    });
    edit([&] { model->setAdjustment("exposure", false); });
    ASSERT_TRUE(listed(5));
    ASSERT_TRUE(model->versionHistory().history().has_value());
    const auto& entries = model->versionHistory().history()->entries();
    ASSERT_EQ(entries.size(), 5);
    const std::vector<HistoryRow*> rows = drawer.historyRows();
    EXPECT_EQ(rows[1]->label(), QStringLiteral("Exposure"))
        << "one set_parameter: the parameter's label";
    EXPECT_EQ(rows[2]->label(), QStringLiteral("Reset Exposure")) << "one reset_adjustment";
    EXPECT_EQ(entries[3].operations_size(), 2);
    // The expected text is resolved from the key stored in the entry, so the check holds whichever
    // action key the library chose for the batch.
    EXPECT_EQ(
        rows[3]->label(),
        client::BackendText::resource(QString::fromStdString(entries[3].action_key())).resolved())
        << "several operations: the action key's text";
    EXPECT_EQ(rows[4]->label(), QStringLiteral("Switch On or Off"))
        << "set_enabled: the action key's text";
    ASSERT_NE(drawer.keptCaption(), nullptr) << "the catalog keeps a number of steps";
    EXPECT_GT(model->versionHistory().history()->history_steps(), 0u);

    // Locale data may put a narrow or plain no-break space before AM and PM. Both become an
    // ordinary space so that the pattern can match. The German form has no day period and is
    // matched as it is.
    const auto normalised = [](QString shown) {
        return shown.replace(QChar(0x202F), QLatin1Char(' '))
            .replace(QChar(0x00A0), QLatin1Char(' '));
    };
    scene->context->setLocale(QLocale(QStringLiteral("en_US")));
    // The edits carry the real time of the run, so the form is checked and not the value: one or
    // two hour digits with a day period in English, always two digits in German. The rows are
    // asked for again after each change of locale instead of using the pointers taken before.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2} (AM|PM)$"))
                    .match(normalised(drawer.historyRows()[1]->time()))
                    .hasMatch())
        << drawer.historyRows()[1]->time().toStdString();
    saveShot(scene->root, "history-drawer-backend-en");
    scene->context->setLocale(QLocale(QStringLiteral("de_DE")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}$"))
                    .match(drawer.historyRows()[1]->time())
                    .hasMatch())
        << drawer.historyRows()[1]->time().toStdString();
}

TEST_F(HistoryDrawerOverTheBackend, ARowClickRevertsAndSnapshotsAreTakenRestoredAndDeleted) {
    OPEN_PHOTO_OR_SKIP();
    DrawerView& drawer = show();
    ASSERT_TRUE(listed(1));
    edit([&] { model->setParameter("exposure", "exposure_ev", 0.7, style::ChangePhase::ended); });
    // The photo opens at revision 1, so 0.7 becomes revision 2 and 1.4 revision 3. The steps below
    // tell by these two values which revision was brought back.
    edit([&] { model->setParameter("exposure", "exposure_ev", 1.4, style::ChangePhase::ended); });
    ASSERT_TRUE(listed(3));

    // A snapshot of revision 3, named with spaces kept.
    drawer.takeButton()->click();
    ASSERT_NE(drawer.namingCard(), nullptr);
    drawer.namingCard()->field()->setText(QStringLiteral(" Bright "));
    drawer.namingCard()->saveButton()->click();
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 1; }, kGenerous));
    EXPECT_EQ(drawer.snapshotRows()[0]->snapshot().name(), " Bright ");
    EXPECT_EQ(drawer.snapshotRows()[0]->snapshot().revision(), 3u);
    saveShot(scene->root, "history-drawer-backend-snapshot");

    // Reverting to revision 2 makes a new revision with its values.
    const std::uint32_t before = model->revision();
    // Row 1 is revision 2, as the rows begin with revision 1.
    QTest::mouseClick(drawer.historyRows()[1], Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    ASSERT_TRUE(runUntil([&] { return model->revision() > before; }, kGenerous));
    ASSERT_TRUE(settled());
    // A revert adds to the history and removes nothing: the list grows from three rows to four,
    // and the value 0.7 is now held by revision 4 as well.
    ASSERT_TRUE(listed(4));
    EXPECT_EQ(drawer.runningKey(), historyTaskKey(model->versionID(), model->revision()));
    ASSERT_TRUE(model->value("exposure", "exposure_ev").has_value());
    EXPECT_DOUBLE_EQ(model->value("exposure", "exposure_ev")->number(), 0.7);
    EXPECT_EQ(drawer.snapshotRows().size(), 1u) << "the snapshots reloaded with the revision";

    // Restoring the snapshot brings 1.4 back as another revision.
    ASSERT_EQ(drawer.snapshotRows().size(), 1u);
    // Taken after the revert, so the wait below ends only on a revision that the restore made.
    const std::uint32_t reverted = model->revision();
    QTest::mouseClick(drawer.snapshotRows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    ASSERT_TRUE(runUntil([&] { return model->revision() > reverted; }, kGenerous));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(listed(5));
    EXPECT_DOUBLE_EQ(model->value("exposure", "exposure_ev")->number(), 1.4);

    // Deleting asks nothing and the list reloads empty.
    ASSERT_EQ(drawer.snapshotRows().size(), 1u);
    // The menu is made but not opened, so no menu loop blocks the test. The caller deletes it, and
    // the deletion of the snapshot goes on without it.
    QMenu* menu = drawer.snapshotRows()[0]->makeMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().front()->trigger();
    delete menu;
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().empty(); }, kGenerous));
    EXPECT_TRUE(drawer.snapshots().empty());
    // None of the steps above may leave an error behind in the model.
    EXPECT_FALSE(model->failure().has_value());
}

}  // namespace
}  // namespace palomir::develop
