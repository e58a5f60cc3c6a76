#pragma once

// Draws photo cells and their outlines. The design system's marks (the
// format badge, the flag mark, the stars) are drawn by their own widgets,
// kept hidden under the host over the photo's mark ground and rendered once
// per look into a cache; a cell's base and thumbnail are composed once per
// thumbnail, size and scale, and a fade only mixes composed pictures. GUI
// thread.

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>

#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"

class QWidget;

namespace palomir::v1 {
class VersionSummary;
}

namespace palomir::library {

class PhotoCell;

// What a cell's look depends on beyond the cell itself.
struct CellLook {
    bool selected = false;
    bool current = false;
    bool histogramsOn = true;
    bool captureOn = false;
    // The stars are drawn by a live control over the cell.
    bool starsLive = false;
    QLocale locale;
    style::Theme theme;
    double ratio = 1;
};

// A rounded outline of corner radius `radius` (its outer edge), `width`
// wide, lying wholly outside `tile`, from 4 points
// out inwards; with `accentEdge` the thin dark edge of accent lines on light
// grounds is laid under it.
void paintTileOutline(QPainter& painter, const QRectF& tile, double radius, const QColor& color,
                      double width, bool accentEdge, const style::Theme& theme, double ratio);

class PhotoCellPainter {
  public:
    PhotoCellPainter(QWidget& host, style::FrameTicker& ticker);
    ~PhotoCellPainter();

    // The cell in `tile` (its unscaled rectangle), with hover scale and
    // rejected opacity.
    void paint(QPainter& painter, const PhotoCell& cell, const QRectF& tile, const CellLook& look);
    // Where the stars stand in a tile of the photo (the strip's control at
    // its ideal size, 8 points in).
    QRectF starsRect(const QRectF& tile) const;
    QSizeF starsSize() const;
    // The width of the photo's mark row, padding included.
    double marksWidth(const palomir::v1::VersionSummary& photo, double ratio);
    // The help key of the mark under `point` in a tile of the photo, if any.
    std::optional<QString> markHelp(const palomir::v1::VersionSummary& photo, const QRectF& tile,
                                    QPointF point, double ratio);
    // Forgets every cached look (a new theme or scale).
    void forget();
    // Composes what the cell's next paint in a tile of `size` draws (its
    // pictures, its histogram), so that a thumbnail or histogram that comes
    // between frames costs the frame that shows it nothing.
    void prepare(const PhotoCell& cell, QSizeF size, const style::Theme& theme, double ratio);

    // What the picture of a cell of `photo` showing `thumbnail` in a tile of
    // `size` is composed from, read on the GUI thread, and the key it is kept
    // under; composing it (`compose`) is plain work for any thread, so that
    // a thumbnail is scaled into its tile off the painting thread.
    struct PictureWork {
        QSizeF size;
        double ratio = 1;
        QColor well;
        QImage source;
        bool grey = false;
        QString key;
    };
    static PictureWork pictureWork(const palomir::v1::VersionSummary& photo,
                                   const QImage& thumbnail, QSizeF size, const style::Theme& theme,
                                   double ratio);
    static QImage compose(const PictureWork& work);
    // Takes a picture composed from `work` as the cell's shown one once the
    // cell shows that thumbnail; the picture shown before, when it was the
    // bare well or that of the thumbnail now leaving, becomes the one the new
    // one fades in over.
    void adopt(const PhotoCell& cell, const PictureWork& work, QImage picture);

  private:
    struct Mark {
        QImage image;
        QSizeF size;
        std::optional<QString> help;
    };
    std::vector<Mark> markRow(const palomir::v1::VersionSummary& photo, double ratio);
    const Mark& badge(const QString& label, double ratio);
    const Mark& flagMark(int flag, double ratio);
    const Mark& stars(int rating, double ratio);
    const Mark& symbolMark(const QString& name, bool semibold, const QString& help, double ratio);
    const Mark& editedMark(double ratio);
    const Mark& failureMark(double ratio);
    QImage rendered(QWidget& widget, double ratio);
    // The well of a tile of `size` with `source` aspect-filled over it at
    // `opacity`, clipped to the rounded tile.
    static QImage composed(QSizeF size, double ratio, const QColor& well, const QImage* source,
                           double opacity);
    // The cell's picture once its thumbnail is wholly there, and the one a
    // new thumbnail fades in over; each composed once per pictures, size and
    // scale.
    const QImage& shownPicture(const PhotoCell& cell, QSizeF size, const style::Theme& theme,
                               double ratio);
    const QImage& fadingFrom(const PhotoCell& cell, QSizeF size, const style::Theme& theme,
                             double ratio);
    void paintPicture(QPainter& painter, const PhotoCell& cell, const QRectF& tile,
                      const style::Theme& theme, double ratio);
    const QImage& histogramBox(double ratio);
    const QImage& histogramPicture(const PhotoCell& cell, double ratio);
    void paintContent(QPainter& painter, const PhotoCell& cell, const QRectF& tile,
                      const CellLook& look);
    void paintHistogram(QPainter& painter, const PhotoCell& cell, const QRectF& box, double ratio);

    QPointer<QWidget> marks_;
    style::FrameTicker& ticker_;
    std::map<QString, Mark> cache_;
    mutable std::optional<QSizeF> starsSize_;
};

}  // namespace palomir::library
