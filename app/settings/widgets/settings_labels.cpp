/*
 * Makes the text pieces the settings pages share: ready-made labels, a paragraph with its own line
 * spacing, and a link drawn as text. The paragraph measures and paints by running the same
 * line-breaking loop twice, so the height it reports to a layout is the height it fills. The link
 * holds its address and hands it to a callback when clicked.
 */
#include "palomir/settings/settings_labels.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

design::TextLabel* sectionTitle(const QString& text, design::InkRole ink, QWidget* parent) {
    // The style gives only its font and its treatment of the text here. Its colour is left invalid
    // because the label takes its colour from the ink role.
    const style::TextStyle style = style::sectionLabel(QColor());
    return new design::TextLabel(style.apply(text), style.font, std::move(ink), false, parent);
}

design::TextLabel* wrappedLabel(const QString& content, const QFont& font, design::InkRole role,
                                int width) {
    auto* label = new design::TextLabel(content, font, std::move(role), true);
    // Format and width are settled before the height is measured. The height is then fixed, so a
    // later change of text or font needs a new measurement.
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(width);
    label->setFixedHeight(label->heightForWidth(width));
    return label;
}

QFont systemFont(double points, bool monospaced) {
    return style::Typography::font(points, QFont::Normal, monospaced);
}

// --- SpacedText -----------------------------------------------------------------

SpacedText::SpacedText(QString text, const QFont& font, design::InkRole ink, double lineSpacing,
                       QWidget* parent)
    : QWidget(parent), text_(std::move(text)), ink_(std::move(ink)), lineSpacing_(lineSpacing) {
    follower_.follow(this);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask for the height at the width it gives, and wrapped
    // lines could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

std::vector<QRectF> SpacedText::lineRects(int width) const {
    std::vector<QRectF> rects;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        if (!rects.empty()) y += lineSpacing_;
        rects.emplace_back(0, y, line.naturalTextWidth(), line.height());
        y += line.height();
    }
    layout.endLayout();
    return rects;
}

int SpacedText::heightForWidth(int width) const {
    const std::vector<QRectF> rects = lineRects(width);
    return rects.empty() ? 0 : int(std::ceil(rects.back().bottom()));
}

QSize SpacedText::sizeHint() const {
    // As wide as the text on one line, up to a comfortable measure; the
    // layout gives the real width and asks for the height at it.
    const int width = std::min(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))), 480);
    return QSize(width, heightForWidth(width));
}

QSize SpacedText::minimumSizeHint() const {
    // The least width of 0 lets a layout squeeze the text to any width. The height is for the
    // present width, with 480 standing in while that is zero.
    return QSize(0, heightForWidth(width() > 0 ? width() : 480));
}

void SpacedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(ink_(style::ViewContext::themeOf(this)));
    // Wrap mode, least width and spacing must stay the same as in lineRects(), or the painted
    // lines would no longer fit the reported height.
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width()));
        if (!first) y += lineSpacing_;
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

// --- LinkButton -----------------------------------------------------------------

LinkButton::LinkButton(const QString& label, QUrl address, const QFont& font,
                       std::function<void(const QUrl&)> open, QWidget* parent)
    : QAbstractButton(parent), address_(std::move(address)) {
    follower_.follow(this);
    setText(label);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label);
    setToolTip(address_.toDisplayString().toHtmlEscaped());
    connect(this, &QAbstractButton::clicked, this, [this, open = std::move(open)] {
        if (open) open(address_);
    });
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, so that at its own hint the label is not elided for want of a fraction of a
    // point.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))),
                 int(std::ceil(metrics.height())));
}

void LinkButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    // Keyboard focus underlines the link as hovering does, which makes it findable with the Tab
    // key.
    font.setUnderline(hovering_ || hasFocus());
    painter.setFont(font);
    painter.setPen(style::ViewContext::themeOf(this).accentInk());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, width()));
}

}  // namespace palomir::settings
