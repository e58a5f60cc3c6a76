/*
 * Gathers the adjustment descriptors into one fixed table and finds them by id.
 */
#include "palomir/adjustments/descriptor.hpp"

#include <array>

namespace palomir::adjustments {
namespace {

using Catalogue = std::array<const AdjustmentDescriptor*, 23>;

}  // namespace

// The array size in Catalogue has to match this list: a larger size would leave null pointers at
// the end, which find_adjustment() would dereference, and a smaller one does not compile.
std::span<const AdjustmentDescriptor* const> adjustment_catalogue() {
    // A function-local static: its initialisation is safe against concurrent
    // first calls, and later calls read it without a lock.
    static const Catalogue catalogue = {
        &white_balance_descriptor(),
        &highlight_recovery_descriptor(),
        &hot_pixels_descriptor(),
        &denoise_descriptor(),
        &super_resolution_descriptor(),
        &lens_correction_descriptor(),
        &orientation_descriptor(),
        &crop_rotate_descriptor(),
        &perspective_descriptor(),
        &exposure_descriptor(),
        &tone_descriptor(),
        &dehaze_descriptor(),
        &detail_descriptor(),
        &hsl_descriptor(),
        &color_adjust_descriptor(),
        &color_grading_descriptor(),
        &tone_curve_descriptor(),
        &rgb_curves_descriptor(),
        &lut_descriptor(),
        &film_simulation_descriptor(),
        &rendering_descriptor(),
        &vignette_descriptor(),
        &grain_descriptor(),
    };
    // The returned span views the static array, so it stays valid after the call.
    return catalogue;
}

// Scans the table in order for an exact, case-sensitive match. An unknown id gives null, which
// callers have to test for.
const AdjustmentDescriptor* find_adjustment(std::string_view id) {
    for (const AdjustmentDescriptor* descriptor : adjustment_catalogue()) {
        if (descriptor->id == id) {
            return descriptor;
        }
    }
    return nullptr;
}

// These literals repeat ids from the descriptors, so renaming one there means changing it here
// too.
bool is_required_adjustment(std::string_view id) {
    return id == "exposure" || id == "rendering" || id == "white_balance";
}

}  // namespace palomir::adjustments
