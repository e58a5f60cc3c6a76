/*
 * Holds the fixed table of operators, with an id, a version, a pipeline stage and the adjustments
 * that belong to each. The table and the stage names are compile-time constants, and static
 * assertions check their invariants, so a bad edit fails the build instead of a run. The functions
 * at the end give access to the whole table, find a record by id and name a stage. What they
 * return refers to static storage and stays valid for the whole program.
 */
#include "palomir/operators/registry.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "palomir/foundation/check.hpp"

namespace palomir::operators {
namespace {

using Stage = PipelineStage;

// Adjustment ids, one array per distinct list so that records share them.
constexpr std::string_view k_hot_pixels[] = {"hot_pixels"};
constexpr std::string_view k_highlight_recovery[] = {"highlight_recovery"};
constexpr std::string_view k_white_balance[] = {"white_balance"};
constexpr std::string_view k_denoise[] = {"denoise"};
constexpr std::string_view k_super_resolution[] = {"super_resolution"};
// Used by lens_vignetting; the same adjustment id also appears in k_warp, so one adjustment can
// belong to two operators.
constexpr std::string_view k_lens_correction[] = {"lens_correction"};
// Four adjustments share the single warp operator.
constexpr std::string_view k_warp[] = {"lens_correction", "orientation", "crop_rotate",
                                       "perspective"};
constexpr std::string_view k_exposure[] = {"exposure"};
constexpr std::string_view k_tone[] = {"tone"};
constexpr std::string_view k_dehaze[] = {"dehaze"};
// Shared by local_contrast and sharpen, which both answer to the one adjustment.
constexpr std::string_view k_detail[] = {"detail"};
constexpr std::string_view k_hsl[] = {"hsl"};
constexpr std::string_view k_color_balance[] = {"color_adjust", "color_grading"};
constexpr std::string_view k_curves[] = {"tone_curve", "rgb_curves"};
// Shared by lut_scene and lut_display.
constexpr std::string_view k_lut[] = {"lut"};
constexpr std::string_view k_film_simulation[] = {"film_simulation"};
constexpr std::string_view k_rendering[] = {"rendering"};
constexpr std::string_view k_vignette[] = {"vignette"};
constexpr std::string_view k_grain[] = {"grain"};

// For operators that no adjustment id is tied to.
constexpr std::span<const std::string_view> k_none{};

// Records must stay grouped by stage, in the order of the PipelineStage values; within a stage the
// assertions below leave the order free. A new record also changes the asserted count.
constexpr OperatorRecord k_registry[] = {
    {"decode", 1, Stage::source, k_none},
    {"raw_prepare", 4, Stage::raw, k_none},
    {"hot_pixels", 4, Stage::raw, k_hot_pixels},
    {"highlight_reconstruction", 4, Stage::raw, k_highlight_recovery},
    {"demosaic", 3, Stage::raw, k_none},
    {"orientation", 1, Stage::raw, k_none},
    {"input_color", 1, Stage::scene_input, k_none},
    {"chromatic_adaptation", 1, Stage::scene_input, k_white_balance},
    {"resample", 1, Stage::scene_input, k_none},
    {"denoise", 2, Stage::restoration, k_denoise},
    {"super_resolution", 1, Stage::restoration, k_super_resolution},
    {"lens_vignetting", 1, Stage::restoration, k_lens_correction},
    {"retouch", 2, Stage::retouch, k_none},
    {"warp", 3, Stage::geometry, k_warp},
    {"exposure", 1, Stage::global_adjustments, k_exposure},
    {"local_tone", 3, Stage::global_adjustments, k_tone},
    {"dehaze", 2, Stage::global_adjustments, k_dehaze},
    {"local_contrast", 2, Stage::global_adjustments, k_detail},
    {"sharpen", 2, Stage::global_adjustments, k_detail},
    {"hsl", 2, Stage::global_adjustments, k_hsl},
    {"color_balance", 4, Stage::global_adjustments, k_color_balance},
    {"curves", 2, Stage::global_adjustments, k_curves},
    {"local_adjustments", 1, Stage::local_adjustments, k_none},
    {"lut_scene", 1, Stage::look, k_lut},
    {"film_simulation", 2, Stage::look, k_film_simulation},
    {"tone_mapping", 3, Stage::look, k_rendering},
    {"lut_display", 1, Stage::look, k_lut},
    {"vignette", 1, Stage::look, k_vignette},
    {"grain", 1, Stage::look, k_grain},
    {"crop_window", 1, Stage::output, k_none},
    {"output_sharpen", 1, Stage::output, k_none},
    {"watermark", 1, Stage::output, k_none},
    {"mask_display", 1, Stage::output, k_none},
    {"output_transform", 2, Stage::output, k_none},
    {"dither", 1, Stage::output, k_none},
};

// Indexed by the numeric value of PipelineStage, so the names must follow the order of its
// enumerators. The assertion below compares the number of names but cannot notice two that are
// swapped.
constexpr std::string_view k_stage_names[] = {
    "source",  "raw",      "scene_input",        "restoration",
    "retouch", "geometry", "global_adjustments", "local_adjustments",
    "look",    "output",
};

// The invariants that documents, the module service and the planner rely on,
// checked when the table is compiled.
constexpr bool ids_are_unique() {
    // Compares each pair once, 595 comparisons for 35 records, all of them done by the compiler.
    for (std::size_t i = 0; i < std::size(k_registry); ++i) {
        for (std::size_t j = i + 1; j < std::size(k_registry); ++j) {
            if (k_registry[i].id == k_registry[j].id) return false;
        }
    }
    return true;
}

// Comparing neighbours is enough, as the order carries over from record to record. Equal stages
// pass, since several operators share one.
constexpr bool stages_never_decrease() {
    for (std::size_t i = 1; i < std::size(k_registry); ++i) {
        if (k_registry[i].stage < k_registry[i - 1].stage) return false;
    }
    return true;
}

constexpr bool versions_start_at_one() {
    for (const OperatorRecord& record : k_registry) {
        if (record.version < 1) return false;
    }
    return true;
}

// Pins the size so that adding or removing a record is a deliberate change in two places.
static_assert(std::size(k_registry) == 35);
static_assert(ids_are_unique());
static_assert(stages_never_decrease());
static_assert(versions_start_at_one());
// Relies on output being the last stage and on values that count up from 0: a stage added before
// it without a name fails here.
static_assert(std::size(k_stage_names) == static_cast<std::size_t>(PipelineStage::output) + 1);

}  // namespace

std::span<const OperatorRecord> operator_registry() { return k_registry; }

// Returns a pointer into the table, or null for an unknown id, which callers must test for.
// Matching is exact, including case.
const OperatorRecord* find_operator(std::string_view id) {
    // A plain scan: 35 short ids, and most lookups differ in length already.
    for (const OperatorRecord& record : k_registry) {
        // The sizes must match before memcmp, which reads id.size() bytes from both sides. A
        // search for "sharpen" compares bytes with "denoise" and "retouch", the earlier ids of
        // seven letters, before it finds its record.
        if (record.id.size() == id.size() &&
            std::memcmp(record.id.data(), id.data(), id.size()) == 0) {
            return &record;
        }
    }
    return nullptr;
}

std::string_view pipeline_stage_name(PipelineStage stage) {
    const auto index = static_cast<std::size_t>(stage);
    // An enum can carry a value outside its enumerators after a cast; the check stops that from
    // indexing past the names.
    PALOMIR_CHECK(index < std::size(k_stage_names), "unknown pipeline stage");
    return k_stage_names[index];
}

}  // namespace palomir::operators
