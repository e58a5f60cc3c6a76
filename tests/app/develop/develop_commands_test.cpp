// The develop commands over the scripted C interface: the fixed fields of
// the fifteen commands, which are enabled in which state, what their change
// signal follows, and that an action outliving its model does nothing.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "palomir/design/command.hpp"

namespace palomir::develop::testing {
namespace {

using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

// One expected row, compared field by field with a command; key is empty where a command has no
// key, as for film and enhance.
struct Fixed {
    const char* id;
    const char* title;
    const char* section;
    std::optional<KeyEquivalent> key;
    Modifiers modifiers;
    bool yieldsToText;
};

const Modifiers kNone;
const Modifiers kCommand(Modifier::command);
const Modifiers kCommandShift = Modifiers(Modifier::command) | Modifier::shift;
const Modifiers kShift(Modifier::shift);

// Built once, on the first call. The order of the rows is part of what is tested, since they are
// matched to commands() by index. Shift shows in the modifiers and not in the character: undo,
// redo and zoom share U'z' and differ only by command, command with shift, and no modifier.
const std::vector<Fixed>& fixedFields() {
    static const std::vector<Fixed> table{
        {"develop.undo", "develop.command.undo", "develop.section.edit", U'z', kCommand, true},
        {"develop.redo", "develop.command.redo", "develop.section.edit", U'z', kCommandShift, true},
        {"develop.resetAll", "develop.command.resetAll", "develop.section.edit", U'r',
         kCommandShift, false},
        {"develop.compare.before", "develop.compare.before", "develop.section.view", U'\\', kNone,
         true},
        {"develop.compare.split", "develop.compare.split", "develop.section.view", U'y', kShift,
         true},
        {"develop.compare.sideBySide", "develop.compare.sideBySide", "develop.section.view", U'y',
         kNone, true},
        {"develop.zoom", "develop.command.zoom", "develop.section.view", U'z', kNone, true},
        {"develop.zoomIn", "develop.command.zoomIn", "develop.section.view", U'=', kCommand, false},
        {"develop.zoomOut", "develop.command.zoomOut", "develop.section.view", U'-', kCommand,
         false},
        {"develop.zoomFit", "develop.command.zoomFit", "develop.section.view", U'0', kCommand,
         false},
        {"develop.film", "develop.film.title", "develop.section.view", std::nullopt, kNone, true},
        {"develop.enhance", "develop.enhance.title", "develop.section.view", std::nullopt, kNone,
         true},
        {"develop.crop.turnProportion", "develop.crop.turnProportion", "develop.section.edit", U'x',
         kNone, true},
        {"develop.whiteBalance", "develop.command.pickWhiteBalance", "develop.section.edit", U'w',
         kNone, true},
        {"develop.spot.remove", "develop.heal.remove", "develop.section.edit",
         SpecialKey::deleteKey, kNone, true},
    };
    return table;
}

// Two commands with the same id would fall into one entry, which is why the caller checks the size
// of the map.
std::map<std::string, bool> enabledByID(const std::vector<design::Command>& commands) {
    std::map<std::string, bool> enabled;
    for (const design::Command& command : commands)
        enabled[command.id().toStdString()] = command.isEnabled();
    return enabled;
}

class DevelopCommandsTest : public DevelopModelTest {
  protected:
    // Lays the model out before the session is answered. The check inside is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value. The reference is good only until
    // model_ is reset.
    DevelopModel& openModel() {
        DevelopModel& model = makeModel();
        model.layOut(QRectF(0, 0, 900, 600), QRectF(0, 0, 900, 600), 1);
        openAnswered("a", session("s"));
        EXPECT_TRUE(model.document().has_value());
        return model;
    }
};

// Runs with nothing open, so the fixed fields must not depend on a document. The list is asked for
// twice to catch fields that change between calls.
TEST_F(DevelopCommandsTest, FifteenCommandsWithTheirFixedFieldsInOrderEveryTime) {
    DevelopModel& model = makeModel();
    const std::vector<design::Command> first = model.commands();
    const std::vector<design::Command> second = model.commands();
    // Both sizes are asserted because the loop uses one index for the table and the two lists; a
    // shorter one would be read past its end.
    ASSERT_EQ(first.size(), fixedFields().size());
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Fixed& want = fixedFields()[i];
        SCOPED_TRACE(want.id);
        for (const design::Command* command : {&first[i], &second[i]}) {
            EXPECT_EQ(command->id().toStdString(), want.id);
            EXPECT_EQ(command->title().key.toStdString(), want.title);
            EXPECT_EQ(command->title().module, QStringLiteral("PalomirDevelopCore"));
            EXPECT_EQ(command->section().key.toStdString(), want.section);
            EXPECT_EQ(command->key(), want.key);
            EXPECT_EQ(command->modifiers(), want.modifiers);
            EXPECT_EQ(command->yieldsToText(), want.yieldsToText);
        }
    }
    EXPECT_EQ(DevelopModel::Section::edit().key, QStringLiteral("develop.section.edit"));
    EXPECT_EQ(DevelopModel::Section::view().key, QStringLiteral("develop.section.view"));
    // Compares addresses, so each call must return the same object and not just an equal one.
    EXPECT_EQ(&DevelopModel::Section::edit(), &DevelopModel::Section::edit());
}

// The four are the rows with yieldsToText false. Undo and redo also hold command but yield to
// text, so they are expected to have no shortcut. Comparing whole sets catches an extra id as well
// as a missing one.
TEST_F(DevelopCommandsTest, OnlyResetAllAndTheThreeCommandZoomsGetMenuKeys) {
    DevelopModel& model = makeModel();
    std::set<std::string> keyed;
    for (const design::Command& command : model.commands())
        if (command.shortcut()) keyed.insert(command.id().toStdString());
    EXPECT_EQ(keyed, (std::set<std::string>{"develop.resetAll", "develop.zoomIn", "develop.zoomOut",
                                            "develop.zoomFit"}));
}

// Which commands are enabled in a state; every command not named is enabled
// exactly when `open` is.
struct EnabledCase {
    const char* name;
    // Chooses between openModel() and makeModel(), and is also the expected value for ids that are
    // not in differing.
    bool open;
    std::function<void(DevelopModel&)> arrange;
    std::map<std::string, bool> differing;
};

TEST_F(DevelopCommandsTest, EnabledFollowsTheStateTheListWasBuiltIn) {
    // Returns the arrange step for a crop case. The proportion is captured by value because the
    // inner lambda runs long after this call has returned.
    const auto crop = [](CropProportion proportion) {
        return [proportion](DevelopModel& model) {
            model.setTool(Tool::crop);
            CropEdit edit;
            edit.proportion = proportion;
            model.cropEditing().setCrop(edit);
        };
    };
    const std::map<std::string, bool> fitted{{"develop.zoomOut", false},
                                             {"develop.zoomFit", false}};
    // Takes base by value, so fitted stays as it is for the next case; an id in both maps gets its
    // value from more.
    const auto with = [](std::map<std::string, bool> base,
                         const std::map<std::string, bool>& more) {
        for (const auto& [id, on] : more) base[id] = on;
        return base;
    };
    // The entries are exceptions to open. In "open and fitted" four ids are off, so 11 of the 15
    // commands are expected on; in "crop at 1:1" seven are off, which leaves 8.
    const std::vector<EnabledCase> cases{
        {"nothing open", false, [](DevelopModel&) {}, {}},
        {"open and fitted", true, [](DevelopModel&) {},
         with(fitted, {{"develop.crop.turnProportion", false}, {"develop.spot.remove", false}})},
        {"zoomed in",
         true,
         [](DevelopModel& model) { model.setZoom(Zoom::scale(2)); },
         {{"develop.crop.turnProportion", false}, {"develop.spot.remove", false}}},
        {"crop with a free proportion", true, crop(CropProportion::free()),
         with(fitted, {{"develop.compare.before", false},
                       {"develop.compare.split", false},
                       {"develop.compare.sideBySide", false},
                       {"develop.spot.remove", false}})},
        {"crop with the original proportion", true,
         crop(CropProportion(CropProportion::Kind::original())),
         with(fitted, {{"develop.compare.before", false},
                       {"develop.compare.split", false},
                       {"develop.compare.sideBySide", false},
                       {"develop.spot.remove", false}})},
        {"crop at 3:2", true, crop(CropProportion(CropProportion::Kind::ratio(3, 2))),
         with(fitted, {{"develop.compare.before", false},
                       {"develop.compare.split", false},
                       {"develop.compare.sideBySide", false},
                       {"develop.spot.remove", false}})},
        {"crop at 1:1 cannot turn", true, crop(CropProportion(CropProportion::Kind::ratio(1, 1))),
         with(fitted, {{"develop.compare.before", false},
                       {"develop.compare.split", false},
                       {"develop.compare.sideBySide", false},
                       {"develop.crop.turnProportion", false},
                       {"develop.spot.remove", false}})},
        {"crop while splitting keeps split usable", true,
         [](DevelopModel& model) {
             // Split is chosen before the crop tool, and its id is left out of the exceptions, so
             // the mode in use must stay enabled while the other two go off. The default CropEdit
             // is expected to allow turning too.
             model.setCompare(Compare::split);
             model.setTool(Tool::crop);
             model.cropEditing().setCrop(CropEdit());
         },
         with(fitted, {{"develop.compare.before", false},
                       {"develop.compare.sideBySide", false},
                       {"develop.spot.remove", false}})},
        {"heal with a selected spot", true,
         [](DevelopModel& model) {
             // Removing needs both the tool and a selection; the next two cases take away one of
             // them each.
             model.setTool(Tool::heal);
             model.spotEditing().setSelectedSpotID("spot");
         },
         with(fitted, {{"develop.crop.turnProportion", false}})},
        {"heal without a selected spot", true,
         [](DevelopModel& model) { model.setTool(Tool::heal); },
         with(fitted, {{"develop.crop.turnProportion", false}, {"develop.spot.remove", false}})},
        {"a spot selected in another tool", true,
         [](DevelopModel& model) { model.spotEditing().setSelectedSpotID("spot"); },
         with(fitted, {{"develop.crop.turnProportion", false}, {"develop.spot.remove", false}})},
        {"a crop in the edit tool", true,
         [](DevelopModel& model) { model.cropEditing().setCrop(CropEdit()); },
         with(fitted, {{"develop.crop.turnProportion", false}, {"develop.spot.remove", false}})},
    };
    for (const EnabledCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new model, so a tool, zoom or selection set in the case before
        // cannot carry over.
        model_.reset();
        DevelopModel& model = c.open ? openModel() : makeModel();
        c.arrange(model);
        const std::map<std::string, bool> enabled = enabledByID(model.commands());
        // The loop below walks only the ids the model returned, so a missing or doubled command
        // would go unnoticed without this count.
        ASSERT_EQ(enabled.size(), 15u);
        for (const auto& [id, on] : enabled) {
            const auto differs = c.differing.find(id);
            // For "zoomed in", develop.zoomOut is not listed and takes open, which is true, while
            // develop.spot.remove is listed as false.
            const bool want = differs != c.differing.end() ? differs->second : c.open;
            EXPECT_EQ(on, want) << id;
        }
    }
}

// The inputs run in order on one model, each from the state the last one left. Those that take the
// document and the version away come last, so the others run with a document open.
TEST_F(DevelopCommandsTest, EveryInputTheListReadsTellsItsChange) {
    DevelopModel& model = openModel();
    QSignalSpy changed(&model, &DevelopModel::commandsChanged);
    const std::vector<std::pair<const char*, std::function<void()>>> inputs{
        {"compare", [&] { model.setCompare(Compare::sideBySide); }},
        {"zoom", [&] { model.setZoom(Zoom::scale(2)); }},
        {"tool", [&] { model.setTool(Tool::heal); }},
        {"crop", [&] { model.cropEditing().setCrop(CropEdit()); }},
        {"selected spot", [&] { model.spotEditing().setSelectedSpotID("spot"); }},
        {"document", [&] { model.setDocument(std::nullopt); }},
        {"version", [&] { model.open(std::nullopt); }},
    };
    for (const auto& [name, change] : inputs) {
        SCOPED_TRACE(name);
        // Counted anew for each input, after the settle() of the one before, so earlier signals do
        // not pass for this one. More than one signal per change is allowed.
        const qsizetype before = changed.count();
        change();
        settle();
        EXPECT_GT(changed.count(), before);
    }
}

TEST_F(DevelopCommandsTest, ActionsCallTheModelAndNothingOnceItIsGone) {
    DevelopModel& model = openModel();
    // Asks for a new list each time, so the action comes from the current state. The first call in
    // perform()() returns the action and the second runs it.
    const auto perform = [&](const char* id) {
        for (const design::Command& command : model.commands())
            if (command.id() == QLatin1String(id)) command.perform()();
        settle();
    };
    perform("develop.compare.sideBySide");
    EXPECT_EQ(model.renderViewport().compare(), Compare::sideBySide);
    // The same command again turns its mode off, while split to before, further down, switches
    // directly from one mode to the other.
    perform("develop.compare.sideBySide");
    EXPECT_EQ(model.renderViewport().compare(), Compare::off);
    perform("develop.compare.split");
    EXPECT_EQ(model.renderViewport().compare(), Compare::split);
    perform("develop.compare.before");
    EXPECT_EQ(model.renderViewport().compare(), Compare::before);
    perform("develop.compare.before");
    perform("develop.zoom");
    EXPECT_FALSE(model.renderViewport().zoom().isFit());
    perform("develop.zoomFit");
    EXPECT_TRUE(model.renderViewport().zoom().isFit());
    perform("develop.zoomIn");
    EXPECT_FALSE(model.renderViewport().zoom().isFit());
    perform("develop.film");
    EXPECT_EQ(model.arrangement().drawer(), Drawer::film);
    // There is one drawer: enhance takes the place of film, and a second enhance closes it.
    perform("develop.enhance");
    EXPECT_EQ(model.arrangement().drawer(), Drawer::enhance);
    perform("develop.enhance");
    EXPECT_EQ(model.arrangement().drawer(), std::nullopt);
    perform("develop.whiteBalance");
    EXPECT_TRUE(model.whiteBalancePick().picksWhiteBalance());

    // The kept commands outlive the model, and model is a dangling reference after the reset.
    // Every action is then run, including those of disabled commands; the test passes by getting
    // through the loop.
    const std::vector<design::Command> kept = model.commands();
    model_.reset();
    for (const design::Command& command : kept) command.perform()();
    SUCCEED() << "no action reached the gone model";
}

}  // namespace
}  // namespace palomir::develop::testing
