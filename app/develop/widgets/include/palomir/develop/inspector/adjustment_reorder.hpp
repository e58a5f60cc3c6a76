#pragma once

// Reordering in the inspector. A Reorderable wraps one group card or one
// adjustment block: it takes drops of the inspector's own drags, shows the
// accent landing line above or below itself while a valid drag hovers, and
// offers "move up" and "move down" in its context menu and as accessibility
// actions. Which item may land where is read from the arrangement's dragged
// item and the arranged siblings, never from the dropped data: a drop is
// acted on only when its plain text equals the dragged item's drag text, so
// text from elsewhere never moves anything. Moves run under Motion.gentle
// whatever the reduce-motion setting. An OrderedStack is the column the
// items live in, which slides its children to their new places when their
// order changes inside withMotion. GUI thread.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/develop/develop_arrangement.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QMenu;

namespace palomir::develop {

class DevelopModel;

enum class LandingEdge { top, bottom };

// The item a drop onto `target` would move: the arrangement's dragged item
// when it is one of the target's siblings other than the target itself;
// none otherwise.
std::optional<DevelopArrangement::Dragged> movingItem(const DevelopArrangement& arrangement,
                                                      const DevelopArrangement::Dragged& target,
                                                      const InspectorLayout& layout);
// Where the line shows while `moving` hovers over `target`: below the target
// when the item comes from above it (it will land after it), above it
// otherwise.
LandingEdge landingEdge(const DevelopArrangement& arrangement,
                        const DevelopArrangement::Dragged& moving,
                        const DevelopArrangement::Dragged& target, const InspectorLayout& layout);

// A column of child widgets, full width, top to bottom in the order set,
// `spacing` points apart. Follows its children's size hints.
class OrderedStack : public QWidget {
    Q_OBJECT
  public:
    OrderedStack(double spacing, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~OrderedStack() override;

    // The children in their new order; each is made a child of the stack.
    // Inside withMotion the widgets that were shown slide from where they
    // stood to their new places.
    void setOrder(std::vector<QWidget*> widgets);
    const std::vector<QWidget*>& order() const { return order_; }
    bool isMoving() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int childHeight(const QWidget* child, int width) const;
    void layOut();

    double spacing_;
    style::FrameTicker& ticker_;
    std::vector<QWidget*> order_;
    std::map<const QObject*, std::unique_ptr<style::Animator>> offsets_;
    bool layingOut_ = false;
};

class Reorderable : public QWidget {
    Q_OBJECT
  public:
    using Dragged = DevelopArrangement::Dragged;

    // The line: 2 points high, 4 points outside the wrapped view.
    static constexpr double kLineHeight = 2;
    static constexpr double kLineOutset = 4;

    // Wraps `content` (owned). Disabled, it is the content and nothing more:
    // no drops, no line, no menu, no accessibility actions.
    Reorderable(Dragged item, DevelopModel& model, bool isEnabled, QWidget* content,
                QWidget* parent = nullptr);
    ~Reorderable() override;

    const Dragged& item() const { return item_; }
    bool isReorderEnabled() const { return enabled_; }
    QWidget* content() const { return content_; }

    // Where the landing line shows; none while no valid drag hovers.
    std::optional<LandingEdge> landing() const { return landing_; }
    // The line's rectangle in the parent's coordinates; empty while none shows.
    QRect landingLineGeometry() const;
    // The line's widget while it shows, else null.
    QWidget* landingLine() const { return line_ && line_->isVisible() ? line_.data() : nullptr; }

    // The neighbours in the current arrangement.
    std::optional<Dragged> up() const;
    std::optional<Dragged> down() const;
    // Moves onto the neighbour; nothing when there is none.
    void moveUp();
    void moveDown();

    // The context menu as it opens now; none while disabled.
    std::unique_ptr<QMenu> contextMenu();
    // The accessibility actions' names ("move up", "move down"), also while a
    // neighbour is missing; none while disabled.
    QStringList accessibleActionNames() const;
    void doAccessibleAction(const QString& name);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Line;
    void moveOnto(const std::optional<Dragged>& neighbour);
    void setLanding(std::optional<LandingEdge> landing);
    void placeLine();
    QWidget* lineHost() const;

    Dragged item_;
    QPointer<DevelopModel> model_;
    bool enabled_;
    QWidget* content_;
    std::optional<LandingEdge> landing_;
    QPointer<QWidget> line_;
};

}  // namespace palomir::develop
