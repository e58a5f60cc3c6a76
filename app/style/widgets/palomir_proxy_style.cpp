/*
 * Overrides the parts of Fusion that the theme draws itself and hands everything else to the base
 * style. Colours are looked up from the widget at each paint, so no theme is stored here. Scroll
 * bar geometry comes from subControlRect() alone, which the painting code also uses, so the drawn
 * knob and the one that takes the mouse agree.
 */
#include "palomir/style/palomir_proxy_style.hpp"

#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/menu_theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::style {

PalomirProxyStyle::PalomirProxyStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int PalomirProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                   const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent:
            return kScrollBarExtent;
        case PM_ScrollBarSliderMin:
            // The lower bound of the knob's length, which subControlRect() reads back through
            // pixelMetric().
            return 24;
        case PM_FocusFrameHMargin:
        case PM_FocusFrameVMargin:
            return 0;
        case PM_MenuPanelWidth:
            // Leaves room for the one-pixel border that PE_PanelMenu draws.
            return 1;
        case PM_ToolTipLabelFrameWidth:
            return 6;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void PalomirProxyStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // No source is passed, so the menu looks for a context along its own parent chain, unless an
    // earlier followTheme() call gave it a source.
    if (auto* menu = qobject_cast<QMenu*>(widget)) followTheme(menu);
}

void PalomirProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    const Theme theme = ViewContext::themeOf(widget);
    switch (element) {
        case PE_FrameFocusRect:
            return;  // no focus rectangles
        case PE_PanelLineEdit: {
            // A well: the theme's well fill in a rounded rectangle, no bevel.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QPainterPath well = continuousRoundedRect(QRectF(option->rect), 6);
            // The card fill goes underneath, so that it is what shows through wherever the well
            // fill is translucent.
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
            // The pen is centred on its path, so moving in by half a pixel keeps the whole border
            // inside the rectangle.
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        // The panel has already drawn the border; a frame from Fusion would come on top of it.
        case PE_FrameMenu:
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void PalomirProxyStyle::drawComplexControl(ComplexControl control,
                                           const QStyleOptionComplex* option, QPainter* painter,
                                           const QWidget* widget) const {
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
    // Takes 2 off both long sides, so a bar 8 thick shows a knob 4 thick, while the area that
    // takes the mouse stays 8.
    const QRectF thin = QRectF(knob).adjusted(horizontal ? 0 : 2, horizontal ? 2 : 0,
                                              horizontal ? 0 : -2, horizontal ? -2 : 0);
    QColor ink = theme.secondaryInk();
    // The knob grows denser under the pointer; this replaces the alpha the ink came with.
    ink.setAlphaF(option->state & State_MouseOver ? 0.7f : 0.45f);
    painter->fillPath(capsule(thin), ink);
    painter->restore();
}

QRect PalomirProxyStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
    // The cast gives null when the option isn't a slider's, and the base style then answers.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // The bar is too thin for step buttons that could be seen, so it has none: buttons that are
    // not drawn would still step the bar and shorten the knob's travel.
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    // Widened before subtracting, since the distance between two int limits can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // With nothing to scroll the knob fills the bar, which also avoids a division by zero.
    int knob = length;
    // The knob's share of the bar is the page's share of the content: for 0 to 300, a page of 100
    // and a length of 200 it is 100 * 200 / 400 = 50.
    if (range > 0) knob = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
    // The lower bound is itself capped at the length, as std::clamp needs its bounds in order: a
    // bar 10 long gets a knob of 10, not 24.
    knob = std::clamp(knob, std::min(pixelMetric(PM_ScrollBarSliderMin, option, widget), length),
                      length);
    // The knob travels over what it leaves free. In the example that is 150, so position 150 of
    // 300 starts it at 75.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - knob, bar->upsideDown);
    auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                          : QRect(whole.x(), whole.y() + from, whole.width(), size);
    };
    QRect part;
    switch (subControl) {
        case SC_ScrollBarGroove:
            part = whole;
            break;
        case SC_ScrollBarSlider:
            part = along(start, knob);
            break;
        case SC_ScrollBarSubPage:
            // The page areas fill the rest without gap or overlap: in the example 0 to 75 before
            // the knob and 125 to 200 after it.
            part = along(0, start);
            break;
        case SC_ScrollBarAddPage:
            part = along(start + knob, length - start - knob);
            break;
        default:
            // An empty rectangle contains no point, so these controls can't be hit.
            return {};  // the step buttons and the first/last controls
    }
    // Mirrors the part within the bar for right-to-left layouts; a vertical bar's parts span the
    // full width and stay put.
    return visualRect(bar->direction, whole, part);
}

int PalomirProxyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ScrollBar_Transient:
            // Scroll bars stay in view rather than fading away after use.
            return 0;
        case SH_ScrollView_FrameOnlyAroundContents:
            return 1;
        case SH_FocusFrame_AboveWidget:
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

}  // namespace palomir::style
