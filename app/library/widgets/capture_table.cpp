/*
 * Shows the capture facts of a photo as rows of title and value. rows() turns the response into
 * pairs of text key and value, leaving out facts that are not there, and rebuild() replaces all
 * row widgets with new ones made from that list. This happens at construction, in setDetails() and
 * on a locale change, since titles and values are worded for the locale.
 */
#include "palomir/library/capture_table.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/client/exposure_texts.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/capture_text.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

CaptureTable::CaptureTable(const palomir::v1::GetVersionResponse& details, QWidget* parent)
    : QWidget(parent), details_(details) {
    setObjectName(QStringLiteral("CaptureTable"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));
    rebuild();
}

void CaptureTable::setDetails(const palomir::v1::GetVersionResponse& details) {
    details_ = details;
    rebuild();
}

// Puts two facts on each line, and an odd last one stands alone: a, b, c, d, e become "a  b", "c
// d" and "e".
QString CaptureTable::pairedLines(const QStringList& facts) {
    QStringList lines;
    for (qsizetype i = 0; i < facts.size(); i += 2)
        lines << (i + 1 < facts.size() ? facts[i] + QStringLiteral("  ") + facts[i + 1] : facts[i]);
    return lines.join(QLatin1Char('\n'));
}

std::vector<CaptureRow> CaptureTable::rows(const palomir::v1::GetVersionResponse& details,
                                           const QLocale& locale) {
    // An absent capture record reads as an empty one.
    const palomir::v1::CaptureMetadata& capture = details.capture();
    std::vector<CaptureRow> rows;
    if (!capture.camera().empty())
        rows.push_back(
            {QStringLiteral("library.capture.camera"), QString::fromStdString(capture.camera())});
    if (!capture.lens().empty())
        rows.push_back(
            {QStringLiteral("library.capture.lens"), QString::fromStdString(capture.lens())});
    const QStringList facts = client::exposureTexts(capture, locale);
    if (!facts.isEmpty())
        rows.push_back({QStringLiteral("library.capture.exposure"), pairedLines(facts)});
    // The clock text is preferred, and the capture time is used only when there is none. If both
    // are missing, the row is left out.
    std::optional<QString> taken = CaptureText::clockText(capture.capture_clock(), locale);
    if (!taken) taken = CaptureText::timeText(capture.capture_time(), locale);
    if (taken) rows.push_back({QStringLiteral("library.capture.taken"), *taken});
    // The width alone decides whether there is a size row; zero is also what an unset number reads
    // as.
    if (capture.width() != 0)
        rows.push_back({QStringLiteral("library.capture.size"),
                        QStringLiteral("%1 \u00D7 %2").arg(capture.width()).arg(capture.height())});
    return rows;
}

void CaptureTable::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) rebuild();
}

void CaptureTable::rebuild() {
    rows_ = rows(details_, locale());
    // The cast relies on the constructor, which installs the QVBoxLayout before it first calls
    // rebuild().
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so each is disposed of
        // separately. deleteLater() puts off the widget's end until control is back in the event
        // loop, as rebuild() can run inside an event handler.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const style::TextStyle titleStyle = style::sectionLabel(QColor());
    for (const CaptureRow& row : rows_) {
        auto* line = new QWidget;
        // The row is named after its text key, so it can be found by the fact it shows.
        line->setObjectName(row.key);
        auto* across = new QHBoxLayout(line);
        across->setContentsMargins(0, 0, 0, 0);
        auto* title = new design::TextLabel(
            titleStyle.apply(viewString(row.key)), titleStyle.font,
            [](const style::Theme& theme) { return theme.secondaryInk(); }, false);
        title->setObjectName(QStringLiteral("title"));
        title->setFixedWidth(int(kTitleWidth));
        // Photo texts are shown as written, never as markup.
        auto* value = new design::TextLabel(
            row.value, style::Typography::numeric(),
            [](const style::Theme& theme) { return theme.ink(); }, true);
        value->setObjectName(QStringLiteral("value"));
        value->setTextFormat(Qt::PlainText);
        // Leaves room for two lines and 2 pixels more, which fits four exposure facts when each
        // pair stays on one line.
        value->setMaximumHeight(QFontMetrics(style::Typography::numeric()).lineSpacing() * 2 + 2);
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        across->addWidget(title, 0, Qt::AlignTop);
        across->addWidget(value, 1, Qt::AlignTop);
        column->addWidget(line);
    }
}

}  // namespace palomir::library
