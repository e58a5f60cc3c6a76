// The lens correction panel over the real library: a JPEG taken with a lens
// the test names, profile files for that lens and for another, imported from
// the panel; the choice each import makes, the camera choice, a deleted
// profile and a value of another kind. Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "lens_fixture.hpp"
#include "lens_words.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lens/lens_correction_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::runUntil;
using testing::finishIn;
using testing::kGenerous;
using testing::kLens;
using testing::profileText;
using testing::writeFile;

// Starts with a photo open and the panel on screen. The profile files are only written, not
// imported, so the library is empty until a test imports some. Edits reach the document
// asynchronously, which is why the tests wait on committed() instead of reading it once.
class LensPanelOverTheBackend : public testing::LensOverTheBackend {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start(true));
        const std::optional<v1::Adjustment> adjustment = lensAdjustment();
        ASSERT_TRUE(adjustment.has_value());
        // The exact lens name. The differing last argument keeps the three files for this lens
        // from having the same content.
        ASSERT_TRUE(
            writeFile(file("for-lens.lcp"), profileText(kLens, "Sample One", "35", "-0.01")));
        // The same lens in other letter case and spacing, measured twice.
        ASSERT_TRUE(writeFile(file("again/a.lcp"),
                              profileText("sample  35MM f2", "Sample Two", "35", "-0.02")));
        // Two spaces in the file before and a tab in this one: both names equal kLens once letter
        // case and white space are set aside.
        ASSERT_TRUE(writeFile(file("again/b.lcp"),
                              profileText("SAMPLE 35mm\tF2", "Sample Three", "35", "-0.03")));
        ASSERT_TRUE(
            writeFile(file("other.lcp"), profileText("Other 85mm F1.4", "Sample One", "85")));
        ASSERT_TRUE(
            writeFile(file("folder/more.lcp"), profileText("More 24-70mm", "Sample One", "24")));
        // Lies in a folder whose name starts with a dot, so importing "folder" must bring in one
        // profile, not two.
        ASSERT_TRUE(writeFile(file("folder/.hidden/secret.lcp"), profileText("Hidden 50mm")));
        panel = std::make_unique<LensCorrectionPanel>(*model, *adjustment);
        style::ViewContext::install(panel.get());
        panel->resize(300, panel->sizeHint().height());
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        ASSERT_NE(panel->profileMenu(), nullptr);
    }

    void TearDown() override {
        // The panel was built on the model, which the base class destroys next.
        panel.reset();
        LensOverTheBackend::TearDown();
    }

    std::string profileID() const { return panel->profileParameter()->id(); }

    // The reference the document holds, none when it holds none.
    std::optional<std::string> committed() const {
        // Three results are told apart: no value when the state, the parameter or a reference is
        // missing, an empty string for the camera choice, and otherwise the id of a profile.
        const std::optional<v1::AdjustmentState> state = model->adjustmentState("lens_correction");
        if (!state) return std::nullopt;
        const auto found = state->parameters().find(profileID());
        if (found == state->parameters().end() || !found->second.has_reference())
            return std::nullopt;
        return found->second.reference();
    }

    // True when the import finished in time and the model settled after it. It does not tell
    // whether a profile was chosen; the caller checks that through committed().
    bool importAndChoose(const std::vector<QString>& paths) {
        std::vector<QUrl> urls;
        for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
        // A choice is made inside the task, so once it has finished any edit is queued.
        const bool finished = finishIn(
            scope,
            LensCorrectionPanel::importAndChoose(model.get(), profiles.get(), urls,
                                                 panel->lensName(), "lens_correction", profileID()),
            kGenerous);
        // Waiting here also gives weight to a later check that nothing changed, since a queued
        // edit would have gone through by then.
        return finished && settled();
    }

    // The checked choices of the menu.
    QStringList checked() const {
        // A list rather than one text, so that no checked choice and several checked choices both
        // show up in a comparison.
        QStringList out;
        for (QAction* action : panel->profileMenu()->pickerMenu()->actions())
            if (action->isCheckable() && action->isChecked()) out.push_back(action->text());
        return out;
    }

    std::unique_ptr<LensCorrectionPanel> panel;
};

TEST_F(LensPanelOverTheBackend, ImportsChooseTheOneForTheLensOrTheOnlyOneAndNeverGuess) {
    // The name comes from the JPEG the base class wrote and imported.
    EXPECT_EQ(panel->lensName(), QString::fromLatin1(kLens));
    EXPECT_EQ(panel->choiceLabel(), word("develop.lensProfile.camera"));

    // The one profile for the lens is chosen.
    ASSERT_TRUE(importAndChoose({file("for-lens.lcp")}));
    ASSERT_EQ(profiles->profiles().size(), 1u);
    const std::string forLens = profiles->profiles().front().lens_profile_id();
    ASSERT_TRUE(runUntil([&] { return committed() == forLens; }, kGenerous));
    EXPECT_EQ(panel->choiceLabel(), QString::fromStdString(profiles->profiles().front().name()));
    EXPECT_EQ(checked(), QStringList{QString::fromStdString(profiles->profiles().front().name())});

    // Two more for the lens (case and white space aside): nothing is chosen.
    ASSERT_TRUE(importAndChoose({file("again/a.lcp"), file("again/b.lcp")}));
    EXPECT_EQ(profiles->profiles().size(), 3u);
    EXPECT_EQ(profiles->profilesForLens(panel->lensName()).size(), 3u);
    // One old and two new profiles fit the lens. The import brought two, neither better than the
    // other, so the earlier choice must stand.
    EXPECT_EQ(committed(), forLens);

    // A single profile of another lens is chosen all the same.
    ASSERT_TRUE(importAndChoose({file("other.lcp")}));
    ASSERT_EQ(profiles->profiles().size(), 4u);
    // Found by file name, so the test does not depend on where the list puts a new profile.
    const std::optional<v1::LensProfile> other = [&]() -> std::optional<v1::LensProfile> {
        for (const v1::LensProfile& profile : profiles->profiles())
            if (profile.file_name() == "other.lcp") return profile;
        return std::nullopt;
    }();
    ASSERT_TRUE(other.has_value());
    // It was the only profile in its import, which is enough to choose it although its lens is not
    // the photo's.
    ASSERT_TRUE(runUntil([&] { return committed() == other->lens_profile_id(); }, kGenerous));

    // The menu: the camera, three for the lens under their header, the other
    // one under its header, then the commands.
    const std::vector<design::PopUpSection> sections = panel->profileChoices();
    // Four profiles and the camera give five choices: 1 + 3 + 1. The commands are not among the
    // sections and are looked up on the button below.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].items.size(), 1u);
    EXPECT_EQ(sections[1].title, word("develop.lensProfile.forLens"));
    EXPECT_EQ(sections[1].items.size(), 3u);
    EXPECT_EQ(sections[2].title, word("develop.lensProfile.others"));
    ASSERT_EQ(sections[2].items.size(), 1u);
    EXPECT_EQ(sections[2].items[0].id, QString::fromStdString(other->lens_profile_id()));
    ASSERT_NE(panel->profileMenu()->command(QStringLiteral("import")), nullptr);
    ASSERT_NE(panel->profileMenu()->command(QStringLiteral("manage")), nullptr);

    QMenu* menu = panel->profileMenu()->pickerMenu();
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(panel->profileMenu()->mapToGlobal(QPoint(0, panel->profileMenu()->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    testing::saveImage(testing::withMenu(*panel, *menu), QStringLiteral("lens-panel-menu"));
    menu->close();

    // The camera choice commits an empty reference.
    const std::uint32_t revision = model->revision();
    QAction* camera = nullptr;
    for (QAction* action : menu->actions())
        if (action->isCheckable() && action->data().toString().isEmpty()) camera = action;
    ASSERT_NE(camera, nullptr);
    camera->trigger();
    ASSERT_TRUE(runUntil(
        [&] { return model->revision() > revision && committed() == std::string(); }, kGenerous));
    EXPECT_EQ(panel->choiceLabel(), word("develop.lensProfile.camera"));
}

TEST_F(LensPanelOverTheBackend,
       TheOpenPanelImportsAFolderWithoutItsHiddenPartsAndChoosesTheOnlyProfile) {
    panel->profileMenu()->command(QStringLiteral("import"))->trigger();
    // The dialog comes up some time after the command. Panel and dialog can each still be null
    // while waiting, so they are tested before isVisible().
    ASSERT_TRUE(runUntil(
        [&] {
            return panel->openPanel() && panel->openPanel()->dialog() &&
                   panel->openPanel()->dialog()->isVisible();
        },
        kGenerous));
    QFileDialog* dialog = panel->openPanel()->dialog();
    // The mode is for files, yet a folder must be accepted too; the steps below show that it is.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.lcp *.LCP")));
    // Makes the bare name typed below mean the "folder" written in SetUp.
    dialog->setDirectory(files.path());
    // The folder's name typed and the open button pressed, as a person would.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("folder"));
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* open = box->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // Qt enables the button according to the text in the field, and click() on a disabled button
    // does nothing.
    ASSERT_TRUE(runUntil([&] { return open->isEnabled(); }, kGenerous));
    open->click();
    // One profile means that the file in the hidden folder was left out. It is for another lens
    // than the photo's and is chosen as the only one.
    ASSERT_TRUE(runUntil(
        [&] {
            return profiles->profiles().size() == 1u &&
                   committed() == profiles->profiles().front().lens_profile_id();
        },
        kGenerous));
    EXPECT_EQ(profiles->profiles().front().file_name(), "more.lcp");
    EXPECT_EQ(committed(), profiles->profiles().front().lens_profile_id());
}

TEST_F(LensPanelOverTheBackend, ADeletedProfileAndAValueOfAnotherKindReadAsSuch) {
    ASSERT_TRUE(importAndChoose({file("for-lens.lcp")}));
    ASSERT_EQ(profiles->profiles().size(), 1u);
    // A copy, needed after the deletion has emptied the list it came from.
    const std::string id = profiles->profiles().front().lens_profile_id();
    ASSERT_TRUE(runUntil([&] { return committed() == id && settled(); }, kGenerous));

    ASSERT_TRUE(finishIn(scope, profiles->deleteProfile(id), kGenerous));
    // The list has to be empty and the model no longer working on any profile, so the deletion is
    // over on both counts.
    ASSERT_TRUE(runUntil(
        [&] { return profiles->profiles().empty() && profiles->working().empty(); }, kGenerous));
    // The deletion takes the profile out of the version's edit as well.
    ASSERT_TRUE(runUntil([&] { return committed() == std::string() && settled(); }, kGenerous));
    EXPECT_EQ(panel->choiceLabel(), word("develop.lensProfile.camera"));

    // A reference to it that a version still holds (a draft here) reads as deleted.
    v1::ParameterValue stale;
    stale.set_reference(id);
    // The ongoing phase leaves the value as a draft in the model, so the panel shows an id that
    // the library no longer has.
    model->setParameter("lens_correction", profileID(), stale, style::ChangePhase::ongoing);
    EXPECT_EQ(panel->currentProfileID(), QString::fromStdString(id));
    EXPECT_EQ(panel->choiceLabel(), word("develop.lensProfile.deleted"));
    EXPECT_EQ(panel->profileMenu()->label(), word("develop.lensProfile.deleted"));
    // No choice in the menu has this id, and the camera must not be checked in its place.
    EXPECT_TRUE(checked().isEmpty());

    // A number where a reference belongs reads as the camera's corrections.
    model->setParameter("lens_correction", profileID(), 3.0, style::ChangePhase::ongoing);
    // Makes sure the model kept the number. Had it been refused, the checks below would pass
    // without testing how the panel reads it.
    ASSERT_TRUE(model->value("lens_correction", profileID()).has_value());
    ASSERT_TRUE(model->value("lens_correction", profileID())->has_number());
    EXPECT_EQ(panel->currentProfileID(), QString());
    EXPECT_EQ(panel->choiceLabel(), word("develop.lensProfile.camera"));
    EXPECT_EQ(checked(), QStringList{word("develop.lensProfile.camera")});
}

TEST_F(LensPanelOverTheBackend,
       TheRowTakesTheFirstReferenceWhereverItStandsAndTheRestGoToTheGenericRows) {
    const v1::Adjustment catalogue = *lensAdjustment();
    // A copy of the real adjustment with its parameters in the order number, reference, number, so
    // the reference is not first.
    v1::Adjustment second = catalogue;
    second.clear_parameters();
    std::vector<v1::Parameter> numbers;
    for (const v1::Parameter& parameter : catalogue.parameters())
        if (!parameter.has_reference()) numbers.push_back(parameter);
    ASSERT_GE(numbers.size(), 2u);
    *second.add_parameters() = numbers[0];
    *second.add_parameters() = *panel->profileParameter();
    *second.add_parameters() = numbers[1];
    LensCorrectionPanel reordered(*model, second);
    ASSERT_NE(reordered.profileRow(), nullptr);
    EXPECT_EQ(reordered.profileParameter()->id(), profileID());
    // Three parameters less the one in the profile row leave two, in their given order.
    ASSERT_EQ(reordered.otherParameters().size(), 2u);
    EXPECT_EQ(reordered.otherParameters()[0].id(), numbers[0].id());
    EXPECT_EQ(reordered.otherParameters()[1].id(), numbers[1].id());
    EXPECT_EQ(reordered.controls()->shownParameters().front(), numbers[0].id());

    v1::Adjustment without = catalogue;
    without.clear_parameters();
    // Without a reference parameter there is no profile row, and each parameter goes to the
    // generic rows.
    for (const v1::Parameter& parameter : numbers) *without.add_parameters() = parameter;
    LensCorrectionPanel plain(*model, without);
    EXPECT_EQ(plain.profileRow(), nullptr);
    EXPECT_EQ(plain.otherParameters().size(), numbers.size());

    // With an empty library: the camera choice, then import and manage.
    const std::vector<design::PopUpSection> sections = panel->profileChoices();
    // This test imports nothing, so sections for profiles are absent altogether, not present and
    // empty.
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections[0].items.size(), 1u);
    EXPECT_TRUE(sections[0].items[0].id.isEmpty());
    QStringList texts;
    // Separators have no text worth comparing and are skipped.
    for (QAction* action : panel->profileMenu()->pickerMenu()->actions())
        if (!action->isSeparator()) texts.push_back(action->text());
    EXPECT_EQ(texts,
              (QStringList{word("develop.lensProfile.camera"), word("develop.lensProfile.import"),
                           word("develop.lensProfile.manage")}));
}

}  // namespace
}  // namespace palomir::develop
