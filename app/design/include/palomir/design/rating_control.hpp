#pragma once

// A row of five rounded stars showing a rating from 0 to 5; with a callback
// it previews the star under the pointer and reports the rating clicked or
// asked for through the accessibility adjust actions. It never changes its
// own rating: the caller stores the new value and passes it back. In the
// accent form the lit stars glow while the pointer hovers. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {

class RatingGlow;

class RatingControl : public QWidget {
    Q_OBJECT
  public:
    using OnRate = std::function<void(int)>;

    RatingControl(int rating, double size, bool onPhoto, bool inAccent, OnRate onRate,
                  style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~RatingControl() override;

    // The star (1 to 5) owning horizontal position x of a control of `size`:
    // each star owns its frame and the nearer half of the gaps beside it.
    static int starIndex(double x, double size);
    int starIndex(double x) const { return starIndex(x, size_); }

    int rating() const { return rating_; }
    void setRating(int rating);
    std::optional<int> hovered() const { return hovered_; }
    double starSize() const { return size_; }
    bool hasOnRate() const { return bool(onRate_); }
    // Whether star n's glow is lit (accent form, reduce motion off, hovering, lit).
    bool isGlowOn(int star) const;
    // The glow's pulse phase (0 to 1) of star n now.
    double glowPhase(int star) const;

    // The accessibility texts and actions.
    QString accessibleLabel() const;
    QString accessibleValue() const;
    void increment();
    void decrement();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void setHovered(std::optional<int> hovered);
    void updateTicking();
    void contextChanged();
    bool reduceMotion() const;

    int rating_;
    double size_;
    bool onPhoto_;
    bool inAccent_;
    OnRate onRate_;
    style::FrameTicker& ticker_;
    std::optional<int> hovered_;
    style::FrameTicker::Listener listener_ = 0;
    // The glows spread beyond the row, so they live in a sibling under it.
    QPointer<RatingGlow> glow_;
    friend class RatingGlow;
};

// The glow's phase for star n at `referenceSeconds` (seconds since 2001-01-01 UTC).
double ratingGlowPhase(double referenceSeconds, int star);

}  // namespace palomir::design
