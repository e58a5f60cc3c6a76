/*
 * Works out the geometry of a pile of prints without keeping state: which ids are shown, how each
 * print lies, how far apart they stand and how tall the hit area is.
 */
#include "palomir/library/timeline_pile.hpp"

#include <algorithm>

namespace palomir::library {

QStringList TimelinePile::shownIDs(const QStringList& ids) {
    const qsizetype n = ids.size();
    if (n <= kMostPrints) return ids;
    QStringList shown;
    shown.reserve(kMostPrints);
    // Spreads the picks evenly and keeps both ends: k = 0 gives index 0 and the last k gives n -
    // 1.
    for (qsizetype k = 0; k < kMostPrints; ++k)
        shown.append(ids.at((n - 1) * k / (kMostPrints - 1)));
    return shown;
}

std::uint32_t TimelinePile::printHash(const QString& id) {
    std::uint32_t h = 7;
    for (const char32_t scalar : id.toUcs4()) h = h * 31u + std::uint32_t(scalar);
    return h;
}

TimelinePile::Pose TimelinePile::pose(const QString& id) {
    // An id gets the same pose each time: "A" hashes to 7 * 31 + 65 = 282, which gives -0.9 and 0.
    const std::uint32_t h = printHash(id);
    return Pose{(double(h % 9) - 4) * 0.9, double((h >> 4) % 7) - 3};
}

double TimelinePile::step(int shown, double height) {
    if (shown < 2) return 0;
    return (height - 42) / double(shown - 1);
}

double TimelinePile::printRatio(std::optional<QSize> pixels) {
    if (!pixels) return 0.75;
    const double width = std::max(1, pixels->width());
    return std::clamp(double(pixels->height()) / width, 0.68, 1.25);
}

double TimelinePile::hitHeight(double height, double printWidth) {
    return height + std::max(1.25 * printWidth - 42, 0.0) + 26;
}

int TimelinePile::thumbnailPixels(double displayScale) {
    return int(displayScale * kThumbnailPoints);
}

}  // namespace palomir::library
