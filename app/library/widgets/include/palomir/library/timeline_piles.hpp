#pragma once

// Draws one pile of the timeline into the lens band: its heap of tilted,
// shifted prints standing on the axis (outlined in the accent while lit), the
// photo count floating above the heap's highest top edge and, while hovered,
// the glass box with the bin's time and count. Prints are painted here, never
// widgets. GUI thread (fonts); one painter each.

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <functional>

#include "palomir/library/timeline_content.hpp"

namespace palomir::style {
class Theme;
}

namespace palomir::library {

struct PileLooks {
    bool lit = false;        // hovered, or all photos selected
    bool showsTime = false;  // the pile is hovered
    QString time;            // the bin's time text
};

// A print's thumbnail, null while it has none.
using PrintImage = std::function<const QImage*(const QString& id)>;
using PrintSelected = std::function<bool(const QString& id)>;

// The accent yellow of the outline, the count and selected prints.
QColor pileAccent();

// The smallest y of the heap's prints as drawn (tilts and shifts included),
// in lens coordinates.
double printTops(const PileItem& item, const TimelineLayout& layout, const PrintImage& image);

// Prints drawn once, tilted as they stand, into images of the device's
// pixels, and drawn again from them while their width, picture and looks
// stay: a drag moves the piles without drawing their prints' paths again.
// A change of width or display scale (a zoom) starts afresh.
class PrintSprites {
  public:
    // Draws a print as paintPrint does under `place` (the print's bottom
    // centre, shifted and rotated), from its sprite; false, drawing nothing,
    // when the painter's transform is more than a translation.
    bool paint(QPainter& painter, const QTransform& place, double degrees, const QString& id,
               const QImage* image, double width, bool isSelected, bool shadow);
    qsizetype size() const { return sprites_.size(); }

  private:
    struct Sprite {
        QImage image;
        QPointF topLeft;  // from the print's bottom centre, in points
    };
    QHash<QString, Sprite> sprites_;
    double width_ = 0;
    double scale_ = 0;
};

// `sprites`, when given, keeps the prints' drawings from one paint to the next.
void paintPile(QPainter& painter, const style::Theme& theme, const PileItem& item,
               const TimelineLayout& layout, const PileLooks& looks, const PrintImage& image,
               const PrintSelected& selected, bool reduceTransparency,
               PrintSprites* sprites = nullptr);

// The glass box with a pile's time and count, beside its heap; the lens
// draws the hovered pile's box after every pile, so that none covers it.
void paintPileTime(QPainter& painter, const style::Theme& theme, const PileItem& item,
                   const TimelineLayout& layout, const QString& time, bool reduceTransparency);

// Draws one print of `width` with its bottom centre at the origin of the
// painter (already shifted and rotated by the caller's pose); `shadow` false
// leaves out its drop shadow (for the heap's silhouette).
void paintPrint(QPainter& painter, const QImage* image, double width, bool isSelected,
                bool shadow = true);

}  // namespace palomir::library
