/*
 * Draws the list from which the kind of a mask part is picked, with a heading over each group of
 * kinds. MaskKindPicker builds the rows and gives them one shared callback, through which a row
 * reports its click. A kind that cannot be had receives its reason at construction, which disables
 * the row, makes it taller and dims its text. The reason is not asked for again later, so only a
 * newly built picker shows a changed one.
 */
#include "palomir/develop/masks/mask_kind_picker.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "palomir/develop/develop_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kTileRadius = 6;
constexpr double kKindRowRadius = 7;
// This inset and the tile gap feed the painting, the size hint and the reason's wrap width alike,
// so a change to either moves all three together.
constexpr double kRowInset = 4;
constexpr double kTileGap = 9;
constexpr double kTileSymbol = 12;
constexpr double kHoverOpacity = 0.7;

client::LocalizedText groupTitle(PartGroup group) {
    switch (group) {
        case PartGroup::ai:
            return developText(QStringLiteral("develop.mask.group.ai"));
        case PartGroup::drawn:
            return developText(QStringLiteral("develop.mask.group.drawn"));
        case PartGroup::range:
            return developText(QStringLiteral("develop.mask.group.range"));
        // Leaves the switch for the return below, which also covers a value outside the enum.
        // Without a default label the compiler can still warn about a group that is not handled.
        case PartGroup::picture:
            break;
    }
    return developText(QStringLiteral("develop.mask.group.picture"));
}

}  // namespace

// --- KindRow -------------------------------------------------------------------

namespace {

// The reason's text under the title of a kind that cannot be had.
QFont reasonFont() { return style::Typography::font(10.5, QFont::Normal); }

// The width the reason wraps at: the picker's rows, less the tile.
constexpr double kReasonWidth =
    MaskKindPicker::kWidth - 20 - 2 * kRowInset - KindRow::kTile - kTileGap;

}  // namespace

KindRow::KindRow(PartKind kind, std::function<void()> action, QWidget* parent,
                 std::optional<QString> unavailable)
    : QAbstractButton(parent), kind_(kind), unavailable_(std::move(unavailable)) {
    follower_.follow(this, [this] { update(); });
    setText(title(kind).resolved());
    setProperty("symbol", QString::fromStdString(symbolName(kind)));
    setFocusPolicy(Qt::NoFocus);
    double height = kHeight;
    // The row grows by the height of the wrapped reason: two lines of 13 make it about 26 taller
    // than kHeight. The 1000 is only room to wrap in, not a height that is used. The wrap width
    // assumes the picker's margins of 10 on each side, so it has to change with them.
    if (unavailable_) {
        const QFontMetricsF metrics(reasonFont());
        height +=
            metrics.boundingRect(QRectF(0, 0, kReasonWidth, 1000), Qt::TextWordWrap, *unavailable_)
                .height();
        setEnabled(false);
        // Tooltips may be read as rich text, so the reason is escaped here; the painted and the
        // accessible text take it as it is.
        setToolTip(unavailable_->toHtmlEscaped());
    }
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(unavailable_ ? text() + QStringLiteral(": ") + *unavailable_ : text());
    // A disabled button emits no click, so the action of an unavailable kind is not called.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// Leaves the reason out: it should wrap, not widen the row, and the fixed height from the
// constructor overrides the height given here.
QSize KindRow::sizeHint() const {
    const QFontMetricsF metrics(style::Typography::body());
    return {int(std::ceil(kRowInset * 2 + kTile + kTileGap + metrics.horizontalAdvance(text()))),
            int(kHeight)};
}

void KindRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KindRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Starts 6 above the bottom of the title's band to close the gap under the title, and ends at the
// row's bottom: a row 26 taller than kHeight gives 32 of height. The width matches the measured
// one only while the row fills the picker between its margins; a narrower row could wrap into more
// lines than were counted.
QRectF KindRow::reasonRect() const {
    const double left = kRowInset + kTile + kTileGap;
    return {left, kHeight - 6, width() - left - kRowInset, height() - kHeight + 6};
}

void KindRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering_ && !unavailable_) {
        QColor tint = theme.controlFill();
        tint.setAlphaF(tint.alphaF() * kHoverOpacity);
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kKindRowRadius), tint);
    }
    // Centred in kHeight and not in the full height, so the tile and title keep their place when a
    // reason makes the row taller.
    const QRectF tile(kRowInset, (kHeight - kTile) / 2, kTile, kTile);
    painter.fillPath(style::continuousRoundedRect(tile, kTileRadius), theme.controlFill());
    const QRectF mark(tile.center().x() - kTileSymbol / 2, tile.center().y() - kTileSymbol / 2,
                      kTileSymbol, kTileSymbol);
    const QColor ink = unavailable_ ? theme.secondaryInk() : theme.primaryInk();
    style::SymbolCatalog::paint(painter, QString::fromStdString(symbolName(kind_)), mark, ink);
    painter.setFont(style::Typography::body());
    painter.setPen(ink);
    const double left = tile.right() + kTileGap;
    painter.drawText(QRectF(left, 0, width() - left - kRowInset, kHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (unavailable_) {
        painter.setFont(reasonFont());
        painter.setPen(theme.secondaryInk());
        painter.drawText(reasonRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         *unavailable_);
    }
}

// --- MaskKindPicker ------------------------------------------------------------

MaskKindPicker::MaskKindPicker(std::function<void(PartKind)> onPick, QWidget* parent,
                               const Unavailable& unavailable)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MaskKindPicker"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    // The rows share one copy of the callback, which lives as long as any row's action holds it.
    // It may be empty, so it is tested at the click.
    auto shared = std::make_shared<std::function<void(PartKind)>>(std::move(onPick));
    for (const PartGroup group : allPartGroups()) {
        auto* section = new QVBoxLayout;
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(2);
        auto* heading = new SectionTitle(
            groupTitle(group).resolved(),
            [](const style::Theme& theme) { return theme.secondaryInk(); }, this);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(6, 0, 0, 0);
        indent->addWidget(heading);
        section->addLayout(indent);
        for (const PartKind kind : kinds(group)) {
            // The reason is looked up once for each kind, here; without a lookup function every
            // kind is available.
            section->addWidget(new KindRow(
                kind,
                [shared, kind] {
                    if (*shared) (*shared)(kind);
                },
                this, unavailable ? unavailable(kind) : std::nullopt));
        }
        column->addLayout(section);
    }
}

}  // namespace palomir::develop
