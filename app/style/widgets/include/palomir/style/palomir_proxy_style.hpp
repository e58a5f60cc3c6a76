#pragma once

// The application's style: Fusion with thin scroll bars, no focus rectangles,
// and menus, tooltips and text-field wells in the theme's colours (which
// reach the standard widgets through the window's palette). GUI thread.

#include <QProxyStyle>

namespace palomir::style {

class PalomirProxyStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    // Thickness of a scroll bar, in points.
    static constexpr int kScrollBarExtent = 8;

    PalomirProxyStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    // A scroll bar has no step buttons: its knob runs the whole length.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    // Every menu takes the colours of the theme it is shown in.
    void polish(QWidget* widget) override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace palomir::style
