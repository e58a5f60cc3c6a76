/*
 * Describes the shape a crop is held to: a kind, which is free, original or a ratio, together with
 * a portrait flag. Ratios built from a size carry the longer side first, and the flag alone tells
 * which way they stand. fromSize and matching turn measured numbers into a proportion, while ratio
 * and text turn one back into a width over height or a label.
 */
#include "palomir/develop/crop_proportion.hpp"

#include <cmath>

#include "crop_arithmetic.hpp"

namespace palomir::develop {

// Only a ratio with equal sides cannot turn, as 1:1 is the same both ways; free and original can.
bool CropProportion::Kind::canTurn() const { return !(isRatio() && width_ == height_); }

// The sides count only for ratios. They are compared one by one, not by quotient.
bool operator==(const CropProportion::Kind& a, const CropProportion::Kind& b) {
    if (a.case_ != b.case_) return false;
    return !a.isRatio() || (a.width_ == b.width_ && a.height_ == b.height_);
}

// Built once on first use and shared by reference. The longer side comes first in each entry, and
// matching takes the first that fits.
const std::vector<CropProportion::Kind>& CropProportion::offered() {
    static const std::vector<Kind> kinds{Kind::ratio(1, 1), Kind::ratio(5, 4),  Kind::ratio(4, 3),
                                         Kind::ratio(3, 2), Kind::ratio(7, 5),  Kind::ratio(16, 9),
                                         Kind::ratio(2, 1), Kind::ratio(65, 24)};
    return kinds;
}

std::optional<CropProportion> CropProportion::fromSize(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return CropProportion(Kind::ratio(std::max(width, height), std::min(width, height)),
                          width < height);
}

// Tries both orientations of the custom ratio and then of the offered ones. An aspect of 0.8 fails
// 5 / 4 = 1.25 but meets 4 / 5, giving 5:4 in portrait. An aspect of 1.503 is 0.2 % off 3:2 and
// matches; 1.51 is about 0.7 % off and does not.
CropProportion CropProportion::matching(const std::optional<Kind>& custom, double aspect) {
    // A relative tolerance: 0.5 % of the ratio.
    const auto near = [aspect](double ratio) { return std::abs(ratio / aspect - 1) < 0.005; };
    const auto match = [&](const Kind& kind) -> std::optional<CropProportion> {
        if (!kind.isRatio()) return std::nullopt;
        if (near(kind.width() / kind.height())) return CropProportion(kind, false);
        if (near(kind.height() / kind.width())) return CropProportion(kind, true);
        return std::nullopt;
    };
    if (custom) {
        if (auto found = match(*custom)) return *found;
    }
    for (const Kind& kind : offered()) {
        if (auto found = match(kind)) return *found;
    }
    return CropProportion(Kind::free(), aspect < 1);
}

std::optional<double> CropProportion::ratio(double photoAspect) const {
    switch (kind.which()) {
        case Kind::Case::ratio:
            return portrait ? kind.height() / kind.width() : kind.width() / kind.height();
        case Kind::Case::original: {
            const double aspect = detail::photoAspectOf(photoAspect);
            // The portrait flag decides the orientation, not the photo: a photo of aspect 0.8
            // gives 1.25 in landscape and 0.8 in portrait.
            const double longFirst = std::max(aspect, 1 / aspect);
            return portrait ? 1 / longFirst : longFirst;
        }
        case Kind::Case::free:
            break;
    }
    return std::nullopt;
}

namespace {

// Up to two fraction digits, trailing zeros and a bare separator dropped.
QString ratioNumber(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', 2);
    const QString separator = plain.decimalPoint();
    // Zeros are dropped only behind a decimal separator, and the loop stops at it: "1.50" becomes
    // "1.5", and "100.00" becomes "100", not "1".
    if (text.contains(separator)) {
        const QString zero = plain.zeroDigit();
        while (text.endsWith(zero)) text.chop(zero.size());
        if (text.endsWith(separator)) text.chop(separator.size());
    }
    return text;
}

}  // namespace

std::optional<QString> CropProportion::text(const QLocale& locale) const {
    if (!kind.isRatio()) return std::nullopt;
    const QString width = ratioNumber(kind.width(), locale);
    const QString height = ratioNumber(kind.height(), locale);
    return portrait ? height + QLatin1Char(':') + width : width + QLatin1Char(':') + height;
}

}  // namespace palomir::develop
