#pragma once

// The colour-grading control: a colour wheel on which the user drags a puck
// to pick a hue and an amount, a luminance bar below it and a title under
// both. It owns no value: it shows the value it is given, keeps only the value
// of a drag in progress (shown whatever it is given), and reports every change
// with its phase, `ongoing` for each drag update and `ended` once per drag
// end and for every accessibility step. A double click on the wheel resets
// hue and amount. GUI thread.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/click_timer.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::design {

class GradingWheel : public QWidget {
    Q_OBJECT
  public:
    using Swatch = std::function<QColor(double hue)>;
    using OnChange = std::function<void(const style::WheelValue& value, style::ChangePhase phase)>;

    static constexpr double kSpacing = 7;
    static constexpr double kInset = 6;
    static constexpr double kBarHeight = 10;
    static constexpr double kPuck = 8;
    static constexpr double kLuminanceStep = 0.05;

    GradingWheel(client::LocalizedText title, style::WheelValue value, Swatch swatch,
                 OnChange onChange, QWidget* parent = nullptr);

    void setTitle(const client::LocalizedText& title);
    void setValue(const style::WheelValue& value);
    void setSwatch(Swatch swatch);
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    void setClock(const client::Clock* clock) { timer_.setClock(clock); }

    const style::WheelValue& value() const { return value_; }
    style::WheelValue shownValue() const { return dragValue_.value_or(value_); }
    bool isDragging() const { return dragValue_.has_value(); }

    // The wheel's square, the bar's row and the title's box, in the widget.
    QRectF wheelRect() const;
    QRectF barRect() const;
    QRectF titleRect() const;
    // Where the puck of the shown value sits, in the widget.
    QPointF puckCentre() const;

    QString titleText() const;
    // The luminance bar's accessibility: its label, its value as a whole
    // percentage, and steps of 0.05 from the committed luminance.
    QString luminanceLabel() const;
    QString luminanceText() const;
    void incrementLuminance();
    void decrementLuminance();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    enum class Region { none, wheel, bar };

    double titleHeight() const;
    bool onBar(QPointF at) const;
    void dragChanged(const DragRecognizer::Drag& drag);
    void dragEnded(const DragRecognizer::Drag& drag, bool cancelled);
    void report(const style::WheelValue& value, style::ChangePhase phase);
    void stepLuminance(double delta);

    client::LocalizedText title_;
    style::WheelValue value_;
    Swatch swatch_;
    OnChange onChange_;
    ClickTimer timer_;

    std::optional<style::WheelValue> dragValue_;
    std::optional<ClickTimer::Time> lastRelease_;
    Region region_ = Region::none;
};

}  // namespace palomir::design
