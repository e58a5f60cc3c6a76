/*
 * Lays out, animates and paints a block of tiles for items that are being imported. Each layOut()
 * first lets followItems() compare the current items with those of the previous pass and start
 * fades for the ones that came or went, then places the tiles. paint(), tileAt() and the methods
 * that take an index build on that result. Tiles hold indices into the live item list, so layOut()
 * has to run after the list changes and before the next paint().
 */
#include "palomir/library/arrivals_section.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "palomir/library/justified_layout.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_cell_painter.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/progress_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

namespace {

// Built on first use and then kept, because a QFont needs the application object, which does not
// exist yet when static data is set up at load time.
const QFont& captionFont() {
    static const QFont font = style::Typography::font(9.5, QFont::Normal, true);
    return font;
}

constexpr double kOverlayPadding = 8;
constexpr double kOverlaySpacing = 6;
constexpr double kBarHeight = 4;

}  // namespace

ArrivalsSection::ArrivalsSection(Arrivals& arrivals) : arrivals_(arrivals) {}

ArrivalsSection::~ArrivalsSection() = default;

// A null ticker is allowed and means that items come and go without fades. Running fades look up
// onChange_ at each value change, so a callback set later reaches them too.
void ArrivalsSection::setMotion(style::FrameTicker* ticker, std::function<void()> onChange) {
    ticker_ = ticker;
    onChange_ = std::move(onChange);
}

// An id without an entry counts as fully present. That lets followItems() drop a finished fade-in
// without the tile changing, and it covers items that never faded at all.
double ArrivalsSection::presence(const QUuid& id) const {
    const auto found = presence_.find(id);
    return found == presence_.end() ? 1.0 : std::clamp(found->second->value().toDouble(), 0.0, 1.0);
}

// Finished fades stay in leaving_ until the next followItems(), so the size of the list could be
// too high. This counts those still running or above zero, the exact opposite of the test that
// erases them there.
std::size_t ArrivalsSection::leavingCount() const {
    return std::size_t(std::count_if(leaving_.begin(), leaving_.end(), [](const Leaving& leaving) {
        return leaving.presence->isRunning() || leaving.presence->value().toDouble() > 0;
    }));
}

// Drops the memory of the last layout but leaves laidOut_ set. The next layOut() therefore sees
// each item as new and fades it in if motion is on, while nothing fades out.
void ArrivalsSection::forget() {
    laidOutItems_.clear();
    laidOutTiles_.clear();
    presence_.clear();
    leaving_.clear();
    laidOut_ = true;
}

void ArrivalsSection::followItems() {
    const auto& items = arrivals_.items();
    // When this is false, new items stand at full presence at once and those that went vanish
    // without a trace in leaving_.
    const bool animates = laidOut_ && ticker_ && !reduceMotion_;
    std::map<QUuid, qsizetype> now;
    for (std::size_t i = 0; i < items.size(); ++i) now.emplace(items[i].id, qsizetype(i));
    // Those that went leave from where their tile stood.
    for (const Tile& tile : laidOutTiles_) {
        // The tile's index belongs to the list of the previous pass, so it must be looked up in
        // laidOutItems_. In the live list the same index may by now mean another item or lie past
        // the end.
        const Arrivals::Item& item = laidOutItems_[std::size_t(tile.index)];
        if (now.count(item.id)) continue;
        presence_.erase(item.id);
        if (!animates) continue;
        auto fade = std::make_shared<style::Animator>(*ticker_, 1.0);
        // The fade is its own connection context, so the connection ends with it. Capturing this
        // works because the section holds the fade in leaving_.
        QObject::connect(fade.get(), &style::Animator::valueChanged, fade.get(), [this] {
            if (onChange_) onChange_();
        });
        fade->animateTo(0.0, style::Motion::quick());
        // Keeps a copy of the item along with its old place, since the live list no longer has it
        // when paint() draws the fade.
        leaving_.push_back(Leaving{item, tile.rect, std::move(fade)});
    }
    // Those that came fade in.
    for (const auto& [id, index] : now) {
        // An item whose fade-in is still running is already in laidOutItems_, so another layout
        // pass, say for a new width, does not start the fade again.
        const bool known =
            std::any_of(laidOutItems_.begin(), laidOutItems_.end(),
                        [&id = id](const Arrivals::Item& item) { return item.id == id; });
        if (known || !animates) continue;
        auto fade = std::make_shared<style::Animator>(*ticker_, 0.0);
        QObject::connect(fade.get(), &style::Animator::valueChanged, fade.get(), [this] {
            if (onChange_) onChange_();
        });
        fade->animateTo(1.0, style::Motion::quick());
        presence_[id] = std::move(fade);
    }
    // Finished fades are dropped here, never from their own signal.
    for (auto at = presence_.begin(); at != presence_.end();) {
        // erase() returns the next entry, so the loop steps forward by itself only when it keeps
        // one.
        if (!now.count(at->first) ||
            (!at->second->isRunning() && at->second->value().toDouble() >= 1))
            at = presence_.erase(at);
        else
            ++at;
    }
    std::erase_if(leaving_, [](const Leaving& leaving) {
        return !leaving.presence->isRunning() && leaving.presence->value().toDouble() <= 0;
    });
    laidOutItems_ = items;
    laidOut_ = true;
}

// Returns the full height including the hairline. All rectangles are in the section's own
// coordinates, with the header's top left corner at 0, 0.
double ArrivalsSection::layOut(double width, double rowHeight, double spacing,
                               double headerHeight) {
    // Has to come first: it needs laidOutTiles_ as the previous pass left them, and the end of
    // this method overwrites them.
    followItems();
    width_ = width;
    tiles_.clear();
    header_ = QRectF(0, 0, width, headerHeight);
    double y = headerHeight;
    std::vector<double> ratios;
    ratios.reserve(arrivals_.items().size());
    for (const Arrivals::Item& item : arrivals_.items()) ratios.push_back(item.aspectRatio());
    // The rows come from the same list the tiles read, so every index lies in it.
    const QList<JustifiedLayout::Row> rows =
        JustifiedLayout::rows(ratios, width, rowHeight, spacing);
    for (const JustifiedLayout::Row& row : rows) {
        // The spacing goes above each row. With a header of 30, a spacing of 4 and rows of 100 and
        // 90, the rows start at 34 and 138 and y ends at 228, before the last spacing and the
        // hairline's padding.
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
    // Saved together with laidOutItems_ in the same pass, so that the next followItems() finds
    // indices and items that match.
    laidOutTiles_ = tiles_;
    return height_;
}

// Expects a point in the section's own coordinates, so a caller subtracts the origin it gives to
// paint(). Header and gaps give nullopt, and so do tiles that are fading out, as they are no
// longer in tiles_.
std::optional<qsizetype> ArrivalsSection::tileAt(QPointF point) const {
    for (const Tile& tile : tiles_) {
        if (tile.rect.contains(point)) return tile.index;
    }
    return std::nullopt;
}

void ArrivalsSection::click(qsizetype index, bool toggle) {
    // The index may come from an earlier layout, so it is checked against the live list. The two
    // menu methods do the same and answer with an empty set or false.
    if (index < 0 || index >= qsizetype(arrivals_.items().size())) return;
    arrivals_.select(arrivals_.items()[std::size_t(index)].id, toggle);
}

QSet<QUuid> ArrivalsSection::menuTargets(qsizetype index) const {
    if (index < 0 || index >= qsizetype(arrivals_.items().size())) return {};
    return arrivals_.targets(arrivals_.items()[std::size_t(index)].id);
}

// Only the item at this index decides, not the others that menuTargets() may return with it.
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
    return viewString(QStringLiteral("library.arrivals.cancel %lld"),
                      {client::FormatArgument(std::int64_t(count))});
}

// The importing text wins over the name, which shows only under the pointer. With nullopt the
// overlay in paintTile() shrinks to the bar alone.
std::optional<QString> ArrivalsSection::caption(const Arrivals::Item& item, bool hovering) {
    if (item.isImporting) return viewString(QStringLiteral("library.arrivals.importing"));
    if (hovering && !item.name.isEmpty()) return item.name;
    return std::nullopt;
}

// Empty while no fraction is known. A fraction of 0.426 becomes 42.6, is rounded to 43 and gets
// the locale's percent sign.
QString ArrivalsSection::accessibleValue(const Arrivals::Item& item, const QLocale& locale) {
    if (item.isImporting) return viewString(QStringLiteral("library.arrivals.importing"));
    if (!item.fraction) return QString();
    return locale.toString(std::lround(*item.fraction * 100)) + locale.percent();
}

void ArrivalsSection::paint(QPainter& painter, QPointF origin, const style::Theme& theme,
                            double ratio, double pending, std::optional<qsizetype> hovered) const {
    painter.save();
    painter.translate(origin);
    // The header's title; the grid places the button beside it.
    const style::TextStyle label = style::sectionLabel(theme.ink());
    painter.setFont(label.font);
    painter.setPen(label.color);
    painter.drawText(header_.adjusted(2, 0, -2, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label.apply(title()));
    // Tiles on their way out are painted first, so the tiles that move into their place cover
    // them. They show neither hover nor selection.
    for (const Leaving& leaving : leaving_) {
        const double opacity = std::clamp(leaving.presence->value().toDouble(), 0.0, 1.0);
        if (opacity <= 0) continue;
        painter.save();
        painter.setOpacity(opacity);
        paintTile(painter, leaving.item, leaving.rect, theme, ratio, pending, false, false);
        painter.restore();
    }
    const auto& items = arrivals_.items();
    for (const Tile& tile : tiles_) {
        const Arrivals::Item& item = items[std::size_t(tile.index)];
        const double opacity = presence(item.id);
        if (opacity <= 0) continue;
        painter.save();
        painter.setOpacity(opacity);
        paintTile(painter, item, tile.rect, theme, ratio, pending, hovered == tile.index,
                  arrivals_.selection().contains(item.id));
        painter.restore();
    }
    painter.fillRect(hairline_, theme.hairline());
    painter.restore();
}

void ArrivalsSection::paintTile(QPainter& painter, const Arrivals::Item& item, const QRectF& tile,
                                const style::Theme& theme, double ratio, double pending,
                                bool hovering, bool selected) const {
    const QPainterPath shape = style::continuousRoundedRect(tile, kTileRadius);
    painter.fillPath(shape, theme.controlFill());
    if (item.preview && !item.preview->isNull()) {
        const QImage& preview = *item.preview;
        const QSizeF pixels(preview.width(), preview.height());
        // The larger ratio makes the preview cover the tile. A 400 x 400 preview in a 200 x 100
        // tile gets max(0.5, 0.25) = 0.5 and is drawn 200 x 200, with 50 cut off above and below
        // by the clip.
        const double scale =
            std::max(tile.width() / pixels.width(), tile.height() / pixels.height());
        const QSizeF drawn = pixels * scale;
        painter.save();
        // Intersecting keeps the clip the painter came with; replacing it would let the preview
        // paint outside that area.
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setOpacity(item.isImporting ? 1.0 : 0.55);
        painter.drawImage(
            QRectF(tile.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), preview);
        painter.restore();
    }

    // The bottom overlay: caption and bar on a darkening gradient.
    const std::optional<QString> text = caption(item, hovering);
    const QFontMetricsF metrics(captionFont());
    // Without a caption the overlay is 4 + 2 * 8 = 20 high. A caption 12 high adds 12 + 6 and
    // makes it 38.
    const double content = (text ? metrics.height() + kOverlaySpacing : 0) + kBarHeight;
    const QRectF overlay(tile.left(), tile.bottom() - content - 2 * kOverlayPadding, tile.width(),
                         content + 2 * kOverlayPadding);
    QLinearGradient shade(overlay.topLeft(), overlay.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, style::blackAt(0.45));
    // Uses the tile's radius so that the lower corners follow the tile. The upper corners are
    // rounded too, but the shade is transparent there.
    painter.fillPath(style::continuousRoundedRect(overlay, kTileRadius), shade);
    const QRectF inner =
        overlay.adjusted(kOverlayPadding, kOverlayPadding, -kOverlayPadding, -kOverlayPadding);
    if (text) {
        painter.setFont(captionFont());
        painter.setPen(style::whiteAt(0.9));
        const QRectF line(inner.left(), inner.top(), inner.width(), metrics.height());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(*text, Qt::ElideMiddle, line.width()));
    }
    const QRectF bar(inner.left(), inner.bottom() - kBarHeight, inner.width(), kBarHeight);
    const style::Theme onPhoto = theme.withMarkGround(style::MarkGround::photo);
    // Items without a fraction all get the same pending value from the caller, so their bars move
    // in step.
    if (item.fraction) {
        style::ProgressPainter::paintProgressBar(
            painter, bar, style::progressFraction(*item.fraction, 1), onPhoto);
    } else {
        style::ProgressPainter::paintPendingBar(painter, bar, pending, onPhoto);
    }

    if (selected) {
        paintTileOutline(painter, tile, kRimRadius, style::rimAccent(), 2, true,
                         theme.withMarkGround(style::MarkGround::backdrop), ratio);
    }
}

}  // namespace palomir::library
