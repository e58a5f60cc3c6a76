/*
 * Shows a short note beside a dot and fades it in and out. enter and leave record in present_
 * where the note is heading and drive fade_, whose values reach the screen through applyOpacity.
 * The widget is hidden only once a fade out has ended or was skipped. placeDot lines the dot up
 * with the first line of text.
 */
#include "palomir/exporting/hdr_note.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/failure_marks.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

HDRNote::HDRNote(const client::LocalizedText& text, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), key_(text), fade_(ticker, 0.0) {
    follower_.follow(this, [this] { placeDot(); });
    setObjectName(QStringLiteral("hdrNote"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(SettingRow::kNoteIndent, 0, 0, 0);
    row->setSpacing(kSpacing);
    // The dot sits in a column of its own so that it can be moved by hand, out of the row layout's
    // reach.
    dotColumn_ = new QWidget(this);
    dotColumn_->setFixedWidth(kDotSide);
    dot_ = new design::NoteDot(dotColumn_);
    dot_->setFixedSize(kDotSide, kDotSide);
    row->addWidget(dotColumn_);
    label_ = new design::TextLabel(
        text.resolved(), style::Typography::font(kTextPoints, QFont::Normal),
        [](const style::Theme& theme) { return theme.accentInk(); }, true, this);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    placeDot();
    connect(&fade_, &style::Animator::valueChanged, this, &HDRNote::applyOpacity);
    // present_ is read when the fade ends, so a note that was entered again meanwhile stays shown.
    connect(&fade_, &style::Animator::finished, this, [this] {
        applyOpacity();
        if (!present_) hide();
    });
    hide();
}

// Compares the unresolved text, so an equal one leaves the label alone.
void HDRNote::setText(const client::LocalizedText& text) {
    if (key_ == text) return;
    key_ = text;
    label_->setText(text.resolved());
}

QString HDRNote::text() const { return label_->text(); }

bool HDRNote::showsDot() const { return style::ViewContext::themeOf(this).rimShadow().has_value(); }

void HDRNote::placeDot() {
    // The dot's bottom a point below the first line's baseline.
    const QFontMetricsF metrics(label_->font());
    // With an ascent of 12 and a dot of 5 the top is 8, so the bottom is at 13, one below the
    // baseline.
    const int top = int(std::lround(metrics.ascent() + 1 - kDotSide));
    dot_->move(0, std::max(0, top));
    dotColumn_->setFixedHeight(std::max(0, top) + kDotSide);
    // A hidden column takes no room in the row, so the text moves over to the indent.
    dotColumn_->setVisible(showsDot());
    if (auto* row = qobject_cast<QHBoxLayout*>(layout()))
        row->setAlignment(dotColumn_, Qt::AlignTop);
}

void HDRNote::enter(std::optional<style::MotionCurve> motion) {
    present_ = true;
    // Must come before applyOpacity, which sets no opacity on a hidden widget.
    show();
    if (motion && opacity() < 1) {
        fade_.animateTo(1.0, *motion);
    } else {
        fade_.setValue(1.0);
    }
    // Applied at once, so the first paint does not show the note opaque before the fade's first
    // step.
    applyOpacity();
}

// A fade out returns early and leaves hiding to the finished handler; without motion, or when
// nothing is visible, the note is hidden here.
void HDRNote::leave(std::optional<style::MotionCurve> motion) {
    present_ = false;
    if (motion && isVisible() && opacity() > 0) {
        fade_.animateTo(0.0, *motion);
        applyOpacity();
        return;
    }
    fade_.setValue(0.0);
    applyOpacity();
    hide();
}

void HDRNote::applyOpacity() {
    // The effect exists only while the note is partly transparent.
    const double value = std::clamp(opacity(), 0.0, 1.0);
    if (value >= 1 || !isVisible()) {
        // Qt deletes the effect on removal, and effect_ must then read as null for a later fade to
        // make a new one.
        if (effect_) setGraphicsEffect(nullptr);
        return;
    }
    if (!effect_) {
        effect_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect_);
    }
    effect_->setOpacity(value);
}

bool HDRNote::event(QEvent* event) {
    // The theme is looked up for this widget, and a new parent can change it and with it whether
    // the dot shows.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) placeDot();
    return QWidget::event(event);
}

}  // namespace palomir::exporting
