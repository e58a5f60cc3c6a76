#include "palomir/library/distinct_elision.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace palomir::library {

namespace {

// Where two texts first differ, counted from the start.
qsizetype firstDifference(const QString& a, const QString& b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shorter; ++i)
        if (a[i] != b[i]) return i;
    return shorter;
}

}  // namespace

QString distinctElidedText(const QString& text, const QStringList& others,
                           const QFontMetricsF& metrics, double width) {
    const QString middle = metrics.elidedText(text, Qt::ElideMiddle, width);
    if (middle == text) return text;
    // Where the name first parts from each other name: that letter must stay
    // in sight, or two names read alike even when their ends differ by a
    // letter or two.
    std::vector<qsizetype> partings;
    for (const QString& other : others)
        if (other != text) partings.push_back(firstDifference(text, other));
    const QChar ellipsis(0x2026);
    const auto showsPartings = [&](const QString& shortened) {
        const qsizetype cut = shortened.indexOf(ellipsis);
        if (cut < 0) return true;
        const qsizetype tail = shortened.size() - cut - 1;
        return std::all_of(partings.begin(), partings.end(),
                           [&](qsizetype at) { return at < cut || at >= text.size() - tail; });
    };
    for (const Qt::TextElideMode mode :
         std::array{Qt::ElideMiddle, Qt::ElideRight, Qt::ElideLeft}) {
        QString shortened = metrics.elidedText(text, mode, width);
        if (showsPartings(shortened)) return shortened;
    }
    // A few letters before the first parting lead into it, and the rest fills
    // what room is left.
    const qsizetype first = *std::min_element(partings.begin(), partings.end());
    const qsizetype start = std::max<qsizetype>(0, first - 3);
    const double room = std::max(0.0, width - metrics.horizontalAdvance(ellipsis));
    return QString(ellipsis) + metrics.elidedText(text.mid(start), Qt::ElideRight, room);
}

}  // namespace palomir::library
