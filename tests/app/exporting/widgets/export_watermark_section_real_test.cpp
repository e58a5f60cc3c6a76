// The watermark section and its anchor picker in the real panel over the
// real export model and the real backend library: the kind control alone
// makes and removes the watermark, carries the place, size, inset, opacity
// and colour over when the kind changes and keeps the shown kind as it is;
// picture opens the real file chooser, which stores a plain path; stored
// values show as stored; the picker's nine places; and the watermarks the
// section makes are drawn into real exports.

#include <QImageReader>
#include <QPainter>

#include "export_real_sections_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/anchor_picker.hpp"
#include "palomir/exporting/setting_row.hpp"

namespace palomir::exporting::testing {
namespace {

// Segment indexes of the kind control, unscoped so that they pass directly as the int that press()
// takes.
enum WatermarkKind { noMark = 0, textMark = 1, pictureMark = 2 };

// Drives the real section and compares three views of it: the stored message, the rows that show
// and the state of the controls. store() changes the model from outside, while press() and the key
// clicks change it through the section.
class WatermarkSectionReal : public RealSections {
  protected:
    design::SegmentedControl* kinds() { return watermark().kindControl(); }
    // Returns a copy, so a test can keep or edit it without touching the model until it calls
    // store(). With no watermark set it reads as an empty message, which is why has_watermark() is
    // checked separately.
    v1::Watermark stored() { return model->settings().watermark(); }
    // Asks whether the row would show if the section did, so the answer does not depend on the
    // section itself being on screen.
    bool shown(QWidget* row) { return row->isVisibleTo(&watermark()); }
    // Which rows after the kind row show, in order.
    QStringList rows() {
        ExportWatermarkSection& s = watermark();
        QStringList out;
        // The result follows the order of this list, so rows() tells which rows show and not where
        // they are laid out.
        const std::vector<std::pair<QWidget*, const char*>> all{
            {s.pictureRow(), "picture"},   {s.textRow(), "text"},    {s.colorRow(), "color"},
            {s.placeRow(), "place"},       {s.sizeSlider(), "size"}, {s.insetSlider(), "inset"},
            {s.opacitySlider(), "opacity"}};
        for (const auto& [row, name] : all) {
            if (shown(row)) out << QString::fromLatin1(name);
        }
        return out;
    }
    void store(const v1::Watermark& w) {
        // Starts from the current settings so that only the watermark differs when the whole
        // message is set again.
        v1::ExportSettings preset = model->settings();
        *preset.mutable_watermark() = w;
        model->setSettings(preset);
        palomir::testing::runPending();
    }
    // A picture file in the output folder.
    QString writeMark(const QString& name) {
        QImage mark(64, 32, QImage::Format_ARGB32);
        // A strong red, which the export test at the end looks for in the middle of the picture.
        mark.fill(QColor(200, 30, 30, 220));
        QString path = out.filePath(name);
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(mark.save(path, "PNG"));
        return path;
    }
    // Both lists must keep the order used in rows(), as they are compared element by element.
    const QStringList textRows{"text", "color", "place", "size", "inset", "opacity"};
    const QStringList pictureRows{"picture", "place", "size", "inset", "opacity"};
};

TEST_F(WatermarkSectionReal, TextBuildsTheDefaultAndNoneRemovesIt) {
    EXPECT_EQ(watermark().kindRow()->labelText(), resolved("export.watermark"));
    EXPECT_EQ(kinds()->selectedIndex(), std::optional(int(noMark)));
    EXPECT_TRUE(rows().isEmpty());
    save(grabSection(ExportSettingsPanel::Section::watermark),
         QStringLiteral("export-watermark-none"));

    press(kinds(), textMark);
    ASSERT_TRUE(model->settings().has_watermark());
    const v1::Watermark made = stored();
    EXPECT_EQ(made.content_case(), v1::Watermark::kText);
    EXPECT_EQ(made.text(), "");
    EXPECT_EQ(made.font(), "");
    EXPECT_EQ(made.anchor(), v1::WATERMARK_ANCHOR_BOTTOM_RIGHT);
    EXPECT_EQ(made.size_percent(), 4);
    EXPECT_EQ(made.inset_percent(), 3);
    EXPECT_EQ(made.opacity_percent(), 85);
    EXPECT_EQ(made.text_color().SerializeAsString(),
              ExportModel::textWatermark({}).text_color().SerializeAsString());
    // Comparing the whole message also catches a field that the lines above do not name.
    EXPECT_EQ(made.SerializeAsString(), ExportModel::textWatermark({}).SerializeAsString());
    EXPECT_EQ(rows(), textRows);
    EXPECT_TRUE(watermark().textField()->text().isEmpty());
    EXPECT_EQ(watermark().textField()->placeholderText(), resolved("export.watermark.placeholder"));
    EXPECT_EQ(watermark().colorControl()->selectedIndex(), std::optional(0)) << "white";
    // Places count row by row, so 8 is row 2, column 2: the bottom right corner.
    EXPECT_EQ(watermark().anchorPicker()->chosenIndex(), std::optional(8));
    EXPECT_EQ(watermark().sizeSlider()->value(), 4);
    EXPECT_EQ(watermark().insetSlider()->value(), 3);
    EXPECT_EQ(watermark().opacitySlider()->value(), 85);

    QTest::keyClicks(watermark().textField(), QStringLiteral("(c) Palomir"));
    EXPECT_EQ(stored().text(), "(c) Palomir") << "every edit is stored";
    save(grabSection(ExportSettingsPanel::Section::watermark),
         QStringLiteral("export-watermark-text"));

    press(kinds(), noMark);
    // The whole message must be gone, not just emptied of its text.
    EXPECT_FALSE(model->settings().has_watermark());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(WatermarkSectionReal, PressingTheShownKindKeepsTheTypedTextAndThePath) {
    press(kinds(), textMark);
    QTest::keyClicks(watermark().textField(), QStringLiteral("Studio"));
    // Each typed key writes to the model, so the spy starts after the typing. The press must then
    // write nothing; building the default text mark again would wipe "Studio".
    QSignalSpy changes(model.get(), &ExportModel::settingsChanged);
    press(kinds(), textMark);
    EXPECT_EQ(stored().text(), "Studio");
    EXPECT_EQ(watermark().textField()->text(), QStringLiteral("Studio"));
    EXPECT_EQ(changes.count(), 0);

    const QString mark = writeMark(QStringLiteral("mark.png"));
    // Setting the path replaces the text, as a watermark holds one or the other. The kind thus
    // turns to picture through the model and not by a press, so no chooser has opened yet.
    store([&] {
        v1::Watermark w = ExportModel::textWatermark({});
        w.set_picture_path(mark.toStdString());
        return w;
    }());
    // store() has just changed the settings; clearing leaves only what the press causes.
    changes.clear();
    press(kinds(), pictureMark);
    EXPECT_EQ(stored().picture_path(), mark.toStdString());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(watermark().openPanel()->dialog(), nullptr) << "the chooser does not open again";
}

TEST_F(WatermarkSectionReal, ChangingTheKindCarriesTheSettingsOverAndPictureOpensTheChooser) {
    press(kinds(), textMark);
    QTest::keyClicks(watermark().textField(), QStringLiteral("Studio"));
    // From here each setting is moved off its default of bottom right, white, 4, 3 and 85, so that
    // a value carried over can be told from one filled in anew. The inset of 0 must also survive
    // and not be taken for unset.
    watermark().anchorPicker()->place(0)->click();
    press(watermark().colorControl(), 1);
    v1::Watermark tuned = stored();
    tuned.set_size_percent(7.5);
    tuned.set_inset_percent(0);
    tuned.set_opacity_percent(40);
    store(tuned);

    press(kinds(), pictureMark);
    EXPECT_EQ(stored().content_case(), v1::Watermark::kPicturePath);
    // The kind is stored before a file is chosen, so a picture watermark with an empty path is a
    // valid state for the section to show.
    EXPECT_EQ(stored().picture_path(), "");
    EXPECT_EQ(stored().anchor(), v1::WATERMARK_ANCHOR_TOP_LEFT);
    EXPECT_EQ(stored().size_percent(), 7.5);
    EXPECT_EQ(stored().inset_percent(), 0);
    EXPECT_EQ(stored().opacity_percent(), 40);
    // Picture marks have no colour row, yet the colour stays in the message; that is what brings
    // black back when the kind returns to text.
    EXPECT_EQ(stored().text_color().red(), 0);
    EXPECT_EQ(rows(), pictureRows);
    QFileDialog* dialog = dialogOf(watermark().openPanel());
    ASSERT_NE(dialog, nullptr) << "picture opens the chooser at once";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), resolved("export.choose"));
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    // Both spellings are needed in the one filter: where matching is case-sensitive, *.png alone
    // would hide a file ending in .PNG.
    for (const char* pattern :
         {"*.png", "*.PNG", "*.tif", "*.TIFF", "*.jpg", "*.JPEG", "*.heic", "*.HEIC"}) {
        EXPECT_TRUE(dialog->nameFilters().front().contains(QString::fromLatin1(pattern)))
            << pattern;
    }
    dialog->reject();
    // The chooser is gone only once the event loop has run, so the test waits for it.
    ASSERT_TRUE(runUntil([&] { return !watermark().openPanel()->dialog(); }));
    EXPECT_EQ(stored().picture_path(), "") << "cancelling leaves the empty path";
    // With an empty path the name label shows an em dash.
    EXPECT_EQ(watermark().pictureName()->text(), QString(QChar(0x2014)));
    save(grabSection(ExportSettingsPanel::Section::watermark),
         QStringLiteral("export-watermark-picture-empty"));

    // The accent, the spaces and the literal %20 would each come out changed if the path were
    // stored in URL form or decoded once too often. The stored path must equal the plain file
    // path.
    const QString name = QStringLiteral("Logo été 2024 %20.png");
    const QString mark = writeMark(name);
    watermark().chooseButton()->click();
    dialog = dialogOf(watermark().openPanel());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(out.path());
    acceptInDialog(dialog, name);
    // The choice arrives through the event loop, so the wait is on the stored path itself.
    ASSERT_TRUE(runUntil([&] { return stored().picture_path() == mark.toStdString(); }))
        << stored().picture_path();
    palomir::testing::runPending();
    EXPECT_EQ(watermark().pictureName()->text(), name);
    save(grabSection(ExportSettingsPanel::Section::watermark),
         QStringLiteral("export-watermark-picture"));

    press(kinds(), textMark);
    EXPECT_EQ(stored().content_case(), v1::Watermark::kText);
    // The earlier "Studio" is not restored: text and path share one slot, so going to picture
    // dropped it. Only the settings outside that slot carry over.
    EXPECT_EQ(stored().text(), "");
    EXPECT_EQ(stored().anchor(), v1::WATERMARK_ANCHOR_TOP_LEFT);
    EXPECT_EQ(stored().size_percent(), 7.5);
    EXPECT_EQ(stored().opacity_percent(), 40);
    EXPECT_EQ(watermark().colorControl()->selectedIndex(), std::optional(1))
        << "black carried over";
}

TEST_F(WatermarkSectionReal, StoredValuesShowAsStored) {
    v1::Watermark w = ExportModel::textWatermark(QStringLiteral("x"));
    w.set_size_percent(60);
    w.set_inset_percent(0);
    // The default text colour is white, so clearing red leaves (0, 1, 1), a colour that neither
    // segment writes.
    w.mutable_text_color()->set_red(0);
    store(w);
    EXPECT_EQ(watermark().sizeSlider()->value(), 60) << "beyond the track, shown as stored";
    EXPECT_EQ(watermark().insetSlider()->value(), 0);
    EXPECT_EQ(watermark().colorControl()->selectedIndex(), std::optional(1))
        << "(0, 1, 1) is black";
    // Choosing white must write all three channels, not just the one that differs.
    press(watermark().colorControl(), 0);
    EXPECT_EQ(stored().text_color().red(), 1);
    EXPECT_EQ(stored().text_color().green(), 1);
    EXPECT_EQ(stored().text_color().blue(), 1);
    press(watermark().colorControl(), 1);
    // Pure black has all channels at 0, which serializes the same as an untouched colour message.
    EXPECT_EQ(stored().text_color().SerializeAsString(), v1::SrgbColor().SerializeAsString());

    // No colour at all reads black, and a new kind gets pure black.
    w.clear_text_color();
    store(w);
    EXPECT_EQ(watermark().colorControl()->selectedIndex(), std::optional(1));
    // This watermark still has no colour, so the press on text has to add one. It adds black, in
    // line with what the control showed for the missing colour.
    w.set_picture_path("/nowhere/mark.png");
    store(w);
    press(kinds(), textMark);
    EXPECT_TRUE(stored().has_text_color());
    EXPECT_EQ(stored().text_color().red(), 0);

    // A content of neither kind shows none, with the text rows.
    w.clear_content();
    store(w);
    EXPECT_EQ(kinds()->selectedIndex(), std::optional(int(noMark)));
    EXPECT_EQ(rows(), textRows);
    // Typing sets the text content, and with it the kind moves from none to text without a press.
    QTest::keyClicks(watermark().textField(), QStringLiteral("Hi"));
    EXPECT_EQ(stored().text(), "Hi");
    EXPECT_EQ(kinds()->selectedIndex(), std::optional(int(textMark)));
}

TEST_F(WatermarkSectionReal, TheAnchorPickerHasNinePlacesAndMarksOnlyAKnownOne) {
    press(kinds(), textMark);
    // This pointer is used to the end of the test, so the section must keep the same picker
    // through every store().
    AnchorPicker* picker = watermark().anchorPicker();
    EXPECT_EQ(picker->size(), QSize(74, 48));
    // The places step by 24 across and 14 down: place 4, in row 1 and column 1, starts at 6 + 24
    // and 5 + 14. Place 8 ends 6 short of the right edge and 5 short of the bottom, the same
    // margins as at the top left.
    EXPECT_EQ(picker->place(0)->geometry(), QRect(6, 5, 14, 10));
    EXPECT_EQ(picker->place(4)->geometry(), QRect(30, 19, 14, 10));
    EXPECT_EQ(picker->place(8)->geometry(), QRect(54, 33, 14, 10));
    EXPECT_TRUE(picker->place(0)->text().isEmpty()) << "the places carry no labels";
    EXPECT_EQ(picker->accessibleName(), resolved("export.watermark.place"))
        << "one element holds the nine";

    // Room for three columns and four rows of pickers, 10 apart and 10 from the edges, at three
    // times the size: 262 by 242 becomes 786 by 726. The fourth row is for the picker with nothing
    // chosen.
    QImage sheet(QSize(74 * 3 + 40, 48 * 4 + 50) * 3, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(style::ViewContext::themeOf(root.get()).cardFill());
    QPainter painter(&sheet);
    painter.scale(3, 3);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // The default is place 8 and the loop starts at 0, so each click picks a different place
        // from the current one and sets the dots moving.
        picker->place(i)->click();
        EXPECT_EQ(stored().anchor(), AnchorPicker::kPlaces[std::size_t(i)]);
        EXPECT_EQ(picker->chosenIndex(), std::optional(i));
        EXPECT_TRUE(picker->isMoving()) << "the dots move with the quick curve";
        // Lets the movement finish before the sizes are measured: 8 for the chosen dot, 5 for the
        // others.
        advance(std::chrono::milliseconds(600));
        EXPECT_EQ(picker->dotRect(i).size(), QSizeF(8, 8));
        // Looks at the next place, wrapping from 8 back to 0.
        EXPECT_EQ(picker->dotRect((i + 1) % 9).size(), QSizeF(5, 5));
        const int row = i / 3;
        painter.drawImage(QPointF(10 + (i % 3) * 84, 10 + row * 58), picker->grab().toImage());
    }
    // Neither number matches a place, so nothing may be marked and the dot chosen last must shrink
    // back to 5.
    for (int unknown : {0, 42}) {
        v1::Watermark w = stored();
        w.set_anchor(v1::WatermarkAnchor(unknown));
        store(w);
        advance(std::chrono::milliseconds(600));
        EXPECT_FALSE(picker->chosenIndex().has_value());
        for (int i = 0; i < 9; ++i) EXPECT_EQ(picker->dotRect(i).size(), QSizeF(5, 5));
    }
    painter.drawImage(QPointF(10, 10 + 3 * 58), picker->grab().toImage());
    // Painting ends before the sheet is handed on to be saved.
    painter.end();
    save(sheet, QStringLiteral("export-anchor-picker"));

    // Under reduce motion the dots jump.
    context->setAccessibility(true, false, false);
    picker->place(4)->click();
    // No time is advanced after this click, so the dot must have its full size at once. The stored
    // anchor was 42, so the click is a real change.
    EXPECT_FALSE(picker->isMoving());
    EXPECT_EQ(picker->dotRect(4).size(), QSizeF(8, 8));
}

TEST_F(WatermarkSectionReal, TheWatermarksItMakesAreDrawnIntoTheExport) {
    const QString id = QString::fromStdString(first.version_id());
    // The baseline is exported before any kind is pressed, while the settings hold no watermark.
    // Each export goes to its own folder, so all three results of the same picture can be
    // compared.
    const std::optional<QStringList> bare = exportInto(QStringLiteral("bare"), {id});
    ASSERT_TRUE(bare.has_value());
    const QImage plain(out.filePath(QStringLiteral("bare/first.jpg")));
    ASSERT_FALSE(plain.isNull());

    press(kinds(), textMark);
    QTest::keyClicks(watermark().textField(), QStringLiteral("PALOMIR"));
    v1::Watermark big = stored();
    big.set_size_percent(20);
    big.set_opacity_percent(100);
    store(big);
    // Clicked after store(), because big still holds the bottom right anchor and storing it later
    // would undo the click.
    watermark().anchorPicker()->place(4)->click();
    const std::optional<QStringList> texted = exportInto(QStringLiteral("text"), {id});
    ASSERT_TRUE(texted.has_value()) << (refused ? refused->message : std::string());
    const QImage marked(out.filePath(QStringLiteral("text/first.jpg")));
    // Images of different sizes always compare unequal, so the sizes must match for the next check
    // to say anything about the drawn mark.
    ASSERT_EQ(marked.size(), plain.size());
    EXPECT_NE(marked, plain);

    const QString mark = writeMark(QStringLiteral("mark.png"));
    // Starts from the text mark, so the picture takes over its centre place, size 20 and opacity
    // 100.
    v1::Watermark pictured = stored();
    pictured.set_picture_path(mark.toStdString());
    store(pictured);
    const std::optional<QStringList> drawn = exportInto(QStringLiteral("picture"), {id});
    ASSERT_TRUE(drawn.has_value()) << (refused ? refused->message : std::string());
    const QImage withPicture(out.filePath(QStringLiteral("picture/first.jpg")));
    EXPECT_NE(withPicture, plain);
    const QColor centre = withPicture.pixelColor(withPicture.rect().center());
    // The mark's red is 170 above its green, but at alpha 220 the photo shows through a little and
    // JPEG shifts the values, so a lead of more than 60 is asked and not an exact colour.
    EXPECT_GT(centre.red(), centre.green() + 60) << "the red mark sits in the centre";
}

}  // namespace
}  // namespace palomir::exporting::testing
