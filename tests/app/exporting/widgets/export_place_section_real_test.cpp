// The place section in the real panel over the real export model and the
// real backend library: the destination shown with the home folder as "~"
// (only the home folder itself or a path inside it), elided at its start,
// with the full path as tooltip; the real folder chooser storing a plain
// path that a real export then writes into; the collision picker; the
// metadata, location and add-to-library checkboxes.

#include <QAction>
#include <QMenu>

#include "export_real_sections_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/abbreviated_path.hpp"
#include "palomir/exporting/setting_row.hpp"

namespace palomir::exporting::testing {
namespace {

// HOME set for the test's time only.
class PrivateHome {
  public:
    // The old value is saved in the initializer list, which runs before the body overwrites the
    // variable.
    explicit PrivateHome(const QByteArray& home) : saved_(qgetenv("HOME")) {
        qputenv("HOME", home);
    }
    ~PrivateHome() { qputenv("HOME", saved_); }

  private:
    QByteArray saved_;
};

// A shared beginning is not enough: "/home/alice" starts with "/home/al" but lies outside it, so
// the match must end at a folder boundary. A slash at the end of HOME makes no difference, and a
// relative path that merely contains the home path stays as it is.
TEST(AbbreviatedPath, ShortensOnlyTheHomeFolderAndPathsInsideIt) {
    struct Case {
        const char* home;
        const char* destination;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"/home/al", "/home/al", "~"},
        {"/home/al", "/home/al/Pictures/Palomir/Exports", "~/Pictures/Palomir/Exports"},
        {"/home/al/", "/home/al/Pictures", "~/Pictures"},
        {"/home/al", "/home/alice/Out", "/home/alice/Out"},
        {"/home/al", "/home/al-old/Out", "/home/al-old/Out"},
        {"/home/al", "/media/disk/Out", "/media/disk/Out"},
        {"/home/al", "", ""},
        {"/home/al", "relative/home/al", "relative/home/al"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + c.destination);
        // Lives for one turn of the loop, so HOME is put back before the next case saves and sets
        // it again.
        const PrivateHome home(c.home);
        EXPECT_EQ(abbreviatedPath(QString::fromUtf8(c.destination)), QString::fromUtf8(c.shown));
    }
}

class PlaceSectionReal : public RealSections {
  protected:
    // Goes through the model, as a change from elsewhere would, and then runs the pending events
    // so that the section has caught up when the caller looks at it.
    void setDestination(const QString& path) {
        model->mutateSettings(
            [&](v1::ExportSettings& s) { s.set_destination(path.toStdString()); });
        palomir::testing::runPending();
    }
    static QStringList entries(design::PopUpButton* button) {
        QStringList out;
        for (QAction* action : button->pickerMenu()->actions()) {
            if (!action->isSeparator()) out << action->text();
        }
        return out;
    }
    // Returns a list, not a single title, so that no choice and more than one choice both show up
    // in a comparison.
    static QStringList checked(design::PopUpButton* button) {
        QStringList out;
        for (QAction* action : button->pickerMenu()->actions()) {
            if (action->isChecked()) out << action->text();
        }
        return out;
    }
};

// The label shortens the path while the tooltip keeps it whole. The tooltip is escaped because Qt
// renders tooltip text that looks like markup as rich text: "<b>Out</b>" would otherwise turn bold
// and lose its tags. The label shows the same characters unescaped.
TEST_F(PlaceSectionReal, TheDestinationShowsHomeAsTildeWithTheFullPathAsTooltip) {
    const PrivateHome home("/home/al");
    struct Case {
        const char* destination;
        const char* shown;
        const char* tooltip;
    };
    const std::vector<Case> cases{
        {"/home/al/Pictures/Palomir/Exports", "~/Pictures/Palomir/Exports",
         "/home/al/Pictures/Palomir/Exports"},
        {"/home/al", "~", "/home/al"},
        {"/home/alice/Out", "/home/alice/Out", "/home/alice/Out"},
        {"/srv/<b>Out</b> & more", "/srv/<b>Out</b> & more",
         "/srv/&lt;b&gt;Out&lt;/b&gt; &amp; more"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        setDestination(QString::fromUtf8(c.destination));
        EXPECT_EQ(place().destinationLabel()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(place().destinationLabel()->toolTip(), QString::fromUtf8(c.tooltip));
    }
    // The row's order: label, folder symbol, path, the button at the end.
    EXPECT_EQ(place().destinationRow()->labelText(), resolved("export.destination"));
    EXPECT_EQ(place().chooseButton()->text(), resolved("export.choose"));
    EXPECT_LT(place().destinationLabel()->x(), place().chooseButton()->x());
}

TEST_F(PlaceSectionReal, ALongDestinationShowsItsEnd) {
    const QString longPath = QStringLiteral(
        "/mnt/archive/clients/2024/spring-wedding-in-the-hills/selected/"
        "for-print/final-delivery");
    setDestination(longPath);
    palomir::testing::runPending();
    design::ElidedLabel* label = place().destinationLabel();
    // Shows that the path really does not fit; with a wider row the label would have nothing to
    // elide and the next checks would not test it.
    EXPECT_LT(label->width(), label->sizeHint().width()) << "the row is narrower than the path";
    EXPECT_TRUE(label->shownText().startsWith(QChar(0x2026))) << label->shownText().toStdString();
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("final-delivery")));
    // The button keeps its place at the end of the row and inside it, however long the path is.
    EXPECT_GE(place().chooseButton()->geometry().right(),
              place().destinationLabel()->geometry().right());
    EXPECT_LE(place().chooseButton()->geometry().right(), place().destinationRow()->width());
    save(grabSection(ExportSettingsPanel::Section::place),
         QStringLiteral("export-place-long-destination"));
}

TEST_F(PlaceSectionReal, AChosenFolderIsStoredPlainAndTheExportWritesIntoIt) {
    // Characters that do not survive being mistaken for URL text: "#" would start a fragment and
    // "%20" would turn into a space. The dash, the accent and the Japanese letters check that the
    // path passes through as UTF-8.
    const QString name = QStringLiteral("My Exports – Été 写真 #1%20");
    // The folder has to exist before it can be picked in a chooser that selects directories.
    ASSERT_TRUE(QDir(out.path()).mkpath(name));
    place().chooseButton()->click();
    QFileDialog* dialog = dialogOf(place().openPanel());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly)) << "new folders may be made";
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), resolved("export.choose"));
    // Set first, so that the bare name typed next is resolved inside the test's own folder.
    dialog->setDirectory(out.path());
    acceptInDialog(dialog, name);
    const std::string expected = out.filePath(name).toStdString();
    // The choice reaches the model through the event loop, hence the wait. This is the check of
    // the chooser's own value, because exportInto sets the destination again, to the same path,
    // before it starts.
    ASSERT_TRUE(runUntil([&] { return model->settings().destination() == expected; }))
        << model->settings().destination();

    const std::optional<QStringList> written =
        exportInto(name, {QString::fromStdString(first.version_id())});
    ASSERT_TRUE(written.has_value());
    // The list holds every file in the folder, so this also shows that nothing else was written
    // there.
    EXPECT_EQ(*written, QStringList{QStringLiteral("first.jpg")});
    EXPECT_TRUE(QFileInfo::exists(out.filePath(name + QStringLiteral("/first.jpg"))));
}

TEST_F(PlaceSectionReal, CancellingTheChooserKeepsTheDestination) {
    setDestination(QStringLiteral("/srv/kept"));
    place().chooseButton()->click();
    QFileDialog* dialog = dialogOf(place().openPanel());
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // The panel lets go of its dialog a little after the rejection. Only then, with pending events
    // run, would a wrongly stored path have reached the settings.
    ASSERT_TRUE(runUntil([&] { return !place().openPanel()->dialog(); }));
    palomir::testing::runPending();
    EXPECT_EQ(model->settings().destination(), "/srv/kept");
}

TEST_F(PlaceSectionReal, TheCollisionPickerWritesItsValueAndAnUnknownOneChoosesNothing) {
    design::PopUpButton* picker = place().collisionButton();
    const QStringList titles{resolved("export.collision.unique"), resolved("export.collision.skip"),
                             resolved("export.collision.overwrite")};
    EXPECT_EQ(entries(picker), titles);
    EXPECT_EQ(checked(picker), QStringList{titles[0]}) << "a new model makes unique names";
    const std::vector<v1::CollisionPolicy> values{v1::COLLISION_POLICY_UNIQUE_NAME,
                                                  v1::COLLISION_POLICY_SKIP,
                                                  v1::COLLISION_POLICY_OVERWRITE};
    // Starts at the last entry because the first is already chosen, so each trigger is a real
    // change, and it ends back on unique names. The index counts raw menu actions, separators
    // included, so a separator placed among these three would shift it.
    for (int i : {2, 1, 0}) {
        picker->pickerMenu()->actions()[i]->trigger();
        palomir::testing::runPending();
        EXPECT_EQ(model->settings().collision_policy(), values[std::size_t(i)]);
        EXPECT_EQ(checked(picker), QStringList{titles[i]});
    }
    // Neither number is one of the three offered policies. The picker must show no check mark and
    // no title, and must not write a value of its own back into the settings.
    for (int unknown : {0, 77}) {
        SCOPED_TRACE(unknown);
        model->mutateSettings(
            [&](v1::ExportSettings& s) { s.set_collision_policy(v1::CollisionPolicy(unknown)); });
        palomir::testing::runPending();
        EXPECT_TRUE(checked(picker).isEmpty());
        EXPECT_TRUE(picker->shownTitle().isEmpty());
        EXPECT_EQ(int(model->settings().collision_policy()), unknown) << "shown, not changed";
    }
}

TEST_F(PlaceSectionReal, LocationIsGreyedWhileMetadataIsOffAndKeepsItsValue) {
    design::CheckBox* metadata = place().metadataBox();
    design::CheckBox* location = place().locationBox();
    design::CheckBox* library = place().addToLibraryBox();
    EXPECT_EQ(metadata->text(), resolved("export.metadata"));
    EXPECT_EQ(location->toolTip(), resolved("export.location.help").toHtmlEscaped());
    // Both positions are mapped to the window, so the difference is the visible indent even if the
    // boxes sit in different parents.
    EXPECT_EQ(location->mapTo(place().window(), QPoint(0, 0)).x() -
                  metadata->mapTo(place().window(), QPoint(0, 0)).x(),
              ExportPlaceSection::kLocationIndent);
    EXPECT_TRUE(metadata->isChecked());
    EXPECT_FALSE(location->isChecked());
    EXPECT_TRUE(location->isEnabled());

    // Switched on first, so that there is a value that could be lost when the metadata box goes
    // off.
    location->click();
    EXPECT_TRUE(model->settings().include_location());
    metadata->click();
    palomir::testing::runPending();
    EXPECT_FALSE(model->settings().include_metadata());
    EXPECT_FALSE(location->isEnabled());
    EXPECT_TRUE(location->isChecked()) << "greyed, with its check mark";
    EXPECT_TRUE(model->settings().include_location());
    // A real mouse event, which Qt does not act on for a disabled widget, so the setting stays
    // true.
    QTest::mouseClick(location, Qt::LeftButton);
    EXPECT_TRUE(model->settings().include_location()) << "a greyed box cannot be changed";
    save(grabSection(ExportSettingsPanel::Section::place),
         QStringLiteral("export-place-metadata-off"));

    // Location was never written in between, so its old choice comes back with the metadata.
    metadata->click();
    palomir::testing::runPending();
    EXPECT_TRUE(location->isEnabled());
    EXPECT_TRUE(location->isChecked());

    library->click();
    EXPECT_TRUE(model->settings().add_to_library());
    library->click();
    EXPECT_FALSE(model->settings().add_to_library());

    // A change from elsewhere (a preset) shows at once.
    v1::ExportSettings preset = model->settings();
    // The preset starts as a copy of the current settings, so replacing the whole set changes just
    // these two values.
    preset.set_include_metadata(false);
    preset.set_add_to_library(true);
    model->setSettings(preset);
    palomir::testing::runPending();
    EXPECT_FALSE(metadata->isChecked());
    EXPECT_FALSE(location->isEnabled());
    EXPECT_TRUE(library->isChecked());
}

}  // namespace
}  // namespace palomir::exporting::testing
