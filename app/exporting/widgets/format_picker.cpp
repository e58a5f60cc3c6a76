/*
 * Shows the chosen format on a button and opens a popover list of the formats to change it. The
 * choice belongs to the caller: get_ is read at construction, on refresh and when the list opens,
 * and a clicked row passes through pick, which writes with set_ and closes the list. The button
 * takes up a changed choice when refresh runs. Each opening builds new rows, and listClosed drops
 * the pointer so that the next click can open again.
 */
#include "palomir/exporting/format_picker.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/popover.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

// Scales the alpha the colour already has instead of replacing it: 0.5 with k at 0.7 gives 0.35.
QColor withOpacity(QColor color, double k) {
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

// A plain function, so it can be handed to the labels as their colour source.
QColor secondaryInk(const style::Theme& theme) { return theme.secondaryInk(); }

}  // namespace

// FormatName

FormatName::FormatName(FormatChoice format, QWidget* parent) : QWidget(parent), format_(format) {
    follower_.follow(this);
    // Clicks fall through to the button that holds the name.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The ideal width depends on the text, so a new format needs a new layout as well as a repaint.
void FormatName::setFormat(FormatChoice format) {
    if (format_ == format) return;
    format_ = format;
    updateGeometry();
    update();
}

// Also decides the row's caption through captionKey, so a format added here changes both its ink
// and its caption.
bool FormatName::usesFilmGradient(FormatChoice format) {
    return format == FormatChoice::jpeg || format == FormatChoice::heif;
}

// Rounded up so that a fraction of the last glyph is not cut: an advance of 41.2 asks for 42.
QSize FormatName::sizeHint() const {
    const QFontMetricsF metrics(style::Typography::label());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))),
                 int(std::ceil(metrics.height())));
}

void FormatName::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont& font = style::Typography::label();
    const QFontMetricsF metrics(font);
    // Centres the line in the widget: at height 20, with a line of 16 and an ascent of 12, the
    // baseline is at 2 + 12 = 14.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // The text is drawn as a path because the gradient needs the bounds of the glyphs themselves.
    QPainterPath glyphs;
    glyphs.addText(QPointF(0, baseline), font, text());
    if (usesFilmGradient(format_)) {
        // The gradient spans the glyphs, top-leading to bottom-trailing.
        painter.fillPath(glyphs, theme.filmGradient(glyphs.boundingRect()));
    } else {
        painter.fillPath(glyphs, theme.primaryInk());
    }
}

// FormatRow

FormatRow::FormatRow(FormatChoice format, bool isChosen, std::function<void()> action,
                     QWidget* parent)
    : QAbstractButton(parent), format_(format), chosen_(isChosen), action_(std::move(action)) {
    follower_.follow(this);
    setObjectName(QStringLiteral("formatRow.") + title(format));
    setAccessibleName(title(format));
    // The chosen row is the selected one for assistive tools.
    setCheckable(true);
    setChecked(isChosen);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    // The check's column is kept free in every row, chosen or not, so the names line up.
    row->setContentsMargins(kPadding + kCheckWidth + kSpacing, 0, kPadding, 0);
    row->setSpacing(kSpacing);
    name_ = new FormatName(format, this);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    auto* caption =
        new design::TextLabel(captionText(), style::Typography::body(), secondaryInk, false, this);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The row is no toggle: a click keeps the chosen state as drawn.
        setChecked(chosen_);
        // Comes last because the action can close the list that owns this row.
        if (action_) action_();
    });
}

QString FormatRow::captionKey(FormatChoice format) {
    return FormatName::usesFilmGradient(format) ? QStringLiteral("export.format.hdr")
                                                : QStringLiteral("export.format.sdr");
}

QString FormatRow::captionText() const { return exportText(captionKey(format_)).resolved(); }

QRectF FormatRow::checkRect() const {
    // Dividing by 2.0 keeps the half point when the spare height is odd.
    return QRectF(kPadding, (height() - kCheckWidth) / 2.0, kCheckWidth, kCheckWidth);
}

// The width comes from the layout, margins included; the height is fixed whatever the text needs.
QSize FormatRow::sizeHint() const {
    const QSize inner = layout() ? layout()->sizeHint() : QSize();
    return QSize(inner.width(), kHeight);
}

// The flag only selects the hover fill in paintEvent, so a repaint is enough.
void FormatRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FormatRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FormatRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering_) {
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kRadius),
                         withOpacity(theme.controlFill(), 0.7));
    }
    if (chosen_) {
        // The 10-point check centred in its 12-point column.
        const QRectF column = checkRect();
        const QRectF mark(column.center() - QPointF(5, 5), QSizeF(10, 10));
        style::SymbolCatalog::paint(painter, style::symbol("checkmark"), mark, theme.primaryInk());
    }
}

// FormatPicker

FormatPicker::FormatPicker(Get get, Set set, QWidget* parent)
    : QAbstractButton(parent), get_(std::move(get)), set_(std::move(set)) {
    follower_.follow(this);
    setObjectName(QStringLiteral("formatPicker"));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeading, 0, kTrailing, 0);
    row->setSpacing(kSpacing);
    // get_ must hold a function, as it is called untested here and later; set_ may be empty.
    name_ = new FormatName(get_(), this);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    auto* chevron = new design::SymbolLabel(style::symbol("chevron.up.chevron.down"), kChevronBox,
                                            secondaryInk, this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, &FormatPicker::open);
    refresh();
}

// The callback is cleared before the delete so that closing the list cannot call listClosed on a
// picker being destroyed.
FormatPicker::~FormatPicker() {
    if (list_) {
        list_->closed = nullptr;
        delete list_.data();
    }
}

// To be called when the caller's choice changes by other means than this button, and after a pick
// if the setter does not do so; it updates the name, the accessible name and the width together.
void FormatPicker::refresh() {
    const FormatChoice chosen = get_();
    name_->setFormat(chosen);
    setAccessibleName(title(chosen));
    updateGeometry();
    update();
}

void FormatPicker::open() {
    // A click while the list is open leaves it as it is.
    if (list_) return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formatList"));
    content->setFixedWidth(kListWidth);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    stack->setSpacing(kListSpacing);
    // Built from the selection as it is now, so the check stands at it.
    const FormatChoice chosen = get_();
    for (FormatChoice format : kAllFormatChoices) {
        stack->addWidget(new FormatRow(
            format, format == chosen, [this, format] { pick(format); }, content));
    }
    list_ = new design::Popover(content, this);
    // The popover deletes itself on closing, so no list is reused between openings.
    list_->setAttribute(Qt::WA_DeleteOnClose);
    // The list brings its own padding.
    list_->layout()->setContentsMargins(0, 0, 0, 0);
    list_->closed = [this] { listClosed(); };
    choosing_ = true;
    update();
    list_->showAt(rect());
}

// Finds rows by the object name that FormatRow gives itself, so the prefix must match there. The
// result follows kAllFormatChoices and is empty while no list is open.
std::vector<FormatRow*> FormatPicker::rows() const {
    std::vector<FormatRow*> out;
    if (!list_) return out;
    for (FormatChoice format : kAllFormatChoices) {
        if (auto* row = list_->findChild<FormatRow*>(QStringLiteral("formatRow.") + title(format)))
            out.push_back(row);
    }
    return out;
}

void FormatPicker::pick(FormatChoice format) {
    // The write comes first, then the list closes; neither is animated.
    if (set_) set_(format);
    // Tested after the setter, since the caller's code has run in between and the list may be
    // gone.
    if (list_) list_->close();
}

// Runs from the popover's closed callback, so it covers a list closed without a pick too.
void FormatPicker::listClosed() {
    choosing_ = false;
    list_ = nullptr;
    update();
}

QSize FormatPicker::sizeHint() const {
    const QSize inner = layout() ? layout()->sizeHint() : QSize();
    return QSize(inner.width(), kHeight);
}

void FormatPicker::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FormatPicker::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FormatPicker::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One path serves both fill and hairline, so their corners match.
    const QPainterPath shape = style::continuousRoundedRect(QRectF(rect()), kRadius);
    painter.fillPath(shape, withOpacity(theme.controlFill(), fillOpacity()));
    style::strokeInside(painter, shape, theme.hairline(), 1);
}

}  // namespace palomir::exporting
