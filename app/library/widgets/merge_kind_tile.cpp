/*
 * Draws a merge kind as an icon, alone or above its title, and offers both drawings as widgets.
 * The functions of MergeKindTile take everything as arguments: paint() fits the title to the given
 * rectangle and draws with the caller's painter. MergeKindButton adds the click, the chosen and
 * dimmed states and an accessible interface, and hands its own rectangle to that paint(). Setters
 * store a value and ask for a repaint, and the theme is read afresh in each paint event, so
 * colours are not kept between paints.
 */
#include "palomir/library/merge_kind_tile.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/library/merge_kind_icon.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

MergeKindGlyph::MergeKindGlyph(v1::MergeKind kind, double size, design::InkRole ink,
                               QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size), ink_(std::move(ink)) {
    follower_.follow(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void MergeKindGlyph::setKind(v1::MergeKind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    // The widget's size depends on size_ alone, so a new kind needs a repaint but no new layout.
    update();
}

QSize MergeKindGlyph::sizeHint() const {
    // Rounded up so a fractional size is not clipped: 15.5 gives a 16 pixel square, and
    // paintEvent() then shifts the icon by 0.25 to centre it.
    const int side = int(std::ceil(size_));
    return {side, side};
}

void MergeKindGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const style::Theme theme = style::ViewContext::themeOf(this);
    MergeKindIcon(kind_, size_)
        .paint(painter, QPointF((width() - size_) / 2, (height() - size_) / 2), ink_(theme));
}

MergeKindTile::FittedTitle MergeKindTile::fitTitle(const QString& title, bool isChosen,
                                                   double width) {
    FittedTitle fitted;
    fitted.font = isChosen ? style::Typography::label() : style::Typography::body();
    fitted.text = title;
    // The reserved bold form decides the scale, so chosen and unchosen
    // titles shrink alike.
    const double wanted = QFontMetricsF(style::Typography::label()).horizontalAdvance(title);
    // A title 100 wide in 80 of space gets scale 0.8, or kMinimumScale if that is larger. Testing
    // wanted above zero keeps an empty title out of the division.
    if (wanted > width && wanted > 0) {
        const double size = fitted.font.pointSizeF();
        fitted.scale = std::max(kMinimumScale, width / wanted);
        fitted.font.setPointSizeF(size * fitted.scale);
        // Hinted glyphs do not scale exactly: a little smaller until it fits.
        while (fitted.scale > kMinimumScale &&
               QFontMetricsF(fitted.font).horizontalAdvance(title) > width) {
            fitted.scale = std::max(kMinimumScale, fitted.scale - 0.01);
            fitted.font.setPointSizeF(size * fitted.scale);
        }
    }
    const QFontMetricsF metrics(fitted.font);
    // Shrinking stops at kMinimumScale; a title still too wide there loses its end to an ellipsis.
    if (metrics.horizontalAdvance(title) > width)
        fitted.text = metrics.elidedText(title, Qt::ElideRight, width);
    return fitted;
}

// Measured in the label font that fitTitle() also measures with, so a tile this wide shows the
// title unscaled, chosen or not.
double MergeKindTile::idealWidth(const QString& title) {
    return std::ceil(QFontMetricsF(style::Typography::label()).horizontalAdvance(title)) +
           2 * kInset;
}

void MergeKindTile::paint(QPainter& painter, const QRectF& rect, v1::MergeKind kind, bool isChosen,
                          const style::Theme& theme) {
    const QColor ink = isChosen ? theme.primaryInk() : theme.ink();
    const QString title = mergeKindTitle(kind).resolved();
    const FittedTitle fitted = fitTitle(title, isChosen, std::max(0.0, rect.width() - 2 * kInset));
    const QFontMetricsF metrics(fitted.font);
    // Icon and title as one column, centred in the tile.
    const double lineHeight = metrics.height();
    const double column = kIconSize + kSpacing + lineHeight;
    const double top = rect.top() + (rect.height() - column) / 2;
    // The painter belongs to the caller: save and restore keep the hint, font and pen set here
    // from leaking into later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    MergeKindIcon(kind, kIconSize)
        .paint(painter, QPointF(rect.center().x() - kIconSize / 2, top), ink);
    painter.setFont(fitted.font);
    painter.setPen(ink);
    const QRectF line(rect.left() + kInset, top + kIconSize + kSpacing, rect.width() - 2 * kInset,
                      lineHeight);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, fitted.text);
    painter.restore();
}

namespace {

// Lets assistive technology read title, help and chosen state from the live button, so setChosen()
// has no second copy to keep in step.
class KindButtonAccessible : public QAccessibleWidget {
  public:
    explicit KindButtonAccessible(MergeKindButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    MergeKindButton* button() const { return static_cast<MergeKindButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return mergeKindTitle(button()->kind()).resolved();
        if (t == QAccessible::Description) return mergeKindHelp(button()->kind()).resolved();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = button()->isChosen();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // click() emits clicked just as a mouse click does, and does nothing while the button is
        // disabled.
        if (name == pressAction()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

MergeKindButton::MergeKindButton(v1::MergeKind kind, bool plate, double minimumWidth,
                                 QWidget* parent)
    : QAbstractButton(parent), kind_(kind), plate_(plate), minimumWidth_(minimumWidth) {
    follower_.follow(this);
    design::installAccessibleFactory<MergeKindButton, KindButtonAccessible>();
    setFocusPolicy(Qt::NoFocus);
    setToolTip(mergeKindHelp(kind).resolved().toHtmlEscaped());
    setAccessibleName(mergeKindTitle(kind).resolved());
}

void MergeKindButton::setChosen(bool chosen) {
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    update();
}

void MergeKindButton::setDims(bool dims) {
    if (dims_ == dims) return;
    dims_ = dims;
    update();
}

QSize MergeKindButton::sizeHint() const {
    // minimumWidth_ is a floor: with a floor of 90 and a title needing 104 the hint is 104, while
    // a short title still gets 90.
    const double width =
        std::max(minimumWidth_, MergeKindTile::idealWidth(mergeKindTitle(kind_).resolved()));
    return {int(std::ceil(width)), int(MergeKindTile::kHeight)};
}

// May be narrower than the title needs; fitTitle() then shrinks or cuts it at paint time.
QSize MergeKindButton::minimumSizeHint() const {
    return {int(std::ceil(minimumWidth_)), int(MergeKindTile::kHeight)};
}

void MergeKindButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Being disabled is not enough to fade; setDims() must also have asked for it. Set before the
    // plate is filled, the opacity covers both plate and tile.
    if (dims_ && !isEnabled()) painter.setOpacity(kDisabledOpacity);
    if (plate_)
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kPlateRadius),
                         theme.controlFill());
    MergeKindTile::paint(painter, QRectF(rect()), kind_, chosen_, theme);
}

}  // namespace palomir::library
