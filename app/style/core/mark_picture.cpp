/*
 * Finds where a banner picture is brightest and uses that to place and paint it before a line of
 * text. The measuring step turns pixels into fractions of the width, and the frame is shifted by
 * the peak fraction so that the brightest column lands at a fixed distance from the leading edge.
 * Painting goes through a separate layer, where the picture is tinted for the ground and faded at
 * both ends before it reaches the caller's painter.
 */
#include "palomir/style/mark_picture.hpp"

#include <QLinearGradient>
#include <vector>

#include "palomir/style/glass_painter.hpp"

namespace palomir::style {

// A height below 1 counts as 1, so a null image gives 0 instead of a division by zero.
double MarkPicture::aspectRatio() const {
    const int height = image.height() <= 1 ? 1 : image.height();
    return double(image.width()) / height;
}

// Light is read after drawing over black, so transparent pixels count as dark. Results are column
// centres as fractions of the width: column 49 of 200 gives 49.5 / 200 = 0.2475. A null image
// keeps the defaults, with the peak in the middle and the full width lit.
MarkPicture MarkPicture::measure(const QImage& image) {
    MarkPicture result{image, 0.5, 0, 1};
    const int w = image.width();
    const int rows = image.height() >= 40 ? image.height() / 4 : 10;
    if (w < 1 || image.isNull()) return result;
    QImage composed(w, rows, QImage::Format_ARGB32_Premultiplied);
    if (composed.isNull()) return result;
    composed.fill(Qt::black);
    {
        // Scaled on its own, so that only rows are averaged and every column
        // keeps its own light.
        QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(w, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // With a ratio above 1, drawImage would shrink the picture and leave part of the black
        // ground uncovered.
        scaled.setDevicePixelRatio(1);
        QPainter painter(&composed);
        painter.drawImage(0, 0, scaled);
    }
    const QImage grey = composed.convertToFormat(QImage::Format_Grayscale8);
    std::vector<long> sums(w, 0);
    std::vector<int> peaks(w, 0);
    for (int y = 0; y < rows; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Only the upper third decides the brightest column, while the peaks cover the whole
            // height. A picture 120 high has 30 rows, of which the first 10 are summed.
            if (y < rows / 3) sums[x] += line[x];
            peaks[x] = std::max<int>(peaks[x], line[x]);
        }
    }
    int peak = 0;
    // The strict comparison keeps the leftmost of equally bright columns.
    for (int x = 1; x < w; ++x)
        if (sums[x] > sums[peak]) peak = x;
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
        if (peaks[x] <= 25) continue;
        if (first < 0) first = x;
        last = x;
    }
    // With no column above the threshold, the lit range shrinks to the peak column.
    if (first < 0) first = last = peak;
    result.peakColumn = (peak + 0.5) / w;
    result.litFirst = (first + 0.5) / w;
    result.litLast = (last + 0.5) / w;
    return result;
}

// Loaded and measured on the first call. A failed load is kept as well, so later calls return no
// value without trying again.
const std::optional<MarkPicture>& MarkPicture::shared() {
    static const std::optional<MarkPicture> picture = []() -> std::optional<MarkPicture> {
        const QImage image(QStringLiteral(":/palomir/style/mark-banner.png"));
        if (image.isNull()) return std::nullopt;
        return measure(image);
    }();
    return picture;
}

void paintMarkLight(QPainter& painter, const QRectF& frame, const Theme& theme,
                    const MarkPicture& picture) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (theme.ground() == Ground::day) {
        // The banner's alpha in accent yellow, at the frame's device resolution.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Room for the blurred shadow to spread past the frame: 3 pixels at ratio 1, 5 at ratio 2.
        const int pad = int(std::ceil(2 * ratio)) + 1;
        const QSize size = (frame.size() * ratio).toSize() + QSize(2 * pad, 2 * pad);
        QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter p(&tinted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QImage plain = picture.image;
            plain.setDevicePixelRatio(1);
            p.drawImage(QRectF(pad, pad, size.width() - 2 * pad, size.height() - 2 * pad), plain);
            // SourceIn keeps the alpha drawn so far and replaces only the colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted.rect(), Theme::accent());
        }
        QImage shadow = tinted;
        {
            QPainter p(&shadow);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor dark(92, 74, 0);
            dark.setAlphaF(0.5f);
            p.fillRect(shadow.rect(), dark);
        }
        shadow = blurImage(std::move(shadow), 1 * ratio);
        shadow.setDevicePixelRatio(ratio);
        tinted.setDevicePixelRatio(ratio);
        // Steps back by the padding in logical units, so that the picture and not its padding
        // lands on the frame.
        const QPointF origin = frame.topLeft() - QPointF(pad / ratio, pad / ratio);
        painter.drawImage(origin, shadow);
        painter.drawImage(origin, tinted);
    } else {
        painter.drawImage(frame, picture.image);
    }
    painter.restore();
}

double MarkBefore::inset(double scale, const std::optional<MarkPicture>& picture) {
    return picture ? 20 * scale : 0;
}

// With scale 1, leading 100, aspect ratio 4 and peak 0.25, w is 120 and x is 100 - 10 - 30 + 20 =
// 80. The peak then stands at 110, the middle of the 20 wide inset.
QRectF MarkBefore::frame(double leading, double centerY, double scale, const MarkPicture& picture) {
    const double h = 30 * scale;
    const double w = h * picture.aspectRatio();
    // The frame starts at the leading edge (centred in the layout, it would
    // reach the same place) and is shifted so that its peak stands at 10·s.
    const double x = leading - 10 * scale - picture.peakColumn * w + 20 * scale;
    return QRectF(x, centerY - h / 2, w, h);
}

void MarkBefore::paint(QPainter& painter, double leading, double centerY, double scale,
                       const Theme& theme, const std::optional<MarkPicture>& picture) {
    if (!picture) return;
    const QRectF target = frame(leading, centerY, scale, *picture);
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((target.size() * ratio).toSize() + QSize(8, 8),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    const QPointF margin(4 / ratio, 4 / ratio);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(margin, target.size());
        paintMarkLight(p, local, theme, *picture);
        // Fade in over the first fifth and out over the last three tenths.
        QLinearGradient mask(local.topLeft(), local.topRight());
        mask.setStops(
            {{0, Qt::transparent}, {0.2, Qt::white}, {0.7, Qt::white}, {1, Qt::transparent}});
        // DestinationIn multiplies what is already drawn by the mask's alpha, so it needs this
        // separate layer; on the caller's painter it would also fade the background. Beyond its
        // ends the gradient stays transparent, which cuts off shadow spilling to the left or
        // right.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(layer.size()) / ratio), mask);
    }
    painter.drawImage(target.topLeft() - margin, layer);
}

}  // namespace palomir::style
