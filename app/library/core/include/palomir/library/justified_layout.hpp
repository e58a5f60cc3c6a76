#pragma once

// Justified rows: each row takes as many pictures as fit at the target height,
// then a full row is scaled so that its pictures and gaps fill the width exactly.
// Knows only aspect ratios (width over height). Pure; any thread.

#include <QList>
#include <QSizeF>
#include <QtGlobal>
#include <span>

namespace palomir::library {

class JustifiedLayout {
  public:
    JustifiedLayout() = delete;

    // For a ratio that is not above 0 (missing, negative, not a number).
    static constexpr double kFallbackAspectRatio = 1.5;
    // Every other ratio is clamped into this closed range.
    static constexpr double kMinimumAspectRatio = 0.25;
    static constexpr double kMaximumAspectRatio = 4;

    struct Item {
        qsizetype index = 0;  // position of the picture in the input
        QSizeF size;

        friend bool operator==(const Item& a, const Item& b) {
            return a.index == b.index && a.size.width() == b.size.width() &&
                   a.size.height() == b.size.height();
        }
    };

    struct Row {
        QList<Item> items;  // left to right

        // The first item's height, 0 for a row without items.
        double height() const { return items.isEmpty() ? 0 : items.front().size.height(); }

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The ratio a picture is laid out with.
    static double clampedAspectRatio(double ratio);

    // Every picture once, in input order, row after row. Full rows are at most
    // rowHeight high and fill width exactly, gaps included; a last row that never
    // filled keeps rowHeight. No rows when width or rowHeight is not above 0.
    static QList<Row> rows(std::span<const double> aspectRatios, double width, double rowHeight,
                           double spacing);
};

}  // namespace palomir::library
