#pragma once

// The pure values of a timeline pile: which of a bin's photos are drawn as
// prints, each print's tilt and shift (fixed by its id alone, so a print keeps
// its pose while the pile changes around it), its proportions and the pile's
// hit area. Pure functions; any thread.

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace palomir::library {

struct TimelinePile {
    // The pile's frame is this high; the heap stands on its bottom edge.
    static constexpr double kFrameHeight = 520;
    // At most this many prints per pile, however many photos the bin holds.
    static constexpr int kMostPrints = 16;
    // Every print asks for a thumbnail this many points wide.
    static constexpr double kThumbnailPoints = 83.2;

    // All ids up to 16; beyond, 16 spread evenly, the first and last included.
    static QStringList shownIDs(const QStringList& ids);

    // A 32-bit number from an id: 7, then h x 31 + each Unicode scalar, wrapping.
    static std::uint32_t printHash(const QString& id);

    struct Pose {
        double degrees;  // rotation about the print's centre, -3.6 ... +3.6
        double shiftX;   // -3 ... +3 points
    };
    static Pose pose(const QString& id);

    // How far each print rises above the previous one: 0 for fewer than two.
    static double step(int shown, double height);

    // A print's height over its width: the image's (a width below 1 counts as
    // 1), held to 0.68 ... 1.25; 0.75 without an image.
    static double printRatio(std::optional<QSize> pixels);

    // How far above the frame's bottom edge the pile takes the pointer: room
    // for the tallest top print and the count.
    static double hitHeight(double height, double printWidth);

    // The thumbnail size in pixels at a display scale (83 at 1, 166 at 2).
    static int thumbnailPixels(double displayScale);
};

}  // namespace palomir::library
