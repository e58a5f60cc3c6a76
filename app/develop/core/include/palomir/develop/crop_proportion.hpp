#pragma once

// The proportion a crop keeps: a ratio of width to height (possibly turned to
// portrait), the photo's own proportion, or none. Plain values; any thread.

#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

namespace palomir::develop {

class CropProportion {
  public:
    // Which proportion: a fixed ratio, written long side first (3:2, not 2:3),
    // none, or the photo's own.
    class Kind {
      public:
        enum class Case { ratio, free, original };

        // Both sides finite and greater than 0.
        static Kind ratio(double width, double height) { return Kind(Case::ratio, width, height); }
        static Kind free() { return Kind(Case::free, 0, 0); }
        static Kind original() { return Kind(Case::original, 0, 0); }

        Case which() const { return case_; }
        bool isRatio() const { return case_ == Case::ratio; }
        // The sides of a ratio; 0 for the other kinds.
        double width() const { return width_; }
        double height() const { return height_; }

        // Whether turning to portrait changes anything: false only for a ratio
        // whose sides are equal (1:1).
        bool canTurn() const;

        // Ratios with equal sides, or the same kind without sides.
        friend bool operator==(const Kind& a, const Kind& b);

      private:
        Kind(Case which, double width, double height)
            : case_(which), width_(width), height_(height) {}

        Case case_;
        double width_;
        double height_;
    };

    explicit CropProportion(Kind kind = Kind::free(), bool portrait = false)
        : kind(kind), portrait(portrait) {}

    // No proportion, landscape.
    static CropProportion free() { return CropProportion(); }
    // The ratios the crop options offer, in their order: 1:1, 5:4, 4:3, 3:2,
    // 7:5, 16:9, 2:1, 65:24.
    static const std::vector<Kind>& offered();

    // A proportion from a width and a height the user entered: the longer side
    // first, portrait when the width is the shorter; none unless both are
    // finite and greater than 0.
    static std::optional<CropProportion> fromSize(double width, double height);

    // The proportion that a crop of `aspect` (width over height in pixels)
    // already has: the custom ratio, when given, then the offered ones, each
    // tried landscape and then portrait, within 0.5 % of the ratio; otherwise
    // free, portrait when the aspect is below 1.
    static CropProportion matching(const std::optional<Kind>& custom, double aspect);

    // The proportion's width over height in pixels for a photo of
    // `photoAspect` (width over height); none for free. The photo's own
    // proportion is its long side first (at least 1), inverted for portrait;
    // a photo aspect below 0.0001, or not a number, counts as 0.0001.
    std::optional<double> ratio(double photoAspect) const;

    // A ratio as width, ":" and height (height first for portrait), each in
    // the locale's digits with up to two fraction digits and no grouping
    // ("1.85:1", "1,85:1", "9:16", "1000:1"); none for free and original.
    // Without a locale, the default one, which is the launch language's.
    std::optional<QString> text(const QLocale& locale = QLocale()) const;

    friend bool operator==(const CropProportion& a, const CropProportion& b) {
        return a.kind == b.kind && a.portrait == b.portrait;
    }

    Kind kind;
    // A ratio w:h is used as h:w, and the photo's proportion as its inverse.
    bool portrait;
};

}  // namespace palomir::develop
