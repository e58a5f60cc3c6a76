#include "palomir/library/arrivals_section.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>

#include <algorithm>
#include <cmath>

#include "palomir/library/justified_layout.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_cell_painter.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/progress_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

namespace {

const QFont& captionFont() {
    static const QFont font = style::Typography::font(9.5, QFont::Normal, true);
    return font;
}

constexpr double kOverlayPadding = 8;
constexpr double kOverlaySpacing = 6;
constexpr double kBarHeight = 4;

}  // namespace

double ArrivalsSection::layOut(double width, double rowHeight, double spacing, double headerHeight) {
    width_ = width;
    tiles_.clear();
    header_ = QRectF(0, 0, width, headerHeight);
    double y = headerHeight;
    std::vector<double> ratios;
    ratios.reserve(arrivals_.items().size());
    for (const Arrivals::Item& item : arrivals_.items()) ratios.push_back(item.aspectRatio());
    // The rows come from the same list the tiles read, so every index lies in it.
    const QList<JustifiedLayout::Row> rows = JustifiedLayout::rows(ratios, width, rowHeight, spacing);
    for (const JustifiedLayout::Row& row : rows) {
        y += spacing;
        double x = 0;
        for (const JustifiedLayout::Item& item : row.items) {
            // Centred in the row, which is as high as its first tile.
            const double top = y + (row.height() - item.size.height()) / 2;
            tiles_.push_back(Tile{item.index, QRectF(QPointF(x, top), item.size)});
            x += item.size.width() + spacing;
        }
        y += row.height();
    }
    y += spacing + kHairlinePadding;
    hairline_ = QRectF(0, y, width, 1);
    height_ = y + 1;
    return height_;
}

std::optional<qsizetype> ArrivalsSection::tileAt(QPointF point) const {
    for (const Tile& tile : tiles_) {
        if (tile.rect.contains(point)) return tile.index;
    }
    return std::nullopt;
}

void ArrivalsSection::click(qsizetype index, bool toggle) {
    if (index < 0 || index >= qsizetype(arrivals_.items().size())) return;
    arrivals_.select(arrivals_.items()[std::size_t(index)].id, toggle);
}

QSet<QUuid> ArrivalsSection::menuTargets(qsizetype index) const {
    if (index < 0 || index >= qsizetype(arrivals_.items().size())) return {};
    return arrivals_.targets(arrivals_.items()[std::size_t(index)].id);
}

bool ArrivalsSection::menuEnabled(qsizetype index) const {
    if (index < 0 || index >= qsizetype(arrivals_.items().size())) return false;
    return !arrivals_.items()[std::size_t(index)].isImporting;
}

void ArrivalsSection::cancel(const QSet<QUuid>& targets) { arrivals_.cancel(targets); }

void ArrivalsSection::cancelAll() { arrivals_.cancelAll(); }

QString ArrivalsSection::title() const {
    return viewString(QStringLiteral("library.arrivals.title %lld"),
                      {client::FormatArgument(std::int64_t(arrivals_.items().size()))});
}

QString ArrivalsSection::cancelText(qsizetype count) {
    return viewString(QStringLiteral("library.arrivals.cancel %lld"), {client::FormatArgument(std::int64_t(count))});
}

std::optional<QString> ArrivalsSection::caption(const Arrivals::Item& item, bool hovering) {
    if (item.isImporting) return viewString(QStringLiteral("library.arrivals.importing"));
    if (hovering && !item.name.isEmpty()) return item.name;
    return std::nullopt;
}

QString ArrivalsSection::accessibleValue(const Arrivals::Item& item, const QLocale& locale) {
    if (item.isImporting) return viewString(QStringLiteral("library.arrivals.importing"));
    if (!item.fraction) return QString();
    return locale.toString(std::lround(*item.fraction * 100)) + locale.percent();
}

void ArrivalsSection::paint(QPainter& painter, QPointF origin, const style::Theme& theme, double ratio,
                            double pending, std::optional<qsizetype> hovered) const {
    painter.save();
    painter.translate(origin);
    // The header's title; the grid places the button beside it.
    const style::TextStyle label = style::sectionLabel(theme.ink());
    painter.setFont(label.font);
    painter.setPen(label.color);
    painter.drawText(header_.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     label.apply(title()));
    const auto& items = arrivals_.items();
    for (const Tile& tile : tiles_) {
        const Arrivals::Item& item = items[std::size_t(tile.index)];
        paintTile(painter, item, tile.rect, theme, ratio, pending, hovered == tile.index,
                  arrivals_.selection().contains(item.id));
    }
    painter.fillRect(hairline_, theme.hairline());
    painter.restore();
}

void ArrivalsSection::paintTile(QPainter& painter, const Arrivals::Item& item, const QRectF& tile,
                                const style::Theme& theme, double ratio, double pending, bool hovering,
                                bool selected) const {
    const QPainterPath shape = style::continuousRoundedRect(tile, kTileRadius);
    painter.fillPath(shape, theme.controlFill());
    if (item.preview && !item.preview->isNull()) {
        const QImage& preview = *item.preview;
        const QSizeF pixels(preview.width(), preview.height());
        const double scale = std::max(tile.width() / pixels.width(), tile.height() / pixels.height());
        const QSizeF drawn = pixels * scale;
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setOpacity(item.isImporting ? 1.0 : 0.55);
        painter.drawImage(QRectF(tile.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), preview);
        painter.restore();
    }

    // The bottom overlay: caption and bar on a darkening gradient.
    const std::optional<QString> text = caption(item, hovering);
    const QFontMetricsF metrics(captionFont());
    const double content = (text ? metrics.height() + kOverlaySpacing : 0) + kBarHeight;
    const QRectF overlay(tile.left(), tile.bottom() - content - 2 * kOverlayPadding, tile.width(),
                         content + 2 * kOverlayPadding);
    QLinearGradient shade(overlay.topLeft(), overlay.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, style::blackAt(0.45));
    painter.fillPath(style::continuousRoundedRect(overlay, kTileRadius), shade);
    const QRectF inner = overlay.adjusted(kOverlayPadding, kOverlayPadding, -kOverlayPadding, -kOverlayPadding);
    if (text) {
        painter.setFont(captionFont());
        painter.setPen(style::whiteAt(0.9));
        const QRectF line(inner.left(), inner.top(), inner.width(), metrics.height());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(*text, Qt::ElideMiddle, line.width()));
    }
    const QRectF bar(inner.left(), inner.bottom() - kBarHeight, inner.width(), kBarHeight);
    const style::Theme onPhoto = theme.withMarkGround(style::MarkGround::photo);
    if (item.fraction) {
        style::ProgressPainter::paintProgressBar(painter, bar, style::progressFraction(*item.fraction, 1), onPhoto);
    } else {
        style::ProgressPainter::paintPendingBar(painter, bar, pending, onPhoto);
    }

    if (selected) {
        paintTileOutline(painter, tile, kRimRadius, style::rimAccent(), 2, true,
                         theme.withMarkGround(style::MarkGround::backdrop), ratio);
    }
}

}  // namespace palomir::library
