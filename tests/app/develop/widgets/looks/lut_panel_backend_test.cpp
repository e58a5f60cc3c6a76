// The lookup-table panel over the real library: an identity Cube file and a
// Hald picture that the test writes, imported from the panel with the
// encodings chosen on the import sheet and chosen at once; a file that is no
// table, whose import fails and changes nothing. Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "looks_fixture.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/looks/look_tasks.hpp"
#include "palomir/develop/looks/lut_panel.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::runUntil;
using testing::kGenerous;
using testing::word;

// A cube two entries a side that maps every colour to itself.
QByteArray identityCube() {
    QByteArray text = "TITLE \"Identity\"\nLUT_3D_SIZE 2\n";
    // Red is the innermost loop because a Cube file lists its entries with red changing fastest: 0
    // 0 0, then 1 0 0, then 0 1 0, eight rows in all.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(r) + ' ' + QByteArray::number(g) + ' ' +
                        QByteArray::number(b) + '\n';
    return text;
}

// The identity Hald picture of level 2: 8 × 8 pixels, a cube of 4 a side, red
// fastest.
QImage identityHald() {
    QImage image(8, 8, QImage::Format_RGB888);
    // Each channel has four steps of 85, from 0 to 255. Entry 27 lands at pixel (3, 3): red 27 % 4
    // = 3 gives 255, green 27 / 4 % 4 = 2 gives 170, blue 27 / 16 = 1 gives 85.
    for (int i = 0; i < 64; ++i)
        image.setPixelColor(i % 8, i / 8, QColor(i % 4 * 85, i / 4 % 4 * 85, i / 16 * 85));
    return image;
}

// Puts the panel in a window over the open photo. The tests start with the encodings loaded and
// compare what the panel shows with the reference that the document holds.
class LutPanelOverTheBackend : public testing::LooksOverTheBackend {
  protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // use `panel` without checking it.
        OPEN_PHOTO_OR_SKIP();
        const std::optional<v1::Adjustment> adjustment = adjustmentWithHint("custom:lut");
        ASSERT_TRUE(adjustment.has_value());
        panel = new LUTPanel(*model, *adjustment);
        // Showing the panel makes it a child of the scene's window, which then owns it; nothing
        // here deletes it.
        ASSERT_TRUE(scene.show(panel, QRect(8, 8, 300, panel->sizeHint().height())));
        ASSERT_NE(panel->lutMenu(), nullptr);
        // The encodings arrive some time after the panel is made. The tests index into them and
        // expect the pickers to list all 11, so no import sheet may be opened before this.
        ASSERT_TRUE(runUntil([&] { return panel->encodings().size() == 11u; }, kGenerous));
        parameter = panel->lutParameter()->id();
    }

    // No value means that the document holds no reference for the parameter; an empty string means
    // that one was committed and names no table. The last step of the first test relies on the
    // difference.
    std::optional<std::string> reference() const { return committedReference("lut", parameter); }

    design::SheetPresenter* presenter() { return design::SheetPresenter::of(&scene.window); }

    // Presses import on the sheet that shows and waits until the import has ended.
    bool importShown() {
        panel->importSheet()->importButton()->click();
        // The sheet stays while the import runs.
        EXPECT_TRUE(presenter()->isSheetShown());
        // True says that the import ended, not that it succeeded: a failed one also closes the
        // sheet and empties the task list. Callers check the tables or the model's failure
        // themselves. Both conditions are needed, since either the sheet or the task could be the
        // last to go.
        return runUntil(
                   [&] { return !presenter()->isSheetShown() && lookTasks(*model).size() == 0; },
                   kGenerous) &&
               settled();
    }

    // The encoding picked from the picker's menu, as a person picks it.
    static void pick(design::PopUpButton* picker, const QString& id) {
        // Matches by the id in the action's data, not by its translated title. An unknown id
        // triggers nothing and reports nothing, so the caller has to check what the sheet then
        // holds.
        for (QAction* action : picker->pickerMenu()->actions())
            if (action->data().toString() == id) action->trigger();
    }

    testing::ViewWindow scene{QSize(520, 420)};
    LUTPanel* panel = nullptr;
    std::string parameter;
};

TEST_F(LutPanelOverTheBackend, ACubeAndAHaldPictureImportWithTheChosenEncodingsAndAreChosenAtOnce) {
    EXPECT_EQ(panel->menuLabel(), word("develop.lut.none"));
    ASSERT_TRUE(
        testing::writeFile(files.filePath(QStringLiteral("identity.cube")), identityCube()));
    ASSERT_TRUE(identityHald().save(files.filePath(QStringLiteral("identity-hald.png"))));

    // The Cube file through the open panel, as a person chooses it.
    panel->lutMenu()->command(QStringLiteral("import"))->trigger();
    ASSERT_TRUE(runUntil(
        [&] {
            // Each check guards the dereference after it, as the panel and its dialog may not
            // exist yet while this is polled.
            return panel->openPanel() && panel->openPanel()->dialog() &&
                   panel->openPanel()->dialog()->isVisible();
        },
        kGenerous));
    QFileDialog* dialog = panel->openPanel()->dialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    const QString filters = dialog->nameFilters().join(' ');
    for (const char* pattern : {"*.cube *.CUBE", "*.png *.PNG", "*.tif *.TIF", "*.tiff *.TIFF"})
        EXPECT_TRUE(filters.contains(QLatin1String(pattern))) << filters.toStdString();
    // The name typed below has no path, so the dialog must already be in the folder that holds the
    // file.
    dialog->setDirectory(files.path());
    // This is the object name of the line edit inside Qt's own file dialog. A native dialog has no
    // such child, and the check below would stop the test.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("identity.cube"));
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    // The click would do nothing while the button is disabled, so the test waits until the dialog
    // has taken in the typed name.
    ASSERT_TRUE(runUntil([&] { return open->isEnabled(); }, kGenerous));
    open->click();
    ASSERT_TRUE(
        runUntil([&] { return panel->importSheet() && presenter()->isSheetShown(); }, kGenerous));
    LUTImportSheet* sheet = panel->importSheet();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("fileName"))->text(),
              QStringLiteral("identity.cube"));
    const QString first = QString::fromStdString(panel->encodings().front().id());
    EXPECT_EQ(sheet->input(), first);
    EXPECT_EQ(sheet->output(), first);
    ASSERT_EQ(sheet->inputPicker()->pickerMenu()->actions().size(), 11);
    // The second and third encodings differ from each other and from the first, which the sheet
    // starts with. A pick that is ignored, or an input and output that are swapped, therefore
    // shows in the imported table.
    const QString input = QString::fromStdString(panel->encodings()[1].id());
    const QString output = QString::fromStdString(panel->encodings()[2].id());
    pick(sheet->inputPicker(), input);
    pick(sheet->outputPicker(), output);
    EXPECT_EQ(sheet->input(), input);
    EXPECT_EQ(sheet->inputPicker()->shownTitle(),
              client::Strings::launch().text(client::BackendText::resource(
                  QString::fromStdString(panel->encodings()[1].label_key()))));
    testing::saveImage(scene.window.grab().toImage(), QStringLiteral("lut-import-sheet"));
    ASSERT_TRUE(importShown());
    ASSERT_EQ(panel->luts().size(), 1u);
    // A copy, because the next import changes the panel's list and this table is still compared
    // after it.
    const v1::Lut cube = panel->luts().front();
    EXPECT_EQ(cube.input_encoding(), input.toStdString());
    EXPECT_EQ(cube.output_encoding(), output.toStdString());
    EXPECT_EQ(reference(), cube.lut_id());
    EXPECT_EQ(panel->menuLabel(), QString::fromStdString(cube.name()));

    // The Hald picture, with the first encoding on both sides.
    panel->showImportSheet(
        QUrl::fromLocalFile(files.filePath(QStringLiteral("identity-hald.png"))));
    ASSERT_TRUE(importShown());
    ASSERT_EQ(panel->luts().size(), 2u);
    // Takes whichever table is not the cube, so the test does not depend on the order in which the
    // panel lists them.
    const v1::Lut hald =
        panel->luts()[0].lut_id() == cube.lut_id() ? panel->luts()[1] : panel->luts()[0];
    // A Hald picture of level 2 has 2 × 2 = 4 entries a side, and 4 × 4 × 4 = 64 fills its 8 × 8
    // pixels.
    EXPECT_EQ(hald.size(), 4u);
    EXPECT_EQ(hald.input_encoding(), first.toStdString());
    EXPECT_EQ(reference(), hald.lut_id());
    EXPECT_EQ(panel->menuLabel(), QString::fromStdString(hald.name()));

    // The menu: none, the two tables, a divider and the import; nothing marked.
    QMenu* menu = panel->lutMenu()->pickerMenu();
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    }
    // An ASSERT, since the entries and actions are read by index below.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0], word("develop.lut.none"));
    EXPECT_EQ(entries[3], QStringLiteral("-"));
    // popup() returns at once, whereas exec() would block here until the menu closed and no grab
    // could be taken.
    menu->popup(panel->lutMenu()->mapToGlobal(QPoint(0, panel->lutMenu()->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    testing::saveImage(testing::withMenu(scene.window, *menu), QStringLiteral("lut-menu"));
    // None commits the empty reference.
    menu->actions()[0]->trigger();
    // Triggering an action from code does not close the menu as a click would.
    menu->close();
    ASSERT_TRUE(runUntil([&] { return reference() == std::string() && settled(); }, kGenerous));
    EXPECT_EQ(panel->menuLabel(), word("develop.lut.none"));
}

TEST_F(LutPanelOverTheBackend, AFileThatIsNoTableFailsClosesTheSheetAndChangesNothing) {
    ASSERT_TRUE(
        testing::writeFile(files.filePath(QStringLiteral("identity.cube")), identityCube()));
    ASSERT_TRUE(testing::writeFile(files.filePath(QStringLiteral("notes.cube")),
                                   "these are not the entries of a table\n"));
    // A good table is imported first, so that there is a chosen one for the failed import to leave
    // in place.
    panel->showImportSheet(QUrl::fromLocalFile(files.filePath(QStringLiteral("identity.cube"))));
    ASSERT_TRUE(importShown());
    ASSERT_EQ(panel->luts().size(), 1u);
    const std::string chosen = panel->luts().front().lut_id();
    ASSERT_EQ(reference(), chosen);
    // Read after importShown() has waited for the edit that chose the table; taken earlier, it
    // could differ from the last check for that reason alone.
    const std::uint32_t revision = model->revision();

    panel->showImportSheet(QUrl::fromLocalFile(files.filePath(QStringLiteral("notes.cube"))));
    ASSERT_TRUE(importShown());
    EXPECT_TRUE(model->failure().has_value()) << "the failure is the develop screen's to show";
    EXPECT_EQ(panel->luts().size(), 1u);
    EXPECT_EQ(reference(), chosen);
    // An equal revision shows that no edit was committed, which the unchanged reference alone
    // would not prove: choosing the same table again would leave that equal too.
    EXPECT_EQ(model->revision(), revision);
}

}  // namespace
}  // namespace palomir::develop
