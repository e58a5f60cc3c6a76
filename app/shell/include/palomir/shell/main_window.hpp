#pragma once

// The frameless main window: "Palomir", 1512 × 945 points at first, never
// smaller than 1180 × 720, centred on its screen when first shown (its top
// kept on a screen lower than it). Its
// content fills it; an invisible band of 6 points along its edges and
// corners resizes it through the window system, except while it is
// maximised or in full screen. `onShown` runs each time it shows. GUI thread.

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>

namespace palomir::shell {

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
    // Centres the window on its screen's available area.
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
