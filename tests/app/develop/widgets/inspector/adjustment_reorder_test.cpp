// Reordering the inspector's cards and blocks over the develop model on the
// scripted C interface with a small catalogue: which drops are taken and
// where the landing line shows, drops of the inspector's own drag text
// against foreign text, the context menu and accessibility actions, and the
// stored orders read back by a new arrangement.

#include "palomir/develop/inspector/adjustment_reorder.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <chrono>
#include <optional>

#include "catalogue.hpp"
#include "develop_model_fixture.hpp"
#include "inspector_scene.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "qt_printers.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
using Dragged = DevelopArrangement::Dragged;
using palomir::viewport::testing::saveShot;

// Three groups: light a, b, c; colour d, e; detail with one block.
InspectorLayout smallLayout() {
    // The number beside each id is its group, the same number that groupCard, groupItem and
    // blockOrder take in the tests below.
    std::vector<v1::Adjustment> adjustments =
        catalogue({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 2}, {"e", 2}, {"solo", 3}});
    // Untranslated keys show as written, so the blocks are titled by their ids.
    for (v1::Adjustment& adjustment : adjustments) adjustment.set_label_key(adjustment.id());
    return InspectorLayout(std::move(adjustments));
}

// Checks the rules without any widget: movingItem says whether the target takes the current drag,
// and landingEdge is asked only when it does.
TEST(ReorderDropRules, OnlySiblingsOfTheDraggedItemAreTakenAndTheLineShowsWhereItLands) {
    client::MemoryPreferenceStore store;
    DevelopArrangement arrangement(store);
    const InspectorLayout layout = smallLayout();
    // In the rows that are not taken, edge is a filler that is never compared.
    struct Case {
        const char* name;
        std::optional<Dragged> dragged;
        Dragged target;
        bool taken;
        LandingEdge edge;
    };
    const Case cases[] = {
        {"from above lands after the target", Dragged::adjustment("a"), Dragged::adjustment("c"),
         true, LandingEdge::bottom},
        {"from below lands before it", Dragged::adjustment("c"), Dragged::adjustment("a"), true,
         LandingEdge::top},
        {"a neighbour from below", Dragged::adjustment("b"), Dragged::adjustment("a"), true,
         LandingEdge::top},
        {"a group onto a later group", Dragged::group(1), Dragged::group(3), true,
         LandingEdge::bottom},
        {"a group onto an earlier group", Dragged::group(3), Dragged::group(2), true,
         LandingEdge::top},
        {"onto itself", Dragged::adjustment("a"), Dragged::adjustment("a"), false,
         LandingEdge::top},
        {"a block onto a group", Dragged::adjustment("a"), Dragged::group(1), false,
         LandingEdge::top},
        {"a group onto a block", Dragged::group(1), Dragged::adjustment("a"), false,
         LandingEdge::top},
        {"a block of another group", Dragged::adjustment("a"), Dragged::adjustment("d"), false,
         LandingEdge::top},
        {"an adjustment no group holds", Dragged::adjustment("gone"), Dragged::adjustment("a"),
         false, LandingEdge::top},
        {"nothing dragged", std::nullopt, Dragged::adjustment("a"), false, LandingEdge::top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One arrangement serves all rows, so each row replaces the drag left by the one before,
        // the last one with none.
        arrangement.setDragged(c.dragged);
        const std::optional<Dragged> moving = movingItem(arrangement, c.target, layout);
        // Once this holds, a moving item means a row marked as taken, and those all name a dragged
        // item, so reading c.dragged below is valid.
        ASSERT_EQ(moving.has_value(), c.taken);
        if (moving) {
            EXPECT_EQ(*moving, *c.dragged);
            EXPECT_EQ(landingEdge(arrangement, *moving, c.target, layout), c.edge);
        }
    }
}

// Puts the inspector on the small layout and plays drags by sending Qt's drag events straight to a
// widget, with no platform drag running. A test begins a drag on a block or card, passes its text
// to enter, then calls drop or leave, and calls settleMoves before it reads an order.
class ReorderingTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        DevelopModel& model = makeModel();
        model.catalogue().setLayout(smallLayout());
        // An open document, so that the list takes part.
        model.setDocument(v1::EditDocument());
        model.arrangement().setOpenGroups({1, 2, 3});
        // Built last, when the model already has its layout, document and open groups, and then
        // brought to rest so that tests measure a still inspector.
        scene = std::make_unique<InspectorScene>(model, clock_, style::Ground::night, 700);
        // Reduce motion is on for these tests, yet a move still slides, so settleMoves is needed
        // after each one.
        scene->context->setAccessibility(true, false, false);
        settleMoves();
    }

    void TearDown() override {
        // The scene was built on the model and the clock of the base fixture, so it has to go
        // before the base tears down.
        scene.reset();
        DevelopModelTest::TearDown();
    }

    Inspector& inspector() { return *scene->inspector; }
    DevelopArrangement& arrangement() { return model_->arrangement(); }

    // Lets every slide of a move come to rest on the virtual clock.
    void settleMoves() {
        QApplication::processEvents();
        // At most 240 frames of 16 ms, 3.84 seconds of virtual time; the limit keeps a stack that
        // never comes to rest from hanging the test.
        for (int frame = 0; frame < 240 && inspector().groupStack()->isMoving(); ++frame)
            clock_.advance(16ms);
        QApplication::processEvents();
    }

    // The caller owns the returned data; enter hands it to data_.
    static QMimeData* textData(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }

    // A drag with `text` entering and moving over the view; whether it was taken.
    bool enter(QWidget* view, const QString& text) {
        // Qt's drag events keep only a plain pointer to the data, and drop sends the same data
        // later, so it lives in the fixture until the next enter replaces it.
        data_.reset(textData(text));
        const QPoint middle = view->rect().center();
        QDragEnterEvent enter(middle, Qt::MoveAction, data_.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        // Qt sends no move to a widget that refused the enter, so the helper stops here; otherwise
        // the move's answer is the result.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(middle + QPoint(0, 1), Qt::MoveAction, data_.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        return move.isAccepted();
    }

    bool drop(QWidget* view) {
        // Sends whatever data_ holds now, whether or not an enter was accepted before, which lets
        // a test try a drop on a target that has refused the drag.
        QDropEvent drop(QPointF(view->rect().center()), Qt::MoveAction, data_.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted();
    }

    void leave(QWidget* view) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(view, &leave);
    }

    std::vector<QString> ids(std::initializer_list<const char*> names) {
        std::vector<QString> out;
        for (const char* name : names) out.emplace_back(QString::fromLatin1(name));
        return out;
    }

    std::unique_ptr<QMimeData> data_;
    std::unique_ptr<InspectorScene> scene;
};

TEST_F(ReorderingTest, ABlockDroppedOnASiblingLandsWhereTheLineShowedAndTheOrderIsStored) {
    struct Case {
        const char* moved;
        const char* target;
        LandingEdge edge;
        std::vector<const char*> order;
    };
    // The rows build on each other: a, b, c becomes b, c, a, then a, b, c again, then c, a, b.
    // Changing or moving a row changes the start of those after it, and with it the expected edge.
    const Case cases[] = {
        {"a", "c", LandingEdge::bottom, {"b", "c", "a"}},
        {"a", "b", LandingEdge::top, {"a", "b", "c"}},  // from b, c, a: a comes from below
        {"c", "a", LandingEdge::top, {"c", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moved) + " onto " + c.target);
        AdjustmentBlock* block = inspector().block(QString::fromLatin1(c.moved));
        Reorderable* target = inspector().blockItem(QString::fromLatin1(c.target));
        // beginDrag does two things the next steps need: it records the dragged item, by which the
        // enter is judged, and returns the text that the drop must carry to move anything.
        const QString text = block->beginDrag();
        EXPECT_EQ(arrangement().dragged(), Dragged::adjustment(c.moved));
        ASSERT_TRUE(enter(target, text));
        ASSERT_EQ(target->landing(), c.edge);
        const QRect line = target->landingLineGeometry();
        const QRect frame = target->geometry();
        EXPECT_EQ(line.height(), 2);
        EXPECT_EQ(line.width(), frame.width());
        if (c.edge == LandingEdge::top) {
            // The line lies outside the frame: for a frame that starts at row 100 it covers rows
            // 96 and 97, which leaves two rows free.
            EXPECT_EQ(line.top(), frame.top() - 4);
        } else {
            // QRect's bottom is the last row inside the rectangle, so with a frame ending at row
            // 200 the line covers rows 203 and 204.
            EXPECT_EQ(line.bottom(), frame.bottom() + 4);
        }
        // Taken before the drop, since the drop removes the line.
        if (c.edge == LandingEdge::bottom) saveShot(scene->root, "inspector-reorder-line-night");
        ASSERT_TRUE(drop(target));
        // The line goes before the move.
        EXPECT_EQ(target->landing(), std::nullopt);
        settleMoves();
        std::vector<QString> expected;
        for (const char* id : c.order) expected.emplace_back(QString::fromLatin1(id));
        EXPECT_EQ(inspector().blockOrder(1), expected);
        // A drop that moves something also ends the drag; a later enter would otherwise be judged
        // by the old item.
        EXPECT_EQ(arrangement().dragged(), std::nullopt);
    }
    // The whole order of every group's adjustments is stored and read back.
    const QStringList stored = preferences_.stringList(DevelopArrangement::adjustmentOrderKey, {});
    // One flat list over all groups, in group order, so d, e and solo are in it although only the
    // first group was changed.
    EXPECT_EQ(stored, (QStringList{"c", "a", "b", "d", "e", "solo"}));
    // Shares nothing with the first arrangement but the preferences, so the order it gives can
    // only come from the store.
    const DevelopArrangement next(preferences_);
    std::vector<QString> restored;
    const std::vector<InspectorLayout::Group> arranged =
        next.arranged(model_->catalogue().layout());
    // Index 0 is group 1 here, because this test moves no group.
    for (const v1::Adjustment& adjustment : arranged[0].adjustments)
        restored.push_back(QString::fromStdString(adjustment.id()));
    EXPECT_EQ(restored, ids({"c", "a", "b"}));
}

TEST_F(ReorderingTest, AGroupCardDroppedOnAnotherStoresEveryGroup) {
    design::CardSection* light = inspector().groupCard(1);
    // Asking the card's header for its drag data is what starts a group drag: the call records the
    // group as dragged besides returning the text.
    const std::unique_ptr<QMimeData> started = light->headerDragData();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->text(), QStringLiteral("palomir.inspector.group:1"));
    EXPECT_EQ(arrangement().dragged(), Dragged::group(1));
    ASSERT_TRUE(enter(inspector().groupItem(3), started->text()));
    EXPECT_EQ(inspector().groupItem(3)->landing(), LandingEdge::bottom);
    ASSERT_TRUE(drop(inspector().groupItem(3)));
    settleMoves();
    // Group 1 comes from above group 3 and so lands after it: 1, 2, 3 becomes 2, 3, 1.
    EXPECT_EQ(inspector().groupOrder(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(preferences_.integerList(DevelopArrangement::groupOrderKey, {}),
              (std::vector<std::int64_t>{2, 3, 1}));
    std::vector<int> restored;
    for (const InspectorLayout::Group& group :
         DevelopArrangement(preferences_).arranged(model_->catalogue().layout()))
        restored.push_back(static_cast<int>(group.group));
    EXPECT_EQ(restored, (std::vector<int>{2, 3, 1}));
}

TEST_F(ReorderingTest, DropsOfAnotherKindOntoAnotherGroupOrOfForeignTextMoveNothing) {
    // This one drag of a stays open through the whole test, and every target below is judged
    // against it, whatever text the events carry.
    const QString a = inspector().block("a")->beginDrag();
    // Refused at once: no line, no drop.
    for (QWidget* target : std::initializer_list<QWidget*>{
             inspector().blockItem("a"), inspector().groupItem(1), inspector().blockItem("d")}) {
        // The three targets are the dragged block itself, the card of its group and a block of
        // another group.
        EXPECT_FALSE(enter(target, a));
        EXPECT_EQ(static_cast<Reorderable*>(target)->landing(), std::nullopt);
        EXPECT_FALSE(drop(target));
    }
    // Text from elsewhere over a sibling: the line shows and the drop is
    // taken, but nothing moves and the drag stays.
    Reorderable* c = inspector().blockItem("c");
    // The text names b while the recorded item is still a. Entering looks at the recorded item, so
    // this text is accepted here; the drag then leaves without a drop.
    ASSERT_TRUE(enter(c, QStringLiteral("palomir.inspector.adjustment:b")));
    EXPECT_EQ(c->landing(), LandingEdge::bottom);
    // Leaving removes the line.
    leave(c);
    EXPECT_EQ(c->landing(), std::nullopt);
    ASSERT_TRUE(enter(c, QStringLiteral("hello")));
    EXPECT_TRUE(drop(c));
    settleMoves();
    EXPECT_EQ(inspector().blockOrder(1), ids({"a", "b", "c"}));
    EXPECT_EQ(arrangement().dragged(), Dragged::adjustment("a"));
    // The key is still absent: a drop that moves nothing does not even store the unchanged order.
    EXPECT_FALSE(preferences_.value(DevelopArrangement::adjustmentOrderKey).has_value());
    // A drop without text is not taken.
    data_ = std::make_unique<QMimeData>();
    EXPECT_FALSE(drop(c));
}

TEST_F(ReorderingTest, ContextMenusAndAccessibilityActionsMoveByOnePlace) {
    const client::Strings& strings = client::Strings::launch();
    const QString up = strings.text(developText("develop.inspector.moveUp"));
    const QString down = strings.text(developText("develop.inspector.moveDown"));
    // An untranslated key comes back as written, so without this check the comparisons below could
    // pass on raw keys.
    ASSERT_NE(up, QStringLiteral("develop.inspector.moveUp"));

    // The first card: up disabled; down moves it below its neighbour.
    std::unique_ptr<QMenu> menu = inspector().groupItem(1)->contextMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), up);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    // Whether the stack is moving must be read before settleMoves, which runs the slide to its
    // end.
    menu->actions()[1]->trigger();
    // The move slides, also with reduce motion on.
    EXPECT_TRUE(inspector().groupStack()->isMoving());
    settleMoves();
    EXPECT_EQ(inspector().groupOrder(), (std::vector<int>{2, 1, 3}));

    // The last block's down action does nothing; its up action moves it.
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(inspector().blockItem("c"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->actionInterface(), nullptr);
    EXPECT_EQ(c->actionInterface()->actionNames(), (QStringList{up, down}));
    std::unique_ptr<QMenu> last = inspector().blockItem("c")->contextMenu();
    EXPECT_FALSE(last->actions()[1]->isEnabled());
    // The action keeps its name at the end of the group, where the menu entry is disabled, so
    // calling it there must leave the order alone.
    c->actionInterface()->doAction(down);
    settleMoves();
    EXPECT_EQ(inspector().blockOrder(1), ids({"a", "b", "c"}));
    c->actionInterface()->doAction(up);
    settleMoves();
    EXPECT_EQ(inspector().blockOrder(1), ids({"a", "c", "b"}));

    // A block alone in its group offers nothing and takes no drop.
    Reorderable* solo = inspector().blockItem("solo");
    EXPECT_FALSE(solo->isReorderEnabled());
    // There is no menu at all here, a null pointer and not an empty menu, so whoever asks for one
    // has to check it.
    EXPECT_FALSE(solo->contextMenu());
    // With acceptDrops off, Qt does not deliver drag events to the widget in the first place.
    EXPECT_FALSE(solo->acceptDrops());
    EXPECT_TRUE(solo->accessibleActionNames().isEmpty());
    EXPECT_FALSE(inspector().block("solo")->showsHeader());
}

}  // namespace
}  // namespace palomir::develop::testing
