#include "palomir/shell/main_window.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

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
            const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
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

void MainWindow::centre() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(0, 0), size());
    const QRect available = screen->availableGeometry();
    frame.moveCenter(available.center());
    // On a screen lower than the window its top stays on the screen: the top
    // bar (its marked name, its drag area) must be reachable, as nothing
    // else may move a frameless window there.
    if (frame.top() < available.top()) frame.moveTop(available.top());
    move(frame.topLeft());
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!centred_) {
        centred_ = true;
        centre();
    }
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

void MainWindow::placeBand() {
    const int b = kResizeBand;
    const int w = width();
    const int h = height();
    const std::array<QRect, 8> frames{QRect(0, b, b, h - 2 * b),     QRect(w - b, b, b, h - 2 * b),
                                      QRect(b, 0, w - 2 * b, b),     QRect(b, h - b, w - 2 * b, b),
                                      QRect(0, 0, b, b),             QRect(w - b, 0, b, b),
                                      QRect(0, h - b, b, b),         QRect(w - b, h - b, b, b)};
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        band_[i]->setGeometry(frames[i]);
        band_[i]->setVisible(resizable);
        band_[i]->raise();
    }
}

}  // namespace palomir::shell
