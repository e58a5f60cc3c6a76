#pragma once

// The mask of the lens band: where the band shows, as the alpha of an ARGB
// image of the band's size. The timeline's opening widens from the middle with
// soft edges of at most 420 points; the map's grows as a soft spot from the top
// centre down to a centre at 0.44 of the height. Both fade in over the top 24
// points and out over the bottom 34 (timeline) or 170 (map). The reveal is
// taken as given, also past 1 during a spring. GUI thread (one cache).

#include <QImage>
#include <QSize>
#include <optional>

#include "palomir/library/library_lens.hpp"

namespace palomir::library {

class FieldMask {
  public:
    // Drawn at `scale` device pixels per point; the image carries that ratio.
    static QImage draw(QSize size, double scale, LibraryLens::Kind kind, double reveal);

    // The image of the last size, scale, kind and reveal asked for, drawn once.
    const QImage& image(QSize size, double scale, LibraryLens::Kind kind, double reveal);

  private:
    struct Key {
        QSize size;
        double scale = 1;
        LibraryLens::Kind kind = LibraryLens::Kind::map;
        double reveal = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    QImage image_;
};

}  // namespace palomir::library
