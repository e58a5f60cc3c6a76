#pragma once

// The frameless main window: "Palomir", 1512 × 945 points at first (less on
// a smaller screen), never smaller than 1180 × 720, centred on its screen when
// first shown. Its
// content fills it; an invisible band of 6 points along its edges and
// corners resizes it through the window system, except while it is
// maximised or in full screen. `onShown` runs each time it shows. A close
// waits until the work given to `setBeforeClosing` has ended, so that what
// the photographer did is stored before the window (and with it the program)
// goes. GUI thread.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "palomir/client/task.hpp"

class QCloseEvent;

namespace palomir::shell {

// Where a window of `wanted` size, never smaller than `minimum`, sits centred
// in `available`: shrunk to fit the area (a frameless window whose top bar
// lies off the screen cannot be moved back), and on a screen smaller than the
// minimum with its top-left corner in the area.
QRect fittedFrame(QSize wanted, QSize minimum, const QRect& available);

// Where the program opens its window: the frame kept from the last run when it
// lies whole within one of the screens' available areas; else `wanted`
// shrunk to fit the area the kept frame's centre lies in (the first area
// without one, or when that centre is on no screen) and centred there. Never
// larger than that area, whatever `minimum` asks: a window that does not fit
// its screen cannot be moved or resized back onto it.
QRect openingFrame(const std::optional<QRect>& kept, QSize wanted, QSize minimum,
                   const QList<QRect>& areas);

// The kept frame as the preferences store it, "x,y,width,height"; nothing for
// any other text or an empty size.
std::optional<QRect> frameFromText(const QString& text);
QString frameText(const QRect& frame);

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
    // The work every close of the window waits for; a close asked for while it
    // runs waits for the same run. None closes at once.
    void setBeforeClosing(std::function<client::Task<>()> finishing) {
        beforeClosing_ = std::move(finishing);
    }
    // Closes the window as a close from the window system does, and once it
    // has closed runs `then` on a later turn (the program's end).
    void closeThen(std::function<void()> then);
    // The work before closing is under way.
    bool isFinishing() const { return finishing_; }
    // Centres the window on its screen's available area, shrunk to fit it.
    void centre();
    // Opens at this frame instead of centring, with the minimum size lowered
    // to it where the screen is smaller than the minimum.
    void setOpeningFrame(const QRect& frame);
    // The frame to keep for the next run: the normal one while maximised.
    QRect keptFrame() const;
    // The band's pieces (edges then corners), shown while the window can be
    // resized by them.
    const std::array<QWidget*, 8>& band() const { return band_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void placeBand();
    client::Task<> finishThenClose();

    QPointer<QWidget> content_;
    std::array<QWidget*, 8> band_{};
    std::function<void()> onShown_;
    bool centred_ = false;
    std::optional<QRect> openingFrame_;
    std::function<client::Task<>()> beforeClosing_;
    std::function<void()> afterClosing_;
    bool finishing_ = false;
    bool finished_ = false;
    // Last: goes first, so no task runs on a window that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::shell
