#pragma once

// Draws one pile of the timeline into the lens band: its heap of tilted,
// shifted prints standing on the axis (outlined in the accent while lit), the
// photo count floating above the heap's highest top edge and, while hovered,
// the glass box with the bin's time and count. Prints are painted here, never
// widgets. GUI thread (fonts); one painter each.

#include <QImage>
#include <QPainter>
#include <QString>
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

void paintPile(QPainter& painter, const style::Theme& theme, const PileItem& item,
               const TimelineLayout& layout, const PileLooks& looks, const PrintImage& image,
               const PrintSelected& selected, bool reduceTransparency);

// Draws one print of `width` with its bottom centre at the origin of the
// painter (already shifted and rotated by the caller's pose); `shadow` false
// leaves out its drop shadow (for the heap's silhouette).
void paintPrint(QPainter& painter, const QImage* image, double width, bool isSelected,
                bool shadow = true);

}  // namespace palomir::library
