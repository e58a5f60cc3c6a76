#pragma once

// One photo of the grid as a painted cell: the state a cell keeps between
// paints (its photo, size, the thumbnail it shows, the pointer's hover, its
// identity in the model's tables of shown cells, its loads) and the rules of
// its look that do not need a painter. Cells are objects, never widgets: the
// grid keeps them only for the rows near the visible range. GUI thread.

#include <QLocale>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

class PhotoCell : public QObject {
    Q_OBJECT
  public:
    static constexpr double kCornerRadius = 8;
    static constexpr double kOutlineRadius = 11;
    static constexpr double kHoverScale = 1.012;
    static constexpr double kRejectedOpacity = 0.4;
    // The narrowest cell that shows a histogram.
    static constexpr double kHistogramWidth = 120;
    static constexpr double kStripHeight = 38;
    static constexpr double kHoveredStripHeight = 50;
    static constexpr QSizeF kHistogramCanvas{54, 24};

    PhotoCell(palomir::v1::VersionSummary photo, qsizetype index, QSizeF size,
              std::optional<Thumbnail> seed, style::FrameTicker& ticker, QObject* parent = nullptr);
    ~PhotoCell() override;

    const palomir::v1::VersionSummary& photo() const { return photo_; }
    QString id() const { return id_; }
    qsizetype index() const { return index_; }
    QSizeF size() const { return size_; }
    const QUuid& cell() const { return cell_; }
    const std::optional<Thumbnail>& thumbnail() const { return thumbnail_; }
    // The picture a new thumbnail (or none) is fading in over, while it fades.
    const std::optional<Thumbnail>& leavingThumbnail() const { return leaving_; }
    // How far the shown thumbnail has faded in: 1 once it is wholly there.
    double thumbnailArrival() const { return arrival_.value().toDouble(); }
    // Shows a loaded thumbnail (none included) with the 0.18 s ease-out
    // fade over the picture shown so far, or at once with reduced motion.
    void showThumbnail(std::optional<Thumbnail> thumbnail, bool reduceMotion);
    // The thumbnail's grey form, made once per thumbnail, for missing and
    // offline files.
    const QImage& greyThumbnail() const;
    // The grey form of a picture; plain work for any thread.
    static QImage greyForm(const QImage& picture);
    const std::optional<style::HistogramData>& histogram() const { return histogram_; }
    // The well and thumbnail as composed for the cell's paints: made once per
    // thumbnail, size and scale, so a fade's frames only lay it over the
    // picture shown before.
    const QImage& composedPicture() const { return picture_; }
    // The composed picture a new thumbnail fades in over.
    const QImage& fadingFromPicture() const { return fromPicture_; }
    bool isHovering() const { return hovering_; }
    const QString& thumbnailKey() const { return thumbnailKey_; }
    std::uint32_t thumbnailLevel() const { return level_; }
    const QString& histogramKey() const { return histogramKey_; }
    // The last frame told to the model, in window coordinates.
    const std::optional<QRectF>& frame() const { return frame_; }
    // The scale shown now (it moves to 1.012 while hovered and not selected).
    double scale() const { return scale_.value().toDouble(); }
    // Where the cell stands now in the content: its laid-out rectangle, or on
    // the way there after the photos were arranged anew.
    QRectF placement() const { return placement_.value().toRectF(); }
    bool isMoving() const { return placement_.isRunning(); }
    // How present the cell is: below 1 while it fades in after a new
    // arrangement brought its photo, or out after one took it away.
    double presence() const { return presence_.value().toDouble(); }

    // The rules of the look.
    static bool isGrey(const palomir::v1::VersionSummary& photo);
    static bool showsHistogram(QSizeF size, bool histogramsOn) {
        return histogramsOn && size.width() >= kHistogramWidth;
    }
    static bool showsStrip(const palomir::v1::VersionSummary& photo, bool hovering) {
        return photo.rating() > 0 || hovering;
    }
    // The hovered name's trailing padding: room for the histogram when it shows.
    static double nameTrailingPadding(QSizeF size, bool histogramsOn) {
        return showsHistogram(size, histogramsOn) ? 76 : 8;
    }
    // The capture texts the chip shows in `width`: all, the first two, or none.
    static QStringList chipTexts(const QStringList& texts, double width);
    static double chipWidth(const QStringList& texts);
    // The chip's room: the cell's width less the mark row and 6, less 25 when
    // the flag mark shows, never below 0.
    static double chipRoom(double cellWidth, double marksWidth, bool flagShown);
    static bool showsFlag(const palomir::v1::VersionSummary& photo) {
        return photo.flag() != palomir::v1::FLAG_UNFLAGGED;
    }

  signals:
    void changed();

  private:
    friend class PhotoGrid;
    friend class PhotoCellPainter;

    palomir::v1::VersionSummary photo_;
    QString id_;
    qsizetype index_;
    QSizeF size_;
    QUuid cell_ = QUuid::createUuid();
    std::optional<Thumbnail> thumbnail_;
    std::optional<Thumbnail> leaving_;
    mutable QImage grey_;
    mutable qint64 greyOf_ = 0;
    // The base and thumbnail as composed for the last paint, and the picture
    // a fading thumbnail lies over.
    mutable QImage picture_;
    mutable QString pictureKey_;
    mutable QImage fromPicture_;
    mutable QString fromPictureKey_;
    // The histogram's canvas as drawn, and which histogram it shows.
    std::int64_t histogramSerial_ = 0;
    mutable QImage histogramPicture_;
    mutable QString histogramKeyShown_;
    std::optional<style::HistogramData> histogram_;
    bool hovering_ = false;
    QString thumbnailKey_;
    std::uint32_t level_ = 0;
    QString histogramKey_;
    // The thumbnail load of thumbnailKey_ has not ended yet.
    bool thumbnailAwaited_ = false;
    client::TaskHandle thumbnailLoad_;
    client::TaskHandle histogramLoad_;
    std::optional<QRectF> frame_;
    style::Animator scale_;
    style::Animator placement_;
    style::Animator arrival_;
    style::Animator presence_;
};

}  // namespace palomir::library
