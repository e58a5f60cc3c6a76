#pragma once

// The one-line control for one numeric parameter: a label, a thin track with
// a knob, and the value as text that turns into a text field when clicked.
// It owns no value: the caller passes the value and its scale in and learns of
// every change through `onChange` with its phase, `ongoing` while a drag lasts
// and `ended` once for every finished change (a drag, a typed value, an arrow
// key, an accessibility step, a reset). During a drag it shows its own drag
// value whatever it is given. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/click_timer.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/slider_scale.hpp"

namespace palomir::design {

class ParameterSlider : public QWidget {
    Q_OBJECT
  public:
    using OnChange = std::function<void(double value, style::ChangePhase phase)>;

    static constexpr double kHeight = 26;
    static constexpr double kSpacing = 10;
    static constexpr double kValueWidth = 48;

    ParameterSlider(client::LocalizedText label, style::SliderScale scale, double value,
                    double labelWidth, OnChange onChange, QWidget* parent = nullptr);
    ~ParameterSlider() override;

    void setLabel(const client::LocalizedText& label);
    void setScale(const style::SliderScale& scale);
    void setValue(double value);
    void setLabelWidth(double labelWidth);
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    // Tests time double clicks on a virtual clock.
    void setClock(const client::Clock* clock) { timer_.setClock(clock); }

    const style::SliderScale& scale() const { return scale_; }
    double value() const { return value_; }
    // The drag value during a drag, the caller's value otherwise.
    double shownValue() const { return dragValue_.value_or(value_); }
    bool isDragging() const { return dragValue_.has_value(); }
    bool isHovering() const { return hovering_; }
    bool isTyping() const { return typing_; }
    // Dragging, hovering or holding the keyboard focus.
    bool isActive() const;

    // Where the parts lie, in the widget's coordinates.
    QRectF labelRect() const;
    QRectF trackRect() const;
    QRectF valueRect() const;
    // The track's width W (at least 0).
    double trackWidth() const;

    // The shown value as text, as the value box and accessibility show it.
    QString valueText() const;
    QString labelText() const;
    // The accessibility steps: one step up or down from the value, held to the
    // hard range, reported `ended`.
    void increment();
    void decrement();
    // Takes the typed text as Return does, when a value is being typed;
    // answers whether one was. For a panel whose own Return would otherwise
    // act before the field's.
    bool takeTyped();
    // The text field while typing; none otherwise.
    TextField* field() const { return typing_ ? field_.data() : nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Press { none, label, track, value };
    struct Origin {
        double location = 0;
        double fraction = 0;
    };

    void report(double value, style::ChangePhase phase);
    void dragChanged(const DragRecognizer::Drag& drag);
    void dragEnded(const DragRecognizer::Drag& drag, bool cancelled);
    void step(double delta);
    void beginTyping();
    void commitTyping();
    void stopTyping();
    void placeField();
    void paintTrack(QPainter& painter) const;

    client::LocalizedText label_;
    style::SliderScale scale_;
    double value_;
    double labelWidth_;
    OnChange onChange_;
    ClickTimer timer_;

    std::optional<double> dragValue_;
    std::optional<Origin> dragOrigin_;
    std::optional<ClickTimer::Time> lastRelease_;
    std::optional<ClickTimer::Time> lastLabelRelease_;
    QPointF lastDragLocation_;
    bool hovering_ = false;
    bool typing_ = false;
    Press press_ = Press::none;
    QPointer<TextField> field_;
    DragRecognizer* drag_ = nullptr;
};

}  // namespace palomir::design
