/*
 * Lists keyboard shortcuts in columns of similar height, keeping the sections in order. Sections
 * left without commands are dropped, distribute() gives the rest a weight and bestSplits() picks
 * the cuts that make the heaviest column as light as possible. The constructor then builds the
 * widgets once from the result: a heading for each section and, for each command, a row with its
 * title and painted key caps.
 */
#include "palomir/design/shortcut_columns.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// Reports the role of a heading and the plain title, not the styled text that is painted.
class HeadingAccessible : public QAccessibleWidget {
  public:
    explicit HeadingAccessible(ShortcutHeading* heading)
        : QAccessibleWidget(heading, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<ShortcutHeading*>(widget())->title();
        return QAccessibleWidget::text(t);
    }
};

// A command's title and caps, one element for assistive technology.
QWidget* shortcutRow(const Command& command) {
    auto* row = new QWidget;
    row->setFixedHeight(ShortcutColumns::kRowHeight);
    const QString title = command.title().resolved();
    const QStringList caps = displayGlyphs(command.glyphs());
    // A title Open with the caps Ctrl and O reads as "Open Ctrl+O".
    row->setAccessibleName(title + QLatin1Char(' ') + caps.join(QLatin1Char('+')));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = new ElidedLabel(
        title, style::Typography::body(), [](const style::Theme& t) { return t.ink(); }, nullptr,
        Qt::ElideRight);
    // The ignored width keeps a long title from widening the row. The label takes what the caps
    // leave and elides the rest.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(new KeyCaps(command.glyphs()), 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

ShortcutSection::ShortcutSection(client::LocalizedText title, const std::vector<Command>& commands)
    : title_(std::move(title)) {
    // Commands without a key have nothing to show and are left out, so a section can end up empty.
    for (const Command& command : commands)
        if (command.key()) commands_.push_back(command);
}

// Cuts the weights from index from onwards into runs of neighbours and returns the cost of the
// heaviest run with the indexes where the later runs begin. For 5, 5, 9 in two parts, a cut at 1
// costs 14 and a cut at 2 costs 10, so the result is 10 with the point 2. It tries each possible
// cut by recursion, so the work grows fast with more sections and parts.
ShortcutSplits ShortcutColumns::bestSplits(std::size_t from, int parts,
                                           const std::vector<long long>& weights) {
    const std::size_t n = weights.size();
    // The last part takes all that is left and needs no cut.
    if (parts < 2) {
        long long sum = 0;
        for (std::size_t i = from; i < n; ++i) sum += weights[i];
        return {sum, {}};
    }
    ShortcutSplits best;
    long long running = 0;
    // The bound leaves at least one weight for each remaining part: with three weights and two
    // parts, the split stops at 2.
    for (std::size_t split = from + 1; split + std::size_t(parts) <= n + 1; ++split) {
        // Holds the sum of the first run, from the start up to but not including split.
        running += weights[split - 1];
        const ShortcutSplits rest = bestSplits(split, parts - 1, weights);
        const long long cost = std::max(running, rest.cost);
        // On a tie the earlier cut stays: 5, 5, 5 in two parts costs 10 either way and is cut at
        // 1.
        if (cost < best.cost) {
            best.cost = cost;
            best.points = {split};
            best.points.insert(best.points.end(), rest.points.begin(), rest.points.end());
        }
    }
    return best;
}

std::vector<ShortcutColumn> ShortcutColumns::distribute(
    const std::vector<ShortcutSection>& sections, int wanted) {
    const int n = int(sections.size());
    // Never more columns than sections, so no column is empty. A wanted count of zero or less
    // gives no columns.
    const int k = std::min(n, wanted);
    if (k < 1) return {};
    std::vector<long long> weights;
    weights.reserve(sections.size());
    // A section weighs 2 for each command and 3 for itself, so four commands make 11. Many short
    // sections thus weigh more than one long section with the same commands.
    for (const ShortcutSection& section : sections)
        weights.push_back(2 * (long long)section.commands().size() + 3);
    const ShortcutSplits splits = bestSplits(0, k, weights);
    // Neighbouring bounds enclose one column: three sections cut at 2 give 0, 2, 3, and so the
    // columns 0 to 1 and 2 alone.
    std::vector<std::size_t> bounds{0};
    bounds.insert(bounds.end(), splits.points.begin(), splits.points.end());
    bounds.push_back(std::size_t(n));
    std::vector<ShortcutColumn> columns;
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j)
        columns.emplace_back(sections.begin() + std::ptrdiff_t(bounds[j]),
                             sections.begin() + std::ptrdiff_t(bounds[j + 1]));
    return columns;
}

ShortcutColumns::ShortcutColumns(const std::vector<ShortcutSection>& sections, int wanted,
                                 QWidget* parent)
    : QWidget(parent) {
    // Filtered before the distribution, so an empty section neither adds weight nor shows a bare
    // heading.
    std::vector<ShortcutSection> kept;
    for (const ShortcutSection& section : sections)
        if (!section.commands().empty()) kept.push_back(section);
    columns_ = distribute(kept, wanted);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kColumnSpacing);
    for (const ShortcutColumn& column : columns_) {
        // Created without a parent; adding it to the row's layout hands it to this widget.
        auto* columnWidget = new QWidget;
        columnWidget->setFixedWidth(kColumnWidth);
        auto* stack = new QVBoxLayout(columnWidget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kSectionSpacing);
        for (const ShortcutSection& section : column) {
            auto* sectionWidget = new QWidget;
            auto* list = new QVBoxLayout(sectionWidget);
            list->setContentsMargins(0, 0, 0, 0);
            list->setSpacing(0);
            list->addWidget(new ShortcutHeading(section.title().resolved()));
            for (const Command& command : section.commands()) list->addWidget(shortcutRow(command));
            stack->addWidget(sectionWidget);
        }
        // Takes the spare height, so the sections stay together at the top.
        stack->addStretch(1);
        row->addWidget(columnWidget, 0, Qt::AlignTop);
    }
    row->addStretch(1);
}

ShortcutHeading::ShortcutHeading(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    follower_.follow(this);
    installAccessibleFactory<ShortcutHeading, HeadingAccessible>();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ShortcutHeading::sizeHint() const {
    // The colour has no effect on the size, so an empty one will do.
    const style::TextStyle text = style::sectionLabel(QColor());
    const QFontMetricsF metrics(text.font);
    // The title, then 6 points of space below it.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text.apply(title_)))),
                 int(std::ceil(metrics.height())) + 6);
}

void ShortcutHeading::paintEvent(QPaintEvent*) {
    const style::TextStyle text =
        style::sectionLabel(style::ViewContext::themeOf(this).secondaryInk());
    QPainter painter(this);
    painter.setFont(text.font);
    painter.setPen(text.color);
    // Applies the same text style as sizeHint(), so the painted text matches the width that was
    // measured.
    painter.drawText(QRectF(0, 0, width(), height() - 6),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text.apply(title_));
}

KeyCaps::KeyCaps(const QStringList& glyphs, QWidget* parent)
    : QWidget(parent), caps_(displayGlyphs(glyphs)) {
    follower_.follow(this);
    // The caps are only for show, so the mouse reaches whatever lies beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFontMetricsF metrics(style::Typography::numeric());
    double x = 0;
    for (const QString& cap : caps_) {
        // A narrow glyph still gets the minimum width, and a longer name widens its cap by whole
        // points.
        const double width =
            std::max(kMinimumWidth, std::ceil(metrics.horizontalAdvance(cap)) + 2 * kInset);
        const double height = std::max(kMinimumHeight, std::ceil(metrics.height()));
        rects_.emplace_back(x, 0, width, height);
        x += width + kSpacing;
    }
}

QRectF KeyCaps::capRect(int index) const { return rects_.at(std::size_t(index)); }

QSize KeyCaps::sizeHint() const {
    // The last cap's right edge leaves out the spacing added after it.
    if (rects_.empty()) return QSize(0, 0);
    // One point more below for the hard shadow.
    return QSize(int(std::ceil(rects_.back().right())), int(std::ceil(rects_.back().height())) + 1);
}

void KeyCaps::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(style::Typography::numeric());
    const QColor shadow = style::blackAt(theme.ground() == style::Ground::night ? 0.35 : 0.14);
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const QPainterPath cap = style::continuousRoundedRect(rects_[i], 5);
        // A hard shadow: the cap's shape one point lower, without blur, outside the cap only.
        painter.fillPath(cap.translated(0, 1).subtracted(cap), shadow);
        painter.fillPath(cap, theme.controlFill());
        painter.setPen(theme.primaryInk());
        // rects_ and caps_ were filled in step, so one index serves both.
        painter.drawText(rects_[i], Qt::AlignCenter | Qt::TextSingleLine, caps_[i]);
    }
}

}  // namespace palomir::design
