#pragma once

// Writing a merge's result: the merged light, pulled from the merge band by
// band as three floats a pixel in linear Rec. 2020, becomes a DNG file of half
// floats with the reference frame's facts and lens correction and a colour
// description any DNG reader can follow. The whole picture never exists in
// floating point: only the band the DNG writer asks for.
//
// Threads: runs on the merging thread; the bands are asked for on that thread,
// one at a time, from the top.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge::detail {

// Fills `light` (width x rows x 3 floats, zeroed: red, green, blue a pixel)
// with the rows first_row to first_row + rows - 1. Must accept any band of
// whole rows inside the picture.
using MergedBands =
    std::function<Status(std::uint32_t first_row, std::uint32_t rows, std::span<float> light)>;

// The DNG file's as-shot neutral: the scene white in linear Rec. 2020 with its
// largest component 1; (1, 1, 1), the neutral of D65, for a white that has no
// luminance, lies outside the chromaticity diagram or is not positive in
// Rec. 2020.
std::array<double, 3> scene_neutral(const color::Chromaticity& white);

// Writes the merged light to `path` through the DNG writer with the given
// policy: the temporary file beside the target is moved into place only when
// complete. Errors: cancelled "the merge was cancelled" on a stop request
// between bands (no file is then left); an error of `bands` unchanged; the DNG
// writer's own errors unchanged.
Status write_merged_light(const std::filesystem::path& path, ExistingFile existing,
                          pipeline::ImageSize size, const MergedBands& bands,
                          const MergedLight& light, std::stop_token stop);

}  // namespace palomir::merge::detail
