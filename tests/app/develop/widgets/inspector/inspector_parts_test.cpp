// The inspector's parts over the develop model on the scripted C interface:
// the panel a ui_hint chooses, the generic rows by schema with their values
// and visibility from a document the test sets, the choice row's note line,
// and the capture facts in their compact and wide forms.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <algorithm>

#include "develop_model_fixture.hpp"
#include "inspector_scene.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/inspector_capture.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "qt_printers.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

TEST(InspectorPanelChoice, OnlyTheSixExactHintsChooseACustomPanel) {
    // The five texts that map to generic are near misses: capitals in either half, a trailing
    // space, an unknown name after the right prefix, and the empty text. Together they pin the
    // match as case-sensitive, untrimmed and over the whole text, so a hint that is nearly right
    // gets the generic rows.
    const std::pair<const char*, PanelKind> cases[] = {
        {"custom:white_balance", PanelKind::whiteBalance},
        {"custom:hsl", PanelKind::hsl},
        {"custom:color_grading", PanelKind::grading},
        {"custom:curves", PanelKind::curves},
        {"custom:lut", PanelKind::lut},
        {"custom:lens_correction", PanelKind::lensCorrection},
        {"custom:LUT", PanelKind::generic},
        {"Custom:curves", PanelKind::generic},
        {"custom:curves ", PanelKind::generic},
        {"custom:masks", PanelKind::generic},
        {"", PanelKind::generic},
    };
    // The hint is printed in quotes because a trailing space or an empty text would not be visible
    // in a failure message without them.
    for (const auto& [hint, kind] : cases) EXPECT_EQ(panelKind(hint), kind) << '"' << hint << '"';
}

TEST(InspectorCaptureFacts, PairsAndTheLensLine) {
    EXPECT_EQ(captureFactLines({}), QStringList());
    EXPECT_EQ(captureFactLines({"1/250 s"}), QStringList{"1/250 s"});
    // Facts are taken in order, two to a line, joined by two spaces. An odd last fact stands on
    // its own line, so three facts give two lines and four also give two.
    EXPECT_EQ(captureFactLines({"1/250 s", "f/2.8", "ISO 400"}),
              (QStringList{"1/250 s  f/2.8", "ISO 400"}));
    EXPECT_EQ(captureFactLines({"1/250 s", "f/2.8", "ISO 400", "35 mm"}),
              (QStringList{"1/250 s  f/2.8", "ISO 400  35 mm"}));
    struct Case {
        const char* lens;
        const char* camera;
        const char* shown;
    };
    // The lens wins over the camera, the camera stands in when the lens is empty, and with both
    // empty the line is empty text.
    for (const Case& c :
         {Case{"50mm", "Body", "50mm"}, Case{"", "Body", "Body"}, Case{"", "", ""}}) {
        v1::CaptureMetadata capture;
        capture.set_lens(c.lens);
        capture.set_camera(c.camera);
        EXPECT_EQ(lensLine(capture), QString::fromLatin1(c.shown)) << c.lens << "/" << c.camera;
    }
}

TEST(InspectorCaptureFacts, TheColumnAndTheLineShowTheFactsOfTheirCases) {
    // The root is declared before the columns and lines built on the stack with it as parent. They
    // are destroyed first and leave its child list; in the other order the root would try to
    // delete objects on the stack.
    QWidget root;
    style::ViewContext::install(&root);
    root.resize(320, 300);
    root.show();
    v1::CaptureMetadata none;
    none.set_camera("Body");
    CaptureColumn bare(none, &root);
    EXPECT_EQ(bare.lineTexts(), QStringList{"Body"}) << "only the lens line";
    CaptureLine bareLine(none, &root);
    EXPECT_TRUE(bareLine.factTexts().isEmpty());
    EXPECT_EQ(bareLine.lensText(), QStringLiteral("Body"));

    v1::CaptureMetadata three;
    // 0.004 seconds reads as 1/250 s, because 1 / 0.004 = 250. With the aperture and the ISO value
    // that makes three facts, so two fact lines, followed by the lens line.
    three.set_exposure_time(0.004);
    three.set_aperture(2.8);
    three.set_iso(400);
    three.set_lens("Lens 35");
    CaptureColumn column(three, &root);
    EXPECT_EQ(column.lineTexts(), (QStringList{"1/250 s  f/2.8", "ISO 400", "Lens 35"}));

    // One fact stands at the leading edge; more spread to the trailing edge.
    v1::CaptureMetadata one;
    one.set_iso(100);
    CaptureLine single(one, &root);
    single.setGeometry(0, 50, 300, 40);
    single.show();
    // The pending events let the layout place the labels; their positions are not final before
    // that.
    QApplication::processEvents();
    // An ASSERT, because the next check indexes the list and must not run on an empty one.
    ASSERT_EQ(single.factLabels().size(), 1u);
    EXPECT_EQ(single.factLabels()[0]->x(), 0);
    CaptureLine spread(three, &root);
    spread.setGeometry(0, 100, 300, 40);
    spread.show();
    QApplication::processEvents();
    ASSERT_EQ(spread.factLabels().size(), 3u);
    EXPECT_EQ(spread.factLabels()[0]->x(), 0);
    EXPECT_EQ(spread.factLabels()[2]->geometry().right(), 299);
}

// One adjustment with a choice, a number shown for one of its values, a
// number without any rule and a curve.
v1::Adjustment toneAdjustment() {
    v1::Adjustment adjustment;
    adjustment.set_id("tone");
    adjustment.set_ui_group(v1::UI_GROUP_LIGHT);
    v1::Parameter* mode = adjustment.add_parameters();
    mode->set_id("mode");
    mode->set_label_key("adjustment.tone.mode");
    // This default is what the row shows when there is no document.
    mode->mutable_enumeration()->set_default_value("auto");
    v1::EnumerationValue* automatic = mode->mutable_enumeration()->add_values();
    automatic->set_id("auto");
    // The & is there on purpose: Qt reads a single & in an action's text as a mnemonic mark, so
    // the menu has to double it to show one.
    automatic->set_label_key("auto & more");
    automatic->set_note_key("adjustment.tone.mode.auto.note");
    v1::EnumerationValue* manual = mode->mutable_enumeration()->add_values();
    manual->set_id("manual");
    manual->set_label_key("manual");
    v1::Parameter* strength = adjustment.add_parameters();
    strength->set_id("strength");
    strength->mutable_number()->set_soft_minimum(0);
    strength->mutable_number()->set_soft_maximum(100);
    strength->mutable_number()->set_hard_minimum(0);
    strength->mutable_number()->set_hard_maximum(100);
    // The rule ties the row to the value of "mode": "strength" is shown while that value is in the
    // list, here just "manual".
    strength->mutable_visibility()->set_parameter("mode");
    strength->mutable_visibility()->add_values("manual");
    v1::Parameter* amount = adjustment.add_parameters();
    // Without a visibility rule this row appears in every expected list below.
    amount->set_id("amount");
    amount->mutable_number()->set_soft_minimum(-1);
    amount->mutable_number()->set_soft_maximum(1);
    amount->mutable_number()->set_hard_minimum(-1);
    amount->mutable_number()->set_hard_maximum(1);
    v1::Parameter* unset = adjustment.add_parameters();
    unset->set_id("unset");
    unset->mutable_visibility()->set_parameter("mode");
    // Listing the empty text makes this row appear when "mode" has no choice to read, be it for
    // want of a document or because a number stands in its place.
    unset->mutable_visibility()->add_values("");
    unset->mutable_number()->set_soft_maximum(1);
    unset->mutable_number()->set_hard_maximum(1);
    adjustment.add_parameters()->set_id("curve");
    // Index 4 is the curve added just before: mode is 0, strength 1, amount 2, unset 3. A
    // parameter inserted above must shift this index too.
    adjustment.mutable_parameters(4)->mutable_curve();
    // This one has an id but no kind of value, which covers a schema entry that no control can be
    // made for.
    adjustment.add_parameters()->set_id("nothing");
    return adjustment;
}

v1::EditDocument partsDocumentWith(const std::map<std::string, v1::ParameterValue>& values,
                                   bool enabled = true) {
    v1::EditDocument document;
    // The key must equal the id of toneAdjustment(). The indexing creates the entry even when no
    // values are given, so a document can carry the enabled flag alone.
    v1::AdjustmentState& state = (*document.mutable_adjustments())["tone"];
    state.set_enabled(enabled);
    for (const auto& [id, value] : values) (*state.mutable_parameters())[id] = value;
    return document;
}

v1::ParameterValue choice(const std::string& id) {
    v1::ParameterValue value;
    value.set_enumeration(id);
    return value;
}

v1::ParameterValue numberValue(double n) {
    v1::ParameterValue value;
    value.set_number(n);
    return value;
}

class ParameterControlsTest : public DevelopModelTest {};

TEST_F(ParameterControlsTest, RowsFollowTheSchemaTheCommittedValuesAndTheDrafts) {
    DevelopModel& model = makeModel();
    const v1::Adjustment adjustment = toneAdjustment();
    QWidget root;
    style::ViewContext::install(&root);
    root.resize(328, 300);
    // The root owns the controls through the parent argument, so nothing here deletes them.
    auto* controls = new ParameterControls(
        model, "tone",
        std::vector<v1::Parameter>(adjustment.parameters().begin(), adjustment.parameters().end()),
        false, &root);
    controls->resize(300, 200);
    // No document: every rule reads the empty text; the choice shows its
    // default and the numbers 0.
    EXPECT_EQ(controls->shownParameters(), (std::vector<std::string>{"mode", "amount", "unset"}));
    EXPECT_EQ(controls->choice("mode")->selection(), QStringLiteral("auto"));
    EXPECT_EQ(controls->slider("amount")->value(), 0);
    // A lookup gives null for a parameter without a control of that kind, so callers have to check
    // the result.
    EXPECT_EQ(controls->slider("curve"), nullptr);
    EXPECT_EQ(controls->choice("nothing"), nullptr);

    struct Case {
        const char* name;
        std::map<std::string, v1::ParameterValue> values;
        std::vector<std::string> shown;
        QString selection;
    };
    // An empty selection and a default differ: without a document "mode" shows "auto", but a
    // number stored in its place gives the empty text. An unknown id such as "gone" is kept as the
    // selection and hides both rows that have a rule.
    const Case cases[] = {
        {"a listed choice shows its parameter",
         {{"mode", choice("manual")}, {"strength", numberValue(40)}},
         {"mode", "strength", "amount"},
         "manual"},
        {"another hides it", {{"mode", choice("auto")}}, {"mode", "amount"}, "auto"},
        {"a number in the choice's place counts as the empty text",
         {{"mode", numberValue(3)}},
         {"mode", "amount", "unset"},
         ""},
        {"a value that matches no entry", {{"mode", choice("gone")}}, {"mode", "amount"}, "gone"},
    };
    // The same controls go through all the documents in turn, so each case also checks that the
    // rows of the one before it are taken back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setDocument(partsDocumentWith(c.values));
        EXPECT_EQ(controls->shownParameters(), c.shown);
        EXPECT_EQ(controls->choice("mode")->selection(), c.selection);
    }
    // These checks rest on the document of the last case, where "mode" is "gone". Reordering the
    // cases would change what they see.
    EXPECT_EQ(controls->choice("mode")->menu()->shownTitle(), QString()) << "no entry matches";
    EXPECT_FALSE(controls->choice("mode")->noteText().has_value());
    for (QAction* action : controls->choice("mode")->menu()->pickerMenu()->actions())
        EXPECT_FALSE(action->isChecked());

    // A draft shows at once on its row, but visibility keeps to the document.
    model.setDocument(partsDocumentWith({{"mode", choice("auto")}, {"amount", numberValue(0.25)}}));
    EXPECT_DOUBLE_EQ(controls->slider("amount")->value(), 0.25);
    // The draft 0.5 covers the committed 0.25. The drafted "manual" would bring in "strength" if
    // the rules read drafts, so its absence from the list below shows that they read the committed
    // "auto".
    model.liveDrafts().setDraft(
        {{Key{"tone", "amount"}, numberValue(0.5)}, {Key{"tone", "mode"}, choice("manual")}});
    EXPECT_DOUBLE_EQ(controls->slider("amount")->value(), 0.5);
    EXPECT_EQ(controls->choice("mode")->selection(), QStringLiteral("manual"));
    EXPECT_EQ(controls->shownParameters(), (std::vector<std::string>{"mode", "amount"}));
}

TEST_F(ParameterControlsTest, TheNoteLineShowsUnderTheMenuForAValueWithANote) {
    DevelopModel& model = makeModel();
    QWidget root;
    style::ViewContext::install(&root);
    root.resize(300, 120);
    const v1::Adjustment adjustment = toneAdjustment();
    const auto& values = adjustment.parameters(0).enumeration().values();
    std::vector<QString> picked;
    auto* row = new ChoiceRow(
        client::label(adjustment.parameters(0)),
        std::vector<v1::EnumerationValue>(values.begin(), values.end()), "auto",
        [&](const QString& id) { picked.push_back(id); }, kParameterLabelWidth, kChoiceSpacing,
        &root);
    row->resize(300, row->sizeHint().height());
    root.show();
    QApplication::processEvents();
    // "auto" carries a note key, so the row starts with a note line.
    ASSERT_NE(row->noteLine(), nullptr);
    EXPECT_EQ(row->noteIndent(), 106);
    EXPECT_EQ(row->noteText(), client::Strings::launch().text(client::BackendText::resource(
                                   QStringLiteral("adjustment.tone.mode.auto.note"))));
    // An & of a data text stays an &.
    EXPECT_EQ(row->menu()->pickerMenu()->actions()[0]->text(), QStringLiteral("auto && more"));
    // A pick of the value already chosen is reported too.
    row->menu()->pickerMenu()->actions()[0]->trigger();
    row->menu()->pickerMenu()->actions()[1]->trigger();
    EXPECT_EQ(picked, (std::vector<QString>{"auto", "manual"}));
    // The last pick was "manual", yet the row still stands on "auto": a pick is reported through
    // the callback and the row changes when setSelection() is called.
    EXPECT_EQ(row->selection(), QStringLiteral("auto")) << "the caller owns the selection";
    row->setSelection("manual");
    // "manual" has no note key, so the change of selection takes the line away.
    EXPECT_EQ(row->noteLine(), nullptr);
    (void)model;
}

TEST_F(ParameterControlsTest, ABlockWithoutHeaderAlwaysShowsItsContent) {
    DevelopModel& model = makeModel();
    QWidget root;
    style::ViewContext::install(&root);
    // The fold state is set before the blocks are built and both read the same model, so the
    // difference between them comes from the header flag alone.
    model.arrangement().setAdjustmentUnfolded("tone", false);
    AdjustmentBlock alone(model, toneAdjustment(), {"tone"}, false, &root);
    EXPECT_TRUE(alone.isUnfolded());
    EXPECT_EQ(alone.header(), nullptr);
    // The root is never shown, so isVisible() would be false for both panels. isVisibleTo() asks
    // whether the panel would show if the block did.
    EXPECT_TRUE(alone.panel()->isVisibleTo(&alone));
    AdjustmentBlock headed(model, toneAdjustment(), {"tone", "other"}, true, &root);
    EXPECT_FALSE(headed.isUnfolded());
    EXPECT_FALSE(headed.panel()->isVisibleTo(&headed));
    // Without a document the adjustment counts as on.
    EXPECT_TRUE(headed.isActive());
    EXPECT_EQ(headed.powerButton()->property("symbol").toString(), QStringLiteral("power"));
    // No values are needed here: the entry with enabled set to false is enough to turn the block
    // off and swap the symbol.
    model.setDocument(partsDocumentWith({}, false));
    EXPECT_FALSE(headed.isActive());
    EXPECT_EQ(headed.powerButton()->property("symbol").toString(), QStringLiteral("poweroff"));
    // The drag of the block carries its text and marks it as dragged.
    EXPECT_EQ(headed.beginDrag(), QStringLiteral("palomir.inspector.adjustment:tone"));
    // beginDrag() does two things, returning the text for the drag and marking the block in the
    // arrangement, so calling it just to read the text changes the model.
    EXPECT_EQ(model.arrangement().dragged(), DevelopArrangement::Dragged::adjustment("tone"));
}

}  // namespace
}  // namespace palomir::develop::testing
