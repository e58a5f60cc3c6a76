// The name section in the real panel over the real export model and the real
// backend library. The preview line is checked against the file the real
// StartExport writes for the same photo, and every template the preview
// calls invalid is refused by StartExport as well, so the preview never
// promises a name the export cannot write. Then the scheme picker, the
// template field, the chips and their wrapping, with grabs.

#include <QLineEdit>

#include "export_real_sections_scene.hpp"
#include "palomir/design/flow_layout.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/standard_widgets.hpp"

namespace palomir::exporting::testing {
namespace {

// Templates are mostly written through the model and read back from it, so the tests compare the
// section with what is stored and not with itself.
class NameSectionReal : public RealSections {
  protected:
    // Template and format change in one step, so the panel never shows the new template with the
    // old format. Leaving the format out sets JPEG again, whatever an earlier case used.
    void setTemplate(const char* text, v1::ExportFormat format = v1::EXPORT_FORMAT_JPEG) {
        model->mutateSettings([&](v1::ExportSettings& s) {
            s.set_file_name_template(text);
            s.set_format(format);
        });
        palomir::testing::runPending();
    }
    // Entries are found by their text, so the title first goes through menuText() to take the form
    // a menu entry has. A scheme without an entry fails the test instead of passing by unnoticed.
    void choose(FileNaming naming) {
        for (QAction* action : name().namingButton()->pickerMenu()->actions()) {
            if (action->text() == design::PopUpButton::menuText(title(naming).resolved())) {
                action->trigger();
                palomir::testing::runPending();
                return;
            }
        }
        ADD_FAILURE() << "no scheme entry";
    }
    QString templateText() const {
        return QString::fromStdString(model->settings().file_name_template());
    }
};

TEST_F(NameSectionReal, ThePreviewIsTheFileTheRealExportWrites) {
    // The names in the table are written out for this photo, so its name and capture time are
    // checked first. The first 19 characters hold the date and time to the second; whatever
    // follows them does not matter here.
    ASSERT_EQ(first.name(), "first");
    ASSERT_EQ(first.capture_time().substr(0, 19), "2024-05-06T07:08:09") << first.capture_time();
    struct Case {
        const char* templateText;
        v1::ExportFormat format;
        const char*
            preview;  // null: what the catalog's camera gives, checked against the export only
    };
    // An empty template gives the photo's name. The colons of 07:08:09 are dropped to give 070809,
    // while the slash and colon in "a/b:c {name}" each become a hyphen, giving "a-b-c first". The
    // extension follows the format.
    const std::vector<Case> cases{
        {"", v1::EXPORT_FORMAT_JPEG, "first.jpg"},
        {"{name}_{sequence}", v1::EXPORT_FORMAT_PNG, "first_0001.png"},
        {"{capture_date}_{capture_time}", v1::EXPORT_FORMAT_JPEG, "2024-05-06_070809.jpg"},
        {"{capture_date}", v1::EXPORT_FORMAT_TIFF, "2024-05-06.tif"},
        {"{file_name}", v1::EXPORT_FORMAT_HEIF, "first.heic"},
        {"{camera} at {capture_time}", v1::EXPORT_FORMAT_JPEG, nullptr},
        {"plain words, no braces", v1::EXPORT_FORMAT_JPEG, "plain words, no braces.jpg"},
        {"a/b:c {name}", v1::EXPORT_FORMAT_JPEG, "a-b-c first.jpg"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateText);
        setTemplate(c.templateText, c.format);
        // Read before the export runs, so it is a real prediction of the file name.
        const std::optional<QString> preview = name().previewText();
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(name().warning(), nullptr);
        if (c.preview) {
            EXPECT_EQ(*preview, QString::fromUtf8(c.preview));
        }
        // A fresh folder for each case keeps files of earlier cases from influencing the name that
        // is written.
        const std::optional<QStringList> written = exportInto(
            QStringLiteral("names%1").arg(folder++), {QString::fromStdString(first.version_id())});
        ASSERT_TRUE(written.has_value()) << (refused ? refused->message : std::string());
        // Comparing the whole list also proves that exactly one file was written.
        EXPECT_EQ(*written, QStringList{*preview});
    }
}

TEST_F(NameSectionReal, AShortCaptureTimeFallsBackToTheNameAsTheExportDoes) {
    const auto second =
        std::find_if(summaries.begin(), summaries.end(),
                     [](const v1::VersionSummary& v) { return v.file_name() == "second.jpg"; });
    ASSERT_NE(second, summaries.end());
    // A full date and time needs 19 characters. If this photo had one, the loop below would no
    // longer test the fallback.
    ASSERT_LT(second->capture_time().size(), 19u) << "written without a capture time";
    // Makes the second photo the sample of the preview; otherwise the section would go on
    // describing the first.
    show(sampleOf(*second));
    int folder = 0;
    // With both fields in one template the result is still "second.jpg": the name stands in for
    // the whole and is not repeated for each field.
    for (const char* text : {"{capture_date}", "{capture_time}", "{capture_date}{capture_time}"}) {
        SCOPED_TRACE(text);
        setTemplate(text);
        EXPECT_EQ(name().previewText(), QStringLiteral("second.jpg"));
        const std::optional<QStringList> written =
            exportInto(QStringLiteral("short%1").arg(folder++),
                       {QString::fromStdString(second->version_id())});
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, QStringList{QStringLiteral("second.jpg")});
    }
}

TEST_F(NameSectionReal, ANameHoldingSeparatorsPreviewsWhatTheExportWrites) {
    // The rename is done on a virtual copy, so the photo the other checks rely on keeps its name.
    v1::CreateVirtualCopyRequest copy;
    copy.set_version_id(first.version_id());
    copy.set_actor(v1::ACTOR_USER);
    const auto made = finishCall(client::CatalogServiceClient(real.host()).createVirtualCopy(copy));
    ASSERT_TRUE(made.ok()) << made.error().message;
    v1::RenameVersionRequest rename;
    rename.set_version_id(made.value().version().version_id());
    rename.set_name("Trip/Day: one");
    ASSERT_TRUE(finishCall(client::CatalogServiceClient(real.host()).renameVersion(rename)).ok());
    std::optional<v1::VersionSummary> renamed;
    // Queried again, because the summaries read earlier know neither the copy nor its new name.
    for (const v1::VersionSummary& v : query()) {
        if (v.version_id() == rename.version_id()) renamed = v;
    }
    ASSERT_TRUE(renamed.has_value());
    // The catalog must keep the slash and the colon. If it cleaned the name itself, the preview
    // would have nothing left to replace.
    ASSERT_EQ(renamed->name(), "Trip/Day: one");
    show(sampleOf(*renamed));
    int folder = 0;
    // "{name}" stands last because the check after the loop reads its preview: in "Trip/Day: one"
    // the slash and the colon become hyphens and the space stays, giving "Trip-Day- one.jpg".
    for (const char* text : {"{name}_{sequence}", "{capture_date}_{capture_time}", "", "{name}"}) {
        SCOPED_TRACE(text);
        setTemplate(text);
        const std::optional<QString> preview = name().previewText();
        ASSERT_TRUE(preview.has_value());
        EXPECT_FALSE(preview->contains(QLatin1Char('/')) || preview->contains(QLatin1Char(':')));
        const std::optional<QStringList> written =
            exportInto(QStringLiteral("renamed%1").arg(folder++),
                       {QString::fromStdString(renamed->version_id())});
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, QStringList{*preview});
    }
    EXPECT_EQ(name().previewText(), QStringLiteral("Trip-Day- one.jpg"));
}

TEST_F(NameSectionReal, InvalidTemplatesShowTheWarningAndTheExportRefusesThem) {
    // Covers an empty field, a name in the wrong case, a brace that is never closed and a closing
    // brace without a partner, at the end of a valid field too.
    for (const char* text :
         {"{}", "{NAME}", "{name", "name}", "{name}_{sequence", "{capture_date}}"}) {
        SCOPED_TRACE(text);
        setTemplate(text);
        EXPECT_FALSE(name().previewText().has_value());
        ASSERT_NE(name().warning(), nullptr);
        EXPECT_EQ(name().warning()->text(), resolved("export.name.invalid"));
        EXPECT_EQ(templateText(), QString::fromUtf8(text)) << "the template is left as typed";
        // Cleared so that the refusal of the previous template cannot pass for this one.
        refused.reset();
        const std::optional<QStringList> written =
            exportInto(QStringLiteral("invalid"), {QString::fromStdString(first.version_id())});
        EXPECT_FALSE(written.has_value());
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->code, v1::ERROR_CODE_INVALID_ARGUMENT) << refused->message;
    }
    // Every template above exported into this one folder, so a single check covers them all. The
    // folder may be missing or empty, but must not hold a file.
    EXPECT_FALSE(QDir(out.filePath(QStringLiteral("invalid"))).exists() &&
                 !QDir(out.filePath(QStringLiteral("invalid"))).isEmpty());
    save(grabSection(ExportSettingsPanel::Section::name), QStringLiteral("export-name-invalid"));
}

TEST_F(NameSectionReal, WithoutASampleThereIsNoPreviewLine) {
    // Without a photo to describe, the line is absent altogether, not present with an empty text.
    show(std::nullopt);
    EXPECT_EQ(name().previewLine(), nullptr);
    EXPECT_FALSE(name().previewText().has_value());
}

TEST_F(NameSectionReal, SchemesWriteTheirTemplatesAndCustomKeepsIt) {
    QStringList titles;
    for (FileNaming naming : kAllFileNamings) titles << title(naming).resolved();
    QStringList entries;
    for (QAction* action : name().namingButton()->pickerMenu()->actions()) {
        // Dividers are left out, so the comparison covers the schemes and their order.
        if (!action->isSeparator()) entries << action->text();
    }
    EXPECT_EQ(entries, titles);
    EXPECT_EQ(name().namingChoice(), FileNaming::photoName);
    EXPECT_TRUE(name().templateBlock()->isHidden());
    EXPECT_EQ(name().previewText(), QStringLiteral("first.jpg"));

    choose(FileNaming::nameAndNumber);
    EXPECT_EQ(templateText(), QStringLiteral("{name}_{sequence}"));
    EXPECT_TRUE(name().templateBlock()->isHidden());
    EXPECT_EQ(name().previewText(), QStringLiteral("first_0001.jpg"));

    choose(FileNaming::custom);
    // Choosing custom sets a flag in the panel and leaves the template alone. The flag is what
    // keeps the field open here, since this template by itself would select the name and number
    // scheme.
    EXPECT_TRUE(panel->customNaming());
    EXPECT_EQ(templateText(), QStringLiteral("{name}_{sequence}")) << "custom keeps the template";
    EXPECT_FALSE(name().templateBlock()->isHidden());
    EXPECT_EQ(name().templateField()->text(), QStringLiteral("{name}_{sequence}"));
    EXPECT_EQ(name().namingButton()->selection(), QString::number(int(FileNaming::custom)))
        << "custom shows while chosen, though the template is a scheme's";

    choose(FileNaming::fileName);
    // Choosing a scheme has to clear the flag, or the field would stay open over a template that
    // belongs to the scheme.
    EXPECT_FALSE(panel->customNaming());
    EXPECT_EQ(templateText(), QStringLiteral("{file_name}"));
    EXPECT_TRUE(name().templateBlock()->isHidden());
}

TEST_F(NameSectionReal, ATemplateOfNoSchemeShowsTheFieldUntilItIsEditedIntoOne) {
    v1::ExportSettings preset = model->settings();
    preset.set_file_name_template("{camera}-{sequence}");
    model->setSettings(preset);
    palomir::testing::runPending();
    // Custom is shown here because the template matches no scheme, not because the user chose it.
    // That difference decides whether the field closes again below.
    EXPECT_FALSE(panel->customNaming());
    EXPECT_EQ(name().namingChoice(), FileNaming::custom);
    EXPECT_FALSE(name().templateBlock()->isHidden());

    design::TextField* field = name().templateField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("{name}"));
    field->selectAll();
    // The typing stops before the closing brace, so the stored template is invalid for a moment.
    // It is kept as it is and the warning appears.
    QTest::keyClicks(field, QStringLiteral("{name"));
    EXPECT_EQ(templateText(), QStringLiteral("{name")) << "every edit is stored at once";
    EXPECT_NE(name().warning(), nullptr);
    // The brace completes the photo name scheme. As custom was never chosen, nothing holds the
    // field open and it closes.
    QTest::keyClicks(field, QStringLiteral("}"));
    palomir::testing::runPending();
    EXPECT_EQ(templateText(), QStringLiteral("{name}"));
    EXPECT_EQ(name().namingChoice(), FileNaming::photoName);
    EXPECT_TRUE(name().templateBlock()->isHidden()) << "the template became a scheme's";
}

TEST_F(NameSectionReal, ChipsAppendAtTheEndWhateverTheCursorAndWrap) {
    // Choosing the scheme first gives a known template to append to, which the switch to custom
    // then keeps.
    choose(FileNaming::nameAndNumber);
    choose(FileNaming::custom);
    design::TextField* field = name().templateField();
    field->setFocus();
    // With the cursor at the start, a chip that inserted at the cursor would put its field in
    // front and be noticed.
    field->setCursorPosition(0);
    const std::vector<TokenChip*>& chips = name().chips();
    // Stops the test on a difference, because the loop and the clicks below index into both lists.
    ASSERT_EQ(chips.size(), kAllFileNameFields.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        EXPECT_EQ(chips[i]->field(), kAllFileNameFields[i]);
        EXPECT_EQ(chips[i]->text(), title(kAllFileNameFields[i]).resolved());
        EXPECT_EQ(chips[i]->height(), TokenChip::kHeight);
    }
    chips[4]->click();  // camera
    palomir::testing::runPending();
    EXPECT_EQ(templateText(), QStringLiteral("{name}_{sequence}{camera}"));
    // Two clicks without event handling in between must both count, and a field that is already in
    // the template is appended again.
    chips[4]->click();
    chips[5]->click();
    palomir::testing::runPending();
    EXPECT_EQ(templateText(), QStringLiteral("{name}_{sequence}{camera}{camera}{sequence}"));
    EXPECT_EQ(field->text(), templateText());
    EXPECT_TRUE(name().previewText().has_value());

    // At the panel's column width the six chips take more than one row; each
    // row begins at the leading edge.
    const int width = name().chipFlow()->width();
    int rows = 0;
    for (TokenChip* chip : chips) {
        // A chip wider than the flow may reach past its edge, so the limit is then the chip's own
        // width.
        EXPECT_LE(chip->geometry().right(), std::max(width, chip->width()));
        // A chip at x 0 begins a row, so counting these counts the rows.
        if (chip->x() == 0) ++rows;
    }
    EXPECT_GE(rows, 2) << "flow width " << width;
    EXPECT_EQ(chips[0]->pos(), QPoint(0, 0));
    save(grabSection(ExportSettingsPanel::Section::name),
         QStringLiteral("export-name-custom-chips"));

    // From a wide window where they share one row to a narrow one where they
    // wrap: the card grows with the rows, and the preview line stays inside.
    design::CardSection* card = panel->section(ExportSettingsPanel::Section::name);
    // Maps the lower edge of the preview line into the card's coordinates. A card that did not
    // grow with the chip rows would end above that edge.
    const auto previewInside = [&] {
        return name().previewLine()->mapTo(card, QPoint(0, name().previewLine()->height())).y() <=
               card->height();
    };
    for (int width : {2200, 900}) {
        SCOPED_TRACE(width);
        root->resize(width, 560);
        panel->setGeometry(root->rect());
        // Gives the new size time to take effect on the test's clock before the card and the line
        // are measured.
        advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(previewInside()) << card->height();
    }
    int narrowRows = 0;
    // The window still has the loop's last width, 900, so this counts the rows of the narrow
    // layout, which must not be fewer than before.
    for (TokenChip* chip : chips) narrowRows += chip->x() == 0 ? 1 : 0;
    EXPECT_GE(narrowRows, rows);
    save(grabSection(ExportSettingsPanel::Section::name),
         QStringLiteral("export-name-chips-narrow"));
}

}  // namespace
}  // namespace palomir::exporting::testing
