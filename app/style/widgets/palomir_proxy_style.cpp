#include "palomir/style/palomir_proxy_style.hpp"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::style {

PalomirProxyStyle::PalomirProxyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int PalomirProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent: return kScrollBarExtent;
        case PM_ScrollBarSliderMin: return 24;
        case PM_FocusFrameHMargin:
        case PM_FocusFrameVMargin: return 0;
        case PM_MenuPanelWidth: return 1;
        case PM_ToolTipLabelFrameWidth: return 6;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void PalomirProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    const Theme theme = ViewContext::themeOf(widget);
    switch (element) {
        case PE_FrameFocusRect: return;  // no focus rectangles
        case PE_PanelLineEdit: {
            // A well: the theme's well fill in a rounded rectangle, no bevel.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QPainterPath well = continuousRoundedRect(QRectF(option->rect), 6);
            painter->fillPath(well, theme.cardFill());
            painter->fillPath(well, theme.wellFill());
            painter->restore();
            return;
        }
        case PE_PanelMenu:
        case PE_PanelTipLabel: {
            painter->save();
            painter->fillRect(option->rect, theme.cardFill());
            painter->setPen(QPen(theme.strongHairline(), 1));
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        case PE_FrameMenu: return;
        default: QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void PalomirProxyStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                           QPainter* painter, const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A thin scroll bar: a clear track and a capsule knob in the strong hairline.
    const Theme theme = ViewContext::themeOf(widget);
    const QRect knob = subControlRect(control, option, SC_ScrollBarSlider, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool horizontal = option->state & State_Horizontal;
    const QRectF thin = QRectF(knob).adjusted(horizontal ? 0 : 2, horizontal ? 2 : 0, horizontal ? 0 : -2,
                                              horizontal ? -2 : 0);
    QColor ink = theme.secondaryInk();
    ink.setAlphaF(option->state & State_MouseOver ? 0.7f : 0.45f);
    painter->fillPath(capsule(thin), ink);
    painter->restore();
}

int PalomirProxyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ScrollBar_Transient: return 0;
        case SH_ScrollView_FrameOnlyAroundContents: return 1;
        case SH_FocusFrame_AboveWidget: return 0;
        default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

}  // namespace palomir::style
