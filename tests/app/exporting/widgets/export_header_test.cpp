// The export page's header over the scripted host: the presets menu's items,
// applying, saving through the name card and deleting at once, the menu
// disabled during a run, the window moved by a drag on the bar, and grabs.

#include "palomir/exporting/export_header.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "export_page_scene.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/sheet_presenter.hpp"

namespace palomir::exporting::testing {
namespace {

using Header = ExportPageTest;

// Format and destination are the same for all presets made here, so the quality is what tells in a
// test which one was applied.
v1::ExportPreset preset(const std::string& id, const std::string& name, int quality) {
    v1::ExportPreset out;
    out.set_export_preset_id(id);
    out.set_name(name);
    out.mutable_settings()->set_format(v1::EXPORT_FORMAT_PNG);
    out.mutable_settings()->set_quality(quality);
    out.mutable_settings()->set_destination("/srv/out");
    return out;
}

// The tests script this answer before makeModel() and then wait until the model holds the presets,
// since the answer reaches it through the event loop.
void listPresets(FakeBackend& fake, const std::vector<v1::ExportPreset>& presets) {
    v1::ListExportPresetsResponse response;
    for (const v1::ExportPreset& p : presets) *response.add_presets() = p;
    fake.script(kListPresets, answerNow(response));
}

// The titles of a menu's items, "—" for a divider and ">" before a submenu.
std::vector<QString> titles(const QMenu* menu) {
    std::vector<QString> out;
    for (const QAction* action : menu->actions()) {
        // The order of the checks matters little for the result, but a divider has no useful text,
        // so it is told apart first and a submenu before a plain item.
        if (action->isSeparator()) {
            out.push_back(QStringLiteral("—"));
        } else if (action->menu()) {
            out.push_back(QStringLiteral(">") + action->text());
        } else {
            out.push_back(action->text());
        }
    }
    return out;
}

// Searches all descendants of the menu, so it also finds the items inside the delete submenu,
// which menu->actions() would not list. Gives null when no action has that object name.
QAction* named(const QMenu* menu, const QString& name) {
    for (QAction* action : menu->findChildren<QAction*>()) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

TEST_F(Header, TheMenuOffersEachPresetTheSaveItemAndTheDeleteSubmenu) {
    // The items are in the notation of titles(); the deletions are the plain texts inside the
    // submenu.
    struct Case {
        std::vector<v1::ExportPreset> presets;
        std::vector<QString> items;
        std::vector<QString> deletions;
    };
    // Without presets the save item stands alone, with no divider and no delete submenu. One
    // preset brings all three parts.
    const Case cases[] = {
        {{}, {"Save as Preset…"}, {}},
        {{preset("1", "Web", 80)}, {"Web", "—", "Save as Preset…", ">Delete Preset"}, {"Web"}},
        // Names verbatim: an ampersand is doubled so it shows, a key stays a name.
        {{preset("1", "Print & Web", 80), preset("2", "export.presets", 70)},
         {"Print && Web", "export.presets", "—", "Save as Preset…", ">Delete Preset"},
         {"Print && Web", "export.presets"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.size());
        listPresets(fake_, c.presets);
        makeModel();
        ExportPage& page = open(photosFor(2), 7);
        ASSERT_TRUE(runUntil([&] { return model_->presets().size() == c.presets.size(); }));
        QMenu* menu = page.header()->presetsMenu();
        // Emitting the signal by hand stands in for opening the menu, so the items can be read
        // without a popup on the screen.
        emit menu->aboutToShow();
        EXPECT_EQ(titles(menu), c.items);
        // The submenu is the last item when there are presets. Without them the last item is the
        // save item, which has no menu to look into.
        if (!c.deletions.empty()) {
            std::vector<QString> deletions;
            for (const QAction* action : menu->actions().back()->menu()->actions())
                deletions.push_back(action->text());
            EXPECT_EQ(deletions, c.deletions);
        }
        // The header counts what open() was told, 7, not the 2 photos that were handed over.
        EXPECT_EQ(page.header()->count()->text(), QStringLiteral("7 photos"));
        EXPECT_EQ(page.header()->title()->text(), QStringLiteral("Export"));
        // The page is removed before the next round makes another model, so that it does not
        // outlive the model it was built on. The member needs this-> because the local reference
        // has the same name.
        delete this->page;
        this->page = nullptr;
    }
}

TEST_F(Header, ApplyingReplacesTheSettingsAndDeletingAsksNothing) {
    listPresets(fake_, {preset("a", "Web", 70), preset("b", "Print", 95)});
    makeModel();
    ExportPage& page = open(photosFor(2), 2);
    ASSERT_TRUE(runUntil([&] { return model_->presets().size() == 2; }));
    // The menu is not opened in this test, so its items are built by a direct call once the
    // presets have arrived.
    page.header()->rebuildMenu();
    QMenu* menu = page.header()->presetsMenu();

    // An item's object name joins the action and the preset's id. Quality 95 belongs to "b" and 70
    // to "a", so the value shows that the right one was applied.
    named(menu, QStringLiteral("apply:b"))->trigger();
    EXPECT_EQ(model_->settings().quality(), 95);
    EXPECT_EQ(model_->settings().format(), v1::EXPORT_FORMAT_PNG);
    EXPECT_EQ(model_->settings().destination(), "/srv/out");

    // The answer is scripted before the trigger, because the request goes out without a question
    // in between.
    fake_.script(kDeletePreset, answerNow(v1::DeleteExportPresetResponse()));
    named(menu, QStringLiteral("delete:a"))->trigger();
    ASSERT_TRUE(runUntil([&] { return sentCount(kDeletePreset) == 1; }));
    EXPECT_EQ(decoded<v1::DeleteExportPresetRequest>(lastRequest(kDeletePreset)).export_preset_id(),
              "a");
    // Nothing was asked.
    EXPECT_FALSE(design::SheetPresenter::of(&root)->isSheetShown());
}

TEST_F(Header, SavingSendsTheNameAsTyped) {
    makeModel();
    ExportPage& page = open(photosFor(2), 2);
    // Has to be in place before the save button is clicked further down.
    fake_.script(kSavePreset, answerNow(v1::SaveExportPresetResponse()));
    design::SheetPresenter* sheets = design::SheetPresenter::of(&root);

    // Spaces and tabs alone cannot be saved; spaces around a name are kept.
    named(page.header()->presetsMenu(), QStringLiteral("savePreset"))->trigger();
    ASSERT_TRUE(runUntil([&] { return sheets->isSheetShown(); }));
    SavePresetCard* card = page.savePresetCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->field()->text().isEmpty());
    EXPECT_FALSE(card->saveButton()->isEnabled());
    card->field()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(card->saveButton()->isEnabled());
    // The blanks set above would otherwise become part of the name that is typed next and compared
    // exactly.
    card->field()->clear();
    QTest::keyClicks(card->field(), QStringLiteral("  Evening web  "));
    EXPECT_TRUE(card->saveButton()->isEnabled());
    saveGrab(grabOf(&root), QStringLiteral("export-save-preset"));
    card->saveButton()->click();
    ASSERT_TRUE(runUntil([&] { return sentCount(kSavePreset) == 1; }));
    EXPECT_FALSE(sheets->isSheetShown());
    // The blank check decides whether the button is enabled and nothing more: the two spaces on
    // either side reach the request untouched.
    EXPECT_EQ(decoded<v1::SaveExportPresetRequest>(lastRequest(kSavePreset)).name(),
              "  Evening web  ");

    // A second opening starts empty; Cancel sends nothing.
    named(page.header()->presetsMenu(), QStringLiteral("savePreset"))->trigger();
    ASSERT_TRUE(runUntil([&] { return sheets->isSheetShown(); }));
    // The card is asked for again, since the pointer from the first opening may no longer be the
    // card on show.
    EXPECT_TRUE(page.savePresetCard()->field()->text().isEmpty());
    QTest::keyClicks(page.savePresetCard()->field(), QStringLiteral("Draft"));
    page.savePresetCard()->cancelButton()->click();
    ASSERT_TRUE(runUntil([&] { return !sheets->isSheetShown(); }));
    // Lets a request that was still queued go out, so that the count would catch it. The one
    // request counted is the earlier save.
    palomir::testing::runPending();
    EXPECT_EQ(sentCount(kSavePreset), 1u);
}

TEST_F(Header, TheMenuIsDisabledWhileARunIsInProgress) {
    ExportPage& page = open(photosFor(2), 2);
    EXPECT_TRUE(page.header()->presetsButton()->isEnabled());
    // No update has been published for the job yet, so the run is still waiting at the next check.
    ASSERT_NE(startFromPage("job-9"), nullptr);
    // Waiting counts as in progress.
    EXPECT_FALSE(page.header()->presetsButton()->isEnabled());
    publish(update(job("job-9", v1::JOB_STATE_RUNNING, "export", 0, 2)));
    EXPECT_FALSE(page.header()->presetsButton()->isEnabled());
    EXPECT_TRUE(page.header()->closeButton()->isEnabled());
    // A run that ends by being cancelled frees the menu just as the end of a run should, without
    // one photo having been exported.
    publish(update(job("job-9", v1::JOB_STATE_CANCELLED, "export", 0, 2)));
    EXPECT_TRUE(page.header()->presetsButton()->isEnabled());
}

TEST_F(Header, ADragOnTheBarMovesTheWindowOnce) {
    ExportPage& page = open(photosFor(2), 2);
    advance(1000ms);
    std::vector<QWindow*> moves;
    // Records the window handed over for moving, so the test can count the moves and check which
    // window was meant.
    page.header()->setMoveHook([&](QWindow* window) { moves.push_back(window); });
    QWidget* row = page.header()->row();
    // Between the count and the menu: a gap of the bar.
    const QPoint gap(row->width() / 2, row->height() / 2);
    // A child widget at this point would take the press in place of the bar, and the rest of the
    // test would prove nothing.
    ASSERT_EQ(row->childAt(gap), nullptr);
    QTest::mousePress(row, Qt::LeftButton, {}, gap);
    // Two pixels are too short to count as a drag, so a slightly shaky click must not move the
    // window.
    QTest::mouseMove(row, gap + QPoint(2, 0));
    EXPECT_TRUE(moves.empty());
    QTest::mouseMove(row, gap + QPoint(12, 4));
    // A further move in the same press must not ask for another window move, which is why one
    // entry is expected below.
    QTest::mouseMove(row, gap + QPoint(30, 8));
    QTest::mouseRelease(row, Qt::LeftButton, {}, gap + QPoint(30, 8));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.front(), root.windowHandle());
}

TEST_F(Header, TheCloseButtonLeavesThePage) {
    ExportPage& page = open(photosFor(2), 2);
    advance(1000ms);
    page.header()->closeButton()->click();
    // Leaving begins with the click itself, while the close is checked after the clock has run on,
    // so the two states are tested apart.
    EXPECT_TRUE(page.isLeaving());
    advance(500ms);
    EXPECT_EQ(closes, 1);
}

TEST_F(Header, TheOpenPresetsMenuIsGrabbed) {
    // The ampersand in the first name makes the grab show how such a name is drawn.
    listPresets(fake_, {preset("a", "Web & Mail", 70), preset("b", "Print", 95)});
    makeModel();
    ExportPage& page = open(photosFor(6), 6);
    ASSERT_TRUE(runUntil([&] { return model_->presets().size() == 2; }));
    advance(2000ms);
    QMenu* menu = page.header()->presetsMenu();
    QToolButton* button = page.header()->presetsButton();
    // popup() returns at once, whereas exec() would block the test until the menu was closed.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    palomir::testing::runPending();
    ASSERT_TRUE(menu->isVisible());
    QImage shot = grabOf(&root);
    {
        // The menu is a window of its own: drawn where it opened.
        QPainter painter(&shot);
        // A popup's position is in screen coordinates, so it is mapped into the window's before
        // drawing. The painter's block ends before the image is saved, so that painting on it is
        // finished.
        painter.drawImage(root.mapFromGlobal(menu->pos()), menu->grab().toImage());
    }
    saveGrab(shot, QStringLiteral("export-presets-menu"));
    menu->close();
}

}  // namespace
}  // namespace palomir::exporting::testing
