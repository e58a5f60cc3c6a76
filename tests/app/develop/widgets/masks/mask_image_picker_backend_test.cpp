// The mask picture picker over the real library, presented by the mask
// inspector while a mask-picture part waits: the import through the open
// panel, the list with sizes, choosing, a double click that uses the picture
// and closes the sheet, deletion of the chosen picture, a refused import in
// the error notice, Return and Escape, and every dismissal clearing the
// waiting part.

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <filesystem>

#include "mask_tool_fixture.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/masks/mask_image_picker.hpp"
#include "palomir/develop/masks/mask_inspector.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
using palomir::testing::runUntil;
using testing::MaskToolOverTheBackend;

// Plays the user's side of the picker. The fixture places one inspector in the window, makes a
// picture part wait through the model, and hands back the picker that the inspector presents in a
// sheet. The tests press buttons, rows and keys, then compare the sheet, the waiting part and the
// resulting masks, which have to change together. Backend answers arrive asynchronously, so
// results are awaited with a time limit, whereas the interval of a double click is measured on a
// virtual clock that the test moves by hand.
class MaskImagePickerOverTheBackend : public MaskToolOverTheBackend {
  protected:
    void SetUp() override {
        MaskToolOverTheBackend::SetUp();
        root.resize(900, 700);
    }

    // The inspector in the window, a new mask's picture part waiting: the picker.
    MaskImagePicker* openPicker() {
        // The inspector is made on the first call and reused afterwards, so a test can open the
        // picker several times over the same inspector.
        if (!inspector) inspector = place(new MaskInspector(*model), QSize(292, 660));
        root.resize(900, 700);
        model->maskEditing().addMask(PartKind::imageMask);
        // Lets the inspector react to the waiting part before its picker is asked for. The result
        // may be null, which is why the tests assert on it.
        QApplication::processEvents();
        MaskImagePicker* picker = inspector->picker();
        if (picker) picker->setClock(&clock);
        return picker;
    }
    // May be null while no presenter exists for the window; sheetShown() checks for that, whereas
    // scrim() needs a presenter with a card.
    design::SheetPresenter* sheets() { return design::SheetPresenter::existing(&root); }
    bool sheetShown() { return sheets() && sheets()->isSheetShown(); }
    QWidget* scrim() { return sheets()->card()->parentWidget(); }

    // A picture with transparency, `width` × `height`, written with QImage.
    QString writePicture(const std::string& name, int width, int height) {
        // Every pixel is white and only alpha varies, so the shape lies in the transparency alone.
        // Alpha rises from 0 in the left column to 255 in the right one: at width 64, column 32
        // gets 32 * 255 / 63 = 129. The lower bound of 1 on the divisor avoids a division by zero
        // for a picture one pixel wide.
        QImage picture(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, qRgba(255, 255, 255, x * 255 / std::max(1, width - 1)));
        // Written beside the photos folder, not into it.
        QString path = QString::fromStdString((real.photos().parent_path() / name).string());
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
    // Imports through the picker, waiting for its end.
    bool import(MaskImagePicker* picker, const QString& path) {
        // The running state is checked before any event is handled, so importFile has to set it,
        // and disable the button, before it returns.
        picker->importFile(path);
        EXPECT_TRUE(picker->isImporting());
        EXPECT_FALSE(picker->importButton()->isEnabled()) << "disabled while the import runs";
        // True means that the import has ended, not that it succeeded: a refused file gives true
        // as well, and callers look at the rows or the failure.
        return runUntil([&] { return !picker->isImporting(); }, kGenerous);
    }

    client::VirtualClock clock;
    MaskInspector* inspector = nullptr;
};

TEST_F(MaskImagePickerOverTheBackend,
       OnlyAWaitingPicturePartOpensTheSheetAndEveryDismissalClearsIt) {
    ENTER_MASKS_OR_SKIP();
    inspector = place(new MaskInspector(*model), QSize(292, 660));
    model->maskEditing().addMask(PartKind::colorRange);
    QApplication::processEvents();
    EXPECT_FALSE(sheetShown()) << "a colour range waits for a colour, not a picture";
    // Ends the wait for a colour, so that the picture part added next is the only one waiting.
    model->maskEditing().setPendingPart(std::nullopt);

    MaskImagePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(picker->width(), MaskImagePicker::kWidth);
    // The text is awaited because the picker can call the list empty only after the backend has
    // answered.
    ASSERT_TRUE(runUntil([&] { return picker->emptyText()->isVisible(); }, kGenerous));
    EXPECT_EQ(picker->emptyText()->text(),
              QStringLiteral("No mask pictures yet. Import a picture whose brightness or "
                             "transparency shapes the mask."));
    EXPECT_FALSE(picker->useButton()->isEnabled());
    shot(root, QStringLiteral("mask-picker-empty"));

    // Return without a choice does nothing; Escape cancels.
    QTest::keyClick(scrim(), Qt::Key_Return);
    // Gives a wrongly accepted Return the chance to close the sheet before the check.
    QApplication::processEvents();
    EXPECT_TRUE(sheetShown());
    QTest::keyClick(scrim(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(model->maskEditing().pendingPart());
    // The mask was only pending: cancelling leaves no empty mask behind.
    EXPECT_TRUE(model->maskEditing().masks().empty()) << "no part was added";

    // The cancel button and a dismissal from elsewhere clear it too.
    ASSERT_TRUE(openPicker());
    click(inspector->picker()->cancelButton());
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(model->maskEditing().pendingPart());
    ASSERT_TRUE(openPicker());
    // Goes through the presenter and past the picker's own buttons, so the waiting part must be
    // cleared by the sheet's closing itself.
    sheets()->dismiss();
    QApplication::processEvents();
    EXPECT_FALSE(model->maskEditing().pendingPart());
}

TEST_F(MaskImagePickerOverTheBackend, AnImportedPictureIsListedChosenAndADoubleClickUsesIt) {
    ENTER_MASKS_OR_SKIP();
    MaskImagePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    const QString path = writePicture("fade.png", 64, 48);

    // The import goes through the open panel, for one picture file of any
    // type Qt reads, in both letter cases.
    click(picker->importButton());
    // The panel, its dialog and the dialog's visibility come one after another, so each is tested
    // before the next is used.
    ASSERT_TRUE(runUntil(
        [&] {
            return picker->openPanel() && picker->openPanel()->dialog() &&
                   picker->openPanel()->dialog()->isVisible();
        },
        kGenerous));
    QFileDialog* dialog = picker->openPanel()->dialog();
    // With the directory set, typing the bare file name is enough.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
    EXPECT_TRUE(filter.contains(QStringLiteral("*.png")) &&
                filter.contains(QStringLiteral("*.PNG")))
        << filter.toStdString();
    EXPECT_TRUE(filter.contains(QStringLiteral("*.jpg")) &&
                filter.contains(QStringLiteral("*.JPG")))
        << filter.toStdString();
    // This is the object name of the name field in Qt's own file dialog; a native dialog has no
    // such child, and the assertion below would fail.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, QFileInfo(path).fileName());
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    QPushButton* open = box->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    ASSERT_TRUE(runUntil([&] { return open->isEnabled(); }, kGenerous));
    QTest::mouseClick(open, Qt::LeftButton);
    // Both conditions are needed: no import is running before the dialog's answer is taken up
    // either, and a row may appear before the import is over.
    ASSERT_TRUE(
        runUntil([&] { return !picker->rows().empty() && !picker->isImporting(); }, kGenerous));
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_EQ(picker->rows().size(), 1u);
    // A copy, since it is still compared after the sheet has closed, when the row may no longer
    // exist.
    const v1::MaskImage first = picker->rows()[0]->image();
    EXPECT_EQ(first.name(), "fade");
    EXPECT_EQ(maskImageSize(first), QStringLiteral("64 \u00D7 48"));
    EXPECT_TRUE(first.from_transparency());
    EXPECT_EQ(picker->rows()[0]->symbolName(), QStringLiteral("square.dashed"));
    EXPECT_EQ(picker->chosen(), first.image_id()) << "a new picture is chosen";
    EXPECT_TRUE(picker->rows()[0]->isChosen());
    EXPECT_TRUE(picker->useButton()->isEnabled());
    EXPECT_TRUE(picker->importButton()->isEnabled());

    ASSERT_TRUE(import(picker, writePicture("second & <last>.png", 4000, 30)));
    ASSERT_EQ(picker->rows().size(), 2u);
    // The width stays "4000", without a thousands separator.
    EXPECT_EQ(maskImageSize(picker->rows()[1]->image()), QStringLiteral("4000 \u00D7 30"))
        << "no grouping";
    // Qt shows a tooltip that looks like markup as rich text, so &, < and > in the file name must
    // be escaped to appear as typed.
    EXPECT_EQ(picker->rows()[1]->toolTip(), QStringLiteral("second &amp; &lt;last&gt;.png"));
    shot(*sheets()->card(), QStringLiteral("mask-picker-pictures"));

    // A single click chooses; a second one within the interval uses.
    MaskImageRow* row = picker->rows()[0];
    click(row);
    EXPECT_EQ(picker->chosen(), first.image_id());
    EXPECT_TRUE(sheetShown()) << "one click only chooses";
    // The clicks fall at 0, 500 and 600 ms. The second comes too late to pair with the first, but
    // it starts a new pair, which the third completes after 100 ms. An interval of exactly 500 ms
    // therefore no longer counts as a double click.
    clock.advance(std::chrono::milliseconds(500));
    click(row);
    EXPECT_TRUE(sheetShown()) << "a click after the interval only chooses";
    clock.advance(std::chrono::milliseconds(100));
    click(row);
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(model->maskEditing().pendingPart());
    // Using the picture changes the edit asynchronously, so the committed document is read only
    // once the work is quiet.
    ASSERT_TRUE(quiet());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_EQ(committed().document().local_adjustments_size(), 1);
    EXPECT_EQ(
        committed().document().local_adjustments(0).selection().parts(0).image_mask().image_id(),
        first.image_id());
}

TEST_F(MaskImagePickerOverTheBackend, DeletingTheChosenClearsTheChoiceAndARefusedImportKeepsIt) {
    ENTER_MASKS_OR_SKIP();
    MaskImagePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(import(picker, writePicture("one.png", 20, 10)));
    ASSERT_TRUE(import(picker, writePicture("two.png", 30, 10)));
    ASSERT_EQ(picker->rows().size(), 2u);
    const std::string one = picker->rows()[0]->image().image_id();
    const std::string two = picker->rows()[1]->image().image_id();
    // The choice moves to the newest import although the first picture was already chosen.
    ASSERT_EQ(picker->chosen(), two);

    // Deleting another picture keeps the choice; deleting the chosen one clears it.
    QMenu* menu = picker->rows()[0]->makeMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Delete Picture"));
    // Triggering the action deletes the picture without the menu ever being shown.
    menu->actions()[0]->trigger();
    ASSERT_TRUE(runUntil([&] { return picker->rows().size() == 1; }, kGenerous));
    EXPECT_EQ(picker->chosen(), two);
    // After the first deletion row 0 is the picture "two", the chosen one.
    picker->rows()[0]->makeMenu()->actions()[0]->trigger();
    // Waits for both changes, since the row and the choice need not vanish in the same step.
    ASSERT_TRUE(runUntil([&] { return picker->rows().empty() && !picker->chosen(); }, kGenerous));
    EXPECT_FALSE(picker->useButton()->isEnabled());
    EXPECT_FALSE(model->failure());

    // A text file named like a picture is refused: the notice shows the
    // backend's refusal over the picker, the choice stays.
    ASSERT_TRUE(import(picker, writePicture("kept.png", 12, 12)));
    // Copied by value, so it can be compared after the refused import and after the sheet has
    // closed.
    const std::optional<std::string> kept = picker->chosen();
    ASSERT_TRUE(kept);
    const QString fake =
        QString::fromStdString((real.photos().parent_path() / "notes.png").string());
    {
        // The inner block closes the file, which writes its buffered text to disk before the
        // import reads it.
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are notes, not a picture\n");
    }
    // The helper returns true here too, because the refusal ends the import.
    ASSERT_TRUE(import(picker, fake));
    ASSERT_TRUE(model->failure());
    ASSERT_TRUE(picker->notice());
    EXPECT_TRUE(picker->notice()->isVisible());
    EXPECT_EQ(picker->chosen(), kept);
    EXPECT_EQ(picker->rows().size(), 1u);
    // The notice must stay clear of the lowest 56 pixels of the picker: at a height of 400 its
    // bottom edge may lie at 344 at most.
    EXPECT_LE(picker->notice()->geometry().bottom(), picker->height() - 56);
    shot(*sheets()->card(), QStringLiteral("mask-picker-error"));
    // Dismissing the notice has to clear the failure in the model as well, not just hide the
    // message.
    click(picker->notice()->dismissButton());
    EXPECT_FALSE(model->failure());
    EXPECT_FALSE(picker->notice());

    // Return uses the choice.
    QTest::keyClick(scrim(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(sheetShown());
    ASSERT_TRUE(quiet());
    ASSERT_EQ(model->maskEditing().masks().size(), 1u);
    EXPECT_EQ(model->maskEditing().masks()[0].selection().parts(0).image_mask().image_id(), *kept);
}

TEST_F(MaskImagePickerOverTheBackend, TheInspectorLoadsThePicturesWhenShownAndItsGoingEndsTheWait) {
    ENTER_MASKS_OR_SKIP();
    v1::ImportMaskImageRequest request;
    request.set_path(writePicture("elsewhere.png", 8, 8).toStdString());
    // Sent through a client of its own, so the model does not hear of the new picture and its list
    // stays empty until the picker opens.
    const auto imported =
        testing::wait(client::MaskImageServiceClient(real.host()).importMaskImage(request));
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    EXPECT_TRUE(model->maskEditing().maskImages().empty()) << "imported behind the model's back";
    MaskImagePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(runUntil([&] { return model->maskEditing().maskImages().size() == 1; }, kGenerous));
    ASSERT_TRUE(runUntil([&] { return picker->rows().size() == 1; }, kGenerous));
    // Comparing ids shows that the row is the picture imported above and not merely some picture.
    EXPECT_EQ(picker->rows()[0]->image().image_id(), imported.value().image().image_id());

    // Leaving the tool takes the inspector, its sheet and the waiting part.
    delete inspector;
    inspector = nullptr;
    QApplication::processEvents();
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(model->maskEditing().pendingPart());
}

TEST_F(MaskImagePickerOverTheBackend, TheUseButtonDoesNothingWhenTheChosenPictureIsGone) {
    ENTER_MASKS_OR_SKIP();
    MaskImagePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    // The id is in no list. The button follows the choice alone and is enabled, so the picture has
    // to be looked up when the button is pressed.
    picker->choose("picture-never-listed");
    EXPECT_TRUE(picker->useButton()->isEnabled());
    click(picker->useButton());
    // The sheet and the waiting part both stay, so another picture can still be chosen.
    EXPECT_TRUE(sheetShown());
    EXPECT_TRUE(model->maskEditing().pendingPart());
}

}  // namespace
}  // namespace palomir::develop
