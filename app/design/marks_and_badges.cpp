/*
 * Paints three small marks: a photo flag, a text badge and a count badge. Each fixes its widget
 * size from its own sizeHint, and the badges measure with the same font they paint with, so text
 * and plate agree. Theme colours are read at paint time. The flag's setter goes through one
 * refresh that renews size, visibility, accessible name and symbol together.
 */
#include "palomir/design/marks_and_badges.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {}  // namespace

FlagMark::FlagMark(PhotoFlag flag, double size, QWidget* parent)
    : QWidget(parent), flag_(flag), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void FlagMark::setFlag(PhotoFlag flag) {
    if (flag == flag_) return;
    flag_ = flag;
    refresh();
}

// The order matters here: the visibility test reads hiddenWhenEmpty_ as the previous call left it,
// so it must come before the assignment below. A mark hidden by its owner while it carried a flag
// therefore stays hidden when the flag changes, while one that was hidden for being empty appears
// again. The parent test is needed because showing a widget without a parent opens a window of its
// own.
void FlagMark::refresh() {
    const bool empty = flag_ == PhotoFlag::none;
    setFixedSize(sizeHint());
    // An empty mark takes no space: hidden, so layouts skip it.
    if (empty)
        hide();
    else if (parentWidget() && isHidden() && hiddenWhenEmpty_)
        show();
    hiddenWhenEmpty_ = empty;
    // An empty mark also lands on the rejected key, but its accessible name is set to an empty
    // string below.
    const char* key =
        flag_ == PhotoFlag::picked ? "designSystem.flag.picked" : "designSystem.flag.rejected";
    setAccessibleName(empty ? QString()
                            : client::Strings::launch().text(style::designSystemText(key)));
    setProperty("symbol", flag_ == PhotoFlag::picked     ? style::symbol("flag.fill")
                          : flag_ == PhotoFlag::rejected ? style::symbol("xmark")
                                                         : QString());
    update();
}

QSize FlagMark::sizeHint() const {
    if (flag_ == PhotoFlag::none) return QSize(0, 0);
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void FlagMark::paintEvent(QPaintEvent*) {
    if (flag_ == PhotoFlag::none) return;
    QPainter painter(this);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const double ratio = devicePixelRatioF();
    if (flag_ == PhotoFlag::picked) {
        QImage glyph = style::SymbolCatalog::image(style::symbol("flag.fill"), size_,
                                                   style::rimAccent(), ratio);
        glyph = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Tells the painter how many image pixels make one point, so the glyph is drawn at its
        // logical size on dense screens.
        glyph.setDevicePixelRatio(ratio);
        style::paintAccentEdge(painter, glyph, QPointF(0, 0), theme, true);
    } else {
        style::SymbolCatalog::paint(painter, style::symbol("xmark"), QRectF(0, 0, size_, size_),
                                    theme.ink());
    }
}

Badge::Badge(QString text, bool onPhoto, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), onPhoto_(onPhoto) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text_);
    setFixedSize(sizeHint());
}

QFont Badge::font() {
    QFont font = style::Typography::font(8.5, QFont::DemiBold, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

QSize Badge::sizeHint() const {
    // An advance of 23.4 gives a plate 34 wide, with the 10 extra points split as 5 on either side
    // when painting; empty text leaves a plate 10 wide.
    const double text = text_.isEmpty() ? 0 : QFontMetricsF(font()).horizontalAdvance(text_);
    return QSize(int(std::ceil(text + 10)), 15);
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF plate(rect());
    painter.fillPath(style::continuousRoundedRect(plate, 4),
                     onPhoto_ ? withOpacity(Qt::black, 0.48) : theme.controlFill());
    painter.setFont(font());
    painter.setPen(onPhoto_ ? withOpacity(Qt::white, 0.92) : theme.ink());
    painter.drawText(plate.adjusted(5, 0, -5, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

CountBadge::CountBadge(int count, bool isLit, QWidget* parent)
    : QWidget(parent), count_(count), isLit_(isLit) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString::number(count_));
    setFixedSize(sizeHint());
}

QFont CountBadge::font() { return style::Typography::font(11, QFont::DemiBold, true); }

QSize CountBadge::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Six points on either side, but at least 22 in all: an advance of 7 gives 19 and is raised to
    // 22, one of 21.5 gives 33.5 and is rounded up to 34.
    const double width = metrics.horizontalAdvance(QString::number(count_)) + 12;
    return QSize(int(std::ceil(std::max(22.0, width))),
                 int(std::ceil(std::max(20.0, metrics.height()))));
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QPainterPath shape = style::capsule(frame);
    painter.fillPath(shape, isLit_ ? style::rimAccent() : withOpacity(Qt::black, 0.82));
    if (!isLit_) style::strokeInside(painter, shape, withOpacity(Qt::white, 0.14), 1);
    painter.setFont(font());
    painter.setPen(isLit_ ? darkDigits() : withOpacity(Qt::white, 0.95));
    painter.drawText(frame.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(count_));
}

}  // namespace palomir::design
