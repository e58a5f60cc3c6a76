#pragma once

// What the value controls share: the live Alt key, the view's locale, the
// percent text of accessibility values and drawing with the accent edge.
// GUI thread.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"

class QWidget;

namespace palomir::design::detail {

// A control read as one slider: its value text, no children, and the increase
// and decrease actions. `Control` has valueText(), increment() and decrement();
// `name`, when given, gives the control's name (else the widget's own).
template <typename Control>
class SteppedSliderAccessible : public QAccessibleWidget {
  public:
    using NameOf = QString (*)(const Control&);
    explicit SteppedSliderAccessible(Control* control, NameOf name = nullptr)
        : QAccessibleWidget(control, QAccessible::Slider), name_(name) {}
    Control* control() const { return static_cast<Control*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && name_ != nullptr) return name_(*control());
        if (t == QAccessible::Value) return control()->valueText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            control()->increment();
        else if (action == decreaseAction())
            control()->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    NameOf name_;
};

// Whether the fine-step modifier (Alt, or Ctrl) is held at this moment, as
// the platform reports it now (not as the last event carried it).
bool optionHeldNow();

// The locale of the widget's view context, or the default locale.
QLocale localeOf(const QWidget* widget);

// A fraction as a whole percentage in `locale` ("25%", "−25%" with the
// locale's own signs and percent sign).
QString percentText(double fraction, const QLocale& locale);

QColor withOpacity(QColor color, double k);

// The painter's device pixel ratio.
double ratioOf(const QPainter& painter);

// Fills the accent capsule `bar` through the accent edge, from a layer of its
// own reaching `margin` beyond the bar, at the painter's device ratio `ratio`.
void paintAccentBar(QPainter& painter, const QRectF& bar, double margin, double ratio,
                    const style::Theme& theme);

// Draws `draw` (in the painter's coordinates) with the accent edge switched
// `on`. The edge only shows on a light mark ground, where the content goes
// through a layer covering `area` (in the painter's coordinates, which may
// only be translated); elsewhere it is drawn straight.
template <typename Draw>
void paintWithAccentEdge(QPainter& painter, const QRectF& area, const style::Theme& theme, bool on,
                         Draw draw) {
    if (!on || !theme.marksOnLightGround()) {
        draw(painter);
        return;
    }
    const double ratio = ratioOf(painter);
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        draw(p);
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
}

}  // namespace palomir::design::detail
