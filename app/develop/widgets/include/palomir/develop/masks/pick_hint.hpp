#pragma once

// The small capsule at the top of the photo that asks for a colour to be
// picked while a new colour-range part waits for its first sample, with a
// cancel link. It only tells and cancels: it paints over-photo glass, the
// "eyedropper" symbol, the request and the link, and takes no pointer event
// itself; its host hit-tests `cancelRect()` and calls `cancel()`. Escape acts
// as the link while the hint shows. GUI thread.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

class QShortcut;

namespace palomir::develop {

// The text of a key of the develop table, as the mask and retouch tools read it.
QString maskToolText(const char* key);
inline constexpr const char* kMaskToolStringTable = "PalomirDevelopCore";

class PickHint : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kHeight = 30;
    // Room around the capsule for the glass's shadow.
    static constexpr int kShade = 20;

    explicit PickHint(QWidget* parent = nullptr);

    std::function<void()> onCancel;
    void cancel();

    // The capsule in this widget's coordinates, and the link within it.
    QRectF capsuleRect() const;
    QRectF cancelRect() const;
    // Whether Escape would cancel now.
    bool takesEscape() const;

    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QShortcut* escape_ = nullptr;
};

}  // namespace palomir::develop
