/*
 * Draws a window's close, minimise and zoom buttons and keeps them in place at its top. A
 * WindowButtonsPlacement learns its window from an anchor, creates the buttons as children of that
 * window rather than of itself, and watches the window through an event filter. Size, state,
 * screen and child changes lead straight to reposition(), while appearance changes go through a
 * queued call. Because the buttons live in another widget's tree, detach() must remove them before
 * the placement goes or moves to another window.
 */
#include "palomir/shell/window_buttons.hpp"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "palomir/design/window_anchor.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {

namespace {

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 with k 0.3 gives
// 0.15.
QColor withOpacity(QColor color, double k) {
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

// A window of fixed size has equal minimum and maximum sizes. One fixed in a single direction
// still counts as able to grow.
bool canGrow(const QWidget* window) { return window->minimumSize() != window->maximumSize(); }

}  // namespace

// Shared by the zoom button and the top bar's double click, so both switch between the same two
// states. A null window is ignored.
void toggleMaximized(QWidget* window) {
    if (!window) return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

WindowButton::WindowButton(Kind kind, QWidget* window) : QAbstractButton(window), kind_(kind) {
    follower_.follow(this);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    // Indexed by the numeric value of Kind, so the order here must match the enum's.
    static const char* const names[] = {"Close", "Minimise", "Zoom"};
    setAccessibleName(QString::fromLatin1(names[int(kind)]));
    connect(this, &QAbstractButton::clicked, this, [this] {
        QWidget* top = this->window();
        switch (kind_) {
            case Kind::close:
                top->close();
                break;
            case Kind::minimise:
                top->showMinimized();
                break;
            case Kind::zoom:
                toggleMaximized(top);
                break;
        }
    });
}

// Presses in the corners of the square, outside the drawn shape, do not count as hits.
bool WindowButton::hitButton(const QPoint& pos) const {
    return style::capsule(QRectF(rect())).contains(QPointF(pos));
}

void WindowButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void WindowButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void WindowButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The close button turns to the failure colour on hover or press, with a white glyph; the
    // other two get a translucent ink, stronger when pressed (0.3 against 0.18).
    const bool closing = kind_ == Kind::close && (hovering_ || isDown());
    QColor fill = theme.controlFill();
    QColor glyph = theme.secondaryInk();
    if (closing) {
        fill = theme.failureColor();
        glyph = QColor(255, 255, 255);
    } else if (hovering_ || isDown()) {
        fill = withOpacity(theme.primaryInk(), isDown() ? 0.3 : 0.18);
        glyph = theme.primaryInk();
    }
    if (closing && isDown()) fill = fill.darker(115);
    const QPainterPath shape = style::capsule(circle);
    painter.fillPath(shape, fill);
    style::strokeInside(painter, shape, theme.hairline(), 1);

    // The glyph: a cross, a bar or a plus, 6 points across.
    const QPointF c = circle.center();
    const double r = 3;
    QPen pen(glyph, 1.3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    switch (kind_) {
        case Kind::close:
            // The cross reaches 2.4 from the centre on each axis, so its diagonals are about 6.8
            // long, near the 6 of the bar and plus; a full r would make them about 8.5.
            painter.drawLine(c + QPointF(-r * 0.8, -r * 0.8), c + QPointF(r * 0.8, r * 0.8));
            painter.drawLine(c + QPointF(-r * 0.8, r * 0.8), c + QPointF(r * 0.8, -r * 0.8));
            break;
        case Kind::minimise:
            painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
            break;
        case Kind::zoom:
            painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
            painter.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
            break;
    }
}

WindowButtonsPlacement::WindowButtonsPlacement(double barHeight, double leading, QWidget* parent)
    : QWidget(parent), barHeight_(barHeight), leading_(leading) {
    // The buttons are not children of this widget, so letting the mouse pass through it does not
    // disable them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    anchor_ = new design::WindowAnchor([this](QWidget* window) { attach(window); }, nullptr, this);
}

WindowButtonsPlacement::~WindowButtonsPlacement() { detach(); }

void WindowButtonsPlacement::setBarHeight(double barHeight) {
    barHeight_ = barHeight;
    reposition();
}

void WindowButtonsPlacement::setLeading(double leading) {
    leading_ = leading;
    reposition();
}

// The zoom button exists even for a window of fixed size, but is reported as null there, matching
// reposition(), which hides it.
WindowButton* WindowButtonsPlacement::button(WindowButton::Kind kind) const {
    WindowButton* button = buttons_[std::size_t(kind)];
    if (!button || (kind == WindowButton::Kind::zoom && window_ && !canGrow(window_)))
        return nullptr;
    return button;
}

// May be called repeatedly: the same window just gets a new placement, another one replaces the
// old, and null leaves the placement detached. window_ is set before the filter goes in because
// eventFilter() compares against it.
void WindowButtonsPlacement::attach(QWidget* window) {
    if (window == window_) {
        reposition();
        return;
    }
    detach();
    if (!window) return;
    window_ = window;
    window->installEventFilter(this);
    for (WindowButton::Kind kind :
         {WindowButton::Kind::close, WindowButton::Kind::minimise, WindowButton::Kind::zoom})
        buttons_[std::size_t(kind)] = new WindowButton(kind, window);
    // The native handle may not exist yet; WinIdChange makes this connection later in that case.
    if (QWindow* handle = window->windowHandle())
        screen_ = connect(handle, &QWindow::screenChanged, this, [this] { reposition(); });
    // An appearance change settles before the buttons are placed again.
    if (style::ViewContext* context = style::ViewContext::of(window))
        context_ =
            connect(context, &style::ViewContext::changed, this, [this] { repositionLater(); });
    reposition();
}

// Also runs when nothing is attached, since disconnecting an empty connection and deleting null do
// nothing. Slots are set to null so that reposition() skips them while attach() fills them again.
void WindowButtonsPlacement::detach() {
    disconnect(screen_);
    disconnect(context_);
    if (window_) window_->removeEventFilter(this);
    for (auto& button : buttons_) {
        delete button;
        button = nullptr;
    }
    window_ = nullptr;
}

// Merges a burst of requests: a palette change followed by a style change before the event loop
// runs gives one reposition(). The flag is cleared first, so a request made during that call
// queues a new one. If the window has been detached meanwhile, reposition() returns at once.
void WindowButtonsPlacement::repositionLater() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            reposition();
        },
        Qt::QueuedConnection);
}

bool WindowButtonsPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::WindowStateChange:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
            case QEvent::ScreenChangeInternal:
            // A new child is stacked above its siblings and could cover the buttons, so they are
            // raised again.
            case QEvent::ChildAdded:
                reposition();
                break;
            case QEvent::PaletteChange:
            case QEvent::StyleChange:
            case QEvent::ThemeChange:
                repositionLater();
                break;
            // The window has a new native handle, so the screen connection must move from the old
            // QWindow to the new one.
            case QEvent::WinIdChange:
                disconnect(screen_);
                if (QWindow* handle = window_->windowHandle())
                    screen_ =
                        connect(handle, &QWindow::screenChanged, this, [this] { reposition(); });
                reposition();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowButtonsPlacement::reposition() {
    if (!window_) return;
    const bool fullScreen = window_->isFullScreen();
    const bool zoom = canGrow(window_);
    int i = 0;
    for (WindowButton::Kind kind :
         {WindowButton::Kind::close, WindowButton::Kind::minimise, WindowButton::Kind::zoom}) {
        WindowButton* button = buttons_[std::size_t(kind)];
        // Creating a button sends ChildAdded to the window, so this runs in the middle of
        // attach(), when the slots of the newest and later buttons are still null.
        if (!button) continue;
        if (fullScreen || (kind == WindowButton::Kind::zoom && !zoom)) {
            button->hide();
            continue;
        }
        // i counts only the buttons shown, so a hidden one leaves no gap. With a leading of 12 and
        // a width plus gap of 20, the buttons start at 12, 32 and 52; a bar height of 40 and a
        // button height of 14 give a y of 13.
        const double x = leading_ + (button->width() + kGap) * i;
        const double y = (barHeight_ - button->height()) * 0.5;
        button->move(int(std::lround(x)), int(std::lround(y)));
        button->show();
        button->raise();
        ++i;
    }
}

}  // namespace palomir::shell
