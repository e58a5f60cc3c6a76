#pragma once

// Draws photo cells and their outlines. The design system's marks (the
// format badge, the flag mark, the stars) are drawn by their own widgets,
// kept hidden under the host over the photo's mark ground and rendered once
// per look into a cache; a cell's base and thumbnail are composed once per
// thumbnail, size and scale. GUI thread.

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
void paintTileOutline(QPainter& painter, const QRectF& tile, double radius, const QColor& color, double width,
                      bool accentEdge, const style::Theme& theme, double ratio);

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
    std::optional<QString> markHelp(const palomir::v1::VersionSummary& photo, const QRectF& tile, QPointF point,
                                    double ratio);
    // Forgets every cached look (a new theme or scale).
    void forget();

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
    const QImage& tilePicture(const PhotoCell& cell, const QRectF& tile, const style::Theme& theme, double ratio);
    void paintContent(QPainter& painter, const PhotoCell& cell, const QRectF& tile, const CellLook& look);
    void paintHistogram(QPainter& painter, const PhotoCell& cell, const QRectF& box, double ratio);

    QPointer<QWidget> marks_;
    style::FrameTicker& ticker_;
    std::map<QString, Mark> cache_;
    mutable std::optional<QSizeF> starsSize_;
};

}  // namespace palomir::library
