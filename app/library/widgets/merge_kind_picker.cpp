#include "palomir/library/merge_kind_picker.hpp"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

QColor withOpacity(QColor color, double k) {
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

}  // namespace

MergeKindPicker::MergeKindPicker(std::vector<v1::MergeKind> kinds, Get get, Set set, style::FrameTicker& ticker,
                                 QWidget* parent)
    : QWidget(parent), kinds_(std::move(kinds)), get_(std::move(get)), set_(std::move(set)), thumb_(ticker, QRectF()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&thumb_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
    double x = kInset;
    for (const v1::MergeKind kind : kinds_) {
        auto* button = new MergeKindButton(kind, false, kTileMinimumWidth, this);
        const QSize size = button->sizeHint();
        button->setGeometry(int(x), int(kInset), size.width(), size.height());
        x += size.width() + kSpacing;
        connect(button, &QAbstractButton::clicked, this, [this, kind] { press(kind); });
        buttons_.push_back(button);
    }
    setFixedSize(sizeHint());
    selectionChanged();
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
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        if (set_) set_(kind);
        selectionChanged();
    });
}

void MergeKindPicker::selectionChanged() {
    const std::optional<v1::MergeKind> value = get_ ? std::optional<v1::MergeKind>(get_()) : std::nullopt;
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
    for (int i = 0; i < int(buttons_.size()); ++i) buttons_[std::size_t(i)]->setChosen(chosen == i);
    thumbShown_ = chosen.has_value();
    if (thumbShown_) {
        const QRectF target = QRectF(buttons_[std::size_t(*chosen)]->geometry());
        // A thumb that appears has nowhere to slide from.
        if (hadThumb) thumb_.animateTo(target, std::nullopt, reduceMotion());
        else thumb_.setValue(target);
    }
    update();
}

bool MergeKindPicker::event(QEvent* event) {
    follower_.handle(this, event, nullptr);
    return QWidget::event(event);
}

void MergeKindPicker::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool day = theme.ground() == style::Ground::day;
    painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kWellRadius),
                     withOpacity(theme.wellFill(), wellOpacity(day)));
    if (const std::optional<QRectF> thumb = thumbRect()) {
        const QPainterPath shape = style::continuousRoundedRect(*thumb, kThumbRadius);
        style::paintShadow(painter, shape, style::blackAt(0.25), 2, QPointF(0, 1));
        painter.fillPath(shape, theme.controlFill());
    }
}

}  // namespace palomir::library
