/*
 * Runs a frameless top-level window: it supplies the resizing that a system border would give,
 * chooses and reports the window's frame, and holds back closing until pending work is done. Eight
 * strips along the edges lie above the content and are laid out again on each resize and change of
 * window state. A saved frame goes from text through openingFrame to setOpeningFrame, and
 * showEvent applies it once more at the first show. With a beforeClosing_ task set, closing takes
 * two passes through closeEvent: the first starts the task, the second closes.
 */
#include "palomir/shell/main_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace palomir::shell {

namespace {

// One piece of the resize band: the pointer shows which way it resizes, and a
// press hands the resize to the window system.
class BandPiece final : public QWidget {
  public:
    BandPiece(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
        setObjectName(QStringLiteral("ResizeBand"));
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(cursorFor(edges));
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The native handle is missing until the window has been created; such a press, like one
        // of another button, goes to the base class.
        if (event->button() == Qt::LeftButton && window()->windowHandle()) {
            window()->windowHandle()->startSystemResize(edges_);
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

  private:
    static Qt::CursorShape cursorFor(Qt::Edges edges) {
        const bool horizontal = edges.testAnyFlags(Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges.testAnyFlags(Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            // The top-left and bottom-right corners share the diagonal that falls to the right;
            // the other two get the rising one.
            const bool falling =
                edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
        }
        return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    }

    Qt::Edges edges_;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowFlag(Qt::FramelessWindowHint);
    // The window's name is the application's, never a looked-up text.
    setWindowTitle(QStringLiteral("Palomir"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::array<Qt::Edges, 8> edges{Qt::LeftEdge,
                                         Qt::RightEdge,
                                         Qt::TopEdge,
                                         Qt::BottomEdge,
                                         Qt::TopEdge | Qt::LeftEdge,
                                         Qt::TopEdge | Qt::RightEdge,
                                         Qt::BottomEdge | Qt::LeftEdge,
                                         Qt::BottomEdge | Qt::RightEdge};
    // The order of the edges must match that of the frames in placeBand, which pairs them by
    // index.
    for (std::size_t i = 0; i < edges.size(); ++i) band_[i] = new BandPiece(edges[i], this);
    placeBand();
}

void MainWindow::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    layout()->addWidget(content);
    // Above the content, whatever the content later stacks inside itself.
    for (QWidget* piece : band_) piece->raise();
}

// The minimum wins over the available area. With 1400×900 wanted, a minimum of 1000×700 and an
// area of 1280×800, the frame fills the area. On an area only 800 wide it stays 1000 wide, and its
// left edge is moved back to the area's, so the excess runs off to the right.
QRect fittedFrame(QSize wanted, QSize minimum, const QRect& available) {
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(available.center());
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
    return frame;
}

QRect openingFrame(const std::optional<QRect>& kept, QSize wanted, QSize minimum,
                   const QList<QRect>& areas) {
    if (areas.isEmpty()) return kept.value_or(QRect(QPoint(0, 0), wanted));
    QRect area = areas.front();
    if (kept) {
        // A frame kept below the minimum (saved at another scale, or on a
        // smaller screen) is not taken as it is: it grows to the minimum.
        for (const QRect& candidate : areas)
            if (candidate.contains(*kept) &&
                kept->size() == kept->size().expandedTo(minimum.boundedTo(candidate.size())))
                return *kept;
        // A frame that cannot be taken as it is keeps to the screen holding its centre. If no
        // screen does, as after a monitor is unplugged, the first area serves.
        for (const QRect& candidate : areas)
            if (candidate.contains(kept->center())) {
                area = candidate;
                break;
            }
    }
    // Bounding the minimum by the area lets the frame fit even a screen smaller than the minimum.
    return fittedFrame(kept ? kept->size() : wanted, minimum.boundedTo(area.size()), area);
}

std::optional<QRect> frameFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // Only the size must be positive: "-1920,0,1280,800" is a valid frame on a screen left of the
    // primary one, while "0,0,0,800" gives none.
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QString frameText(const QRect& frame) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

void MainWindow::setOpeningFrame(const QRect& frame) {
    openingFrame_ = frame;
    // Lowered before the resize, which would otherwise be held at the larger minimum.
    setMinimumSize(kMinimumSize.boundedTo(frame.size()));
    resize(frame.size());
    move(frame.topLeft());
}

QRect MainWindow::keptFrame() const {
    // While maximised or in full screen, the frame to keep is the one the window returns to, not
    // the screen-filling one.
    return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen) ? normalGeometry()
                                                                        : geometry();
}

void MainWindow::centre() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = fittedFrame(size(), minimumSize(), screen->availableGeometry());
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!centred_) {
        centred_ = true;
        if (openingFrame_) {
            // The window system may have placed it meanwhile.
            resize(openingFrame_->size());
            move(openingFrame_->topLeft());
        } else {
            centre();
        }
    }
    // Runs at every show event, unlike the placement above, which happens once.
    if (onShown_) onShown_();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBand();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) placeBand();
}

void MainWindow::closeThen(std::function<void()> then) {
    afterClosing_ = std::move(then);
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!beforeClosing_ || finished_) {
        // Cleared so that, if the window is shown and closed again, the next close waits for its
        // task too.
        finished_ = false;
        QWidget::closeEvent(event);
        if (std::function<void()> then = std::exchange(afterClosing_, {})) {
            // Queued, so the callback runs from the event loop after this close has unwound; the
            // exchange has emptied afterClosing_, so it runs once.
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        }
        return;
    }
    event->ignore();
    // The task under way calls close itself when it ends, so a repeated request needs no second
    // task.
    if (finishing_) return;
    finishing_ = true;
    scope_.start(finishThenClose());
}

client::Task<> MainWindow::finishThenClose() {
    co_await beforeClosing_();
    finishing_ = false;
    // Set before close, because closeEvent reads it to let the window go instead of starting the
    // task again.
    finished_ = true;
    close();
}

// The corners are b × b squares and the sides stop short of them. With b = 8 in a 1000×700 window,
// the left piece is 8 wide and 684 high, starting at y = 8.
void MainWindow::placeBand() {
    const int b = kResizeBand;
    const int w = width();
    const int h = height();
    const std::array<QRect, 8> frames{QRect(0, b, b, h - 2 * b), QRect(w - b, b, b, h - 2 * b),
                                      QRect(b, 0, w - 2 * b, b), QRect(b, h - b, w - 2 * b, b),
                                      QRect(0, 0, b, b),         QRect(w - b, 0, b, b),
                                      QRect(0, h - b, b, b),     QRect(w - b, h - b, b, b)};
    // A maximised or full-screen window has no edges to drag, so the band hides and the content
    // gets presses right up to the border.
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        band_[i]->setGeometry(frames[i]);
        band_[i]->setVisible(resizable);
        band_[i]->raise();
    }
}

}  // namespace palomir::shell
