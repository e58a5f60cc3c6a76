/*
 * Paints photo tiles out of pictures that are made once and then copied. Small marks shared by all
 * cells live in cache_ under keys that include the pixel ratio, while each cell carries its own
 * composed picture, fade base and histogram with the key each was made for. pictureWork, compose
 * and adopt split the costly composing into gathering, working and handing in; prepare fills the
 * cell's pictures ahead of painting. paint handles scale and the dimming of rejected photos, and
 * paintContent lays the layers over each other, from the picture up to the outline.
 */
#include "palomir/library/photo_cell_painter.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "palomir/client/message_conveniences.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/marks_and_badges.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/capture_text.hpp"
#include "palomir/library/photo_cell.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

// The alpha is rounded to the nearest step of 255, so 0.45 becomes 115.
QColor blackAt(double opacity) { return QColor(0, 0, 0, int(std::lround(opacity * 255))); }
QColor whiteAt(double opacity) { return QColor(255, 255, 255, int(std::lround(opacity * 255))); }

constexpr double kMarkRowPadding = 7;
constexpr double kMarkRowSpacing = 4;
constexpr double kCornerPadding = 6;
constexpr double kCornerSpacing = 5;
constexpr double kFlagCircle = 20;
constexpr double kChipHeight = 18;

const QFont& nameFont() {
    static const QFont font = style::Typography::font(9.5, QFont::Normal, true);
    return font;
}

// Must stay the same font as the one PhotoCell::chipWidth measures with, or the text would no
// longer fit the chip drawn for it.
const QFont& chipFont() {
    static const QFont font = style::Typography::font(8.5, QFont::Medium, true);
    return font;
}

QImage clearImage(QSizeF size, double ratio) {
    QImage image(QSize(std::max(1, int(std::ceil(size.width() * ratio))),
                       std::max(1, int(std::ceil(size.height() * ratio)))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this image and draws of it both count in points.
    image.setDevicePixelRatio(ratio);
    // A new QImage's pixels are uninitialised, so the fill is needed before anything is blended
    // onto them.
    image.fill(Qt::transparent);
    return image;
}

// Four significant digits keep keys short and stable: 1.3333333 reads 1.333, and ratios that
// differ only beyond that share their marks.
QString ratioKey(double ratio) { return QString::number(ratio, 'g', 4); }

// Qt shares a large image's draw out to its thread pool. A tile is too small
// for that to pay: waking the pool, and on a busy machine waiting for it,
// costs a scroll step more than the copy. Bands of this many device rows
// stay on the painting thread.
constexpr int kBandRows = 48;

// Draws `image` at `at` (whole device pixels) in bands of kBandRows rows.
void drawInBands(QPainter& painter, QPointF at, const QImage& image) {
    const double ratio = image.devicePixelRatio();
    for (int top = 0; top < image.height(); top += kBandRows) {
        // The last band takes what is left: an image of 100 rows is drawn as 48, 48 and 4.
        const int rows = std::min(kBandRows, image.height() - top);
        const QRectF source(0, top, image.width(), rows);
        // The source rectangle counts image pixels and the target counts points, hence the
        // division. At ratio 2 the second band starts at row 48, which is 24 points down, so the
        // bands meet without a gap or an overlap.
        const QRectF target(at + QPointF(0, top / ratio),
                            QSizeF(image.width() / ratio, rows / ratio));
        painter.drawImage(target, image, source);
    }
}

}  // namespace

void paintTileOutline(QPainter& painter, const QRectF& tile, double radius, const QColor& color,
                      double width, bool accentEdge, const style::Theme& theme, double ratio) {
    // The outline's bounds stand 4 points outside the tile; the stroke lies
    // inside them. Drawn on a layer so that the accent edge can lie under it;
    // the few layers of a screen's outlines are kept, as the edge's blur is
    // dear.
    const QRectF outer = tile.adjusted(-4, -4, 4, 4);
    // One point of room on each side of the outer bounds keeps the stroke's smoothed edge from
    // being cut off.
    const QRectF layerRect(QPointF(0, 0), outer.size() + QSizeF(2, 2));
    // The key has to name everything that changes the look, as a layer is reused on the key alone.
    // The theme's three parts are packed into one number, which stays unambiguous while backdrop
    // and markGround are below 4.
    const QString key =
        QStringLiteral("%1x%2/%3/%4/%5/%6/%7/%8")
            .arg(outer.width())
            .arg(outer.height())
            .arg(radius)
            .arg(color.rgba())
            .arg(width)
            .arg(accentEdge)
            .arg(int(theme.ground()) * 16 + int(theme.backdrop()) * 4 + int(theme.markGround()))
            .arg(ratio);
    // One table serves all painters and has no lock, so outlines must be painted from a single
    // thread.
    static QHash<QString, QImage> layers;
    auto found = layers.find(key);
    if (found == layers.end()) {
        QImage ring = clearImage(layerRect.size(), ratio);
        {
            // The block ends this painter before the ring is drawn into the next image, so the
            // ring is complete by then.
            QPainter stroke(&ring);
            stroke.setRenderHint(QPainter::Antialiasing);
            QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            stroke.setPen(pen);
            stroke.setBrush(Qt::NoBrush);
            // A pen straddles its path, so the path is moved in by half the width to keep the
            // stroke within the bounds. The radius shrinks by the same half, which leaves the
            // stroke's outer edge with the radius asked for.
            const QRectF inset = QRectF(QPointF(1, 1), outer.size())
                                     .adjusted(width / 2, width / 2, -width / 2, -width / 2);
            stroke.drawPath(style::continuousRoundedRect(inset, radius - width / 2));
        }
        // Two more points on each side give the accent edge room around the ring, which is placed
        // at (2, 2) to match.
        QImage edged = clearImage(layerRect.size() + QSizeF(4, 4), ratio);
        {
            QPainter under(&edged);
            style::paintAccentEdge(under, ring, QPointF(2, 2), theme, accentEdge);
        }
        // The table is emptied as a whole once it holds 65 layers. This must come before the
        // insert, because found is still read afterwards.
        if (layers.size() > 64) layers.clear();
        found = layers.insert(key, edged);
    }
    // The outer bounds lie 3 points inside the layer, 1 from the ring's margin and 2 from the
    // edge's, so the layer starts 3 points further up and left.
    painter.drawImage(outer.topLeft() - QPointF(3, 3), *found);
}

// marks_ is never shown. It is the parent of the short-lived widgets that marks are rendered from,
// so that they take their surroundings from the host while drawing as marks on a photo. The host
// owns it as a child.
PhotoCellPainter::PhotoCellPainter(QWidget& host, style::FrameTicker& ticker) : ticker_(ticker) {
    marks_ = new QWidget(&host);
    marks_->setObjectName("cellMarks");
    marks_->hide();
    style::ViewContext::overrideMarkGround(marks_, style::MarkGround::photo);
}

PhotoCellPainter::~PhotoCellPainter() = default;

// Drops only the shared marks and the histogram box. Pictures held by cells and the outline layers
// stay, and any reference handed out from cache_ must no longer be used.
void PhotoCellPainter::forget() { cache_.clear(); }

// The widget is in no layout, so it is given its size hint first. Leaving out the window
// background flag keeps the image clear wherever the widget draws nothing.
QImage PhotoCellPainter::rendered(QWidget& widget, double ratio) {
    widget.resize(widget.sizeHint());
    QImage image = clearImage(QSizeF(widget.size()), ratio);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Follows the pattern of the other marks: look up the key, otherwise render a temporary widget and
// store the result. The reference points into cache_, so it must not be kept across forget().
const PhotoCellPainter::Mark& PhotoCellPainter::badge(const QString& label, double ratio) {
    const QString key = "badge/" + ratioKey(ratio) + "/" + label;
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    design::Badge widget(label, true, marks_);
    // Braces evaluate from left to right, so rendered has already resized the widget when its size
    // is read. Swapping the two would record the size from before.
    Mark mark{rendered(widget, ratio), QSizeF(widget.size()), std::nullopt};
    return cache_.emplace(key, std::move(mark)).first->second;
}

const PhotoCellPainter::Mark& PhotoCellPainter::flagMark(int flag, double ratio) {
    // The key holds the number as given, so each unnamed flag number gets an entry of its own,
    // though they look alike.
    const QString key = "flag/" + ratioKey(ratio) + "/" + QString::number(flag);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    // Numbers the schema does not name show the mark without a flag.
    const design::PhotoFlag shown = flag == palomir::v1::FLAG_PICKED ? design::PhotoFlag::picked
                                    : flag == palomir::v1::FLAG_REJECTED
                                        ? design::PhotoFlag::rejected
                                        : design::PhotoFlag::none;
    QImage image = clearImage(QSizeF(kFlagCircle, kFlagCircle), ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blackAt(0.45));
        p.drawEllipse(QRectF(0, 0, kFlagCircle, kFlagCircle));
        if (shown != design::PhotoFlag::none) {
            design::FlagMark widget(shown, 9, marks_);
            const QImage glyph = rendered(widget, ratio);
            const QSizeF size(widget.size());
            // Centres the glyph in the circle: one 10 points wide starts at (20 - 10) / 2 = 5.
            p.drawImage(
                QPointF((kFlagCircle - size.width()) / 2, (kFlagCircle - size.height()) / 2),
                glyph);
        }
    }
    return cache_.emplace(key, Mark{image, QSizeF(kFlagCircle, kFlagCircle), std::nullopt})
        .first->second;
}

// Each rating is a picture of its own per pixel ratio. paintContent caps the rating at 5 before
// calling, which also bounds how many are kept.
const PhotoCellPainter::Mark& PhotoCellPainter::stars(int rating, double ratio) {
    const QString key = "stars/" + ratioKey(ratio) + "/" + QString::number(rating);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    design::RatingControl widget(rating, 8, true, false, nullptr, ticker_, marks_);
    Mark mark{rendered(widget, ratio), QSizeF(widget.size()), std::nullopt};
    return cache_.emplace(key, std::move(mark)).first->second;
}

QSizeF PhotoCellPainter::starsSize() const {
    // Measured once, with no stars set, and used for all ratings; this relies on the control's
    // size not depending on its rating.
    if (!starsSize_) {
        design::RatingControl widget(0, 8, true, false, nullptr, ticker_, marks_);
        starsSize_ = QSizeF(widget.sizeHint());
    }
    return *starsSize_;
}

QRectF PhotoCellPainter::starsRect(const QRectF& tile) const {
    const QSizeF size = starsSize();
    // The stars keep 8 points from the left and bottom edges: with a tile bottom at 200 and stars
    // 10 high, they start at 182.
    return QRectF(QPointF(tile.left() + 8, tile.bottom() - 8 - size.height()), size);
}

const PhotoCellPainter::Mark& PhotoCellPainter::symbolMark(const QString& name, bool semibold,
                                                           const QString& help, double ratio) {
    // The key leaves out the help text, so the first help given with a symbol is the one kept. A
    // symbol must therefore always come with the same help, as it does in markRow.
    const QString key = "symbol/" + ratioKey(ratio) + "/" + name;
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    // The symbol at 8 points, 4 points around it, on a dark circle. The
    // catalog's drawings have one weight; semibold and bold read alike.
    (void)semibold;
    // 8 points of symbol and 4 of dark around it make a circle 16 across, and the symbol is
    // painted at (4, 4).
    const double side = 8 + 2 * 4;
    QImage image = clearImage(QSizeF(side, side), ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blackAt(0.45));
        p.drawEllipse(QRectF(0, 0, side, side));
        style::SymbolCatalog::paint(p, name, QRectF(4, 4, 8, 8), Qt::white);
    }
    return cache_.emplace(key, Mark{image, QSizeF(side, side), help}).first->second;
}

const PhotoCellPainter::Mark& PhotoCellPainter::editedMark(double ratio) {
    const QString key = "edited/" + ratioKey(ratio);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    // A white dot of 5 points with 4 around it makes a mark 13 across, smaller than the symbol
    // marks; the row centres it by height.
    const double side = 5 + 2 * 4;
    QImage image = clearImage(QSizeF(side, side), ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blackAt(0.45));
        p.drawEllipse(QRectF(0, 0, side, side));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4, 4, 5, 5));
    }
    return cache_
        .emplace(key, Mark{image, QSizeF(side, side), QStringLiteral("library.cell.edited")})
        .first->second;
}

const PhotoCellPainter::Mark& PhotoCellPainter::failureMark(double ratio) {
    const QString key = "failure/" + ratioKey(ratio);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    design::FailureDot widget(true, marks_);
    Mark mark{rendered(widget, ratio), QSizeF(widget.size()),
              QStringLiteral("library.cell.undecodable")};
    return cache_.emplace(key, std::move(mark)).first->second;
}

// Builds the marks from left to right, and both painting and hit testing go through it, so they
// agree on the order. Copying a mark is cheap because QImage shares its pixels.
std::vector<PhotoCellPainter::Mark> PhotoCellPainter::markRow(
    const palomir::v1::VersionSummary& photo, double ratio) {
    std::vector<Mark> row;
    // The format badge is added without condition, so the row is never empty. Callers subtract 1
    // from its unsigned size and depend on this.
    row.push_back(badge(client::formatLabel(photo), ratio));
    if (photo.edit_state() == palomir::v1::EDIT_STATE_EDITED) row.push_back(editedMark(ratio));
    if (photo.kind() == palomir::v1::VERSION_KIND_VIRTUAL_COPY) {
        row.push_back(symbolMark(style::symbol("square.on.square"), true,
                                 QStringLiteral("library.cell.virtualCopy"), ratio));
    }
    // At most one status mark; other statuses show none.
    switch (int(photo.status())) {
        case palomir::v1::FILE_STATUS_MISSING:
            row.push_back(symbolMark(style::symbol("questionmark"), false,
                                     QStringLiteral("library.cell.missing"), ratio));
            break;
        case palomir::v1::FILE_STATUS_CHANGED:
            row.push_back(symbolMark(style::symbol("exclamationmark"), false,
                                     QStringLiteral("library.cell.changed"), ratio));
            break;
        case palomir::v1::FILE_STATUS_OFFLINE:
            row.push_back(symbolMark(style::symbol("externaldrive.badge.xmark"), false,
                                     QStringLiteral("library.cell.offline"), ratio));
            break;
        default:
            break;
    }
    if (photo.sidecar_conflict()) {
        row.push_back(symbolMark(style::symbol("arrow.left.arrow.right"), false,
                                 QStringLiteral("library.cell.sidecarConflict"), ratio));
    }
    // A picture a render could not decode: the thumbnail, if any, is only the
    // file's embedded preview, and develop can show nothing else.
    if (photo.undecodable()) row.push_back(failureMark(ratio));
    return row;
}

double PhotoCellPainter::marksWidth(const palomir::v1::VersionSummary& photo, double ratio) {
    const std::vector<Mark> row = markRow(photo, ratio);
    // Padding at both ends plus the gaps between marks: a badge of 30 and one mark of 16 come to
    // 14 + 4 + 46 = 64.
    double width = 2 * kMarkRowPadding + kMarkRowSpacing * double(row.size() - 1);
    for (const Mark& mark : row) width += mark.size.width();
    return width;
}

// Walks the same positions paintContent draws the marks at, so a change to the row's layout has to
// be made in both. The point is taken in the tile's unscaled coordinates.
std::optional<QString> PhotoCellPainter::markHelp(const palomir::v1::VersionSummary& photo,
                                                  const QRectF& tile, QPointF point, double ratio) {
    const std::vector<Mark> row = markRow(photo, ratio);
    double rowHeight = 0;
    for (const Mark& mark : row) rowHeight = std::max(rowHeight, mark.size.height());
    double x = tile.left() + kMarkRowPadding;
    for (const Mark& mark : row) {
        const QRectF at(
            QPointF(x, tile.top() + kMarkRowPadding + (rowHeight - mark.size.height()) / 2),
            mark.size);
        // The first mark under the point decides, even when it has no help, as with the format
        // badge. The gaps between marks and the space past the last one also give nothing.
        if (at.contains(point)) return mark.help;
        x += mark.size.width() + kMarkRowSpacing;
    }
    return std::nullopt;
}

QImage PhotoCellPainter::composed(QSizeF size, double ratio, const QColor& well,
                                  const QImage* source, double opacity) {
    QImage image = clearImage(size, ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF local(QPointF(0, 0), size);
    const QPainterPath shape = style::continuousRoundedRect(local, PhotoCell::kCornerRadius);
    // The well fills the whole shape first, so it shows alone when there is no source and shines
    // through when the source is drawn at less than full opacity.
    p.fillPath(shape, well);
    if (source && !source->isNull()) {
        p.setClipPath(shape);
        // Aspect fill: the picture covers the tile, the overflow is cut.
        const QSizeF pixels(source->width(), source->height());
        // The larger of the two ratios makes the picture cover both sides. A 600 by 400 picture in
        // a 200 by 200 tile scales by 0.5 to 300 by 200, and 50 points are cut off at the left and
        // the right.
        const double scale =
            std::max(local.width() / pixels.width(), local.height() / pixels.height());
        const QSizeF drawn = pixels * scale;
        const QRectF target(local.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        p.setOpacity(opacity);
        p.drawImage(target, *source);
    }
    return image;
}

namespace {

// The keys of a cell's shown picture and of the one a new thumbnail fades in
// over, by the picture each is made from (0 for none).
QString shownKey(qint64 picture, QSizeF size, double ratio, bool grey, const QColor& well) {
    // Grey is part of the key because one thumbnail yields two different pictures, and the well's
    // colour because it shows through or stands alone. A change of theme or size thus leads to a
    // new picture without any explicit reset.
    return QStringLiteral("%1/%2x%3/%4/%5/%6")
        .arg(picture)
        .arg(size.width())
        .arg(size.height())
        .arg(ratio)
        .arg(grey)
        .arg(well.rgba());
}

// No grey part is needed here, since the picture faded from is either in full colour or the bare
// well.
QString fadeKey(qint64 picture, QSizeF size, double ratio, const QColor& well) {
    return QStringLiteral("%1/%2x%3/%4/%5")
        .arg(picture)
        .arg(size.width())
        .arg(size.height())
        .arg(ratio)
        .arg(well.rgba());
}

}  // namespace

// Gathers by value everything compose needs, so the work no longer refers to the cell. The key
// comes from shownKey, the same function shownPicture uses, which is how an adopted picture is
// recognised later.
PhotoCellPainter::PictureWork PhotoCellPainter::pictureWork(
    const palomir::v1::VersionSummary& photo, const QImage& thumbnail, QSizeF size,
    const style::Theme& theme, double ratio) {
    PictureWork work;
    work.size = size;
    work.ratio = ratio;
    work.well = theme.wellFill();
    work.source = thumbnail;
    work.grey = PhotoCell::isGrey(photo);
    work.key =
        shownKey(thumbnail.isNull() ? 0 : thumbnail.cacheKey(), size, ratio, work.grey, work.well);
    return work;
}

// Reads nothing but the work. Its result must match what shownPicture would compose, including the
// 0.45 for grey, because both are stored under the same key.
QImage PhotoCellPainter::compose(const PictureWork& work) {
    if (work.source.isNull()) return composed(work.size, work.ratio, work.well, nullptr, 1.0);
    if (!work.grey) return composed(work.size, work.ratio, work.well, &work.source, 1.0);
    const QImage grey = PhotoCell::greyForm(work.source);
    return composed(work.size, work.ratio, work.well, &grey, 0.45);
}

void PhotoCellPainter::adopt(const PhotoCell& cell, const PictureWork& work, QImage picture) {
    // The cell may have been given another thumbnail since the work was gathered; the picture is
    // then dropped, as it would show the wrong image.
    if (picture.isNull() || !cell.thumbnail() ||
        cell.thumbnail()->image.cacheKey() != work.source.cacheKey())
        return;
    const QImage* leaving =
        !work.grey && cell.leavingThumbnail() && !cell.leavingThumbnail()->image.isNull()
            ? &cell.leavingThumbnail()->image
            : nullptr;
    const qint64 from = leaving ? leaving->cacheKey() : 0;
    // While a fade runs, picture_ may still hold the composed form of the thumbnail now leaving.
    // It then becomes the fade's base and need not be composed again. The test must come before
    // picture_ is overwritten below.
    if (cell.thumbnailArrival() < 1 && !cell.picture_.isNull() &&
        cell.pictureKey_ == shownKey(from, work.size, work.ratio, work.grey, work.well)) {
        cell.fromPicture_ = cell.picture_;
        // Stored under the key fadingFrom asks for, so its next call finds the picture ready.
        cell.fromPictureKey_ = fadeKey(from, work.size, work.ratio, work.well);
    }
    cell.picture_ = std::move(picture);
    // This is the key from when the work was gathered. If the size, ratio, theme or grey state has
    // changed since, shownPicture sees a different key and composes anew.
    cell.pictureKey_ = work.key;
}

// The result is kept in the cell itself, which holds one such picture. A call with another size or
// theme replaces it, so the returned reference must not outlive the next call.
const QImage& PhotoCellPainter::shownPicture(const PhotoCell& cell, QSizeF size,
                                             const style::Theme& theme, double ratio) {
    const bool grey = PhotoCell::isGrey(cell.photo());
    const bool shown = cell.thumbnail() && !cell.thumbnail()->image.isNull();
    const qint64 picture = shown ? cell.thumbnail()->image.cacheKey() : 0;
    const QString key = shownKey(picture, size, ratio, grey, theme.wellFill());
    if (cell.pictureKey_ == key && !cell.picture_.isNull()) return cell.picture_;
    // A grey cell's picture is its thumbnail's grey form, dimmed over the well.
    cell.picture_ =
        composed(size, ratio, theme.wellFill(),
                 shown ? (grey ? &cell.greyThumbnail() : &cell.thumbnail()->image) : nullptr,
                 grey ? 0.45 : 1.0);
    cell.pictureKey_ = key;
    return cell.picture_;
}

// Gives the picture beneath a new thumbnail while it fades in. With nothing leaving, the key uses
// 0 and the result is the bare well, so a first thumbnail fades in over that.
const QImage& PhotoCellPainter::fadingFrom(const PhotoCell& cell, QSizeF size,
                                           const style::Theme& theme, double ratio) {
    // A grey cell's picture only fades in: its grey form is made for the shown one.
    const QImage* leaving = !PhotoCell::isGrey(cell.photo()) && cell.leavingThumbnail() &&
                                    !cell.leavingThumbnail()->image.isNull()
                                ? &cell.leavingThumbnail()->image
                                : nullptr;
    const QString key = fadeKey(leaving ? leaving->cacheKey() : 0, size, ratio, theme.wellFill());
    if (cell.fromPictureKey_ == key && !cell.fromPicture_.isNull()) return cell.fromPicture_;
    cell.fromPicture_ = composed(size, ratio, theme.wellFill(), leaving, 1.0);
    cell.fromPictureKey_ = key;
    return cell.fromPicture_;
}

// Makes the same calls painting does, only for what they leave in the cell. It spares work only if
// size, theme and ratio are those later painted with, as any difference changes the keys.
void PhotoCellPainter::prepare(const PhotoCell& cell, QSizeF size, const style::Theme& theme,
                               double ratio) {
    shownPicture(cell, size, theme, ratio);
    if (cell.thumbnailArrival() < 1) fadingFrom(cell, size, theme, ratio);
    if (cell.histogram()) histogramPicture(cell, ratio);
}

// The rounding is done in device pixels and turned back into points: a left edge of 10.3 at ratio
// 2 is 20.6 pixels, becomes 21, and is drawn at 10.5.
void PhotoCellPainter::paintPicture(QPainter& painter, const PhotoCell& cell, const QRectF& tile,
                                    const style::Theme& theme, double ratio) {
    // On whole device pixels, so that the pictures are copied, not resampled.
    const QPointF at(std::round(tile.left() * ratio) / ratio,
                     std::round(tile.top() * ratio) / ratio);
    const double arrival = std::clamp(cell.thumbnailArrival(), 0.0, 1.0);
    if (arrival >= 1) {
        drawInBands(painter, at, shownPicture(cell, tile.size(), theme, ratio));
        return;
    }
    // While a new thumbnail fades in, it lies at its arrival's opacity over
    // the picture shown before (or the bare well): both cover the tile, so
    // this mixes them exactly, and neither is composed again a frame.
    drawInBands(painter, at, fadingFrom(cell, tile.size(), theme, ratio));
    painter.save();
    // Multiplied rather than set, so an opacity the painter already carries still applies.
    painter.setOpacity(painter.opacity() * arrival);
    drawInBands(painter, at, shownPicture(cell, tile.size(), theme, ratio));
    painter.restore();
}

void PhotoCellPainter::paint(QPainter& painter, const PhotoCell& cell, const QRectF& tile,
                             const CellLook& look) {
    const bool rejected = cell.photo().flag() == palomir::v1::FLAG_REJECTED;
    const double scale = cell.scale();
    painter.save();
    if (scale != 1.0) {
        // Moving the origin to the tile's centre and back makes it grow or shrink about its middle
        // and not about the corner of the view.
        painter.translate(tile.center());
        painter.scale(scale, scale);
        painter.translate(-tile.center());
    }
    if (!rejected) {
        paintContent(painter, cell, tile, look);
    } else {
        // Dimmed as a whole, marks and outline included.
        const QRectF bounds = tile.adjusted(-6, -6, 6, 6);
        // The layer reaches 6 points past the tile, enough for an outline stroke that starts 4
        // points outside it.
        QImage layer = clearImage(bounds.size(), look.ratio);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Shifts the origin so that paintContent can go on using the tile's own coordinates
            // within the layer.
            p.translate(-bounds.topLeft());
            paintContent(p, cell, tile, look);
        }
        // The content is blended at full strength first and dimmed once here. Dimming each part by
        // itself would let the picture show through the marks that lie over it.
        painter.setOpacity(painter.opacity() * PhotoCell::kRejectedOpacity);
        painter.drawImage(bounds.topLeft(), layer);
    }
    painter.restore();
}

// The order is the stacking: each step paints over those before it, so the strip darkens the
// picture but not the marks, and the outline comes last.
void PhotoCellPainter::paintContent(QPainter& painter, const PhotoCell& cell, const QRectF& tile,
                                    const CellLook& look) {
    const palomir::v1::VersionSummary& photo = cell.photo();
    const double ratio = look.ratio;
    // Base and thumbnail, clipped to the rounded tile.
    paintPicture(painter, cell, tile, look.theme, ratio);

    // The rating strip: a darkening gradient with the stars, and the name
    // while hovered.
    const bool hovering = cell.isHovering();
    if (PhotoCell::showsStrip(photo, hovering)) {
        const double height = hovering ? PhotoCell::kHoveredStripHeight : PhotoCell::kStripHeight;
        const QRectF strip(tile.left(), tile.bottom() - height, tile.width(), height);
        QLinearGradient shade(strip.topLeft(), strip.bottomLeft());
        shade.setColorAt(0, Qt::transparent);
        shade.setColorAt(1, blackAt(0.55));
        painter.save();
        // Filling the tile's rounded shape through a clip to the strip gives a straight upper edge
        // and keeps the tile's round corners at the bottom. The restore removes the clip again for
        // the stars and the name.
        painter.setClipRect(strip, Qt::IntersectClip);
        painter.fillPath(style::continuousRoundedRect(tile, PhotoCell::kCornerRadius), shade);
        painter.restore();
        if (!look.starsLive) {
            // The cap is applied to the unsigned value before the cast, so a huge number cannot
            // turn negative: 9 and 4000000000 both show 5 stars.
            const Mark& shown = stars(int(std::min<std::uint32_t>(photo.rating(), 5)), ratio);
            painter.drawImage(starsRect(tile).topLeft(), shown.image);
        }
        if (hovering && !photo.name().empty()) {
            const double trailing = PhotoCell::nameTrailingPadding(cell.size(), look.histogramsOn);
            const QFontMetricsF metrics(nameFont());
            const double lineHeight = metrics.height();
            // The line ends 22 points above the tile's bottom, which leaves the space below it to
            // the stars. On a tile narrower than its margins the width stops at 0 instead of going
            // negative.
            const QRectF line(tile.left() + 8, tile.bottom() - 22 - lineHeight,
                              std::max(0.0, tile.width() - 8 - trailing), lineHeight);
            painter.setFont(nameFont());
            painter.setPen(whiteAt(0.9));
            // Cutting in the middle keeps the start of the name and its ending, where numbers and
            // the file extension usually stand.
            const QString name = metrics.elidedText(QString::fromStdString(photo.name()),
                                                    Qt::ElideMiddle, line.width());
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        }
    }

    // The mark row at the top left.
    const std::vector<Mark> row = markRow(photo, ratio);
    double rowHeight = 0;
    // The same sum as in marksWidth, repeated because the row is already at hand. It tells the
    // chip further down how much room the marks leave.
    double marks = 2 * kMarkRowPadding + kMarkRowSpacing * double(row.size() - 1);
    for (const Mark& mark : row) {
        rowHeight = std::max(rowHeight, mark.size.height());
        marks += mark.size.width();
    }
    double x = tile.left() + kMarkRowPadding;
    for (const Mark& mark : row) {
        painter.drawImage(
            QPointF(x, tile.top() + kMarkRowPadding + (rowHeight - mark.size.height()) / 2),
            mark.image);
        x += mark.size.width() + kMarkRowSpacing;
    }

    // The corner marks at the top right: the capture chip and the flag.
    const bool flagShown = PhotoCell::showsFlag(photo);
    const double cornerHeight = flagShown ? kFlagCircle : kChipHeight;
    double right = tile.right() - kCornerPadding;
    // The flag and the chip share this centre line. With a flag it lies 6 + 10 = 16 points below
    // the tile's top, and with the chip alone 6 + 9 = 15, so the taller of the two keeps the
    // corner padding.
    const double middle = tile.top() + kCornerPadding + cornerHeight / 2;
    if (flagShown) {
        const Mark& flag = flagMark(int(photo.flag()), ratio);
        painter.drawImage(QPointF(right - kFlagCircle, middle - kFlagCircle / 2), flag.image);
        // Moves the chip's right edge 25 points to the left, the amount PhotoCell::chipRoom takes
        // off for a flag. The two have to change together, or the chip could run into the marks.
        right -= kFlagCircle + kCornerSpacing;
    }
    if (look.captureOn) {
        const QStringList texts =
            PhotoCell::chipTexts(CaptureText::exposureTexts(photo, look.locale),
                                 PhotoCell::chipRoom(tile.width(), marks, flagShown));
        // An empty list means that there is nothing to tell or that not even two texts fit; no
        // empty chip is drawn then.
        if (!texts.isEmpty()) {
            const double width = PhotoCell::chipWidth(texts);
            const QRectF chip(right - width, middle - kChipHeight / 2, width, kChipHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(blackAt(0.45));
            painter.drawPath(style::capsule(chip));
            painter.setFont(chipFont());
            painter.setPen(whiteAt(0.9));
            painter.drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
                             texts.join(QStringLiteral("  ")));
        }
    }

    // The histogram at the bottom right.
    if (PhotoCell::showsHistogram(cell.size(), look.histogramsOn)) {
        // The box is the canvas with 3 points around it. histogramBox works out the same size for
        // its picture, so both must be changed together.
        const QSizeF box(PhotoCell::kHistogramCanvas.width() + 6,
                         PhotoCell::kHistogramCanvas.height() + 6);
        paintHistogram(
            painter, cell,
            QRectF(QPointF(tile.right() - 8 - box.width(), tile.bottom() - 8 - box.height()), box),
            ratio);
    }

    // The outline: yellow when selected, a hairline when only current.
    const style::Theme outlineTheme = look.theme.withMarkGround(style::MarkGround::backdrop);
    // Selection wins over being current: a cell that is both gets the accent outline alone.
    if (look.selected) {
        paintTileOutline(painter, tile, PhotoCell::kOutlineRadius, style::rimAccent(), 2, true,
                         outlineTheme, ratio);
    } else if (look.current) {
        paintTileOutline(painter, tile, PhotoCell::kOutlineRadius, outlineTheme.strongHairline(), 1,
                         false, outlineTheme, ratio);
    }
}

// The empty box is the same for all cells, so it is kept in cache_ among the marks and goes with
// them on forget().
const QImage& PhotoCellPainter::histogramBox(double ratio) {
    const QString key = "histogramBox/" + ratioKey(ratio);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second.image;
    const QSizeF box(PhotoCell::kHistogramCanvas.width() + 6,
                     PhotoCell::kHistogramCanvas.height() + 6);
    QImage image = clearImage(box, ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blackAt(0.5));
        p.drawPath(style::continuousRoundedRect(QRectF(QPointF(0, 0), box), 5));
    }
    return cache_.emplace(key, Mark{image, box, std::nullopt}).first->second.image;
}

const QImage& PhotoCellPainter::histogramPicture(const PhotoCell& cell, double ratio) {
    // The canvas is a layer of its own: the channels blend with each other
    // (screen), then the layer lies over the box. Made once per histogram.
    const QString key = QString::number(cell.histogramSerial_) + "/" + ratioKey(ratio);
    // The serial stands in for the data, which is not compared. The cell's serial must therefore
    // change whenever its histogram does, or the old curves stay on show.
    if (cell.histogramKeyShown_ == key) return cell.histogramPicture_;
    QImage canvas = clearImage(PhotoCell::kHistogramCanvas, ratio);
    // Without a histogram the canvas stays clear and is still stored, so the key matches on the
    // next call.
    if (cell.histogram()) {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        const style::HistogramData& data = *cell.histogram();
        // The struct refers to the channel vectors without copying them; they belong to the cell's
        // histogram, which outlives this loop.
        const struct {
            const std::vector<double>& values;
            QColor color;
        } channels[] = {{data.red, QColor(224, 71, 60)},
                        {data.green, QColor(63, 184, 107)},
                        {data.blue, QColor(61, 123, 224)}};
        for (const auto& channel : channels) {
            QColor fill = channel.color;
            // With screen blending, overlapping channels add up to a lighter colour, so the order
            // in which they are filled does not favour one of them.
            fill.setAlphaF(0.75f);
            p.fillPath(style::histogramPath(channel.values, PhotoCell::kHistogramCanvas, true),
                       fill);
        }
    }
    cell.histogramPicture_ = canvas;
    cell.histogramKeyShown_ = key;
    return cell.histogramPicture_;
}

void PhotoCellPainter::paintHistogram(QPainter& painter, const PhotoCell& cell, const QRectF& box,
                                      double ratio) {
    // On whole device pixels, so that the pictures are copied, not resampled.
    const QPointF at(std::round(box.left() * ratio) / ratio, std::round(box.top() * ratio) / ratio);
    painter.drawImage(at, histogramBox(ratio));
    // The box is drawn even before the cell has a histogram, so the place is already held and only
    // the curves appear later.
    if (!cell.histogram()) return;
    // Three points in from the box's corner, half of the 6 by which the box is larger than the
    // canvas.
    painter.drawImage(at + QPointF(3, 3), histogramPicture(cell, ratio));
}

}  // namespace palomir::library
