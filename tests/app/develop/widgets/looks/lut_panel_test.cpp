// The lookup-table panel over the scripted host: which parameters get the
// table row and which the generic rows, the menu's label for every kind of
// value the document holds once the tables are listed and before, and an
// import whose answer carries no table, which keeps the photo's table.

#include "palomir/develop/looks/lut_panel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "develop_edits_fixture.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/develop/looks/look_tasks.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::develop::testing {
namespace {

// Drives the lookup-table panel against scripted service answers. The tests script the calls they
// need, store a document, open the version and only then build the panel, so the panel starts from
// a known table value. Answers are given at once or held back, which lets a test look at the panel
// before and after one arrives. Requests are counted or read back afterwards to show what was sent
// and what was not.
inline constexpr const char* kListLuts = "palomir.v1.LutService/ListLuts";
inline constexpr const char* kListEncodings = "palomir.v1.LutService/ListLutEncodings";
inline constexpr const char* kImportLut = "palomir.v1.LutService/ImportLut";

QString word(const char* key) {
    return client::Strings::launch().text(developText(QString::fromLatin1(key)));
}

v1::ParameterValue reference(const std::string& id) {
    v1::ParameterValue value;
    value.set_reference(id);
    return value;
}

// Calling the mutable accessor is what makes this a reference parameter: the sub-message becomes
// present although nothing is written into it.
void addReference(v1::Adjustment& adjustment, const std::string& id) {
    v1::Parameter* parameter = adjustment.add_parameters();
    parameter->set_id(id);
    parameter->mutable_reference();
}

void addNumber(v1::Adjustment& adjustment, const std::string& id) {
    v1::Parameter* parameter = adjustment.add_parameters();
    parameter->set_id(id);
    parameter->mutable_number()->set_soft_maximum(100);
    parameter->mutable_number()->set_hard_maximum(100);
}

// The number comes first, so a panel that simply took the first parameter for its table row would
// fail; two references follow, so that the choice between them shows.
v1::Adjustment lutAdjustment() {
    v1::Adjustment adjustment;
    adjustment.set_id("lut");
    adjustment.set_ui_hint("custom:lut");
    addNumber(adjustment, "amount");
    addReference(adjustment, "table");
    addReference(adjustment, "second");
    return adjustment;
}

// A vector of pairs keeps the order given and lets two tables share a name under different ids,
// which the label test relies on.
v1::ListLutsResponse listed(const std::vector<std::pair<std::string, std::string>>& luts) {
    v1::ListLutsResponse response;
    for (const auto& [id, name] : luts) {
        v1::Lut* lut = response.add_luts();
        lut->set_lut_id(id);
        lut->set_name(name);
    }
    return response;
}

// The root widget owns the panels that a test does not delete itself. As a member of the derived
// class it is destroyed before the members of the base fixture, so those panels go first.
class LutPanelTest : public DevelopEditsTest {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        context = style::ViewContext::install(&root);
        root.resize(320, 400);
        v1::ListLutEncodingsResponse encodings;
        encodings.add_encodings()->set_id("srgb");
        encodings.add_encodings()->set_id("rec709");
        // Scripted for every test, with srgb first; the import test makes no choice of encoding
        // and expects srgb for both input and output.
        fake_.script(kListEncodings, answerNow(encodings));
    }

    // The document holding `value` in the table parameter (none: no value).
    void holdTable(std::optional<v1::ParameterValue> value) {
        v1::EditDocument document;
        document.set_schema_version(1);
        v1::AdjustmentState& state = (*document.mutable_adjustments())["lut"];
        state.set_enabled(true);
        // Without a value the key is left out of the map altogether, which is a different document
        // from one holding a reference with an empty id.
        if (value) (*state.mutable_parameters())["table"] = *value;
        giveDocument(document, 3);
    }

    // A panel over the open version, shown.
    LUTPanel* showPanel() {
        auto* panel = new LUTPanel(*model_, lutAdjustment(), &root);
        // No layout manages the panel, so it takes its height from its own size hint.
        panel->setGeometry(8, 8, 300, panel->sizeHint().height());
        root.show();
        settle();
        return panel;
    }

    QWidget root;
    style::ViewContext* context = nullptr;
};

TEST_F(LutPanelTest, OnlyTheFirstReferenceGetsTheRowAndTheOthersAreLeftToTheGenericRows) {
    fake_.script(kListLuts, answerNow(listed({})));
    holdTable(std::nullopt);
    openMain();
    LUTPanel* panel = showPanel();
    ASSERT_NE(panel->lutRow(), nullptr);
    EXPECT_EQ(panel->lutParameter()->id(), "table");
    std::vector<std::string> others;
    for (const v1::Parameter& parameter : panel->otherParameters())
        others.push_back(parameter.id());
    // Of amount, table and second only amount is returned: table has the row, and the second
    // reference is not in this list either.
    EXPECT_EQ(others, std::vector<std::string>{"amount"});
    ASSERT_NE(panel->controls(), nullptr);

    // Without any reference there is no row and no import.
    v1::Adjustment plain;
    plain.set_id("lut");
    plain.set_ui_hint("custom:lut");
    addNumber(plain, "amount");
    LUTPanel bare(*model_, plain, &root);
    EXPECT_EQ(bare.lutRow(), nullptr);
    EXPECT_EQ(bare.lutMenu(), nullptr);
    // The factory's result is identified through its meta object, which gives the class of the
    // actual object with its namespaces, whatever pointer type the factory returns.
    EXPECT_STREQ(makeAdjustmentPanel(*model_, plain, &root)->metaObject()->className(),
                 "palomir::develop::LUTPanel");
}

// In each case one of key and tableName is null; the test looks at key first.
struct LabelCase {
    const char* name;
    std::optional<v1::ParameterValue> held;
    const char* key;  // a develop key, or null for the table's name
    const char* tableName;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one the fixture already has.
class LutLabelTest : public LutPanelTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LutLabelTest, TheMenuNamesTheListedTableAndAnUnlistedOneAsDeleted) {
    // Held back so that the panel exists, and can be asked for its label, before the list arrives.
    fake_.script(kListLuts, held());
    holdTable(GetParam().held);
    openMain();
    LUTPanel* panel = showPanel();
    // Before the list has come, the label cannot tell a deleted table.
    EXPECT_EQ(panel->menuLabel(), word("develop.lut.none"));
    // Both tables carry the same name, so only the ids a and b tell them apart.
    answerOldest(kListLuts, listed({{"a", "Film & Grain"}, {"b", "Film & Grain"}}));
    ASSERT_TRUE(runUntil([&] { return panel->lutsListed(); }));
    const QString expected =
        GetParam().key ? word(GetParam().key) : QString::fromUtf8(GetParam().tableName);
    EXPECT_EQ(panel->menuLabel(), expected);
    EXPECT_EQ(panel->lutMenu()->label(), expected);
    // Two tables of one name are two entries; a data text keeps its &.
    QStringList entries;
    // Only checkable actions are compared; other entries of the menu are passed over.
    for (QAction* action : panel->lutMenu()->pickerMenu()->actions())
        if (action->isCheckable()) entries.push_back(action->text());
    // In an action's text a single & marks a shortcut letter, so "Film & Grain" has to be stored
    // as "Film && Grain" to show one &. The label checked above holds the plain name.
    EXPECT_EQ(entries, (QStringList{word("develop.lut.none"), QStringLiteral("Film && Grain"),
                                    QStringLiteral("Film && Grain")}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, LutLabelTest,
    ::testing::Values(LabelCase{"listed", reference("b"), nullptr, "Film & Grain"},
                      LabelCase{"unlisted", reference("gone"), "develop.lut.deleted", nullptr},
                      LabelCase{"empty", reference(""), "develop.lut.none", nullptr},
                      LabelCase{"absent", std::nullopt, "develop.lut.none", nullptr},
                      LabelCase{"another kind", number(2), "develop.lut.none", nullptr}),
    [](const ::testing::TestParamInfo<LabelCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "another
        // kind" becomes "another_kind".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(LutPanelTest, AnImportAnsweredWithoutATableKeepsThePhotosTableAndClosesTheSheet) {
    fake_.script(kListLuts, answerNow(listed({{"a", "Warm"}})));
    // The import stays unanswered until the test releases it, which leaves time for a second press
    // and for deleting the panel.
    fake_.script(kImportLut, held());
    holdTable(reference("a"));
    openMain();
    LUTPanel* panel = showPanel();
    ASSERT_TRUE(runUntil([&] { return panel->lutsListed() && panel->encodings().size() == 2; }));
    // Taken before the import, so that the same count at the end proves the tables were not listed
    // again.
    const std::size_t lists = count(kListLuts);

    panel->showImportSheet(QUrl::fromLocalFile(QStringLiteral("/tmp/some where/look.cube")));
    design::SheetPresenter* sheets = design::SheetPresenter::of(&root);
    ASSERT_TRUE(sheets->isSheetShown());
    ASSERT_NE(panel->importSheet(), nullptr);
    panel->importSheet()->importButton()->click();
    // A second press while the import runs sends nothing more.
    panel->importSheet()->importButton()->click();
    settle();
    const auto sent = requests<v1::ImportLutRequest>(kImportLut);
    ASSERT_EQ(sent.size(), 1u);
    // The space arrives as it is: the local file URL was turned back into a path, not sent
    // percent-encoded.
    EXPECT_EQ(sent[0].path(), "/tmp/some where/look.cube");
    EXPECT_EQ(sent[0].input_encoding(), "srgb");
    EXPECT_EQ(sent[0].output_encoding(), "srgb");
    EXPECT_TRUE(sheets->isSheetShown()) << "open until the import ends";

    // The panel goes; the import still ends and closes the sheet.
    delete panel;
    // From here on the panel pointer is dead; only the presenter, the model and the recorded
    // requests are used.
    answerOldest(kImportLut, v1::ImportLutResponse());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !sheets->isSheetShown();
    }));
    EXPECT_EQ(count(kListLuts), lists);
    // Counts cannot be negative, so a sum of 0 means that none of the three calls was made.
    EXPECT_EQ(count(kCommitDraft) + count(kApply) + count(kSetDraft), 0u);
    EXPECT_EQ(model_->value("lut", "table")->reference(), "a");
}

TEST_F(LutPanelTest, CancelClosesTheSheetWithoutACall) {
    fake_.script(kListLuts, answerNow(listed({})));
    // Scripted although no import is expected, so the final count of 0 comes from the panel's
    // behaviour and not from a call without an answer.
    fake_.script(kImportLut, held());
    holdTable(std::nullopt);
    openMain();
    LUTPanel* panel = showPanel();
    // The sheet is opened only once both encodings have arrived.
    ASSERT_TRUE(runUntil([&] { return panel->encodings().size() == 2; }));
    panel->showImportSheet(QUrl::fromLocalFile(QStringLiteral("/tmp/look.png")));
    design::SheetPresenter* sheets = design::SheetPresenter::of(&root);
    ASSERT_TRUE(sheets->isSheetShown());
    QTest::keyClick(sheets->card(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheets->isSheetShown());
    EXPECT_EQ(count(kImportLut), 0u);
}

}  // namespace
}  // namespace palomir::develop::testing
