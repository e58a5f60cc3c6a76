// The inspector over a develop model on the real library: a catalog in a
// temporary folder with the synthetic Bayer photo the build makes, the real
// adjustment catalogue in groups, a slider drag as drafts and one commit, a
// choice as one edit with visibility following only the committed value,
// folding, switching off and resetting, the states that disable the list,
// and the catalogue's words in every language instead of its keys. Grabs go
// under test-shots/.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "inspector_scene.hpp"
#include "made_raw.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/exposure_texts.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/adjustment_reorder.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/inspector/inspector_capture.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/develop/masks/mask_list.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/develop/retouch/spot_list.hpp"
#include "qt_printers.hpp"
#include "real_backend.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::InspectorScene;
using testing::wait;

using palomir::testing::kGenerous;
using testing::kBayerPhoto;
using testing::kCommitDraft;
using testing::kSetDraft;
// The full method name as the backend's observer reports it. Counting it apart from the draft
// calls shows which way an edit took.
constexpr const char* kApply = "palomir.v1.EditService/ApplyOperations";

// The parameter controls a block shows, whatever panel holds them.
ParameterControls* controlsOf(AdjustmentBlock* block) {
    // The general panel is itself the controls, while a custom panel holds them as a part, so both
    // casts are needed. The block must not be null; a panel of another type gives null.
    if (auto* controls = qobject_cast<ParameterControls*>(block->panel())) return controls;
    if (auto* panel = qobject_cast<CustomPanel*>(block->panel())) return panel->controls();
    return nullptr;
}

// Each test gets its own backend, a catalog with one imported photo and a model that has the
// catalogue but no open document. The tests call open() and makeScene() themselves, because one of
// them looks at the inspector before a document is open.
class InspectorOverTheBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<fs::path> bayer = testing::madeRaw(kBayerPhoto);
        // A missing photo skips the test instead of failing it. The skip leaves SetUp at once, so
        // the scene and the model are still null when TearDown runs.
        if (!bayer)
            GTEST_SKIP() << "neither the build nor PALOMIR_FIXTURES_DIR has " << kBayerPhoto;
        ASSERT_TRUE(real.start([this](std::string_view method, const v1::ApplyOperationsRequest*) {
            // The observer runs on the backend's thread while the test reads the list, so both
            // sides take the lock.
            std::lock_guard lock(heardMutex);
            heard.emplace_back(method);
        }));
        // A copy goes into the catalog's photo folder, so the photo the build made is not touched
        // by the import.
        fs::copy_file(*bayer, real.photos() / "first.dng");
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        ASSERT_TRUE(started.ok()) << started.error().message;
        // The answer to the import only names a job. Querying before that job has ended could find
        // no version yet. The outer macro is needed because a failed ASSERT inside the helper
        // leaves the helper alone and not SetUp.
        ASSERT_NO_FATAL_FAILURE(testing::expectJobSucceeds(real, started.value().job_id()));
        v1::QueryVersionsRequest query;
        // The limit lies above the one version expected, so that an extra version would show up in
        // the count instead of being cut off.
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        ASSERT_TRUE(versions.ok()) << versions.error().message;
        ASSERT_EQ(versions.value().versions_size(), 1);
        version = versions.value().versions(0).version_id();
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        // The catalogue arrives on its own after the model is made. groupOf and findRule read the
        // layout without waiting, so the wait belongs here.
        ASSERT_TRUE(runUntil([&] { return !model->catalogue().layout().adjustments().empty(); },
                             kGenerous));
        // The model gets its picture area here, since no scene exists yet and open() will wait in
        // settled() for a frame.
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
    }

    void open() {
        model->open(version);
        // Waiting for a failure too ends the wait as soon as opening goes wrong; the next check
        // then prints its message instead of a bare timeout.
        ASSERT_TRUE(
            runUntil([&] { return model->details().has_value() || model->failure().has_value(); },
                     kGenerous));
        ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
        ASSERT_TRUE(settled());
    }

    void TearDown() override {
        // The scene was built on the model, so it goes first. The model in turn goes while the
        // backend, the preferences and the clock it was given are still there.
        scene.reset();
        model.reset();
    }

    void makeScene(style::Ground ground = style::Ground::night, int height = 900) {
        scene = std::make_unique<InspectorScene>(*model, clock, ground, height);
        // Folding and opening show at once; the moves of reordering never reduce.
        scene->context->setAccessibility(true, false, false);
    }
    Inspector& inspector() { return *scene->inspector; }

    // True once the model has reported its work, no change waits to be sent, and a frame is there
    // with no newer one awaited. It turns the event loop while waiting and gives false on a
    // timeout, so the result has to be checked.
    bool settled() {
        return runUntil(
            [&] {
                // The first test guards the second: until the model has reported its work there is
                // no count of waiting changes to read.
                return model->work() && model->work()->waitingChanges == 0 &&
                       model->renderViewport().frame() && !model->renderViewport().awaitsFrame();
            },
            kGenerous);
    }

    // The count runs from the start of the backend. A test that cares about one step takes a
    // reading before it and compares, or relies on the method not having been called at all.
    std::size_t heardCount(const std::string& method) {
        std::lock_guard lock(heardMutex);
        return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), method));
    }

    // The group of the layout that holds the adjustment.
    int groupOf(const std::string& id) {
        // Searches the catalogue's own layout and not the arrangement, so a saved group order has
        // no influence on the result.
        for (const InspectorLayout::Group& group : model->catalogue().layout().groups())
            for (const v1::Adjustment& adjustment : group.adjustments)
                if (adjustment.id() == id) return static_cast<int>(group.group);
        // No group holds the adjustment; callers test for a number of at least 0.
        return -1;
    }

    // Opens the block's group and unfolds it.
    AdjustmentBlock* shownBlock(const std::string& id) {
        const int group = groupOf(id);
        // An ASSERT cannot stand in a function that returns a value, so a miss is only recorded
        // here and the call goes on. Callers therefore check the returned block for null.
        EXPECT_GE(group, 0) << id;
        model->arrangement().setGroupOpen(group, true);
        model->arrangement().setAdjustmentUnfolded(QString::fromStdString(id), true);
        // The inspector gets a chance to react to both changes before the block is looked up.
        QApplication::processEvents();
        return inspector().block(QString::fromStdString(id));
    }

    // Reads the document's state alone, whereas model->value also sees drafts; comparing the two
    // tells a draft from a commit. An adjustment or parameter that is not stored gives nullopt, so
    // the caller has to decide what a missing value means.
    std::optional<v1::ParameterValue> committed(const std::string& adjustment,
                                                const std::string& parameter) {
        const std::optional<v1::AdjustmentState> state = model->adjustmentState(adjustment);
        if (!state) return std::nullopt;
        const auto found = state->parameters().find(parameter);
        if (found == state->parameters().end()) return std::nullopt;
        return found->second;
    }

    // The backend's observer fills these from its own thread until the
    // backend stops, so they outlive it (members end in reverse order).
    std::mutex heardMutex;
    std::vector<std::string> heard;
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    // Preferences live in memory, so an order or a folded block set by one test is gone in the
    // next.
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::string version;
    // Declared after the backend, the preferences and the clock, so that it would end before them
    // even without TearDown.
    std::unique_ptr<DevelopModel> model;
    std::unique_ptr<InspectorScene> scene;
};

// The expected order is computed by the arrangement and compared with what the inspector built,
// first for the groups and then for the blocks inside each one.
TEST_F(InspectorOverTheBackend, ShowsTheCataloguesGroupsAndBlocksInArrangedOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A saved order that names only some items puts them first.
    const std::vector<InspectorLayout::Group>& laid = model->catalogue().layout().groups();
    // With three groups or more, the last one and the one at index 1 are different. With two they
    // would be the same group and the saved order would name it twice.
    ASSERT_GE(laid.size(), 3u);
    const int last = static_cast<int>(laid.back().group);
    const int second = static_cast<int>(laid[1].group);
    // Set before the scene is made, so the inspector is built with this order from the start.
    model->arrangement().setGroupOrder({last, second});
    makeScene();

    const std::vector<InspectorLayout::Group> arranged =
        model->arrangement().arranged(model->catalogue().layout());
    ASSERT_FALSE(arranged.empty());
    std::vector<int> numbers;
    for (const InspectorLayout::Group& group : arranged)
        numbers.push_back(static_cast<int>(group.group));
    // The inspector must show exactly the arranged list, including the groups that the saved order
    // does not name.
    EXPECT_EQ(inspector().groupOrder(), numbers);
    // The saved entries keep their order among the others.
    EXPECT_LT(std::find(numbers.begin(), numbers.end(), last) - numbers.begin(),
              std::find(numbers.begin(), numbers.end(), second) - numbers.begin());
    const client::Strings& strings = client::Strings::launch();
    for (const InspectorLayout::Group& group : arranged) {
        const int number = static_cast<int>(group.group);
        SCOPED_TRACE(number);
        design::CardSection* card = inspector().groupCard(number);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), strings.text(title(group.group)));
        // A text the table lacks comes back as its own key, so a title that differs from the key
        // is a real one.
        EXPECT_NE(card->title(), title(group.group).key) << "the table has the title";
        EXPECT_TRUE(card->hasDrag());
        EXPECT_TRUE(inspector().groupItem(number)->isReorderEnabled());
        std::vector<QString> ids;
        for (const v1::Adjustment& adjustment : group.adjustments)
            ids.push_back(QString::fromStdString(adjustment.id()));
        EXPECT_EQ(inspector().blockOrder(number), ids);
        // A block alone in its group has no header and cannot be moved, because there is nothing
        // to tell it apart from or to swap it with.
        const bool several = ids.size() > 1;
        for (const QString& id : ids) {
            AdjustmentBlock* block = inspector().block(id);
            ASSERT_NE(block, nullptr) << id.toStdString();
            EXPECT_EQ(block->showsHeader(), several) << id.toStdString();
            EXPECT_EQ(block->header() != nullptr, several);
            EXPECT_EQ(inspector().blockItem(id)->isReorderEnabled(), several);
            // Both sides are yes-or-no answers: the block has another panel than the general
            // controls exactly when its hint names a custom kind. The QByteArray makes the
            // comparison go by the characters and not by the address of the name.
            EXPECT_EQ(block->panel()->metaObject()->className() !=
                          QByteArray("palomir::develop::ParameterControls"),
                      panelKind(block->adjustment().ui_hint()) != PanelKind::generic)
                << id.toStdString();
        }
    }
    // Numbers the application does not know share one title.
    for (const int unknown : {0, 8, 99}) {
        // The cast carries numbers without a name of their own into title(), which must answer for
        // them too.
        EXPECT_EQ(title(static_cast<v1::UiGroup>(unknown)).key, "develop.group.other") << unknown;
    }
    EXPECT_NE(strings.text(title(static_cast<v1::UiGroup>(99))),
              QStringLiteral("develop.group.other"));

    // The group cards open and close through the arrangement's open set.
    const int first = numbers.front();
    // The starting state is read and not assumed, so the check holds whether the first group
    // begins open or closed.
    const bool wasOpen = model->arrangement().groupOpen(first);
    inspector().groupCard(first)->toggle();
    EXPECT_EQ(model->arrangement().groupOpen(first), !wasOpen);
    EXPECT_EQ(inspector().groupCard(first)->isExpanded(), !wasOpen);

    for (const style::Ground ground : style::kAllGrounds) {
        scene->setGround(ground);
        // Opens the light group and closes the others, so both grabs show the same content
        // whatever the steps above left open.
        for (const InspectorLayout::Group& group : arranged)
            model->arrangement().setGroupOpen(static_cast<int>(group.group),
                                              group.group == v1::UI_GROUP_LIGHT);
        QApplication::processEvents();
        saveShot(scene->root,
                 ground == style::Ground::day ? "inspector-edit-day" : "inspector-edit-night");
    }
}

// The path runs from the slider through the model's draft to the backend, and after the release to
// one commit. Counting the calls by name keeps the two stages apart.
TEST_F(InspectorOverTheBackend, ASliderDragSendsDraftsThenCommitsOneRevision) {
    ASSERT_NO_FATAL_FAILURE(open());
    makeScene();
    AdjustmentBlock* block = shownBlock("exposure");
    ASSERT_NE(block, nullptr);
    ParameterControls* controls = controlsOf(block);
    ASSERT_NE(controls, nullptr);
    design::ParameterSlider* slider = controls->slider("exposure_ev");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    const std::uint32_t revision = model->revision();
    // Taken before the press, so the wait further down ends only on a draft that this drag has
    // sent.
    const std::size_t drafts = heardCount(kSetDraft);
    const std::optional<v1::ParameterValue> before = committed("exposure", "exposure_ev");
    // An exposure that is not stored counts as 0, which is also what the slider shows after a
    // reset in the folding test.
    const double start = before && before->has_number() ? before->number() : 0.0;

    const QRectF track = slider->trackRect();
    // The press lands on the middle of the track, which leaves room to drag to the right.
    const QPoint pressed(int(track.center().x()), int(track.center().y()));
    QTest::mousePress(slider, Qt::LeftButton, {}, pressed);
    // Six moves of 6 pixels end at 36, and the button is let go at the same 36. The release thus
    // adds no movement, and the committed number can be compared with the last draft.
    for (int step = 1; step <= 6; ++step) {
        testing::dragTo(slider, pressed + QPoint(step * 6, 0));
        // Events run between the moves, so that drafts can go out while the button is still held.
        QApplication::processEvents();
    }
    // While the drag lasts the value is a draft: the slider and the model
    // follow it, the document does not.
    ASSERT_TRUE(runUntil([&] { return heardCount(kSetDraft) > drafts; }, kGenerous));
    // Compared with zero and not with an earlier count: neither the import nor opening the photo
    // may commit a draft.
    EXPECT_EQ(heardCount(kCommitDraft), 0u);
    const std::optional<v1::ParameterValue> draft = model->value("exposure", "exposure_ev");
    ASSERT_TRUE(draft && draft->has_number());
    EXPECT_GT(draft->number(), start);
    EXPECT_DOUBLE_EQ(slider->value(), draft->number());
    const std::optional<v1::ParameterValue> during = committed("exposure", "exposure_ev");
    // The missing value is treated as 0 on both sides, so the check works whether or not the
    // document stored an exposure at the start.
    EXPECT_EQ(during && during->has_number() ? during->number() : 0.0, start)
        << "the document keeps its value";
    EXPECT_EQ(model->revision(), revision);

    QTest::mouseRelease(slider, Qt::LeftButton, {}, pressed + QPoint(36, 0));
    // The new revision may be known before the picture is drawn again, so both are awaited.
    ASSERT_TRUE(runUntil([&] { return model->revision() != revision && settled(); }, kGenerous));
    // Six moves make one revision and not six, so undo has a single step to take back.
    EXPECT_EQ(model->revision(), revision + 1);
    EXPECT_EQ(heardCount(kCommitDraft), 1u);
    // A drag goes through the draft calls alone and must not also send the value as an ordinary
    // edit.
    EXPECT_EQ(heardCount(kApply), 0u);
    const std::optional<v1::ParameterValue> kept = committed("exposure", "exposure_ev");
    ASSERT_TRUE(kept.has_value());
    EXPECT_DOUBLE_EQ(kept->number(), draft->number()) << "the commit keeps the last draft";
    EXPECT_DOUBLE_EQ(slider->value(), kept->number());
}

// A parameter of a laid-out adjustment whose visibility depends on an
// enumeration, with a value that shows it and one that hides it.
struct Rule {
    std::string adjustment;
    std::string parameter;
    // The id of the enumeration in the same adjustment whose stored value decides whether the
    // parameter shows.
    std::string controlling;
    std::string showing;
    std::string hiding;
};

// Takes the first fitting rule in layout order, so the test works with whatever the catalogue
// offers and names no adjustment. It gives nullopt when no rule has both a showing and a hiding
// value.
std::optional<Rule> findRule(const InspectorLayout& layout) {
    for (const InspectorLayout::Group& group : layout.groups()) {
        for (const v1::Adjustment& adjustment : group.adjustments) {
            for (const v1::Parameter& parameter : adjustment.parameters()) {
                // Only numbers and enumerations are considered; a parameter of another kind, such
                // as a curve, is passed over.
                if (!parameter.has_visibility() ||
                    !(parameter.has_number() || parameter.has_enumeration()))
                    continue;
                const v1::Visibility& rule = parameter.visibility();
                // The rule names its enumeration by id within the same adjustment. If the layout
                // does not know that id, there is no control to choose with and the rule is
                // skipped.
                const v1::Parameter* on = layout.parameter(adjustment.id(), rule.parameter());
                if (!on) continue;
                std::optional<std::string> showing, hiding;
                // If the deciding parameter is not an enumeration, protobuf returns an empty one
                // here; the loop then finds no values and the rule drops out below.
                for (const v1::EnumerationValue& value : on->enumeration().values()) {
                    const bool listed = std::find(rule.values().begin(), rule.values().end(),
                                                  value.id()) != rule.values().end();
                    // The first value the rule lists is taken as showing and the first it does not
                    // list as hiding. With values a, b and c and a rule that lists b, showing is b
                    // and hiding is a.
                    if (listed && !showing) showing = value.id();
                    if (!listed && !hiding) hiding = value.id();
                }
                // Both are needed: a rule that lists every value could never be seen to hide its
                // parameter.
                if (showing && hiding)
                    return Rule{adjustment.id(), parameter.id(), rule.parameter(), *showing,
                                *hiding};
            }
        }
    }
    return std::nullopt;
}

// The choice is made through the real menu. Each pick must cost one edit, and the dependent row
// must come or go once that edit is in the document.
TEST_F(InspectorOverTheBackend, AChoiceIsOneEditAndVisibilityFollowsOnlyTheCommittedValue) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::optional<Rule> rule = findRule(model->catalogue().layout());
    if (!rule)
        GTEST_SKIP() << "the catalogue has no parameter shown by one choice and hidden by another";
    makeScene();
    AdjustmentBlock* block = shownBlock(rule->adjustment);
    ASSERT_NE(block, nullptr);
    ParameterControls* controls = controlsOf(block);
    ASSERT_NE(controls, nullptr);
    ChoiceRow* choice = controls->choice(rule->controlling);
    ASSERT_NE(choice, nullptr);
    // Asks the controls anew at each call, since the list of shown rows changes with every pick.
    const auto shows = [&] {
        const std::vector<std::string> shown = controls->shownParameters();
        return std::find(shown.begin(), shown.end(), rule->parameter) != shown.end();
    };
    // Finds the menu entry by the id in its data and not by its words, which depend on the
    // language. It gives false when no entry has the id, so the test fails there and does not run
    // into a timeout.
    const auto pick = [&](const std::string& id) {
        for (QAction* action : choice->menu()->pickerMenu()->actions()) {
            if (action->data().toString() == QString::fromStdString(id)) {
                action->trigger();
                return true;
            }
        }
        return false;
    };

    // The hiding value comes twice: the second time nothing changes in what shows, and the pick
    // still has to make an edit.
    for (const std::string& value : {rule->showing, rule->hiding, rule->hiding}) {
        SCOPED_TRACE(value);
        // Read again in each pass, because every pick moves the revision on by one.
        const std::uint32_t revision = model->revision();
        const std::size_t applied = heardCount(kApply);
        ASSERT_TRUE(pick(value));
        ASSERT_TRUE(
            runUntil([&] { return model->revision() == revision + 1 && settled(); }, kGenerous));
        EXPECT_EQ(heardCount(kApply), applied + 1)
            << "one edit per pick, also of the value already chosen";
        EXPECT_EQ(choice->selection(), QString::fromStdString(value));
        EXPECT_EQ(shows(), value == rule->showing);
    }
    // A draft of the choice would not change what shows: visibility reads the document.
    v1::ParameterValue drafted;
    drafted.set_enumeration(rule->showing);
    // After the loop the document holds the hiding value while this draft holds the showing one.
    // The two disagree on purpose: the menu must follow the draft and the row must stay hidden.
    model->liveDrafts().setDraft({{Key{rule->adjustment, rule->controlling}, drafted}});
    QApplication::processEvents();
    EXPECT_FALSE(shows());
    EXPECT_EQ(choice->selection(), QString::fromStdString(rule->showing));
    // An empty draft takes the preview back, so nothing is left pending when the model goes away.
    model->liveDrafts().setDraft({});
}

// The steps build on each other: every part starts from the state the one before left, so their
// order matters.
TEST_F(InspectorOverTheBackend, BlocksFoldSwitchOffAndReset) {
    ASSERT_NO_FATAL_FAILURE(open());
    makeScene();
    const int light = groupOf("exposure");
    ASSERT_GE(light, 0);
    const std::vector<QString> siblings = inspector().blockOrder(light);
    // Folding a whole group needs a second block to be seen, and a block without siblings has no
    // header to click.
    ASSERT_GE(siblings.size(), 2u) << "the exposure's group holds other adjustments";
    AdjustmentBlock* block = shownBlock("exposure");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->showsHeader());
    // All blocks start unfolded, so a sibling that folds along with the exposure by mistake is
    // noticed.
    for (const QString& id : siblings) model->arrangement().setAdjustmentUnfolded(id, true);
    QApplication::processEvents();

    // A click on the title folds the block alone, a second unfolds it.
    QTest::mouseClick(block->foldButton(), Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_FALSE(block->isUnfolded());
    // The folded state lives in the arrangement, and the block shows it; both are checked so that
    // they cannot drift apart.
    EXPECT_TRUE(model->arrangement().foldedAdjustments().contains("exposure"));
    // isVisibleTo asks whether the panel itself is hidden inside the block, whatever the
    // visibility of the widgets around it.
    EXPECT_FALSE(block->panel()->isVisibleTo(block));
    // The angle has its final value right after the click because makeScene sets the context so
    // that folding shows at once; otherwise the check could meet it on the way.
    EXPECT_EQ(block->foldButton()->chevronDegrees(), 0);
    for (const QString& id : siblings)
        if (id != "exposure") {
            EXPECT_TRUE(inspector().block(id)->isUnfolded()) << id.toStdString();
        }
    QTest::mouseClick(block->foldButton(), Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_TRUE(block->isUnfolded());
    EXPECT_EQ(block->foldButton()->chevronDegrees(), 90);

    // Alt-click on an open block folds the whole group; on a folded one unfolds it.
    QTest::mouseClick(block->foldButton(), Qt::LeftButton, Qt::AltModifier, QPoint(40, 12));
    for (const QString& id : siblings)
        EXPECT_FALSE(inspector().block(id)->isUnfolded()) << id.toStdString();
    QTest::mouseClick(block->foldButton(), Qt::LeftButton, Qt::AltModifier, QPoint(40, 12));
    for (const QString& id : siblings)
        EXPECT_TRUE(inspector().block(id)->isUnfolded()) << id.toStdString();

    // The switch turns the adjustment off with one edit; the controls dim.
    EXPECT_TRUE(block->isActive());
    EXPECT_EQ(block->powerButton()->property("symbol").toString(), QStringLiteral("power"));
    // Later steps assign this variable again before each edit, since every edit is checked against
    // the revision just before it.
    std::uint32_t revision = model->revision();
    QTest::mouseClick(block->powerButton(), Qt::LeftButton);
    // The switch shows once the document is read again after the edit's
    // answer, which may come after the revision and the frame.
    ASSERT_TRUE(runUntil(
        [&] { return model->revision() == revision + 1 && settled() && !block->isActive(); },
        kGenerous));
    // Switched off shows as reduced opacity only; the next check makes sure that the slider still
    // takes input.
    EXPECT_DOUBLE_EQ(block->contentOpacity(), AdjustmentBlock::kOffOpacity);
    EXPECT_EQ(block->powerButton()->property("symbol").toString(), QStringLiteral("poweroff"));
    EXPECT_TRUE(controlsOf(block)->slider("exposure_ev")->isEnabled())
        << "a switched-off adjustment stays usable";

    // A second block folded, for the grab.
    const QString other = siblings.front() == "exposure" ? siblings[1] : siblings.front();
    // The other block is one beside the exposure. At least two siblings were asserted above, so
    // one always exists.
    model->arrangement().setAdjustmentUnfolded(other, false);
    QApplication::processEvents();
    // Scrolls the exposure into view, or the grab might show another part of the list.
    scene->inspector->adjustmentList()->ensureWidgetVisible(block);
    for (const style::Ground ground : style::kAllGrounds) {
        scene->setGround(ground);
        saveShot(scene->root, ground == style::Ground::day ? "inspector-folded-off-day"
                                                           : "inspector-folded-off-night");
    }

    revision = model->revision();
    QTest::mouseClick(block->powerButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil(
        [&] { return model->revision() == revision + 1 && settled() && block->isActive(); },
        kGenerous));
    // Switching on again takes one edit as well and brings back the full opacity.
    EXPECT_DOUBLE_EQ(block->contentOpacity(), 1.0);

    // Reset takes the adjustment back to its defaults in one edit.
    revision = model->revision();
    // Gives the reset something to undo. The ended phase without a drag before it makes this one
    // finished edit, hence one revision.
    model->setParameter("exposure", "exposure_ev", 1.0, style::ChangePhase::ended);
    ASSERT_TRUE(
        runUntil([&] { return model->revision() == revision + 1 && settled(); }, kGenerous));
    ASSERT_TRUE(committed("exposure", "exposure_ev").has_value());
    EXPECT_DOUBLE_EQ(controlsOf(block)->slider("exposure_ev")->value(), 1.0);
    revision = model->revision();
    QTest::mouseClick(block->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(
        runUntil([&] { return model->revision() == revision + 1 && settled(); }, kGenerous));
    const std::optional<v1::ParameterValue> reset = committed("exposure", "exposure_ev");
    // The reset may remove the stored number or store 0; both mean the default, and the slider has
    // to show 0 in either case.
    EXPECT_TRUE(!reset || reset->number() == 0) << reset->DebugString();
    EXPECT_DOUBLE_EQ(controlsOf(block)->slider("exposure_ev")->value(), 0.0);
}

TEST_F(InspectorOverTheBackend,
       TheListIsDisabledWithoutADocumentWhileComparingBeforeAndInTheCropTool) {
    // The scene is made before open(), unlike in the other tests, to see the inspector without a
    // document. The same scene must then pick up the opened photo.
    makeScene();
    // No open document: shown but disabled; the header's buttons stay usable
    // and do nothing.
    EXPECT_FALSE(inspector().adjustmentList()->isEnabled());
    // The buttons take the click although there is nothing to undo or reset; the check after the
    // loop makes sure that this raises no failure.
    for (design::IconButton* button :
         {inspector().undoButton(), inspector().redoButton(), inspector().resetAllButton()}) {
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_FALSE(model->failure().has_value());
    EXPECT_EQ(inspector().captureLine(), nullptr) << "no details, no capture facts";

    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(inspector().adjustmentList()->isEnabled());
    ASSERT_NE(inspector().captureLine(), nullptr);
    // Kept as a copy, because the tools further down compare with the same capture data.
    const v1::CaptureMetadata capture = model->details()->capture();
    EXPECT_EQ(inspector().captureLine()->factTexts(), client::exposureTexts(capture, QLocale()));
    EXPECT_EQ(inspector().captureLine()->lensText(), lensLine(capture));
    EXPECT_EQ(inspector().captureBottomPadding(), 14);

    // The same call switches the comparison on and, a few lines on, off again; the list has to
    // follow both ways.
    model->toggleCompare(Compare::before);
    QApplication::processEvents();
    EXPECT_FALSE(inspector().adjustmentList()->isEnabled());
    model->toggleCompare(Compare::before);
    QApplication::processEvents();
    EXPECT_TRUE(inspector().adjustmentList()->isEnabled());

    model->selectTool(Tool::crop);
    // The tool may change later than the call, so the test waits for the model before it looks at
    // the widgets.
    ASSERT_TRUE(runUntil([&] { return model->tool() == Tool::crop; }, kGenerous));
    QApplication::processEvents();
    EXPECT_FALSE(inspector().adjustmentList()->isEnabled());
    // Cropping keeps the ordinary layout with its one list card and only disables the list; the
    // compact layout belongs to the mask and heal tools.
    EXPECT_NE(inspector().listCard(), nullptr);
    EXPECT_FALSE(inspector().isCompact());
    EXPECT_TRUE(inspector().undoButton()->isEnabled());
    for (const style::Ground ground : style::kAllGrounds) {
        scene->setGround(ground);
        saveShot(scene->root,
                 ground == style::Ground::day ? "inspector-crop-day" : "inspector-crop-night");
    }
    // The loop leaves whichever ground came last, so the scene goes back to the one it started
    // with.
    scene->setGround(style::Ground::night);

    // Both tools swap the single list card for two cards, the tool's own list and an inspector
    // below it; only the content of the list differs.
    for (const Tool tool : {Tool::mask, Tool::heal}) {
        model->selectTool(tool);
        ASSERT_TRUE(runUntil([&] { return model->tool() == tool; }, kGenerous));
        QApplication::processEvents();
        SCOPED_TRACE(static_cast<int>(tool));
        EXPECT_TRUE(inspector().isCompact());
        EXPECT_EQ(inspector().listCard(), nullptr);
        ASSERT_NE(inspector().toolListCard(), nullptr);
        EXPECT_TRUE(inspector().toolListCard()->isAccented());
        EXPECT_FALSE(inspector().toolInspectorCard()->isAccented());
        const QWidget* list = inspector().toolListCard()->content();
        // The class name tells which list the card holds.
        EXPECT_EQ(QByteArray(list->metaObject()->className()),
                  tool == Tool::mask ? QByteArray("palomir::develop::MaskList")
                                     : QByteArray("palomir::develop::SpotList"));
        // The inspector card takes the height left.
        EXPECT_GT(inspector().toolInspectorCard()->height(), inspector().toolListCard()->height());
        // The compact layout has a capture column where the ordinary one has a capture line, and
        // its histogram is smaller: 44 high against 88.
        ASSERT_NE(inspector().captureColumn(), nullptr);
        EXPECT_EQ(inspector().histogram()->size(), QSize(150, 44));
        EXPECT_EQ(inspector().captureBottomPadding(), 12);
        EXPECT_EQ(inspector().captureColumn()->lineTexts().back(), lensLine(capture));
    }
    // The loop ended in the heal tool, so the mask tool is chosen again for its grab.
    model->selectTool(Tool::mask);
    ASSERT_TRUE(runUntil([&] { return model->tool() == Tool::mask; }, kGenerous));
    for (const style::Ground ground : style::kAllGrounds) {
        scene->setGround(ground);
        saveShot(scene->root,
                 ground == style::Ground::day ? "inspector-mask-day" : "inspector-mask-night");
    }
    // Going back to the edit tool must undo all of it: the list works again, the capture line
    // returns and the histogram is 88 high.
    model->selectTool(Tool::edit);
    ASSERT_TRUE(runUntil([&] { return model->tool() == Tool::edit; }, kGenerous));
    QApplication::processEvents();
    EXPECT_TRUE(inspector().adjustmentList()->isEnabled());
    EXPECT_NE(inspector().captureLine(), nullptr);
    EXPECT_EQ(inspector().histogram()->height(), 88);
}

// The toggle exists only while it has a use, so its getter gives null before and after the bright
// screen.
TEST_F(InspectorOverTheBackend, TheSdrToggleShowsOnlyWhileTheScreenShowsHighDynamicRange) {
    ASSERT_NO_FATAL_FAILURE(open());
    makeScene();
    EXPECT_EQ(inspector().sdrToggle(), nullptr);
    EXPECT_EQ(inspector().histogram()->screenPeak(), model->renderViewport().shownHeadroom());

    // Raises the model's screen values from the ordinary 1 to 4, which is what makes the toggle
    // appear.
    model->updateScreen(4, 4, 1);
    QApplication::processEvents();
    ASSERT_NE(inspector().sdrToggle(), nullptr);
    EXPECT_FALSE(inspector().sdrToggle()->isOn());
    EXPECT_EQ(inspector().histogram()->screenPeak(), model->renderViewport().shownHeadroom());
    QTest::mouseClick(inspector().sdrToggle(), Qt::LeftButton);
    EXPECT_TRUE(model->renderViewport().previewsSDR());
    EXPECT_TRUE(inspector().sdrToggle()->isOn());
    // While the preview is on, the histogram's peak is 1.0 although the screen still reports 4.
    EXPECT_EQ(inspector().histogram()->screenPeak(), 1.0);

    model->updateScreen(1, 1, 1);
    QApplication::processEvents();
    EXPECT_EQ(inspector().sdrToggle(), nullptr);
    // Losing the bright screen also ends the preview. Otherwise it would stay on with no button
    // left to turn it off.
    EXPECT_FALSE(model->renderViewport().previewsSDR());
}

// A localisation key as the backend writes them: dotted lower-case words.
bool looksLikeAKey(const QString& text) {
    // At least one dot is required, so a plain lower-case word passes as text while
    // "develop.group.other" counts as a key. A number such as "5.0" does not match, because the
    // first character must be a letter. The expression is static so that it is compiled once for
    // all texts.
    static const QRegularExpression key(QStringLiteral("^[a-z][a-z0-9_]*(\\.[a-z0-9_]+)+$"));
    return key.match(text.trimmed()).hasMatch();
}

// Needs no open photo: the keys come from the catalogue alone, which SetUp has already waited for.
// They are gathered once and then looked up in each language.
TEST_F(InspectorOverTheBackend, EveryKeyOfTheCatalogueHasWordsInEveryLanguage) {
    // The keys the catalogue's adjustments, parameters and values name, and
    // those of the masks' parameters.
    std::vector<std::string> keys;
    const auto add = [&keys](const std::string& key) {
        // An empty key means that nothing is named for that place, for instance no note on a
        // value, so there is no text to look for.
        if (!key.empty()) keys.push_back(key);
    };
    const auto addParameter = [&add](const v1::Parameter& parameter) {
        add(parameter.label_key());
        add(parameter.description_key());
        // Only an enumeration has values with texts of their own; other kinds are done after their
        // label and description.
        if (parameter.has_enumeration()) {
            for (const v1::EnumerationValue& value : parameter.enumeration().values()) {
                add(value.label_key());
                add(value.note_key());
                add(value.section_key());
            }
        }
    };
    for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments()) {
        add(adjustment.label_key());
        add(adjustment.description_key());
        for (const v1::Parameter& parameter : adjustment.parameters()) addParameter(parameter);
    }
    // The masks' parameters arrive apart from the layout, so having the layout does not mean they
    // are there.
    ASSERT_TRUE(runUntil([&] { return !model->catalogue().localParameters().empty(); }, kGenerous));
    for (const v1::LocalParameter& local : model->catalogue().localParameters())
        addParameter(local.parameter());
    // Guards against passing on nothing: with few or no keys gathered, the loops below would
    // succeed without checking much.
    ASSERT_GT(keys.size(), 100u);
    for (const client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::japanese,
          client::AppLanguage::chineseSimplified}) {
        // Takes the table of the given language directly, so the language the tests run in plays
        // no part.
        const client::Strings strings = client::Strings::compiledIn(language);
        SCOPED_TRACE(strings.language().toStdString());
        for (const std::string& key : keys) {
            const QString shown =
                strings.text(client::BackendText::resource(QString::fromStdString(key)));
            // A lookup without a result gives the key back, so an equal text means that the
            // language lacks it.
            EXPECT_NE(shown, QString::fromStdString(key)) << "no text for " << key;
        }
    }
}

// The test above covers the tables; this one covers the widgets, where a key could be shown
// without having been looked up at all.
TEST_F(InspectorOverTheBackend, NoTextTheInspectorShowsIsARawKey) {
    ASSERT_NO_FATAL_FAILURE(open());
    makeScene();
    // Every group open and every block unfolded, so that all rows exist.
    for (const InspectorLayout::Group& group : model->catalogue().layout().groups()) {
        model->arrangement().setGroupOpen(static_cast<int>(group.group), true);
        for (const v1::Adjustment& adjustment : group.adjustments)
            model->arrangement().setAdjustmentUnfolded(QString::fromStdString(adjustment.id()),
                                                       true);
    }
    QApplication::processEvents();
    std::vector<QString> shown;
    // Walks all widgets below the inspector at any depth. One widget can add several texts, such
    // as its tool tip and its title, so these are separate ifs and not a chain.
    for (QWidget* widget : inspector().findChildren<QWidget*>()) {
        if (!widget->toolTip().isEmpty()) shown.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) shown.push_back(label->text());
        if (auto* section = qobject_cast<design::CardSection*>(widget))
            shown.push_back(section->title());
        if (auto* slider = qobject_cast<design::ParameterSlider*>(widget))
            shown.push_back(slider->labelText());
        // Besides the title it shows, a closed menu has entries that are actions and not child
        // widgets, so they are read from the menu. Separators carry no words and are left out.
        if (auto* menu = qobject_cast<design::PopUpButton*>(widget)) {
            shown.push_back(menu->shownTitle());
            for (const QAction* action : menu->pickerMenu()->actions())
                if (!action->isSeparator()) shown.push_back(action->text());
        }
        if (auto* fold = qobject_cast<FoldButton*>(widget)) {
            // The fold button's title is read as its accessible name, so this also checks what a
            // screen reader would say. Qt keeps the interface, and the test must not delete it.
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(fold);
            ASSERT_NE(access, nullptr);
            shown.push_back(access->text(QAccessible::Name));
        }
    }
    // Makes sure the walk really met the rows; an empty inspector would pass the next check
    // without proving anything.
    ASSERT_GT(shown.size(), 50u);
    for (const QString& text : shown) EXPECT_FALSE(looksLikeAKey(text)) << text.toStdString();
    // The grab shows the words.
    AdjustmentBlock* exposure = shownBlock("exposure");
    ASSERT_NE(exposure, nullptr);
    // Scrolls to the exposure block so that the grab shows its words and not whatever part of the
    // list was in view.
    inspector().adjustmentList()->ensureWidgetVisible(exposure);
    QApplication::processEvents();
    saveShot(scene->root, "inspector-words-night");
}

}  // namespace
}  // namespace palomir::develop
