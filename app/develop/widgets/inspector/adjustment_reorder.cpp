/*
 * Lets inspector items be reordered by drag and drop, by a context menu or by accessible actions,
 * and slides the widgets of a stack to their new places. Reorderable wraps one item's content; its
 * routes all end in a move on the model's arrangement, and the wrapper never shifts its own place.
 * A drag is recognised by the item the arrangement holds as dragged, and the dropped text is
 * compared only when the queued move runs. OrderedStack takes a finished order through setOrder
 * and lays its children out from top to bottom, adding to each an offset that runs down to zero.
 */
#include "palomir/develop/inspector/adjustment_reorder.hpp"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

using Dragged = DevelopArrangement::Dragged;

const char* const kMoveUp = "develop.inspector.moveUp";
const char* const kMoveDown = "develop.inspector.moveDown";

std::optional<std::size_t> indexOf(const std::vector<Dragged>& items, const Dragged& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end()) return std::nullopt;
    return static_cast<std::size_t>(found - items.begin());
}

// The wrapper reads as a group whose actions move it.
class ReorderableAccessible : public QAccessibleWidget {
  public:
    explicit ReorderableAccessible(Reorderable* view)
        : QAccessibleWidget(view, QAccessible::Grouping) {}
    Reorderable* view() const { return static_cast<Reorderable*>(widget()); }
    QStringList actionNames() const override { return view()->accessibleActionNames(); }
    void doAction(const QString& name) override { view()->doAccessibleAction(name); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Before any wrapper exists: Qt keeps the first interface it makes for an object.
void installReorderableFactory() {
    design::installAccessibleFactory<Reorderable, ReorderableAccessible>();
}

}  // namespace

// The dragged item may land here only if it is not the target itself and is among the target's
// siblings in this layout. Entering, moving and dropping all go through this test, so they agree
// on it.
std::optional<Dragged> movingItem(const DevelopArrangement& arrangement, const Dragged& target,
                                  const InspectorLayout& layout) {
    const std::optional<Dragged>& dragged = arrangement.dragged();
    if (!dragged || *dragged == target) return std::nullopt;
    if (!indexOf(arrangement.siblings(target, layout), *dragged)) return std::nullopt;
    return dragged;
}

// An item moving down lands below the target, one moving up lands above it. With siblings A, B, C,
// dragging A onto C gives 0 < 2 and the bottom edge; dragging C onto A gives the top. An item
// missing from the siblings gives the top too.
LandingEdge landingEdge(const DevelopArrangement& arrangement, const Dragged& moving,
                        const Dragged& target, const InspectorLayout& layout) {
    const std::vector<Dragged> siblings = arrangement.siblings(target, layout);
    const std::optional<std::size_t> i = indexOf(siblings, moving);
    const std::optional<std::size_t> j = indexOf(siblings, target);
    return i && j && *i < *j ? LandingEdge::bottom : LandingEdge::top;
}

// --- OrderedStack ----------------------------------------------------------------

OrderedStack::OrderedStack(double spacing, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), spacing_(spacing), ticker_(ticker) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

OrderedStack::~OrderedStack() = default;

// Widgets that stay keep their animator and newcomers get a fresh one; animators of widgets left
// out are destroyed with the old map. A newcomer never slides in, as it has no earlier place in
// this stack.
void OrderedStack::setOrder(std::vector<QWidget*> widgets) {
    std::map<const QObject*, int> before;
    // y() includes the offset of a running slide, so a reorder in mid-slide goes on from what is
    // on screen.
    for (QWidget* widget : order_) before[widget] = widget->y();
    const bool slides = style::currentMotion().has_value() && isVisible();
    order_ = std::move(widgets);
    std::map<const QObject*, std::unique_ptr<style::Animator>> kept;
    for (QWidget* widget : order_) {
        if (widget->parentWidget() != this) widget->setParent(this);
        widget->show();
        auto found = offsets_.find(widget);
        if (found != offsets_.end()) {
            kept[widget] = std::move(found->second);
        } else {
            auto offset = std::make_unique<style::Animator>(ticker_, 0.0);
            connect(offset.get(), &style::Animator::valueChanged, this, [this] { layOut(); });
            kept[widget] = std::move(offset);
        }
    }
    offsets_ = std::move(kept);
    // Where each child lands, then each shown one starts from where it stood.
    int y = 0;
    for (QWidget* widget : order_) {
        const auto stood = before.find(widget);
        style::Animator& offset = *offsets_[widget];
        if (slides && stood != before.end()) {
            // With heights of 30 and a spacing of 8, A stands at 0 and B at 38. Swapped, B lands
            // at 0 with an offset of 38 - 0 = 38, and A lands at 38 with 0 - 38 = -38; both then
            // run to 0.
            const double from = stood->second - y;
            offset.setValue(from);
            offset.animateTo(0.0);
        }
        y += childHeight(widget, width()) + int(spacing_);
    }
    updateGeometry();
    layOut();
}

bool OrderedStack::isMoving() const {
    return std::any_of(offsets_.begin(), offsets_.end(),
                       [](const auto& entry) { return entry.second->isRunning(); });
}

int OrderedStack::childHeight(const QWidget* child, int width) const {
    if (child->hasHeightForWidth() && width > 0) return child->heightForWidth(width);
    return child->sizeHint().height();
}

// Counts resting places and no offsets, so the height does not change with a slide. Three children
// of 30 with a spacing of 8 need 90 + 2 * 8 = 106.
int OrderedStack::heightForWidth(int width) const {
    double height = 0;
    for (const QWidget* widget : order_) height += childHeight(widget, width);
    if (!order_.empty()) height += spacing_ * double(order_.size() - 1);
    return int(std::ceil(height));
}

QSize OrderedStack::sizeHint() const {
    int width = 0;
    for (const QWidget* widget : order_) width = std::max(width, widget->sizeHint().width());
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize OrderedStack::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void OrderedStack::layOut() {
    if (layingOut_) return;
    layingOut_ = true;
    int y = 0;
    for (QWidget* widget : order_) {
        const int height = childHeight(widget, width());
        const auto offset = offsets_.find(widget);
        // The shift moves this child alone; y adds up resting places, so one child's slide does
        // not push those below it.
        const double shift = offset != offsets_.end() ? offset->second->value().toDouble() : 0.0;
        widget->setGeometry(0, int(std::lround(y + shift)), width(), height);
        y += height + int(spacing_);
    }
    layingOut_ = false;
}

bool OrderedStack::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layOut();
    } else if (event->type() == QEvent::ChildRemoved) {
        // A child removed by its own destructor is no longer a whole QWidget here, so it serves
        // only as an address to look up. Left in order_, it would be reached by the next layOut.
        auto* child = static_cast<QChildEvent*>(event)->child();
        order_.erase(std::remove(order_.begin(), order_.end(), child), order_.end());
        offsets_.erase(child);
    }
    return QWidget::event(event);
}

void OrderedStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// --- Reorderable -----------------------------------------------------------------

// The accent line, on the parent beside the wrapper so that it can lie
// outside it; it never takes part in a drop.
class Reorderable::Line final : public QWidget {
  public:
    explicit Line(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("landingLine"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        const QRectF area(rect());
        const auto draw = [&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(style::capsule(area), style::Theme::accent());
        };
        QPainter painter(this);
        if (!theme.marksOnLightGround()) {
            draw(painter);
            return;
        }
        // On a light ground the line is first drawn into a clear layer at device resolution, which
        // paintAccentEdge then gets. At a ratio of 2, a line of 100 by 2 has an image of 200 by 4
        // that is still painted in logical units.
        const double ratio = devicePixelRatioF();
        QImage layer((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setDevicePixelRatio(ratio);
        {
            // The scope ends this painter before the layer is used.
            QPainter onLayer(&layer);
            draw(onLayer);
        }
        style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, true);
    }
};

Reorderable::Reorderable(Dragged item, DevelopModel& model, bool isEnabled, QWidget* content,
                         QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      model_(&model),
      enabled_(isEnabled),
      content_(content) {
    installReorderableFactory();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_) layout->addWidget(content_);
    setAcceptDrops(enabled_);
    setContextMenuPolicy(enabled_ ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

Reorderable::~Reorderable() {
    // The line is a child of its host, not of the wrapper, so it would otherwise outlive the
    // wrapper.
    if (line_) line_->deleteLater();
}

std::optional<Dragged> Reorderable::up() const {
    if (!model_) return std::nullopt;
    return model_->arrangement().neighbour(item_, -1, model_->catalogue().layout());
}

std::optional<Dragged> Reorderable::down() const {
    if (!model_) return std::nullopt;
    return model_->arrangement().neighbour(item_, 1, model_->catalogue().layout());
}

void Reorderable::moveUp() { moveOnto(up()); }
void Reorderable::moveDown() { moveOnto(down()); }

void Reorderable::moveOnto(const std::optional<Dragged>& neighbour) {
    // Without a neighbour nothing moves, so a menu entry or accessible action chosen too late has
    // no effect.
    if (!neighbour || !model_) return;
    // The move has no reduced form: it slides whatever the setting says.
    QPointer<DevelopModel> model = model_;
    // Copied so that the move reads nothing from the wrapper, even if it leads to the wrapper
    // being replaced.
    const Dragged item = item_;
    style::withMotion(style::Motion::gentle(), false, [&] {
        model->arrangement().move(item, *neighbour, model->catalogue().layout());
    });
}

std::unique_ptr<QMenu> Reorderable::contextMenu() {
    if (!enabled_) return nullptr;
    auto menu = std::make_unique<QMenu>();
    QAction* up = menu->addAction(developWord(kMoveUp));
    // The entries are enabled for the arrangement as it is when the menu is built; a click looks
    // the neighbour up again. The this-> is needed because the local action hides the method of
    // the same name.
    up->setEnabled(this->up().has_value());
    connect(up, &QAction::triggered, this, [this] { moveUp(); });
    QAction* down = menu->addAction(developWord(kMoveDown));
    down->setEnabled(this->down().has_value());
    connect(down, &QAction::triggered, this, [this] { moveDown(); });
    return menu;
}

void Reorderable::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu = contextMenu();
    if (!menu) {
        event->ignore();
        return;
    }
    // popup returns at once, so the menu has to outlive this function; from here on, closing it
    // deletes it.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
    event->accept();
}

QStringList Reorderable::accessibleActionNames() const {
    if (!enabled_) return {};
    // Both names are offered even when one direction has no neighbour. They are display words, and
    // doAccessibleAction matches against the same lookups.
    return {developWord(kMoveUp), developWord(kMoveDown)};
}

void Reorderable::doAccessibleAction(const QString& name) {
    if (!enabled_) return;
    if (name == developWord(kMoveUp))
        moveUp();
    else if (name == developWord(kMoveDown))
        moveDown();
}

void Reorderable::dragEnterEvent(QDragEnterEvent* event) {
    const std::optional<Dragged> moving =
        model_ ? movingItem(model_->arrangement(), item_, model_->catalogue().layout())
               : std::nullopt;
    if (!moving) {
        event->ignore();
        return;
    }
    // The edge is worked out once on entry and stands until the drag leaves or drops.
    setLanding(landingEdge(model_->arrangement(), *moving, item_, model_->catalogue().layout()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void Reorderable::dragMoveEvent(QDragMoveEvent* event) {
    if (model_ && movingItem(model_->arrangement(), item_, model_->catalogue().layout())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Reorderable::dragLeaveEvent(QDragLeaveEvent* event) {
    setLanding(std::nullopt);
    event->accept();
}

void Reorderable::dropEvent(QDropEvent* event) {
    setLanding(std::nullopt);
    const std::optional<Dragged> moving =
        model_ ? movingItem(model_->arrangement(), item_, model_->catalogue().layout())
               : std::nullopt;
    if (!moving || !event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The drop is taken now; the move follows on the next turn, and only when
    // the dropped text is the drag text of the item the inspector dragged.
    const QString dropped = event->mimeData()->text();
    QPointer<DevelopModel> model = model_;
    const Dragged target = item_;
    // The model is the context object, so Qt discards the call if the model goes first. The lambda
    // holds copies and not the wrapper, which may be gone by then. An item from movingItem implies
    // a model, so the pointer is not null here.
    QMetaObject::invokeMethod(
        model.data(),
        [model, moving = *moving, target, dropped] {
            if (!model || dropped != moving.dragText()) return;
            style::withMotion(style::Motion::gentle(), false, [&] {
                model->arrangement().move(moving, target, model->catalogue().layout());
            });
            model->arrangement().setDragged(std::nullopt);
        },
        Qt::QueuedConnection);
}

void Reorderable::setLanding(std::optional<LandingEdge> landing) {
    if (landing_ == landing) return;
    landing_ = landing;
    placeLine();
}

QRect Reorderable::landingLineGeometry() const {
    if (!landing_) return {};
    const QRect frame = geometry();
    // The result is in the parent's coordinates. QRect::bottom() is top + height - 1, hence the +
    // 1. For a frame at 100 with height 40, an outset of 5 and a line height of 2 would give 95 at
    // the top and 139 + 1 + 5 - 2 = 143 at the bottom, so the line ends 5 below the frame.
    const int top = *landing_ == LandingEdge::top
                        ? frame.top() - int(kLineOutset)
                        : frame.bottom() + 1 + int(kLineOutset) - int(kLineHeight);
    return QRect(frame.left(), top, frame.width(), int(kLineHeight));
}

// The widget the line lies on: the content of the scroll view the wrapper
// lies in, so that the line may stand outside the cards and stacks around
// the wrapper and still scrolls with it; the window without a scroll view.
QWidget* Reorderable::lineHost() const {
    QWidget* host = parentWidget();
    while (host && host->parentWidget()) {
        QWidget* above = host->parentWidget();
        // When this holds, above is the viewport of the nearest scroll view and host is the
        // content it scrolls.
        if (above->parentWidget() && qobject_cast<QAbstractScrollArea*>(above->parentWidget()))
            return host;
        host = above;
    }
    return host;
}

void Reorderable::placeLine() {
    QWidget* host = lineHost();
    if (!landing_ || !host) {
        if (line_) line_->hide();
        return;
    }
    // A wrapper that has come under another scroll view or window needs a new line on that host.
    if (!line_ || line_->parentWidget() != host) {
        if (line_) line_->deleteLater();
        line_ = new Line(host);
    }
    const QRect line = landingLineGeometry();
    // mapTo needs the widget itself or one of its ancestors, which lineHost gives because it
    // climbs from the parent.
    line_->setGeometry(line.translated(parentWidget()->mapTo(host, QPoint(0, 0))));
    line_->raise();
    line_->show();
}

void Reorderable::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Keeps the line beside a wrapper that slides while the line shows.
    if (landing_) placeLine();
}

void Reorderable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (landing_) placeLine();
}

}  // namespace palomir::develop
