#pragma once

// How much each photosite of a RAW mosaic was amplified before it reached the
// pipeline: a base gain from the image's baseline exposure times the DNG gain
// maps that cover it. Every RAW stage that compares a photosite with a level
// uses it, and carries the maps to its kernel as a GainLookup. Also the
// colours of a colour filter array's sites, which the same stages use.
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/dng_profile.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/pipeline/image.hpp"

namespace palomir::operators {

struct SiteGains {
    // 2 to the image's baseline exposure; a positive normal float.
    float base_gain = 1.0f;
    // The image's gain maps, in its order.
    std::vector<io::GainMap> maps;
    // An upper bound of any photosite's gain (largest_gain of the rest).
    float largest_gain = 1.0f;
};

// The gain maps laid out for one image size, as the kernels read them. Without
// maps `entries` holds one zero entry and `gains` the value 1, so no binding
// is empty; header.map_count stays 0.
struct GainLookup {
    kernels::shared::GainLookupHeader header{};
    std::vector<kernels::shared::GainMapEntry> entries;
    std::vector<float> gains;

    kernels::GainLookupView view() const { return {header, entries.data(), gains.data()}; }
};

// The site gains of a RAW image. Errors: INVALID_ARGUMENT "the gains of the
// raw data cannot be applied" (argument "image") when the baseline exposure
// gives no normal gain, a map is invalid, the maps hold 2^32 gains or more,
// or the largest gain is not a finite float.
Result<SiteGains> site_gains_of(const io::RawImage& image);

// Whether `gains` are as site_gains_of returns them: a positive normal base
// gain, valid maps, fewer than 2^32 gains and the exact largest gain.
bool site_gains_valid(const SiteGains& gains);

// Whether one map is usable: a non-empty area, pitches and point counts not
// 0, finite origins, positive finite spacing along axes of several points, one
// positive finite gain per point.
bool gain_map_valid(const io::GainMap& map);

// The bound of every photosite's gain: the largest of 1 and each map's
// largest gain times the larger of 1 and the largest gain of every map that
// shares a photosite with it, times the base gain, as a float.
float largest_gain(const std::vector<io::GainMap>& maps, float base_gain);

GainLookup gain_lookup(const SiteGains& gains, pipeline::ImageSize size);

// The gain of photosite (x, y) of the whole image.
float gain_at(const GainLookup& lookup, std::uint32_t x, std::uint32_t y);

// Adds the base gain and the maps (not the largest gain, which follows).
void hash_site_gains(Hasher& hasher, const SiteGains& gains);

// The colour of every site of the pattern, row by row: 0 red, 1 green, 2
// blue; empty when any site has another colour.
std::vector<std::uint32_t> site_colors(const io::CfaPattern& pattern);

}  // namespace palomir::operators
