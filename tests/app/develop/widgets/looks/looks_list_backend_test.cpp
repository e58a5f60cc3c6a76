// The looks drawer over the real library: looks saved from the open photo
// under names with surrounding spaces and listed as typed, the naming prompt's
// save button, a click that applies a look to the document, and a save with
// no version open that neither saves nor reloads. Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "looks_fixture.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/looks/look_tasks.hpp"
#include "palomir/develop/looks/looks_list.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::runUntil;

TEST(LooksNaming, SavingIsOfferedOnceSomethingBeyondSpacesAndTabsIsTyped) {
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {" ", false},       {"\t", false},     {" \t  \t", false},
        {"a", true}, {"  Warm  ", true}, {"\tB&W\t", true}, {"\n", true},
    };
    for (const auto& [name, offered] : cases)
        EXPECT_EQ(LooksList::canSave(QString::fromUtf8(name)), offered) << name;
}

class LooksListOverTheBackend : public testing::LooksOverTheBackend {
  protected:
    // Types `name` into the open prompt and presses its save button.
    void saveNamed(LooksList& list, const QString& name) {
        list.addButton()->click();
        ASSERT_TRUE(list.isNaming());
        ASSERT_NE(list.nameField(), nullptr);
        EXPECT_TRUE(list.nameField()->text().isEmpty()) << "each prompt starts empty";
        QTest::keyClicks(list.nameField(), name);
        ASSERT_TRUE(list.saveButton()->isEnabled());
        list.saveButton()->click();
        EXPECT_FALSE(list.isNaming());
        EXPECT_EQ(list.nameField(), nullptr);
    }

    QStringList rowNames(const LooksList& list) const {
        QStringList names;
        for (LookRow* row : list.rows())
            names.push_back(QString::fromStdString(row->preset().name()));
        return names;
    }
};

TEST_F(LooksListOverTheBackend, LooksAreSavedAsTypedListedInOrderAndAppliedByAClick) {
    OPEN_PHOTO_OR_SKIP();
    testing::ViewWindow scene(QSize(640, 420));
    auto* list = new LooksList(*model);
    ASSERT_TRUE(scene.show(list, QRect(8, 8, 236, 404)));
    EXPECT_TRUE(list->noneText()->isVisible());
    EXPECT_TRUE(list->rows().empty());
    testing::saveImage(scene.window.grab().toImage(), QStringLiteral("looks-drawer-empty"));

    ASSERT_TRUE(commitNumber("exposure", "exposure_ev", 0.7));
    // Only spaces and tabs keep the save button disabled.
    list->addButton()->click();
    ASSERT_NE(list->nameField(), nullptr);
    QTest::keyClicks(list->nameField(), QStringLiteral("  \t "));
    EXPECT_FALSE(list->saveButton()->isEnabled());
    testing::saveImage(scene.window.grab().toImage(), QStringLiteral("looks-drawer-naming"));
    QTest::keyClick(list->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(list->isNaming());
    EXPECT_FALSE(design::SheetPresenter::of(&scene.window)->isSheetShown());

    saveNamed(*list, QStringLiteral("  Bright  "));
    ASSERT_TRUE(runUntil([&] { return list->rows().size() == 1; }, testing::kGenerous));
    EXPECT_EQ(rowNames(*list), QStringList{QStringLiteral("  Bright  ")});
    EXPECT_FALSE(list->noneText()->isVisible());
    ASSERT_TRUE(commitNumber("exposure", "exposure_ev", 0.3));
    saveNamed(*list, QStringLiteral("Dim"));
    ASSERT_TRUE(
        runUntil([&] { return list->rows().size() == 2 || model->failure(); }, testing::kGenerous));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    // Return saves as the button does.
    list->addButton()->click();
    QTest::keyClicks(list->nameField(), QStringLiteral("Night & Day"));
    QTest::keyClick(list->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return list->rows().size() == 3; }, testing::kGenerous));
    const std::vector<v1::Preset> listed =
        finish(model->looks().presets()).value_or(std::vector<v1::Preset>{});
    ASSERT_EQ(listed.size(), 3u);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(list->rows()[i]->preset().preset_id(), listed[i].preset_id())
            << "the backend's order";
    testing::saveImage(scene.window.grab().toImage(), QStringLiteral("looks-drawer"));

    // A click applies the look to the open version.
    ASSERT_TRUE(commitNumber("exposure", "exposure_ev", -1));
    LookRow* bright = list->rows()[0];
    QTest::mouseClick(bright, Qt::LeftButton, {},
                      QPoint(bright->width() - 20, bright->height() / 2));
    ASSERT_TRUE(runUntil([&] { return committedNumber("exposure", "exposure_ev") == 0.7; },
                         testing::kGenerous));
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LooksListOverTheBackend, ASaveWithNoVersionOpenReturnsFalseAndLeavesTheListAlone) {
    OPEN_PHOTO_OR_SKIP();
    ASSERT_EQ(finish(model->looks().savePreset("Kept")), std::optional<bool>(true));
    model->open(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !model->versionID(); }, testing::kGenerous));
    EXPECT_EQ(finish(model->looks().savePreset("Lost")), std::optional<bool>(false));

    testing::ViewWindow scene(QSize(640, 420));
    auto* list = new LooksList(*model);
    ASSERT_TRUE(scene.show(list, QRect(8, 8, 236, 404)));
    ASSERT_TRUE(runUntil([&] { return list->rows().size() == 1; }, testing::kGenerous));
    // Two looks of one name (saved in two groups elsewhere) are two rows, in the order given.
    v1::Preset first;
    first.set_preset_id("p2");
    first.set_name("Warm");
    first.set_group("Film");
    v1::Preset second = first;
    second.set_preset_id("p1");
    second.set_group("");
    list->setPresets({first, second});
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(list->rows()[0]->preset().preset_id(), "p2");
    EXPECT_EQ(list->rows()[1]->preset().preset_id(), "p1");
    // What the drawer shows stays as it is after a save that did not happen.
    saveNamed(*list, QStringLiteral("Lost"));
    ASSERT_TRUE(runUntil([&] { return lookTasks(*model).size() == 0; }, testing::kGenerous));
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(list->rows()[0]->preset().preset_id(), "p2");
    EXPECT_EQ(finish(model->looks().presets()).value_or(std::vector<v1::Preset>{}).size(), 1u);
}

}  // namespace
}  // namespace palomir::develop
