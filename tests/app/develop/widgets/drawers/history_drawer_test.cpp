// The history drawer over the develop model on the scripted C interface: the
// labels of the three rules and the time column as pure functions, the keyed
// loading task, the rows and the caption, clicks that revert and restore, and
// the naming prompt and the context menu with their reloads. Grabs go under
// test-shots/.

#include "palomir/develop/drawers/history_drawer.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "drawer_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::answerNow;
using testing::DrawerScene;

// Full method names of the calls, used as keys both to script the fake's answers and to count what
// was sent. A misspelt one would make a check for zero calls pass without meaning.
constexpr const char* kGetHistory = "palomir.v1.EditService/GetHistory";
constexpr const char* kListSnapshots = "palomir.v1.EditService/ListSnapshots";
constexpr const char* kCreateSnapshot = "palomir.v1.EditService/CreateSnapshot";
constexpr const char* kDeleteSnapshot = "palomir.v1.EditService/DeleteSnapshot";
constexpr const char* kRevert = "palomir.v1.EditService/RevertToRevision";
constexpr const char* kRestore = "palomir.v1.EditService/RestoreSnapshot";
constexpr const char* kGetDocument = "palomir.v1.EditService/GetDocument";

// 15:07:00 UTC on 29 December 2026.
constexpr std::int64_t kAfternoon = 1798556820;

// The value 0.5 is there to make the operation complete. The labels expected below name the
// parameter and do not show its value.
v1::Operation setParameter(const std::string& adjustment, const std::string& parameter) {
    v1::Operation operation;
    operation.mutable_set_parameter()->set_adjustment(adjustment);
    operation.mutable_set_parameter()->set_parameter(parameter);
    operation.mutable_set_parameter()->mutable_value()->set_number(0.5);
    return operation;
}

v1::Operation reset(const std::string& adjustment) {
    v1::Operation operation;
    operation.mutable_reset_adjustment()->set_adjustment(adjustment);
    return operation;
}

v1::Operation enable(const std::string& adjustment, bool enabled) {
    v1::Operation operation;
    operation.mutable_set_enabled()->set_adjustment(adjustment);
    operation.mutable_set_enabled()->set_enabled(enabled);
    return operation;
}

// The times are spread by revision, one minute each: revision 2 lands on 15:09 UTC. With timed
// false the time field is left unset, which is different from a time of zero seconds.
v1::HistoryEntry entry(std::uint32_t revision, std::vector<v1::Operation> operations,
                       const std::string& key, bool timed = true) {
    v1::HistoryEntry made;
    made.set_revision(revision);
    for (v1::Operation& operation : operations) *made.add_operations() = std::move(operation);
    made.set_action_key(key);
    if (timed) made.mutable_time()->set_seconds(kAfternoon + revision * 60);
    return made;
}

// Exposure with its one parameter, as the catalogue labels them.
InspectorLayout exposureLayout() {
    // This layout knows one adjustment with one parameter. The label tests rely on that: "grain"
    // is unknown as an adjustment and "gamma" as a parameter of a known one.
    v1::Adjustment exposure;
    exposure.set_id("exposure");
    exposure.set_label_key("adjustment.exposure.label");
    exposure.set_ui_group(v1::UI_GROUP_LIGHT);
    v1::Parameter* ev = exposure.add_parameters();
    ev->set_id("exposure_ev");
    ev->set_label_key("adjustment.exposure.exposure_ev.label");
    ev->mutable_number()->set_hard_minimum(-5);
    ev->mutable_number()->set_hard_maximum(5);
    return InspectorLayout({exposure});
}

// The version is fixed to "v1", the same one openWithHistory() opens. The revision stays unset, as
// the rows are checked by their names.
v1::Snapshot snapshot(const std::string& id, const std::string& name) {
    v1::Snapshot made;
    made.set_snapshot_id(id);
    made.set_version_id("v1");
    made.set_name(name);
    return made;
}

// The order given here is kept in the response, and the tests find rows by that order.
v1::ListSnapshotsResponse listed(const std::vector<v1::Snapshot>& snapshots) {
    v1::ListSnapshotsResponse response;
    for (const v1::Snapshot& one : snapshots) *response.add_snapshots() = one;
    return response;
}

TEST(HistoryEntryLabel, FollowsTheThreeRulesInOrder) {
    const InspectorLayout layout = exposureLayout();
    struct Case {
        const char* name;
        v1::HistoryEntry entry;
        const char* label;
    };
    // A single operation whose names are found in the layout gets a label made from them. Anything
    // else falls back to the text of the action key: two operations give "Edit" although each is
    // known, and setting "gamma" on exposure gives "Set Value" although the adjustment is known.
    const std::vector<Case> cases = {
        {"one known set_parameter",
         entry(2, {setParameter("exposure", "exposure_ev")}, "history.set_parameter"), "Exposure"},
        {"one known reset_adjustment", entry(3, {reset("exposure")}, "history.reset_adjustment"),
         "Reset Exposure"},
        {"several operations",
         entry(4, {setParameter("exposure", "exposure_ev"), reset("exposure")}, "history.edit"),
         "Edit"},
        {"one set_enabled", entry(5, {enable("exposure", false)}, "history.set_enabled"),
         "Switch On or Off"},
        {"set_parameter of an unknown adjustment",
         entry(6, {setParameter("grain", "amount")}, "history.set_parameter"), "Set Value"},
        {"set_parameter of an unknown parameter",
         entry(7, {setParameter("exposure", "gamma")}, "history.set_parameter"), "Set Value"},
        {"reset of an unknown adjustment", entry(8, {reset("grain")}, "history.reset_adjustment"),
         "Reset"},
        {"no operation", entry(1, {}, "history.edit"), "Edit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(historyEntryLabel(c.entry, layout), QString::fromUtf8(c.label)) << c.name;
    }
}

TEST(HistoryTimeText, HourAndMinuteInTheLocalesOwnForm) {
    struct Case {
        const char* locale;
        const char* shown;
    };
    for (const Case& c :
         {Case{"en_US", "3:07 PM"}, Case{"de_DE", "15:07"}, Case{"en_GB", "15:07"}}) {
        // The time zone is passed in, so the result does not depend on the machine. The same
        // instant reads 3:07 PM in American English and 15:07 in British English, so the region
        // counts and not just the language.
        QString shown = historyTimeText(kAfternoon, QLocale(QString::fromLatin1(c.locale)),
                                        QStringLiteral("UTC"));
        // ICU puts a narrow or plain no-break space before the day period.
        shown.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.locale;
    }
}

TEST(HistoryTaskKey, VersionSlashRevision) {
    // Without a version the part before the slash is empty but the key is not. This lets an empty
    // running key mean that no task runs at all.
    EXPECT_EQ(historyTaskKey(std::nullopt, 0), QStringLiteral("/0"));
    EXPECT_EQ(historyTaskKey(std::string("v1"), 12), QStringLiteral("v1/12"));
}

TEST(TrimmedName, OnlySpacesAndTabsAtEitherEnd) {
    EXPECT_EQ(trimmedName(QStringLiteral(" \t Evening \t")), QStringLiteral("Evening"));
    EXPECT_EQ(trimmedName(QStringLiteral("   ")), QString());
    // A line break counts as part of the name, so Qt's own trimmed(), which strips all white
    // space, would fail here.
    EXPECT_EQ(trimmedName(QStringLiteral("\nA\n")), QStringLiteral("\nA\n"));
}

class HistoryDrawerTest : public testing::DevelopModelTest {
  protected:
    // Empty answers are scripted for the list, history, create and delete calls, so a test that
    // does not care gets a reply at once. A test that needs other data scripts the same method
    // again before the call is made. Revert and restore are left out here and handled in the test
    // that uses them.
    void SetUp() override {
        DevelopModelTest::SetUp();
        fake_.script(kListSnapshots, answerNow(v1::ListSnapshotsResponse()));
        fake_.script(kGetHistory, answerNow(v1::GetHistoryResponse()));
        fake_.script(kCreateSnapshot, answerNow(v1::CreateSnapshotResponse()));
        fake_.script(kDeleteSnapshot, answerNow(v1::DeleteSnapshotResponse()));
    }

    void TearDown() override {
        // The drawer works on *model_, so it is destroyed before the base fixture is taken down.
        scene.reset();
        DevelopModelTest::TearDown();
    }

    // The scene owns the drawer, so the returned reference ends with scene.reset() or another
    // show().
    DrawerView& show(int height = 520) {
        scene = std::make_unique<DrawerScene>(
            [this](QWidget* parent) { return new DrawerView(*model_, Drawer::history, parent); },
            Drawer::history, height);
        return *static_cast<DrawerView*>(scene->drawer);
    }

    // An open version "v1" at revision 3 with three entries, the first without a time.
    void openWithHistory(std::uint32_t steps) {
        // makeModel() must have run before this. The layout and both scripted answers are put in
        // place before the version is opened, so that the first load already finds them and the
        // labels can be resolved.
        model_->catalogue().setLayout(exposureLayout());
        v1::GetHistoryResponse history;
        *history.add_entries() = entry(1, {}, "history.edit", false);
        *history.add_entries() =
            entry(2, {setParameter("exposure", "exposure_ev")}, "history.set_parameter");
        *history.add_entries() = entry(3, {reset("exposure")}, "history.reset_adjustment");
        history.set_history_steps(steps);
        fake_.script(kGetHistory, answerNow(history));
        fake_.script(
            kListSnapshots,
            answerNow(listed({snapshot("s1", "Before the sky"), snapshot("s2", "Warm evening")})));
        // The session's revision 3 equals that of the last entry, which makes the third row the
        // current one.
        openAnswered("v1", testing::session("s", 3));
    }

    std::unique_ptr<DrawerScene> scene;
};

TEST_F(HistoryDrawerTest, WithoutAVersionBothListsStayEmptyAndASaveCreatesNothing) {
    makeModel();
    DrawerView& drawer = show();
    // The count is zero from the start, so what this waits for is the running key. The count shows
    // that the task began without asking for snapshots.
    ASSERT_TRUE(
        runUntil([&] { return count(kListSnapshots) == 0 && !drawer.runningKey().isEmpty(); }));
    EXPECT_EQ(drawer.runningKey(), QStringLiteral("/0"));
    settle();
    EXPECT_TRUE(drawer.snapshots().empty());
    EXPECT_TRUE(drawer.snapshotRows().empty());
    EXPECT_TRUE(drawer.historyRows().empty());
    EXPECT_EQ(drawer.keptCaption(), nullptr);

    // The prompt opens even with no version, and a valid name is typed so that the save button
    // works. The save then closes the prompt and sends no request, as there is no version to take
    // a snapshot of.
    drawer.takeButton()->click();
    ASSERT_NE(drawer.namingCard(), nullptr);
    QTest::keyClicks(drawer.namingCard()->field(), QStringLiteral("Nothing"));
    drawer.namingCard()->saveButton()->click();
    settle();
    EXPECT_FALSE(drawer.isNaming());
    EXPECT_EQ(count(kCreateSnapshot), 0u);
}

TEST_F(HistoryDrawerTest, RowsFollowTheHistoryWithTheCurrentOneMarkedAndTheCaptionAboveZero) {
    makeModel();
    // Zero steps is the case without a caption. The same test later raises the count to see it
    // appear.
    openWithHistory(0);
    DrawerView& drawer = show();
    ASSERT_TRUE(runUntil(
        [&] { return drawer.historyRows().size() == 3 && drawer.snapshotRows().size() == 2; }));
    EXPECT_EQ(drawer.runningKey(), QStringLiteral("v1/3"));
    const std::vector<HistoryRow*> rows = drawer.historyRows();
    EXPECT_EQ(rows[0]->label(), QStringLiteral("Edit"));
    EXPECT_TRUE(rows[0]->time().isEmpty()) << "an entry without a time shows none";
    EXPECT_EQ(rows[1]->label(), QStringLiteral("Exposure"));
    EXPECT_FALSE(rows[1]->time().isEmpty());
    EXPECT_EQ(rows[2]->label(), QStringLiteral("Reset Exposure"));
    EXPECT_FALSE(rows[1]->isCurrent());
    EXPECT_TRUE(rows[2]->isCurrent());
    EXPECT_EQ(drawer.keptCaption(), nullptr) << "no caption for history_steps 0";
    EXPECT_EQ(drawer.snapshotRows()[0]->text(), QStringLiteral("Before the sky"));
    EXPECT_EQ(drawer.snapshotRows()[1]->text(), QStringLiteral("Warm evening"));

    // The current row's background and its accent bar, the other rows without.
    const QImage shot = saveShot(scene->root, "history-drawer-night");
    const double scale = shot.devicePixelRatio();
    // The point is on the row's left edge at half height, where the accent bar is drawn. It is
    // mapped to the root and multiplied by the pixel ratio, as the grab is in device pixels.
    const QPoint current = rows[2]->mapTo(&scene->root, QPoint(0, rows[2]->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(QPointF(QPointF(current) * scale).toPoint())),
              QColor(242, 207, 29));

    // A copy of the shown history with another step count is put straight into the model. The
    // caption is checked at once without a wait, so the drawer has to follow the change within the
    // call.
    v1::GetHistoryResponse kept = *model_->versionHistory().history();
    kept.set_history_steps(50);
    model_->versionHistory().setHistory(kept);
    ASSERT_NE(drawer.keptCaption(), nullptr);
    EXPECT_EQ(drawer.keptCaption()->text(), QStringLiteral("Keeps the last 50 steps"));
    scene->setGround(style::Ground::day);
    saveShot(scene->root, "history-drawer-day");
}

TEST_F(HistoryDrawerTest, ANewRevisionRestartsTheTaskAndReloadsBothLists) {
    makeModel();
    openWithHistory(20);
    DrawerView& drawer = show();
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 2; }));
    // Both counts are taken after the first load has finished, so a higher number later can be put
    // down to the new revision.
    const std::size_t histories = count(kGetHistory);
    const std::size_t listings = count(kListSnapshots);
    // The new list is scripted before the revision changes, because the change itself sets off the
    // reload. Going from two rows to one proves that the new answer replaced the old rows.
    fake_.script(kListSnapshots, answerNow(listed({snapshot("s3", "Only this one")})));
    model_->setRevision(4);
    EXPECT_EQ(drawer.runningKey(), QStringLiteral("v1/4"));
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 1; }));
    EXPECT_GT(count(kGetHistory), histories);
    EXPECT_GT(count(kListSnapshots), listings);
    EXPECT_EQ(drawer.snapshotRows()[0]->text(), QStringLiteral("Only this one"));

    // Hidden, the task ends and nothing reloads; shown again it runs anew.
    drawer.hide();
    EXPECT_TRUE(drawer.runningKey().isEmpty());
    // The revision moves to 5 while the drawer is hidden and no listing may follow. Once shown,
    // the drawer takes up the revision it finds then, which gives the key "v1/5" and not the
    // "v1/4" it had when it was hidden.
    const std::size_t hidden = count(kListSnapshots);
    model_->setRevision(5);
    settle();
    EXPECT_EQ(count(kListSnapshots), hidden);
    drawer.show();
    ASSERT_TRUE(runUntil([&] { return count(kListSnapshots) > hidden; }));
    EXPECT_EQ(drawer.runningKey(), QStringLiteral("v1/5"));
}

TEST_F(HistoryDrawerTest, ClicksRevertEvenTheCurrentRowAndRestoreASnapshot) {
    makeModel();
    openWithHistory(20);
    DrawerView& drawer = show();
    ASSERT_TRUE(runUntil(
        [&] { return drawer.historyRows().size() == 3 && drawer.snapshotRows().size() == 2; }));
    // The current row first, then an older one; each revert makes a new revision.
    struct Click {
        std::uint32_t revision;
        std::uint32_t made;
    };
    // In the first pass revision 3 is current and is clicked all the same, and the answer makes
    // revision 4. In the second, revision 2 is clicked and becomes 5. The scripted history still
    // has three entries, so the row for a revision is found at its number less one.
    for (const Click& c : {Click{3, 4}, Click{2, 5}}) {
        v1::GetDocumentResponse reloaded;
        reloaded.mutable_document()->set_schema_version(1);
        reloaded.set_revision(c.made);
        // After a revert the model fetches the document again, so the reply with the new revision
        // has to be ready before the click.
        fake_.script(kGetDocument, answerNow(reloaded));
        const std::size_t before = count(kRevert);
        std::vector<HistoryRow*> rows = drawer.historyRows();
        ASSERT_GE(rows.size(), c.revision);
        QTest::mouseClick(rows[c.revision - 1], Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        // The revert is held open by the fake. This lets the request be checked before its answer
        // is released, and the model must not reach the new revision until then.
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kRevert).empty(); })) << c.revision;
        ASSERT_EQ(count(kRevert), before + 1);
        const auto reverts = requests<v1::RevertToRevisionRequest>(kRevert);
        EXPECT_EQ(reverts.back().revision(), c.revision);
        EXPECT_EQ(reverts.back().version_id(), "v1");
        v1::RevertToRevisionResponse made;
        made.set_revision(c.made);
        ASSERT_TRUE(
            fake_.release(fake_.heldCalls(kRevert).front(), false, made.SerializeAsString()));
        ASSERT_TRUE(runUntil([&] { return model_->revision() == c.made; }));
        EXPECT_EQ(drawer.runningKey(), QStringLiteral("v1/%1").arg(c.made));
    }
    // The reverts restarted the loading task, so the rows are waited for again and fetched anew
    // for the click.
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 2; }));
    QTest::mouseClick(drawer.snapshotRows()[1], Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(runUntil([&] { return count(kRestore) == 1; }));
    EXPECT_EQ(requests<v1::RestoreSnapshotRequest>(kRestore).front().snapshot_id(), "s2");
}

TEST_F(HistoryDrawerTest, TheNamingPromptSavesTheNameAsTypedAndReloadsEvenAfterTheDrawerWent) {
    makeModel();
    openWithHistory(20);
    DrawerView& drawer = show();
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 2; }));
    drawer.takeButton()->click();
    ASSERT_TRUE(drawer.isNaming());
    SnapshotNamingCard* card = drawer.namingCard();
    ASSERT_NE(card, nullptr);
    // The prompt belongs to the sheet presenter of the window and not to the drawer's own area, so
    // the card is looked up there as well to see that both mean the same one.
    design::SheetPresenter* sheets = design::SheetPresenter::existing(&scene->root);
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->card(), card);
    EXPECT_TRUE(card->field()->text().isEmpty());

    struct Typed {
        const char* text;
        bool saves;
    };
    // The button follows the trimmed text: spaces and tabs alone leave nothing and keep it
    // disabled, while "  Sky " leaves "Sky" and enables it. Trimming decides only whether a save
    // is allowed, as the name sent further down still has its spaces.
    for (const Typed& typed :
         {Typed{"", false}, Typed{"   ", false}, Typed{" \t ", false}, Typed{"  Sky ", true}}) {
        card->field()->setText(QString::fromUtf8(typed.text));
        EXPECT_EQ(card->saveButton()->isEnabled(), typed.saves) << '"' << typed.text << '"';
    }
    // The prompt is wider than the drawer: a window of the screen's size.
    scene->root.resize(720, 520);
    QApplication::processEvents();
    saveShot(scene->root, "history-naming-prompt");

    // The list with the third snapshot is scripted before the save, since the reload follows as
    // soon as the create call is answered.
    fake_.script(kListSnapshots,
                 answerNow(listed({snapshot("s1", "Before the sky"), snapshot("s2", "Warm evening"),
                                   snapshot("s3", "  Sky ")})));
    card->saveButton()->click();
    // The prompt closes in the click itself, before any answer has been waited for.
    EXPECT_FALSE(drawer.isNaming());
    EXPECT_FALSE(sheets->isSheetShown());
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 3; }));
    ASSERT_EQ(count(kCreateSnapshot), 1u);
    EXPECT_EQ(requests<v1::CreateSnapshotRequest>(kCreateSnapshot).front().name(), "  Sky ");
    EXPECT_EQ(drawer.snapshotRows()[2]->text(), QStringLiteral("  Sky "));

    // Saving goes on when the drawer goes at once.
    fake_.script(kCreateSnapshot, testing::held());
    drawer.takeButton()->click();
    drawer.namingCard()->field()->setText(QStringLiteral("Later"));
    drawer.namingCard()->saveButton()->click();
    scene.reset();
    ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kCreateSnapshot).empty(); }));
    // Counted after the drawer is gone and before the answer is released. A listing beyond this
    // number therefore comes from the save itself, which must not lean on the drawer or the card
    // that started it.
    const std::size_t listings = count(kListSnapshots);
    fake_.release(fake_.heldCalls(kCreateSnapshot).front(), false,
                  v1::CreateSnapshotResponse().SerializeAsString());
    ASSERT_TRUE(runUntil([&] { return count(kListSnapshots) > listings; }));
}

TEST_F(HistoryDrawerTest, CancelAsksNothingAndTheContextMenuDeletesWithoutConfirmation) {
    makeModel();
    openWithHistory(20);
    DrawerView& drawer = show();
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 2; }));
    drawer.takeButton()->click();
    // A name that could be saved is typed first, so that the missing request can be put down to
    // Cancel and not to a disabled button.
    drawer.namingCard()->field()->setText(QStringLiteral("Kept?"));
    drawer.namingCard()->cancelButton()->click();
    EXPECT_FALSE(drawer.isNaming());
    settle();
    EXPECT_EQ(count(kCreateSnapshot), 0u);

    // The list without "s1" is scripted before the action runs, so the reload after the deletion
    // finds it.
    fake_.script(kListSnapshots, answerNow(listed({snapshot("s2", "Warm evening")})));
    // The action is triggered directly, without opening the menu. The delete request goes out with
    // no further question, and the menu can be deleted by the caller before the answer arrives.
    QMenu* menu = drawer.snapshotRows()[0]->makeMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), QStringLiteral("Delete Snapshot"));
    actions.front()->trigger();
    delete menu;
    ASSERT_TRUE(runUntil([&] { return drawer.snapshotRows().size() == 1; }));
    ASSERT_EQ(count(kDeleteSnapshot), 1u);
    // Row 0 was "s1", so its identifier must be in the request, and the row left over must be the
    // other snapshot.
    EXPECT_EQ(requests<v1::DeleteSnapshotRequest>(kDeleteSnapshot).front().snapshot_id(), "s1");
    EXPECT_EQ(drawer.snapshotRows()[0]->text(), QStringLiteral("Warm evening"));
}

}  // namespace
}  // namespace palomir::develop
