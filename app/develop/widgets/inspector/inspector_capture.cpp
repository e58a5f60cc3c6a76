/*
 * Shows what the camera recorded and the histogram of the picture. The capture metadata becomes a
 * list of short facts in the locale of the surrounding window, and a lens text is added below
 * them. CaptureColumn stacks the facts in pairs for a narrow place, while CaptureLine spreads them
 * over one row. HistogramWell keeps the last data it was given and draws it on a rounded ground in
 * the colours of the current theme.
 */
#include "palomir/develop/inspector/inspector_capture.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "palomir/client/exposure_texts.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/histogram_view.hpp"

namespace palomir::develop {

namespace {

// A null widget, or one without a view context, falls back to the default locale.
QLocale localeOf(const QWidget* widget) {
    const style::ViewContext* context = widget ? style::ViewContext::of(widget) : nullptr;
    return context ? context->locale() : QLocale();
}

QFont lensFont() { return style::Typography::font(10.5, QFont::Normal); }

design::InkRole ink() {
    return [](const style::Theme& theme) { return theme.ink(); };
}
design::InkRole secondaryInk() {
    return [](const style::Theme& theme) { return theme.secondaryInk(); };
}

}  // namespace

// Joins the facts two by two with a double space, and an odd one at the end stands alone. Five
// facts a, b, c, d, e give "a  b", "c  d" and "e"; an empty list gives no lines.
QStringList captureFactLines(const QStringList& facts) {
    QStringList lines;
    for (qsizetype i = 0; i < facts.size(); i += 2) {
        lines.push_back(i + 1 < facts.size() ? facts[i] + QStringLiteral("  ") + facts[i + 1]
                                             : facts[i]);
    }
    return lines;
}

// Falls back to the camera when the lens is empty. If both are empty the text is empty too.
QString lensLine(const v1::CaptureMetadata& capture) {
    return QString::fromStdString(capture.lens().empty() ? capture.camera() : capture.lens());
}

CaptureColumn::CaptureColumn(const v1::CaptureMetadata& capture, QWidget* parent)
    : QWidget(parent) {
    // The locale of the window the inspector lies in; the parent is set
    // before the column is made.
    const QStringList facts = client::exposureTexts(capture, localeOf(parent));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const QString& line : captureFactLines(facts)) {
        lines_.push_back(line);
        column->addWidget(new design::ElidedLabel(line, style::Typography::numeric(), ink(), this,
                                                  Qt::ElideRight));
    }
    // The lens text is added even when empty, so it is the last entry of lines_ whatever the
    // number of facts.
    lines_.push_back(lensLine(capture));
    column->addWidget(
        new design::ElidedLabel(lines_.back(), lensFont(), secondaryInk(), this, Qt::ElideRight));
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QStringList CaptureColumn::lineTexts() const { return lines_; }

CaptureLine::CaptureLine(const v1::CaptureMetadata& capture, QWidget* parent)
    : QWidget(parent),
      facts_(client::exposureTexts(capture, localeOf(parent))),
      lens_(lensLine(capture)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* factRow = new QWidget(this);
    auto* row = new QHBoxLayout(factRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (qsizetype i = 0; i < facts_.size(); ++i) {
        auto* label =
            new design::TextLabel(facts_[i], style::Typography::numeric(), ink(), false, factRow);
        labels_.push_back(label);
        row->addWidget(label);
        // Spread over the width: a single fact stands at the leading edge.
        if (i + 1 < facts_.size()) row->addStretch(1);
    }
    // The loop adds a stretch between neighbours only: three facts get two, one fact gets none.
    // The stretch here holds a single fact at the leading edge.
    if (facts_.size() <= 1) row->addStretch(1);
    // The height comes from the font and not from the labels, so the row stays as high when there
    // are no facts.
    factRow->setFixedHeight(QFontMetrics(style::Typography::numeric()).height());
    column->addWidget(factRow);
    column->addWidget(
        new design::ElidedLabel(lens_, lensFont(), secondaryInk(), this, Qt::ElideRight));
}

HistogramWell::HistogramWell(QWidget* parent) : QWidget(parent) {}

void HistogramWell::setHistogram(style::HistogramData histogram, std::optional<double> screenPeak) {
    histogram_ = std::move(histogram);
    screenPeak_ = screenPeak;
    update();
}

// The view context is looked up from the widget's place in the tree, which may change with a new
// parent or be known only when shown. The old connection is dropped first, so repeated shows do
// not pile up repaints and a former context is no longer followed.
bool HistogramWell::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        disconnect(following_);
        if (style::ViewContext* context = style::ViewContext::of(this))
            following_ =
                connect(context, &style::ViewContext::changed, this, qOverload<>(&QWidget::update));
    }
    return QWidget::event(event);
}

void HistogramWell::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath well = style::continuousRoundedRect(QRectF(rect()), kRadius);
    QColor fill = theme.wellFill();
    // Thins the theme's own alpha: a fill of 0.2 is painted at 0.05 on the day ground and at 0.12
    // on others.
    fill.setAlphaF(float(fill.alphaF() * (theme.ground() == style::Ground::day ? 0.25 : 0.6)));
    painter.fillPath(well, fill);
    // Set after the ground is filled, so that the histogram cannot paint over the rounded corners.
    painter.setClipPath(well);
    viewport::HistogramView::paint(painter, QSizeF(size()), histogram_, screenPeak_, theme);
}

}  // namespace palomir::develop
