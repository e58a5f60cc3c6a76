#pragma once

// The demosaicing stages' rows built for AVX-512 (sixteen pixels at a time)
// and AVX2 (eight), for demosaic_widths_test.cpp. Each row holds its stage
// inlined whole, as the kernels build it; a run by site colour holds one
// copy of the stage per pair of site colours and per leftover vector, so the
// runs of each width are kept in files of their own (green, the stage with
// the most reads, in one for each width and way of reading) and no single
// unit holds the build, least of all a sanitized one.

#include <cstdint>

#include "demosaic_stage_rows.hpp"

namespace palomir::operators::demosaic_rows {

using testing::Inputs;
using testing::Stage;

// The interior of row y of a stage (demosaic_widths_whole_rows.cpp).
void sixteen(const Inputs& in, Stage stage, std::int32_t y, float* out);
void eight(const Inputs& in, Stage stage, std::int32_t y, float* out);

// Pixels [x, x + count) of row y of a stage that goes by site colour, with
// the inputs' rows copied apart into `copies`, or picked out of the planes
// where it is null (demosaic_widths_rows.cpp, from the functions below).
void sixteen_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                   std::int32_t count, kernels::rcd::SiteRows* copies, float* out);
void eight_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y, std::int32_t count,
                 kernels::rcd::SiteRows* copies, float* out);

// The green stage's runs, one file for each width and way of reading.
void sixteen_green_copied(const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
                          kernels::rcd::SiteRows& copies, float* out);
void sixteen_green_picked(const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
                          float* out);
void eight_green_copied(const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
                        kernels::rcd::SiteRows& copies, float* out);
void eight_green_picked(const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
                        float* out);

// The other stages by site colour (diagonal directions, red and blue, red
// and blue at green), one file for each width.
void sixteen_other_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                         std::int32_t count, kernels::rcd::SiteRows* copies, float* out);
void eight_other_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                       std::int32_t count, kernels::rcd::SiteRows* copies, float* out);

}  // namespace palomir::operators::demosaic_rows
