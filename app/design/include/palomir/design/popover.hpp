#pragma once

// A small card that pops up next to a rectangle of its owner: a Qt::Popup
// frame, so a click outside closes it, and Escape closes it too. It opens
// below the rectangle, centred on it, and above it when the screen has no
// room below. GUI thread.

#include <QRect>
#include <QWidget>
#include <functional>

namespace palomir::design {

class Popover : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kGap = 6;
    static constexpr int kPadding = 12;
    static constexpr double kRadius = 12;

    // Takes ownership of `content`; `owner` gives the theme and the anchor's
    // coordinates.
    Popover(QWidget* content, QWidget* owner);

    // Shows next to `anchor`, a rectangle in the owner's coordinates.
    void showAt(const QRect& anchor);
    // Runs when the popover closes, whatever closed it.
    std::function<void()> closed;

    // Where a popover of `size` opens for `anchor` on `screen`, all global.
    static QRect placement(const QRect& anchor, const QSize& size, const QRect& screen);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* owner_;
};

}  // namespace palomir::design
