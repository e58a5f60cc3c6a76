#pragma once

// The frameless main window: "Palomir", 1512 × 945 points at first (less on
// a smaller screen), never smaller than 1180 × 720, centred on its screen when
// first shown. Its
// content fills it; an invisible band of 6 points along its edges and
// corners resizes it through the window system, except while it is
// maximised or in full screen. `onShown` runs each time it shows. GUI thread.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>

namespace palomir::shell {

// Where a window of `wanted` size, never smaller than `minimum`, sits centred
// in `available`: shrunk to fit the area (a frameless window whose top bar
// lies off the screen cannot be moved back), and on a screen smaller than the
// minimum with its top-left corner in the area.
QRect fittedFrame(QSize wanted, QSize minimum, const QRect& available);

class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr QSize kDefaultSize{1512, 945};
    static constexpr QSize kMinimumSize{1180, 720};
    static constexpr int kResizeBand = 6;

    explicit MainWindow(QWidget* parent = nullptr);

    // The window's one content, filling it (taken over).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setOnShown(std::function<void()> shown) { onShown_ = std::move(shown); }
    // Centres the window on its screen's available area, shrunk to fit it.
    void centre();
    // The band's pieces (edges then corners), shown while the window can be
    // resized by them.
    const std::array<QWidget*, 8>& band() const { return band_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void placeBand();

    QPointer<QWidget> content_;
    std::array<QWidget*, 8> band_{};
    std::function<void()> onShown_;
    bool centred_ = false;
};

}  // namespace palomir::shell
