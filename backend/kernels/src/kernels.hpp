/*
 * Connects the kernel sources to the table: a source fills a KernelDescription with the help of
 * the binding functions, and library_kernels gathers the listed ones for palomir_kernel_table.
 * Inside a kernel the texture helpers have a fixed order. float_channels settles the format,
 * texels_inside checks a span, and only then may float_texel or writable_texel turn coordinates
 * into a pointer, as those two check nothing. A failed check is reported as k_bad_arguments,
 * against 0 for success.
 */
#pragma once

// The kernels of the library, each defined in a source of its own, the
// threadgroup limits they share and the helpers the operators' kernels use to
// declare their bindings and reach their textures.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "palomir/kernels/kernel_table.hpp"
#include "palomir/kernels/texture_rows.hpp"

namespace palomir::kernels {

// A threadgroup of 64 x 16 threads covers 64 pixels of 16 rows: rows long
// enough for vector loops, groups small enough to share work evenly.
inline constexpr std::uint32_t k_execution_width = 64;
// 1024 / 64 gives the 16 rows of a group; a change to either constant should leave a whole number
// of rows.
inline constexpr std::uint32_t k_max_threads_per_group = 1024;

// A compute kernel without function constants, over `bindings`, within the
// threadgroup limits above.
template <std::size_t N>
constexpr KernelDescription plain_kernel(const char* name, const BindingDeclaration (&bindings)[N],
                                         KernelEntry run) {
    // N is deduced from the array, so the count cannot drift from the bindings. The description
    // refers to the array instead of holding it, so the array must outlive it: one at namespace
    // scope does, a local one would not. nullptr and 0 stand for the empty list of function
    // constants. k_hsl, k_hot_pixels and k_lens_vignetting write out the same fields by hand, so a
    // change to the field order has to be made there too.
    return {name,
            FunctionType::kernel,
            nullptr,
            0,
            bindings,
            N,
            k_execution_width,
            k_max_threads_per_group,
            run};
}

// A const at namespace scope is local to its source unless an earlier declaration says extern. A
// source that defines one of these must therefore include this header, or library_kernels would
// find nothing to link against. A definition with a misspelt name still compiles by itself and
// shows up only at link time, once the declared name is used.
extern const KernelDescription k_copy_convert;
extern const KernelDescription k_pack_rgb;
extern const KernelDescription k_unpack_rgb;
extern const KernelDescription k_color_matrix;
extern const KernelDescription k_analysis_block_sum;
extern const KernelDescription k_analysis_partial_reduce;
extern const KernelDescription k_filters_gaussian;
extern const KernelDescription k_frame_clipping_map;
extern const KernelDescription k_frame_histogram;
extern const KernelDescription k_raw_source_uint16;
extern const KernelDescription k_half4_source;
extern const KernelDescription k_lens_vignetting;
extern const KernelDescription k_exposure;
extern const KernelDescription k_color_balance;
extern const KernelDescription k_curves;
extern const KernelDescription k_hsl;
extern const KernelDescription k_dither;
extern const KernelDescription k_raw_prepare;
extern const KernelDescription k_hot_pixels;
extern const KernelDescription k_highlight_cells;
extern const KernelDescription k_highlight_spread;
extern const KernelDescription k_highlight_estimates;
extern const KernelDescription k_highlight_chrominance;
extern const KernelDescription k_highlight_colour_partials;
extern const KernelDescription k_highlight_colour_sums;
extern const KernelDescription k_highlight_local_colour;
extern const KernelDescription k_highlight_reconstruction;
extern const KernelDescription k_demosaic_rcd_directions;
extern const KernelDescription k_demosaic_rcd_green;
extern const KernelDescription k_demosaic_rcd_diagonal_directions;
extern const KernelDescription k_demosaic_rcd_red_blue;
extern const KernelDescription k_demosaic_rcd_red_blue_at_green;
extern const KernelDescription k_demosaic_xtrans_green;
extern const KernelDescription k_demosaic_xtrans_solitary;
extern const KernelDescription k_demosaic_xtrans_red_blue;
extern const KernelDescription k_demosaic_xtrans_green_blocks;
extern const KernelDescription k_demosaic_xtrans_direction_chain;
extern const KernelDescription k_demosaic_xtrans_derivatives;
extern const KernelDescription k_demosaic_xtrans_homogeneity;
extern const KernelDescription k_demosaic_xtrans_direction_combine;
extern const KernelDescription k_demosaic_xtrans_interpolation;
extern const KernelDescription k_demosaic_xtrans_combine;
extern const KernelDescription k_denoise_camera_levels;
extern const KernelDescription k_denoise_camera_statistics;
extern const KernelDescription k_denoise_camera_histograms;
extern const KernelDescription k_denoise_camera_buckets;
extern const KernelDescription k_denoise_camera_parts;
extern const KernelDescription k_denoise_camera_noise;
extern const KernelDescription k_denoise_flat_partials;
extern const KernelDescription k_denoise_flat_blocks;
extern const KernelDescription k_denoise_stabilized;
extern const KernelDescription k_denoise_wavelet_level;
extern const KernelDescription k_denoise_band_statistics;
extern const KernelDescription k_denoise_flat_band_statistics;
extern const KernelDescription k_denoise_picture_band_statistics;
extern const KernelDescription k_denoise_band_histograms;
extern const KernelDescription k_denoise_band_buckets;
extern const KernelDescription k_denoise_band_parts;
extern const KernelDescription k_denoise_band_noise;
extern const KernelDescription k_denoise_shrunk;
extern const KernelDescription k_denoise_apply;
extern const KernelDescription k_film_exposure;
extern const KernelDescription k_film_inhibition;
extern const KernelDescription k_film_develop;
extern const KernelDescription k_film_develop_diffused;
extern const KernelDescription k_film_sum2;
extern const KernelDescription k_film_sum3;
extern const KernelDescription k_film_sum4;
extern const KernelDescription k_film_print;
extern const KernelDescription k_output_transform;
extern const KernelDescription k_resample;
extern const KernelDescription k_vignette;
extern const KernelDescription k_sharpen_lightness;
extern const KernelDescription k_sharpen;
extern const KernelDescription k_mask_display;
extern const KernelDescription k_model_add_change;
extern const KernelDescription k_model_change;
extern const KernelDescription k_model_change_resampled;
extern const KernelDescription k_model_input;
extern const KernelDescription k_lut;
extern const KernelDescription k_lut_blend;
extern const KernelDescription k_tone_mapping;
extern const KernelDescription k_tone_mapping_measured;
extern const KernelDescription k_tone_mapping_highlight_marks;
extern const KernelDescription k_tone_mapping_highlight_white;
extern const KernelDescription k_dehaze_minima_partials;
extern const KernelDescription k_dehaze_minima;
extern const KernelDescription k_dehaze_color_partials;
extern const KernelDescription k_dehaze_block_colors;
extern const KernelDescription k_dehaze_airlight;
extern const KernelDescription k_dehaze_guide_partials;
extern const KernelDescription k_dehaze_guide;
extern const KernelDescription k_dehaze_moments;
extern const KernelDescription k_dehaze_apply;
extern const KernelDescription k_grain;
extern const KernelDescription k_local_contrast_stops;
extern const KernelDescription k_local_contrast_moment_partials;
extern const KernelDescription k_local_contrast_moments;
extern const KernelDescription k_local_contrast_apply;
extern const KernelDescription k_local_contrast_apply_texture;
extern const KernelDescription k_local_tone_mask_partials;
extern const KernelDescription k_local_tone_mask;
extern const KernelDescription k_local_tone_apply_areas;
extern const KernelDescription k_local_tone_apply;
extern const KernelDescription k_orientation;
extern const KernelDescription k_warp;
extern const KernelDescription k_warp_lens;
extern const KernelDescription k_watermark;
extern const KernelDescription k_remap;
extern const KernelDescription k_retouch_boundary;
extern const KernelDescription k_retouch_clone;
extern const KernelDescription k_retouch_heal;
extern const KernelDescription k_retouch_removal;
extern const KernelDescription k_retouch_removal_analysis;
extern const KernelDescription k_retouch_removal_analysis_partials;
extern const KernelDescription k_retouch_removal_rows;
extern const KernelDescription k_selection_linear;
extern const KernelDescription k_selection_radial;
extern const KernelDescription k_selection_brush;
extern const KernelDescription k_selection_brush_auto;
extern const KernelDescription k_selection_brush_colors;
extern const KernelDescription k_selection_lightness;
extern const KernelDescription k_selection_luminance;
extern const KernelDescription k_selection_color;
extern const KernelDescription k_selection_raster;
extern const KernelDescription k_selection_whole;
extern const KernelDescription k_selection_combine;
extern const KernelDescription k_local_blend;
extern const KernelDescription k_local_color_blend;
extern const KernelDescription k_local_stack;
extern const KernelDescription k_local_stack_lightness;
extern const KernelDescription k_selection_guided_statistics;
extern const KernelDescription k_selection_guided_coefficients;
extern const KernelDescription k_selection_guided_apply;

// Every kernel of the library, in the order of its table.
std::span<const KernelDescription> library_kernels();

// Status of a kernel whose arguments do not fit its textures or whose
// parameters are out of range: nothing is written out of bounds and the
// submission fails.
inline constexpr int k_bad_arguments = 1;

constexpr BindingDeclaration texture_binding(std::uint32_t index, BindingAccess access,
                                             const char* name) {
    // float32 is the component type of both one-channel and four-channel textures, so the
    // declaration does not tell them apart and kernels ask float_channels at run time. The 0 sits
    // where constant_binding puts the element size.
    return {BindingType::texture, index, access, true, 0, TextureType::texture_2d, 1,
            DataType::float32,    name};
}

// A read-only buffer of `element_size`-byte elements (parameter blocks are one
// element).
constexpr BindingDeclaration constant_binding(std::uint32_t index, std::uint64_t element_size,
                                              const char* name) {
    // Only the size of one element is declared, not how many there are, so a kernel has to check
    // the length of an array itself. hot_pixels, for example, wants at least cfa_width *
    // cfa_height colours, 36 for a 6 x 6 pattern.
    return {BindingType::buffer, index, BindingAccess::read_only, true, element_size,
            TextureType::none,   0,     DataType::none,           name};
}

// Floats per pixel of the textures the operators' kernels read and write: 4
// for rgba32_float, 1 for r32_float, 0 for other formats (half floats are only
// ever render destinations, written by the conversion kernel).
inline std::uint32_t float_channels(const TextureArgument& texture) {
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a format is added. A result of 0 makes callers refuse the texture: hot_pixels asks for 1, so
    // an rgba16_float input fails there instead of having its half floats read as floats.
    switch (texture.format) {
        case PixelFormat::rgba32_float:
            return 4;
        case PixelFormat::r32_float:
            return 1;
        case PixelFormat::rgba16_float:
            return 0;
    }
    // Reached only by a value that is none of the enumerators above; it is refused in the same
    // way.
    return 0;
}

// Whether texels [x, x + count) of row y lie inside the texture; coordinates
// below 0 never do.
inline bool texels_inside(const TextureArgument& texture, std::int64_t x, std::int64_t y,
                          std::uint64_t count) {
    // The sign tests must stay ahead of the casts, since -1 would become 18446744073709551615 as
    // an unsigned value. && stops at the first false, so span_inside sees only coordinates of 0 or
    // more. One call covers one row; a block of rows needs a call for each, as in hot_pixels.
    return x >= 0 && y >= 0 &&
           span_inside(texture, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y),
                       count);
}

// Call this only after texels_inside accepted the position and float_channels the format: nothing
// is checked here, and a negative coordinate would wrap in the cast. The pointer may be stepped
// along the row over the texels that were checked, so pixel k of a four-channel span starts at
// float 4 * k. Another row takes a new call.
inline const float* float_texel(const TextureArgument& texture, std::int64_t x, std::int64_t y) {
    return reinterpret_cast<const float*>(
        pixel_address(texture, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)));
}

// Needs the same checks beforehand as float_texel. The const covers the record, not the pixels it
// describes, so an input texture would compile here as well; the caller must pass the one bound
// for writing.
inline float* writable_texel(const TextureArgument& texture, std::int64_t x, std::int64_t y) {
    return reinterpret_cast<float*>(
        pixel_address(texture, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)));
}

}  // namespace palomir::kernels
