#include "palomir/develop/mask_kind_picker.hpp"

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
        case PartGroup::picture:
            break;
    }
    return developText(QStringLiteral("develop.mask.group.picture"));
}

}  // namespace

// --- SectionTitle --------------------------------------------------------------

SectionTitle::SectionTitle(const QString& text, design::InkRole ink, QWidget* parent)
    : QWidget(parent), text_(text), ink_(std::move(ink)) {
    follower_.follow(this, [this] { update(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SectionTitle::sizeHint() const {
    const style::TextStyle label = style::sectionLabel(QColor());
    const QFontMetricsF metrics(label.font);
    return {int(std::ceil(metrics.horizontalAdvance(label.apply(text_)))) + 2,
            int(std::ceil(metrics.height()))};
}

void SectionTitle::paintEvent(QPaintEvent*) {
    const style::TextStyle label = style::sectionLabel(ink_(style::ViewContext::themeOf(this)));
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(label.font);
    painter.setPen(label.color);
    const QFontMetricsF metrics(label.font);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(label.apply(text_), Qt::ElideRight, width()));
}

// --- KindRow -------------------------------------------------------------------

KindRow::KindRow(PartKind kind, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    follower_.follow(this, [this] { update(); });
    setText(title(kind).resolved());
    setProperty("symbol", QString::fromStdString(symbolName(kind)));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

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

void KindRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering_) {
        QColor tint = theme.controlFill();
        tint.setAlphaF(tint.alphaF() * kHoverOpacity);
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kKindRowRadius), tint);
    }
    const QRectF tile(kRowInset, (height() - kTile) / 2, kTile, kTile);
    painter.fillPath(style::continuousRoundedRect(tile, kTileRadius), theme.controlFill());
    const QRectF mark(tile.center().x() - kTileSymbol / 2, tile.center().y() - kTileSymbol / 2,
                      kTileSymbol, kTileSymbol);
    style::SymbolCatalog::paint(painter, QString::fromStdString(symbolName(kind_)), mark,
                                theme.primaryInk());
    painter.setFont(style::Typography::body());
    painter.setPen(theme.primaryInk());
    const double left = tile.right() + kTileGap;
    painter.drawText(QRectF(left, 0, width() - left - kRowInset, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// --- MaskKindPicker ------------------------------------------------------------

MaskKindPicker::MaskKindPicker(std::function<void(PartKind)> onPick, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MaskKindPicker"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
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
            section->addWidget(new KindRow(
                kind,
                [shared, kind] {
                    if (*shared) (*shared)(kind);
                },
                this));
        }
        column->addLayout(section);
    }
}

}  // namespace palomir::develop
