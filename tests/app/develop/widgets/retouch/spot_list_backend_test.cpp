// The retouch tool's spot list and spot inspector over the real library:
// the list's heights and header for 0, 1, 5 and 6 spots, numbering by
// position, the painted mark and unknown modes, a tap toggling the
// selection, the eye and the cross, the header's trash as one edit, the
// scroll to a new selection; the inspector's mode, its feather drag as
// drafts and one commit, and its remove button.

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <vector>

#include "heal_skip.hpp"
#include "masks/mask_tool_fixture.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/parts/symbol_button.hpp"
#include "palomir/develop/retouch/spot_inspector.hpp"
#include "palomir/develop/retouch/spot_list.hpp"
#include "palomir/style/symbol_catalog.hpp"

namespace palomir::develop {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
using style::ChangePhase;

// Each test opens the heal tool, puts the widget under test on the fixture's model, then acts
// through that widget or the model. It compares three things: what the widget shows, what the
// model holds and what committed() returns once quiet() is true. Revisions are read just before an
// action, so a difference of one proves a single commit.
class SpotCardsOverTheBackend : public testing::MaskToolOverTheBackend {
  protected:
    // The tool is read back after selecting it, so a model that stays on another tool fails the
    // test here and not later at a missing widget.
    bool enterHeal() {
        if (!start()) return false;
        model->selectTool(Tool::heal);
        return model->tool() == Tool::heal;
    }
    SpotList* makeList() { return place(new SpotList(*model), QSize(292, 260)); }
    SpotInspector* makeInspector() { return place(new SpotInspector(*model), QSize(292, 220)); }

    // Adds round spots of these modes in a row across the photo, committed.
    void add(const std::vector<v1::RetouchMode>& modes) {
        // The mode is set before each addition because the new spot takes it. Spots added earlier
        // keep theirs, which the mixed lists below depend on.
        for (const v1::RetouchMode mode : modes) {
            model->spotEditing().setSpotMode(mode);
            // The size is read before the addition, so the first spot lies at 0.10, the second at
            // 0.15 and the sixteenth at 0.85. The modulo keeps x inside the photo, and a
            // seventeenth spot would fall on the first.
            const double x = 0.1 + 0.05 * double(model->spotEditing().spots().size() % 16);
            model->spotEditing().addSpot(QPointF(x, 0.5), 0.01);
        }
        EXPECT_TRUE(quiet());
        // The rows' layout, the scroll area's and its bar's follow one another.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // The labels are read from the row widgets and not from the model, so they prove that the list
    // followed a change.
    std::vector<QString> labels(const SpotList& list) const {
        std::vector<QString> out;
        for (const SpotRow* row : list.rows()) out.push_back(row->label());
        return out;
    }
    // A press on the track's middle moved by `dx` in `steps`; released at the end.
    void dragSlider(design::ParameterSlider* slider, int steps, int dx) {
        // The track is measured once, before the press, and each move is counted from that first
        // point: 5 steps of 10 end 50 to the right of the middle.
        const QRectF track = slider->trackRect();
        const QPoint pressed(int(track.center().x()), int(track.center().y()));
        QTest::mousePress(slider, Qt::LeftButton, {}, pressed);
        for (int step = 1; step <= steps; ++step) dragTo(slider, pressed + QPoint(step * dx, 0));
    }
};

TEST_F(SpotCardsOverTheBackend, TheListIsTwentyEightPointsARowUpToFiveAndScrollsBeyond) {
    ENTER_HEAL_OR_SKIP();
    SpotList* list = makeList();
    EXPECT_FALSE(list->count()->isVisible()) << "no count without spots";
    EXPECT_FALSE(list->removeAll()->isVisible()) << "no trash without spots";
    EXPECT_TRUE(list->start()->isVisible());
    EXPECT_FALSE(list->scroll()->isVisible());
    shot(*list, QStringLiteral("spot-list-empty"));
    struct Case {
        int spots;
        int height;
    };
    // The counts must rise, because the loop only adds spots to those already there: 1, then 4
    // more, then 1 more. Five rows take 5 * 28 = 140, and the sixth leaves the height at 140.
    for (const Case& c : std::vector<Case>{{1, 28}, {5, 140}, {6, 140}}) {
        SCOPED_TRACE(c.spots);
        while (int(model->spotEditing().spots().size()) < c.spots) add({v1::RETOUCH_MODE_HEAL});
        ASSERT_EQ(int(list->rows().size()), c.spots);
        EXPECT_EQ(list->scroll()->height(), c.height);
        EXPECT_TRUE(list->count()->isVisible());
        EXPECT_EQ(list->count()->text(), QString::number(c.spots));
        EXPECT_TRUE(list->removeAll()->isVisible());
        EXPECT_FALSE(list->start()->isVisible());
        // Six rows need 168 points in a height of 140, so only the last case leaves the bar
        // anything to scroll.
        EXPECT_EQ(list->scroll()->verticalScrollBar()->maximum() > 0, c.spots > 5);
    }
    shot(*list, QStringLiteral("spot-list-six"));
}

TEST_F(SpotCardsOverTheBackend, RowsAreNumberedByPositionWithTheirModeAndPaintedMark) {
    ENTER_HEAL_OR_SKIP();
    add({v1::RETOUCH_MODE_HEAL, v1::RETOUCH_MODE_CLONE, v1::RETOUCH_MODE_REMOVE});
    model->spotEditing().setSpotMode(v1::RETOUCH_MODE_CLONE);
    // The painted spot is added last, so it is the fourth row, and its mode is set just above in
    // the same way as for round spots.
    model->spotEditing().addBrushSpot({QPointF(0.3, 0.7), QPointF(0.4, 0.75)}, 0.01);
    ASSERT_TRUE(quiet());
    SpotList* list = makeList();
    // A stored number no mode names reads as heal (the backend keeps only
    // modes it knows, so the document is changed here alone).
    v1::EditDocument odd = *model->document();
    // Index 1 is the second spot, added as a clone. Its label must therefore change to "Heal 2",
    // while its number still comes from its position.
    odd.mutable_retouch_spots(1)->set_mode(v1::RetouchMode(9));
    model->setDocument(odd);
    EXPECT_EQ(labels(*list), (std::vector<QString>{"Heal 1", "Heal 2", "Remove 3", "Clone 4"}));
    std::vector<bool> marks;
    std::vector<QString> symbols;
    for (const SpotRow* row : list->rows()) {
        marks.push_back(row->isPainted());
        symbols.push_back(spotModeSymbol(row->mode()));
    }
    EXPECT_EQ(marks, (std::vector<bool>{false, false, false, true})) << "only the painted spot";
    EXPECT_EQ(symbols, (std::vector<QString>{"bandage", "bandage", "wand.and.sparkles",
                                             "square.on.square.dashed"}));
    // Equal names alone would not show that a symbol can be drawn, so each is also looked up in
    // the catalog.
    for (const QString& name : symbols)
        EXPECT_TRUE(style::SymbolCatalog::contains(name)) << name.toStdString();
    model->spotEditing().setSelectedSpotID(model->spotEditing().spots()[3].id());
    QApplication::processEvents();
    shot(*list, QStringLiteral("spot-list-modes"));

    // Removing the second renumbers those after it.
    const std::uint32_t revision = committed().revision();
    // The second row's cross is clicked, so the old third and fourth rows become "Remove 2" and
    // "Clone 3", while the first keeps its label.
    click(list->rows()[1]->remove());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committed().revision(), revision + 1);
    EXPECT_EQ(labels(*list), (std::vector<QString>{"Heal 1", "Remove 2", "Clone 3"}));
    EXPECT_FALSE(model->failure());
}

TEST_F(SpotCardsOverTheBackend, ATapTogglesTheSelectionAndTheEyeCommitsOnce) {
    ENTER_HEAL_OR_SKIP();
    add({v1::RETOUCH_MODE_HEAL, v1::RETOUCH_MODE_CLONE});
    // The selection is cleared so that the first tap has to select. If the second spot were still
    // selected, that tap would deselect it.
    model->spotEditing().setSelectedSpotID(std::nullopt);
    SpotList* list = makeList();
    // The list and the inspector share one model and do not know each other here, so the inspector
    // can follow a tap in the list only through the model's selection.
    auto* inspector = new SpotInspector(*model, &root);
    inspector->setGeometry(8, 280, 292, 200);
    inspector->show();
    const std::string second = model->spotEditing().spots()[1].id();
    // The height 14 is the middle of a 28-point row. The same point is tapped twice, so only the
    // state of the selection decides what the tap does.
    click(list->rows()[1], QPoint(40, 14));
    EXPECT_EQ(model->spotEditing().selectedSpotID(), second);
    EXPECT_TRUE(list->rows()[1]->isSelected());
    EXPECT_EQ(inspector->shownSpot(), second);
    click(list->rows()[1], QPoint(40, 14));
    EXPECT_FALSE(model->spotEditing().selectedSpotID()) << "a tap on the selected row deselects";
    ASSERT_TRUE(inspector->choose());
    EXPECT_EQ(inspector->choose()->text(), QStringLiteral("Select a spot to change it."));

    // The spot is selected again so that the loop can show that a click on the eye leaves the
    // selection alone.
    model->spotEditing().setSelectedSpotID(second);
    QApplication::processEvents();
    // The order matters: a new spot is enabled, so the first click hides it and the second shows
    // it again.
    for (const bool shownAfter : {false, true}) {
        const std::uint32_t revision = committed().revision();
        click(list->rows()[1]->eye());
        ASSERT_TRUE(quiet());
        EXPECT_EQ(committed().revision(), revision + 1) << "one committed change per click";
        EXPECT_EQ(committed().document().retouch_spots(1).enabled(), shownAfter);
        EXPECT_EQ(list->rows()[1]->eye()->symbolName(), shownAfter ? "eye" : "eye.slash");
        EXPECT_EQ(model->spotEditing().selectedSpotID(), second)
            << "the eye does not change the selection";
        if (!shownAfter) shot(*list, QStringLiteral("spot-list-hidden"));
    }
    // Qt takes a deleted child out of its parent, so root will not delete the inspector a second
    // time.
    delete inspector;
}

TEST_F(SpotCardsOverTheBackend, TheHeaderTrashRemovesEverySpotInOneEdit) {
    ENTER_HEAL_OR_SKIP();
    add({v1::RETOUCH_MODE_HEAL, v1::RETOUCH_MODE_REMOVE, v1::RETOUCH_MODE_CLONE});
    SpotList* list = makeList();
    const std::uint32_t revision = committed().revision();
    click(list->removeAll());
    ASSERT_TRUE(quiet());
    // Three spots go with one revision, where removing them one at a time would raise it by three.
    EXPECT_EQ(committed().revision(), revision + 1) << "one edit";
    EXPECT_EQ(committed().document().retouch_spots_size(), 0);
    EXPECT_FALSE(model->spotEditing().selectedSpotID());
    EXPECT_TRUE(list->rows().empty());
    EXPECT_FALSE(list->removeAll()->isVisible());
}

TEST_F(SpotCardsOverTheBackend, ANewSelectionScrollsItsRowIntoViewAndClearingItDoesNot) {
    ENTER_HEAL_OR_SKIP();
    // Nine rows are 252 points high and 140 are visible, so the bar's maximum is 112, the four
    // rows awaited below.
    add(std::vector<v1::RetouchMode>(9, v1::RETOUCH_MODE_HEAL));
    model->spotEditing().setSelectedSpotID(std::nullopt);
    SpotList* list = makeList();
    client::VirtualClock clock;
    // The virtual clock is set before the selection changes, so the scroll stands still until the
    // test advances the time.
    list->setClock(clock);
    QScrollBar* bar = list->scroll()->verticalScrollBar();
    ASSERT_TRUE(runUntil([&] { return bar->maximum() == 4 * SpotRow::kHeight; }));
    ASSERT_EQ(bar->value(), 0);
    // The eighth row spans 196 to 224. Its bottom edge meets the visible height of 140 at a scroll
    // of 84, which is three rows.
    model->spotEditing().setSelectedSpotID(model->spotEditing().spots()[7].id());
    ASSERT_TRUE(runUntil([&] { return list->isRevealing(); }));
    QApplication::processEvents();
    EXPECT_LT(bar->value(), 3 * SpotRow::kHeight) << "it moves with the spring, not at once";
    clock.advance(2s);
    ASSERT_TRUE(runUntil([&] { return !list->isRevealing(); }));
    EXPECT_EQ(bar->value(), 3 * SpotRow::kHeight)
        << "the least scrolling that shows the eighth row";
    model->spotEditing().setSelectedSpotID(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(list->isRevealing());
    EXPECT_EQ(bar->value(), 3 * SpotRow::kHeight);
    // The clock is not advanced after this, so the scroll back to 0 cannot come from the spring.
    context->setAccessibility(true, false, false);
    model->spotEditing().setSelectedSpotID(model->spotEditing().spots()[0].id());
    ASSERT_TRUE(runUntil([&] { return bar->value() == 0; })) << "at once under reduce motion";
}

TEST_F(SpotCardsOverTheBackend, TheInspectorShowsTheSpotAndItsFeatherDragDraftsAndCommitsOnce) {
    ENTER_HEAL_OR_SKIP();
    add({v1::RETOUCH_MODE_CLONE});
    const std::string id = model->spotEditing().spots()[0].id();
    SpotInspector* inspector = makeInspector();
    ASSERT_EQ(inspector->shownSpot(), id);
    EXPECT_EQ(inspector->title()->text(), QStringLiteral("Clone"));
    EXPECT_EQ(inspector->help()->text(),
              QStringLiteral("Copies the source exactly over the spot."));
    // A QPointer becomes null when its widget is deleted, so the check after the drag would notice
    // a slider rebuilt under the pointer.
    const QPointer<design::ParameterSlider> feather = inspector->featherSlider();
    EXPECT_EQ(feather->value(), 50);
    EXPECT_EQ(inspector->opacitySlider()->value(), 100);
    EXPECT_EQ(feather->scale(), SpotInspector::featherScale());
    shot(*inspector, QStringLiteral("spot-inspector"));

    const std::uint32_t revision = committed().revision();
    dragSlider(feather, 5, 10);
    ASSERT_TRUE(feather) << "the slider under the pointer is never rebuilt";
    // The entry is asserted first because at() throws when the key is absent.
    ASSERT_EQ(model->liveDrafts().draftSpots().count(id), 1u) << "the drag is a live draft";
    EXPECT_GT(model->liveDrafts().draftSpots().at(id).feather(), 50);
    EXPECT_EQ(committed().revision(), revision);
    const QRectF track = feather->trackRect();
    // The release is at the drag's last point, 50 right of the middle, so it ends the drag without
    // moving the value further.
    QTest::mouseRelease(feather, Qt::LeftButton, {},
                        QPoint(int(track.center().x()) + 50, int(track.center().y())));
    ASSERT_TRUE(quiet());
    // The draft may outlive the commit for a moment, so its end is awaited separately before the
    // committed feather is compared with the slider's.
    ASSERT_TRUE(runUntil([&] { return model->liveDrafts().draftSpots().empty(); }, kGenerous));
    EXPECT_EQ(committed().revision(), revision + 1) << "one commit";
    EXPECT_EQ(committed().document().retouch_spots(0).feather(), feather->value());
    EXPECT_GT(feather->value(), 50);

    click(inspector->removeButton());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committed().document().retouch_spots_size(), 0);
    ASSERT_TRUE(inspector->choose()) << "the removed spot's selection is cleared";
    shot(*inspector, QStringLiteral("spot-inspector-none"));
}

}  // namespace
}  // namespace palomir::develop
