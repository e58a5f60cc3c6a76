/*
 * Shows a row of tiles, one per merge kind, with a thumb behind the chosen one that slides when
 * the choice moves. The choice isn't owned here: a press calls the setter and then reads the
 * getter back, and outside changes must be announced through selectionChanged. The thumb takes its
 * place from the tiles' geometry, so the tiles have to be laid out before a selection is shown.
 */
#include "palomir/library/merge_kind_picker.hpp"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "palomir/design/with_opacity.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

MergeKindPicker::MergeKindPicker(std::vector<v1::MergeKind> kinds, Get get, Set set,
                                 style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      kinds_(std::move(kinds)),
      get_(std::move(get)),
      set_(std::move(set)),
      thumb_(ticker, QRectF()) {
    follower_.follow(this);
    // At its ideal size where there is room; narrower tiles (never below
    // their minimum, their titles shrinking) where there is not.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Each step of the slide repaints the picker, because the thumb is painted and isn't a widget.
    connect(&thumb_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
    for (const v1::MergeKind kind : kinds_) {
        auto* button = new MergeKindButton(kind, false, kTileMinimumWidth, this);
        connect(button, &QAbstractButton::clicked, this, [this, kind] { press(kind); });
        // One button per kind in the same order, so an index into kinds_ is also valid for
        // buttons_.
        buttons_.push_back(button);
    }
    // Size, layout, then selection. The explicit layout is needed because a widget not yet shown
    // gets its resize event only later, and the thumb would be set to a tile without a place.
    resize(sizeHint());
    layOutButtons();
    selectionChanged();
}

QSize MergeKindPicker::minimumSizeHint() const {
    double width = 2 * kInset + kTileMinimumWidth * double(buttons_.size());
    if (buttons_.size() > 1) width += kSpacing * double(buttons_.size() - 1);
    return {int(std::ceil(width)), int(MergeKindTile::kHeight + 2 * kInset)};
}

void MergeKindPicker::layOutButtons() {
    std::vector<double> widths;
    double total = 0;
    double shrinkable = 0;
    for (const MergeKindButton* button : buttons_) {
        widths.push_back(button->sizeHint().width());
        total += widths.back();
        shrinkable += widths.back() - kTileMinimumWidth;
    }
    // What the tiles may share once the insets and the gaps between them are taken off.
    double room = width() - 2 * kInset;
    if (buttons_.size() > 1) room -= kSpacing * double(buttons_.size() - 1);
    // Each tile gives up a share of what it has above the minimum.
    if (total > room && shrinkable > 0) {
        // With a minimum of 60, tiles of 100 and 80 and room for 150, the excess is 30 of 60
        // shrinkable, so the cut is 0.5 and they become 80 and 70. The limit of 1 stops them at
        // the minimum when there is even less room.
        const double cut = std::min(1.0, (total - room) / shrinkable);
        for (double& w : widths) w -= (w - kTileMinimumWidth) * cut;
    }
    double x = kInset;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Both edges are rounded from the exact position, so rounding errors don't add up along
        // the row.
        const int left = int(std::lround(x));
        const int right = int(std::lround(x + widths[i]));
        buttons_[i]->setGeometry(left, int(kInset), right - left, int(MergeKindTile::kHeight));
        x += widths[i] + kSpacing;
    }
    // The thumb stays on its tile at once.
    if (thumbShown_ && chosen_)
        thumb_.setValue(QRectF(buttons_[std::size_t(*chosen_)]->geometry()));
}

void MergeKindPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutButtons();
}

QSize MergeKindPicker::sizeHint() const {
    double width = 2 * kInset;
    for (const MergeKindButton* button : buttons_) width += button->sizeHint().width();
    if (buttons_.size() > 1) width += kSpacing * double(buttons_.size() - 1);
    return {int(std::ceil(width)), int(MergeKindTile::kHeight + 2 * kInset)};
}

std::optional<QRectF> MergeKindPicker::thumbRect() const {
    if (!thumbShown_) return std::nullopt;
    return thumb_.value().toRectF();
}

bool MergeKindPicker::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void MergeKindPicker::press(v1::MergeKind kind) {
    // The setter runs inside the motion too, so that a refresh it sets off moves under the same
    // motion.
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        if (set_) set_(kind);
        // Reads the getter again instead of trusting the pressed kind: if the setter didn't take
        // it, the tiles keep showing what is really set.
        selectionChanged();
    });
}

void MergeKindPicker::selectionChanged() {
    const std::optional<v1::MergeKind> value =
        get_ ? std::optional<v1::MergeKind>(get_()) : std::nullopt;
    std::optional<int> chosen;
    // The first of equal kinds is the chosen one.
    for (int i = 0; i < int(kinds_.size()); ++i) {
        if (value && int(kinds_[std::size_t(i)]) == int(*value)) {
            chosen = i;
            break;
        }
    }
    const bool hadThumb = thumbShown_;
    chosen_ = chosen;
    // An empty chosen equals no index, so without a match all tiles are unchosen and the thumb
    // disappears.
    for (int i = 0; i < int(buttons_.size()); ++i) buttons_[std::size_t(i)]->setChosen(chosen == i);
    thumbShown_ = chosen.has_value();
    if (thumbShown_) {
        const QRectF target = QRectF(buttons_[std::size_t(*chosen)]->geometry());
        // A thumb that appears has nowhere to slide from.
        if (hadThumb)
            thumb_.animateTo(target, std::nullopt, reduceMotion());
        else
            thumb_.setValue(target);
    }
    update();
}

void MergeKindPicker::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool day = theme.ground() == style::Ground::day;
    painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kWellRadius),
                     design::withOpacity(theme.wellFill(), wellOpacity(day)));
    if (const std::optional<QRectF> thumb = thumbRect()) {
        const QPainterPath shape = style::continuousRoundedRect(*thumb, kThumbRadius);
        // The shadow is painted first, so that the fill covers the part of it under the thumb.
        style::paintShadow(painter, shape, style::blackAt(0.25), 2, QPointF(0, 1));
        painter.fillPath(shape, theme.controlFill());
    }
}

}  // namespace palomir::library
