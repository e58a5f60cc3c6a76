/*
 * Holds what one photo's tile shows: its summary, its thumbnail and the animated values that drive
 * repaints. Each animator's change is passed on as changed(), so a listener needs only that
 * signal. showThumbnail moves the old picture to leaving_ and runs arrival_ from 0 to 1; the end
 * of that run drops the old picture. The static helpers work out the grey form and which capture
 * texts fit, by measures that the painter's layout shares.
 */
#include "palomir/library/photo_cell.hpp"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "palomir/style/motion.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

// id_ reads the member photo_, since the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so photo_ has to be declared before id_.
PhotoCell::PhotoCell(palomir::v1::VersionSummary photo, qsizetype index, QSizeF size,
                     std::optional<Thumbnail> seed, style::FrameTicker& ticker, QObject* parent)
    : QObject(parent),
      photo_(std::move(photo)),
      id_(QString::fromStdString(photo_.version_id())),
      index_(index),
      size_(size),
      thumbnail_(std::move(seed)),
      scale_(ticker, 1.0),
      placement_(ticker, QRectF()),
      arrival_(ticker, 1.0),
      presence_(ticker, 1.0) {
    connect(&presence_, &style::Animator::valueChanged, this, &PhotoCell::changed);
    connect(&scale_, &style::Animator::valueChanged, this, &PhotoCell::changed);
    connect(&placement_, &style::Animator::valueChanged, this, &PhotoCell::changed);
    connect(&arrival_, &style::Animator::valueChanged, this, &PhotoCell::changed);
    // Once the new picture is opaque the old one is never drawn, so both the thumbnail and its
    // composed form are let go to free their memory.
    connect(&arrival_, &style::Animator::finished, this, [this] {
        leaving_.reset();
        fromPicture_ = QImage();
        fromPictureKey_.clear();
        emit changed();
    });
}

void PhotoCell::showThumbnail(std::optional<Thumbnail> thumbnail, bool reduceMotion) {
    // An absent thumbnail and a null image both count as 0, so going from one to the other starts
    // no fade.
    const auto key = [](const std::optional<Thumbnail>& shown) {
        return shown && !shown->image.isNull() ? shown->image.cacheKey() : 0;
    };
    // The same picture again (another level served from one image) needs no fade.
    if (key(thumbnail) == key(thumbnail_)) {
        thumbnail_ = std::move(thumbnail);
        emit changed();
        return;
    }
    // Setting the value ends a fade still running, whose leaving picture goes;
    // the picture shown last leaves now.
    arrival_.setValue(reduceMotion ? 1.0 : 0.0);
    leaving_.reset();
    // This has to happen before thumbnail_ is overwritten, or the old picture would be lost to the
    // fade. With reduced motion leaving_ stays empty and arrival_ stays at 1, so the new picture
    // shows at once.
    if (!reduceMotion) leaving_ = std::move(thumbnail_);
    thumbnail_ = std::move(thumbnail);
    static const style::MotionCurve fade = style::MotionCurve::easeOut(0.18);
    if (!reduceMotion) arrival_.animateTo(1.0, fade);
    emit changed();
}

PhotoCell::~PhotoCell() {
    thumbnailLoad_.cancel();
    histogramLoad_.cancel();
}

bool PhotoCell::isGrey(const palomir::v1::VersionSummary& photo) {
    return photo.status() == palomir::v1::FILE_STATUS_MISSING ||
           photo.status() == palomir::v1::FILE_STATUS_OFFLINE;
}

QImage PhotoCell::greyForm(const QImage& picture) {
    // Saturation 0: the picture's luminance in every channel, alpha kept.
    QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        // The conversion may share its pixels with the source when the format already fits;
        // scanLine detaches, so the caller's picture is not changed.
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb pixel = line[x];
            // The weights add up to 10000 and the 5000 rounds to nearest: pure red gives (255 *
            // 2126 + 5000) / 10000 = 54, and white stays 255.
            const int luma =
                (qRed(pixel) * 2126 + qGreen(pixel) * 7152 + qBlue(pixel) * 722 + 5000) / 10000;
            line[x] = qRgba(luma, luma, luma, qAlpha(pixel));
        }
    }
    return grey;
}

const QImage& PhotoCell::greyThumbnail() const {
    static const QImage none;
    if (!thumbnail_ || thumbnail_->image.isNull()) return none;
    const qint64 key = thumbnail_->image.cacheKey();
    // The grey form is made on first use and again only when the thumbnail's cache key differs, so
    // repeated paints do not convert every pixel anew.
    if (grey_.isNull() || greyOf_ != key) {
        grey_ = greyForm(thumbnail_->image);
        greyOf_ = key;
    }
    return grey_;
}

double PhotoCell::chipWidth(const QStringList& texts) {
    static const QFont font = style::Typography::font(8.5, QFont::Medium, true);
    // The 12 is the 6 points the painter leaves free at each end of the chip.
    return QFontMetricsF(font).horizontalAdvance(texts.join(QStringLiteral("  "))) + 12;
}

// Tries all texts, then the first two, then gives up; a text is never shortened. A single text
// that is too wide fails both tests and leaves no chip.
QStringList PhotoCell::chipTexts(const QStringList& texts, double width) {
    if (texts.isEmpty()) return {};
    if (chipWidth(texts) <= width) return texts;
    QStringList two = texts.mid(0, 2);
    if (chipWidth(two) <= width) return two;
    return {};
}

double PhotoCell::chipRoom(double cellWidth, double marksWidth, bool flagShown) {
    // 6 is the gap to the tile's right edge, and 25 is the flag's circle of 20 with 5 after it. A
    // cell 200 wide with marks of 60 and a flag leaves 109.
    return std::max(0.0, cellWidth - marksWidth - 6 - (flagShown ? 25 : 0));
}

}  // namespace palomir::library
