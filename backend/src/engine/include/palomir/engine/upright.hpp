#pragma once

// Straightening from guides: the user draws lines that should be vertical or
// horizontal, and a damped least-squares fit (Levenberg-Marquardt) finds the
// straightening angle and the vertical and horizontal perspective corrections
// that make them so. Every trial maps the guides through the document's own
// geometry, so orientation, lens correction and aspect count exactly as the
// render applies them.
//
// Keeps no state: any thread, calls independent of each other.

#include <optional>
#include <span>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::engine {

struct GuidePoint {
    double x = 0.0;
    double y = 0.0;
};

// A line in the source space of the coordinate mapping (normalised).
struct Guide {
    GuidePoint start;
    GuidePoint end;
    bool horizontal = false;  // false: the line should become vertical
};

// For "crop_rotate" "angle" (degrees, -45 to 45) and "perspective"
// "vertical" and "horizontal" (-100 to 100).
struct Upright {
    double angle = 0.0;
    double vertical = 0.0;
    double horizontal = 0.0;
};

// At most this many guides are fitted at once.
inline constexpr std::size_t k_max_guides = 16;

// The values that straighten the guides. Errors: INVALID_ARGUMENT "an
// argument is not valid" (argument "guides") for no guide, more than 16, an
// end that is not finite, a guide whose ends are one point, or a guide beyond
// the photo's horizon at the start; those of the coordinate mapping,
// unchanged. A fit that finds no better step returns the best values so far.
Result<Upright> upright_from_guides(const Source& source, const document::EditDocument& document,
                                    std::span<const Guide> guides,
                                    const LibraryDefinitions& definitions);

namespace detail {

// Per guide the sine of its tilt from its wanted direction in the output of
// the trial, then two faint pulls of the perspective values towards 0; none
// when a guide cannot be placed in the output.
Result<std::optional<std::vector<double>>> guide_residuals(const Source& source,
                                                           const document::EditDocument& document,
                                                           std::span<const Guide> guides,
                                                           const LibraryDefinitions& definitions,
                                                           const Upright& trial);

}  // namespace detail
}  // namespace palomir::engine
