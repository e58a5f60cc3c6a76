/*
 * Holds the crop rectangle, angle, proportion and perspective while they are edited, and converts
 * them from and to the parameters of a document. The rectangle is in fractions of the photo, from
 * 0 to 1, while the document uses percentages. Proportions are ratios in pixels, so they are
 * divided by the photo's aspect before they are applied to the rectangle. Dragging, choosing a
 * proportion and turning all compute a size first and then place it inside the photo.
 */
#include "palomir/develop/crop_edit.hpp"

#include <algorithm>
#include <cmath>

#include "crop_arithmetic.hpp"
#include "palomir/develop/exact_geometry.hpp"

namespace palomir::develop {

namespace {

using detail::floored;
using detail::photoAspectOf;

// The smallest width and height an edge drag leaves, and a crop read from a
// document has.
constexpr double kMinimumSize = 0.02;

// These keys decide both what is read from a document and what perspectiveValues() returns.
const char* const perspectiveKeys[] = {"vertical", "horizontal", "aspect"};

std::map<std::string, double> neutralPerspective() {
    return {{"vertical", 0}, {"horizontal", 0}, {"aspect", 0}};
}

// A parameter's number; anything else, a missing value and a number that is
// not finite read as 0.
double numberOf(const palomir::v1::ParameterValue& value) {
    if (value.value_case() != palomir::v1::ParameterValue::kNumber) return 0;
    return std::isfinite(value.number()) ? value.number() : 0;
}

void readNumber(const palomir::v1::AdjustmentState& state, const char* key, double& into) {
    const auto found = state.parameters().find(key);
    // A missing key leaves the caller's default in place, while a present value that is no finite
    // number writes 0. So an absent "crop_right" stays 100, but a text there becomes 0.
    if (found != state.parameters().end()) into = numberOf(found->second);
}

// The largest size of normalised width-to-height ratio `ratio` inside a
// width and height. A ratio of 0 is the limit of ever narrower sizes.
QSizeF fitted(double width, double height, double ratio) {
    // Inside 0.8 by 0.5, a ratio of 1 gives 0.5 by 0.5 and a ratio of 2 gives 0.8 by 0.4. A ratio
    // of 0 must take the first branch, as the second divides by it.
    if (ratio < width / floored(height) || !(ratio > 0)) return {ratio * height, height};
    return {width, width / ratio};
}

// An origin for a size: the wanted origin held inside the photo; sizes above
// the photo's are cut to it.
QRectF placed(double x, double y, double width, double height) {
    // The size is cut before the origin is held, so that 1 - width can't be negative. A width of
    // 0.3 wanted at 0.9 lands at 0.7.
    width = std::min(width, 1.0);
    height = std::min(height, 1.0);
    return {std::min(std::max(x, 0.0), 1 - width), std::min(std::max(y, 0.0), 1 - height), width,
            height};
}

QRectF centred(const QRectF& around, const QSizeF& size) {
    // The centre stays where it was unless the photo's bounds push the rectangle back.
    return placed(around.center().x() - size.width() / 2, around.center().y() - size.height() / 2,
                  size.width(), size.height());
}

}  // namespace

CropEdit::CropEdit()
    : rect(0, 0, 1, 1),
      angle(0),
      proportion(CropProportion::free()),
      perspective(neutralPerspective()) {}

// Starts from the neutral edit, so a null state leaves the whole photo or the neutral perspective.
CropEdit::CropEdit(const palomir::v1::AdjustmentState* cropRotate,
                   const palomir::v1::AdjustmentState* perspectiveState)
    : CropEdit() {
    double left = 0, top = 0, right = 100, bottom = 100, degrees = 0;
    if (cropRotate) {
        readNumber(*cropRotate, "crop_left", left);
        readNumber(*cropRotate, "crop_top", top);
        readNumber(*cropRotate, "crop_right", right);
        readNumber(*cropRotate, "crop_bottom", bottom);
        readNumber(*cropRotate, "angle", degrees);
    }
    // A right edge at or left of the left edge gives the minimum: 50 and 50 become a width of
    // 0.02.
    rect = QRectF(left / 100, top / 100, std::max(right / 100 - left / 100, kMinimumSize),
                  std::max(bottom / 100 - top / 100, kMinimumSize));
    angle = degrees;
    if (perspectiveState) {
        for (const char* key : perspectiveKeys)
            readNumber(*perspectiveState, key, perspective[key]);
    }
}

std::vector<std::pair<std::string, double>> CropEdit::cropValues() const {
    return {{"crop_left", rect.x() * 100},
            {"crop_top", rect.y() * 100},
            {"crop_right", (rect.x() + rect.width()) * 100},
            {"crop_bottom", (rect.y() + rect.height()) * 100},
            {"angle", angle}};
}

std::map<std::string, double> CropEdit::perspectiveValues() const {
    std::map<std::string, double> values;
    for (const char* key : perspectiveKeys) {
        const auto found = perspective.find(key);
        // A key missing from the map is written as 0, so the result has the same keys each time.
        values[key] = found == perspective.end() ? 0 : found->second;
    }
    return values;
}

bool CropEdit::hasSameGeometry(const CropEdit& other) const {
    // Compares exactly, without tolerance, and leaves out the proportion, which operator== adds.
    return exactlyEqual(rect, other.rect) && angle == other.angle &&
           perspective == other.perspective;
}

bool CropEdit::warpDiffers(const std::optional<CropEdit>& previous) const {
    // The rectangle plays no part here: moving or resizing the crop alone is no difference.
    // Without a previous edit the answer is true.
    return !previous || previous->angle != angle || previous->perspective != perspective;
}

bool operator==(const CropEdit& a, const CropEdit& b) {
    return a.hasSameGeometry(b) && a.proportion == b.proportion;
}

CropEdit::PixelAspect CropEdit::pixelAspect(double photoAspect) const {
    // Measured in photo heights. In a photo of aspect 1.5, a crop of 0.5 by 0.75 is 0.75 wide and
    // has the ratio 1.
    const double width = photoAspectOf(photoAspect) * rect.width();
    return {width / floored(rect.height()), width};
}

void CropEdit::drag(Edges edges, double dx, double dy, double photoAspect) {
    // A movement that is not a number counts as none, or it would spread into the rectangle.
    if (std::isnan(dx)) dx = 0;
    if (std::isnan(dy)) dy = 0;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (edges == Edges::move) {
        // Moving keeps the size and stops at the bounds: x 0.5 with width 0.4 moved by 0.3 ends at
        // 0.6.
        rect = QRectF(std::min(std::max(x + dx, 0.0), 1 - w),
                      std::min(std::max(y + dy, 0.0), 1 - h), w, h);
        return;
    }

    // Each listed edge moves, keeping the minimum size towards the opposite
    // edge; the photo's bounds come last, so that a crop already narrower
    // than the minimum is not pushed out of the photo.
    double minX = x, maxX = x + w, minY = y, maxY = y + h;
    // With the left edge at 0.2 and the right at 0.5, a drag of 0.4 stops at 0.48.
    if (edges.contains(Edges::left)) minX = std::max(std::min(minX + dx, maxX - kMinimumSize), 0.0);
    if (edges.contains(Edges::top)) minY = std::max(std::min(minY + dy, maxY - kMinimumSize), 0.0);
    if (edges.contains(Edges::bottom)) {
        maxY = std::min(std::max(maxY + dy, minY + kMinimumSize), 1.0);
    }
    if (edges.contains(Edges::right)) {
        maxX = std::min(std::max(maxX + dx, minX + kMinimumSize), 1.0);
    }
    const double width = maxX - minX, height = maxY - minY;

    const std::optional<double> ratio = proportion.ratio(photoAspect);
    // A proportion without a ratio takes the dragged rectangle as it is.
    if (!ratio) {
        rect = QRectF(minX, minY, width, height);
        return;
    }
    // A square in a photo of aspect 1.5 has the normalised ratio 1 / 1.5, about 0.667.
    const QSizeF size = fitted(width, height, *ratio / photoAspectOf(photoAspect));
    // On each axis the edge opposite the dragged one stays put; an axis without a dragged edge
    // keeps its centre.
    double fitX = minX + width / 2 - size.width() / 2;
    if (edges.contains(Edges::left)) {
        fitX = maxX - size.width();
    } else if (edges.contains(Edges::right)) {
        fitX = minX;
    }
    double fitY = minY + height / 2 - size.height() / 2;
    if (edges.contains(Edges::top)) {
        fitY = maxY - size.height();
    } else if (edges.contains(Edges::bottom)) {
        fitY = minY;
    }
    rect = placed(fitX, fitY, size.width(), size.height());
}

void CropEdit::apply(const CropProportion& chosen, double photoAspect) {
    proportion = chosen;
    const std::optional<double> ratio = chosen.ratio(photoAspect);
    if (!ratio) return;
    // The new size is fitted inside the present crop, so choosing a proportion does not enlarge
    // it.
    rect = centred(rect, fitted(rect.width(), rect.height(), *ratio / photoAspectOf(photoAspect)));
}

void CropEdit::turn(double photoAspect) {
    CropProportion turned = proportion;
    // Flipped on a copy, which is stored only if it has a ratio. Otherwise the proportion stays as
    // it was and the crop's own ratio is inverted.
    turned.portrait = !turned.portrait;
    double target;
    if (const std::optional<double> ratio = turned.ratio(photoAspect)) {
        proportion = turned;
        target = *ratio;
    } else {
        target = 1 / pixelAspect(photoAspect).ratio;
    }
    rect = turnedRect(rect, target, photoAspect);
}

QRectF CropEdit::turnedRect(const QRectF& rect, double ratio, double photoAspect) {
    const double aspect = photoAspectOf(photoAspect);
    // The longer side in photo heights carries over to the turned crop. With aspect 1.5, a crop of
    // 0.6 by 0.6 has a longer side of 0.9; turned to the ratio 0.667 it becomes 0.4 by 0.9.
    const double longer = std::max(rect.height(), aspect * rect.width());
    double width, height;
    if (ratio >= 1) {
        width = longer / aspect;
        height = longer / ratio;
    } else {
        width = ratio * longer / aspect;
        height = longer;
    }
    // One common factor shrinks both sides, which keeps the ratio where cutting one side would
    // not. The whole photo at aspect 1.5 first gives 0.667 by 1.5, then about 0.444 by 1.
    const double scale = std::min({1.0, 1 / width, 1 / height});
    return centred(rect, QSizeF(width * scale, height * scale));
}

}  // namespace palomir::develop
