/*
 * Packs pictures, given only as aspect ratios, into rows of a wanted height. Each row takes
 * pictures in order until they reach the width, then is scaled down to fill it exactly.
 */
#include "palomir/library/justified_layout.hpp"

#include <algorithm>

namespace palomir::library {

double JustifiedLayout::clampedAspectRatio(double ratio) {
    // Negated so that NaN, for which every comparison is false, also gets the fallback.
    if (!(ratio > 0)) {
        return kFallbackAspectRatio;
    }
    return std::min(std::max(ratio, kMinimumAspectRatio), kMaximumAspectRatio);
}

QList<JustifiedLayout::Row> JustifiedLayout::rows(std::span<const double> aspectRatios,
                                                  double width, double rowHeight, double spacing) {
    QList<Row> made;
    if (!(width > 0) || !(rowHeight > 0)) {
        return made;
    }
    const auto count = static_cast<qsizetype>(aspectRatios.size());
    qsizetype first = 0;
    while (first < count) {
        double sum = 0;
        qsizetype next = first;
        bool full = false;
        while (next < count) {
            sum += clampedAspectRatio(aspectRatios[static_cast<std::size_t>(next)]);
            ++next;
            const auto gaps = static_cast<double>(next - first - 1);
            if (width <= rowHeight * sum + spacing * gaps) {
                full = true;
                break;
            }
        }
        const auto gaps = static_cast<double>(next - first - 1);
        // With width 1000, row height 200, spacing 10 and ratios of 1.5, three pictures take 920
        // and four 1230, so the row closes at four with height (1000 - 30) / 6, about 161.7. A
        // last row that never fills keeps the wanted height.
        const double height = full ? (width - spacing * gaps) / sum : rowHeight;
        Row& row = made.emplace_back();
        row.items.resize(next - first);
        Item* item = row.items.data();
        for (qsizetype index = first; index < next; ++index, ++item) {
            const double ratio = clampedAspectRatio(aspectRatios[static_cast<std::size_t>(index)]);
            *item = Item{index, QSizeF(height * ratio, height)};
        }
        first = next;
    }
    return made;
}

}  // namespace palomir::library
