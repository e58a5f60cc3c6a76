#pragma once

// The catalogue of the 23 global adjustments an edit document holds, one
// state per adjustment. Descriptors are constant data that live for the whole
// process; any thread may read them. The catalogue's pointer array is filled
// once, under a thread-safe one-time initialisation, on first use.

#include <cstdint>
#include <span>
#include <string_view>

#include "palomir/adjustments/parameter.hpp"

namespace palomir::adjustments {

// The inspector section an adjustment belongs to.
enum class UiGroup : std::uint8_t {
    light = 0,
    color = 1,
    detail = 2,
    optics = 3,
    geometry = 4,
    effects = 5,
    quality = 6,
};

// The category under which a client shows that a photo carries this kind of
// edit. `geometry` also selects what a before/after comparison carries over.
enum class BadgeCategory : std::uint8_t {
    basic = 0,
    geometry = 1,
    local = 2,
    retouch = 3,
    ai = 4,
    look = 5,
    detail = 6,
};

// Turns the value map of one version into that of the next. Runs before
// validation, on maps of the older version.
using Migration = AdjustmentValues (*)(const AdjustmentValues&);

// True when the (validated) values have no visible effect.
using NeutralPredicate = bool (*)(const AdjustmentValues&);

struct AdjustmentDescriptor {
    std::string_view id = {};
    // Version of the value map; documents store it with each adjustment state.
    std::uint32_t version = 1;
    std::string_view label_key = {};
    std::string_view label_en = {};
    std::string_view description_key = {};
    std::string_view description_en = {};
    UiGroup ui_group = UiGroup::light;
    // "sliders", or "custom:" and the name of a panel of its own.
    std::string_view ui_hint = {};
    BadgeCategory badge_category = BadgeCategory::basic;
    std::span<const ParameterDescriptor> parameters = {};  // in presentation order
    bool presettable = true;
    bool enabled_by_default = true;
    // Starts enabled only in the default document of a camera RAW photo.
    bool raw_only = false;
    // Entry k turns a map of version k+1 into one of version k+2.
    std::span<const Migration> migrations = {};
    NeutralPredicate is_neutral = nullptr;
};

// The 23 descriptors in catalogue order; every pass over all adjustments
// follows it. Returns the same span on every call.
std::span<const AdjustmentDescriptor* const> adjustment_catalogue();

// The descriptor with exactly that id, or null.
const AdjustmentDescriptor* find_adjustment(std::string_view id);

// True for the adjustments a stored document must carry: exposure, rendering
// and white_balance.
bool is_required_adjustment(std::string_view id);

const AdjustmentDescriptor& white_balance_descriptor();
const AdjustmentDescriptor& highlight_recovery_descriptor();
const AdjustmentDescriptor& hot_pixels_descriptor();
const AdjustmentDescriptor& denoise_descriptor();
const AdjustmentDescriptor& super_resolution_descriptor();
const AdjustmentDescriptor& lens_correction_descriptor();
const AdjustmentDescriptor& orientation_descriptor();
const AdjustmentDescriptor& crop_rotate_descriptor();
const AdjustmentDescriptor& perspective_descriptor();
const AdjustmentDescriptor& exposure_descriptor();
const AdjustmentDescriptor& tone_descriptor();
const AdjustmentDescriptor& dehaze_descriptor();
const AdjustmentDescriptor& detail_descriptor();
const AdjustmentDescriptor& hsl_descriptor();
const AdjustmentDescriptor& color_adjust_descriptor();
const AdjustmentDescriptor& color_grading_descriptor();
const AdjustmentDescriptor& tone_curve_descriptor();
const AdjustmentDescriptor& rgb_curves_descriptor();
const AdjustmentDescriptor& lut_descriptor();
const AdjustmentDescriptor& film_simulation_descriptor();
const AdjustmentDescriptor& rendering_descriptor();
const AdjustmentDescriptor& vignette_descriptor();
const AdjustmentDescriptor& grain_descriptor();

}  // namespace palomir::adjustments
