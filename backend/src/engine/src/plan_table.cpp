/*
 * Resolves an operator's registry identifier to the function that plans it. The pairs live in a
 * compile-time array that is searched linearly by exact name, so no state is built or changed at
 * run time. A lookup hands back the function itself, and calling it with a graph, an input node
 * and a context is left to the caller. The number of entries is exposed as well.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_color.hpp"
#include "palomir/engine/plan_detail.hpp"
#include "palomir/engine/plan_geometry.hpp"
#include "palomir/engine/plan_local.hpp"
#include "palomir/engine/plan_look.hpp"
#include "palomir/engine/plan_output.hpp"
#include "palomir/engine/plan_raw.hpp"
#include "palomir/engine/plan_retouch.hpp"
#include "palomir/engine/plan_tone.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {
namespace {

// The plan function of every registry operator, in the registry's order; the
// planner reads stages and adjustments from the registry, this table only
// finds functions.
constexpr std::array<std::pair<std::string_view, PlanFunction>, 35> k_operator_plans{{
    {"decode", plan_decode},
    {"raw_prepare", plan_raw_prepare},
    {"hot_pixels", plan_hot_pixels},
    {"highlight_reconstruction", plan_highlight_reconstruction},
    {"demosaic", plan_demosaic},
    {"orientation", plan_orientation},
    {"input_color", plan_input_color},
    {"chromatic_adaptation", plan_chromatic_adaptation},
    {"resample", plan_resample},
    {"denoise", plan_denoise},
    {"super_resolution", plan_super_resolution},
    {"lens_vignetting", plan_lens_vignetting},
    {"retouch", plan_retouch},
    {"warp", plan_warp},
    {"exposure", plan_exposure},
    {"local_tone", plan_local_tone},
    {"dehaze", plan_dehaze},
    {"local_contrast", plan_local_contrast},
    {"sharpen", plan_sharpen},
    {"hsl", plan_hsl},
    {"color_balance", plan_color_balance},
    {"curves", plan_curves},
    {"local_adjustments", plan_local_adjustments},
    {"lut_scene", plan_lut_scene},
    {"film_simulation", plan_film_simulation},
    {"tone_mapping", plan_tone_mapping},
    {"lut_display", plan_lut_display},
    {"vignette", plan_vignette},
    {"grain", plan_grain},
    {"crop_window", plan_crop_window},
    {"output_sharpen", plan_output_sharpen},
    {"watermark", plan_watermark},
    {"mask_display", plan_mask_display},
    {"output_transform", plan_output_transform},
    {"dither", plan_dither},
}};

}  // namespace

// The result carries no error path: an identifier without an entry breaks the contract, so callers
// pass only names that the table lists.
PlanFunction plan_of(std::string_view operator_id) {
    // The match is exact and case-sensitive, and the first entry wins, so a second entry under the
    // same name would never be reached.
    const auto found = std::find_if(k_operator_plans.begin(), k_operator_plans.end(),
                                    [&](const auto& entry) { return entry.first == operator_id; });
    // This has to come before the dereference below, because the end iterator points at no entry.
    PALOMIR_CHECK(found != k_operator_plans.end(),
                  "every operator of the registry has a plan function");
    return found->second;
}

// This is the declared array size, not a count of usable rows. Removing a row without lowering the
// 35 still compiles and leaves a last entry with an empty name and a null function, which is
// counted too.
std::size_t plan_function_count() { return k_operator_plans.size(); }

}  // namespace palomir::engine::detail
