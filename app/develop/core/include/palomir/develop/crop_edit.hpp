#pragma once

// The value the crop tool edits: the crop rectangle, the straightening angle,
// the proportion the crop keeps and the perspective correction. A plain value
// whose operations change it in place; any thread.
//
// The rectangle is normalised to the photo: x and width in shares of its
// width, y and height in shares of its height, origin at the top-left corner,
// y downwards; the whole photo is (0, 0, 1, 1). Operations that relate sizes
// to pixels take the photo aspect, the photo's width over its height; a
// normalised width w and height h have the pixel ratio aspect × w / h.

#include <QRectF>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/develop/crop_proportion.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class CropEdit {
  public:
    // The edges a drag moves, a set over the bits of `rawValue`.
    class Edges {
      public:
        static const Edges left;    // 1
        static const Edges right;   // 2
        static const Edges top;     // 4
        static const Edges bottom;  // 8
        static const Edges move;    // 16: the drag moves the whole crop

        constexpr Edges() = default;
        constexpr explicit Edges(std::int64_t rawValue) : rawValue_(rawValue) {}
        // The union of the members listed: {Edges::left, Edges::top}.
        constexpr Edges(std::initializer_list<Edges> members) {
            for (Edges member : members) rawValue_ |= member.rawValue_;
        }

        constexpr std::int64_t rawValue() const { return rawValue_; }
        constexpr bool isEmpty() const { return rawValue_ == 0; }
        // Every edge of `other` is in this set.
        constexpr bool contains(Edges other) const {
            return (rawValue_ & other.rawValue_) == other.rawValue_;
        }
        constexpr bool isSubset(Edges of) const { return of.contains(*this); }
        constexpr bool isSuperset(Edges of) const { return contains(of); }

        // Union, intersection, symmetric difference and subtraction.
        friend constexpr Edges operator|(Edges a, Edges b) {
            return Edges(a.rawValue_ | b.rawValue_);
        }
        friend constexpr Edges operator&(Edges a, Edges b) {
            return Edges(a.rawValue_ & b.rawValue_);
        }
        friend constexpr Edges operator^(Edges a, Edges b) {
            return Edges(a.rawValue_ ^ b.rawValue_);
        }
        friend constexpr Edges operator-(Edges a, Edges b) {
            return Edges(a.rawValue_ & ~b.rawValue_);
        }
        constexpr Edges& operator|=(Edges other) { return *this = *this | other; }
        constexpr Edges& operator&=(Edges other) { return *this = *this & other; }
        constexpr Edges& operator^=(Edges other) { return *this = *this ^ other; }
        constexpr Edges& operator-=(Edges other) { return *this = *this - other; }
        friend constexpr bool operator==(Edges a, Edges b) { return a.rawValue_ == b.rawValue_; }

      private:
        std::int64_t rawValue_ = 0;
    };

    // A crop's width over its height in pixels, and its width in photo heights.
    struct PixelAspect {
        double ratio;
        double width;
    };

    // The whole photo, not turned, without a proportion or perspective correction.
    CropEdit();

    // A crop read from the document's "crop_rotate" and "perspective" states,
    // either of which may be absent (null). Edges are percent; a missing key
    // keeps the whole photo's edge or angle 0, and a value that is not a finite
    // number reads as 0. The crop is at least 0.02 wide and high; its origin
    // is kept as stored. The proportion is free and landscape; the perspective
    // holds exactly "vertical", "horizontal" and "aspect".
    CropEdit(const palomir::v1::AdjustmentState* cropRotate,
             const palomir::v1::AdjustmentState* perspective);

    // The "crop_rotate" values to store, in this order: "crop_left",
    // "crop_top", "crop_right", "crop_bottom" (percent) and "angle".
    std::vector<std::pair<std::string, double>> cropValues() const;
    // The "perspective" values to store: "vertical", "horizontal" and
    // "aspect", 0 where the perspective lacks the key, and no other key.
    std::map<std::string, double> perspectiveValues() const;

    // The rectangle, the angle and the perspective equal; the proportion is not compared.
    bool hasSameGeometry(const CropEdit& other) const;
    // True when `previous` is absent or its angle or perspective differ from
    // this crop's: the warp of the shown photo changes.
    bool warpDiffers(const std::optional<CropEdit>& previous) const;

    PixelAspect pixelAspect(double photoAspect) const;

    // Moves the edges of a drag by normalised deltas (the pointer's translation
    // since the drag began over the shown photo's size), applied to the crop
    // as it was when the drag began. `move` alone moves the whole crop inside
    // the photo. Otherwise each listed edge moves, inside the photo and at
    // least 0.02 from the opposite edge, and then a kept proportion is fitted
    // inside, anchored at the dragged edges. A delta that is not a number is 0.
    void drag(Edges edges, double dx, double dy, double photoAspect);

    // Sets the proportion and fits the rectangle to it: the largest rectangle
    // of that proportion inside the current one, about the same centre.
    void apply(const CropProportion& proportion, double photoAspect);

    // Swaps the crop between landscape and portrait: a kept proportion is
    // turned; a free crop takes the inverse of its own pixel ratio.
    void turn(double photoAspect);

    // A rectangle of pixel ratio `ratio` whose longer side in pixels keeps the
    // length of `rect`'s longer side, shrunk to fit in the photo, about the
    // same centre and inside the photo.
    static QRectF turnedRect(const QRectF& rect, double ratio, double photoAspect);

    // All four fields equal, exactly.
    friend bool operator==(const CropEdit& a, const CropEdit& b);

    QRectF rect;
    // Straightening angle in degrees; positive turns the photo clockwise.
    double angle;
    CropProportion proportion;
    // Perspective correction under "vertical", "horizontal" and "aspect".
    std::map<std::string, double> perspective;
};

inline constexpr CropEdit::Edges CropEdit::Edges::left(1);
inline constexpr CropEdit::Edges CropEdit::Edges::right(2);
inline constexpr CropEdit::Edges CropEdit::Edges::top(4);
inline constexpr CropEdit::Edges CropEdit::Edges::bottom(8);
inline constexpr CropEdit::Edges CropEdit::Edges::move(16);

}  // namespace palomir::develop
