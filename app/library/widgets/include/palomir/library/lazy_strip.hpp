#pragma once

// The geometry of a lazy strip of photo tiles and the window of items that
// have cell objects. A strip of 10^5 photos keeps cells only for the tiles
// near the visible range; moving the window tells which items appear and
// which disappear, the view's emulation of a lazy stack. Pure values: any
// thread.

#include <QRectF>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace palomir::library {

// One row of equal tiles with a spacing between them and an inset before the
// first and after the last.
struct StripLayout {
    double tileWidth = 78;
    double tileHeight = 54;
    double spacing = 4;
    double inset = 10;

    // The width of the whole row: the insets alone without tiles.
    double contentWidth(qsizetype count) const;
    // The tile's rectangle in the row, centred in a band `height` high.
    QRectF tileRect(qsizetype index, double height) const;
    // The tiles meeting [left, right): first and last (last < first: none).
    std::pair<qsizetype, qsizetype> tilesIn(double left, double right, qsizetype count) const;
    // The tile under x, if any (the gaps and insets hold none).
    std::optional<qsizetype> tileAt(double x, qsizetype count) const;
    // The scroll offset that centres the tile in a view `width` wide, held
    // to the scroll range.
    double centringOffset(qsizetype index, double width, qsizetype count) const;
};

// Which items have cell objects: the indices first…last.
class CellWindow {
  public:
    struct Moves {
        std::vector<qsizetype> appeared;
        std::vector<qsizetype> disappeared;
    };

    // Moves the window to first…last (last < first: empty); the items that
    // enter it appear, those that leave disappear, both ascending.
    Moves moveTo(qsizetype first, qsizetype last);
    // Every item leaves.
    Moves clear() { return moveTo(0, -1); }
    bool contains(qsizetype index) const { return index >= first_ && index <= last_; }
    qsizetype first() const { return first_; }
    qsizetype last() const { return last_; }

  private:
    qsizetype first_ = 0;
    qsizetype last_ = -1;
};

}  // namespace palomir::library
