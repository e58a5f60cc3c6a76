/*
 * Checks a raw image's baseline exposure and gain maps and packs them into flat arrays for the
 * gain_at kernel. site_gains_of validates them and computes a bound on the combined gain, and
 * site_gains_valid repeats those tests on an existing SiteGains. Both run gain_map_valid over the
 * maps first, because the later helpers rely on nonzero pitches and non-empty gains. gain_lookup
 * then joins the gains of the maps into one array with an offset per map, which is why their total
 * has to fit a 32-bit index.
 */
#include "palomir/operators/site_gains.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace palomir::operators {

namespace {

Error unusable(std::string reason) {
    return invalid_argument("image", std::move(reason),
                            "the gains of the raw data cannot be applied");
}

bool normal_positive(float value) { return value > 0.0f && std::isnormal(value); }

bool positive_finite(float value) { return value > 0.0f && std::isfinite(value); }

// Dereferences the result of max_element, so the map must hold at least one gain; gain_map_valid
// ensures that by asking for nonzero point counts and a matching number of gains.
float largest_of(const io::GainMap& map) {
    return *std::max_element(map.gains.begin(), map.gains.end());
}

// Whether some index in [max(first_a, first_b), min(end_a, end_b)) lies on
// both grids: first_a + k * pitch_a and first_b + m * pitch_b. Walks a's grid
// from the first index not before the intersection and gives up after pitch_b
// steps (the residues modulo pitch_b repeat after that) or at its end.
bool common_index(std::uint64_t first_a, std::uint64_t end_a, std::uint64_t pitch_a,
                  std::uint64_t first_b, std::uint64_t end_b, std::uint64_t pitch_b) {
    const std::uint64_t low = std::max(first_a, first_b);
    const std::uint64_t high = std::min(end_a, end_b);
    if (low >= high) return false;
    // Rounds low up to a's grid: first_a 1, pitch_a 4 and low 6 give 1 + (5 + 3) / 4 * 4 = 9.
    const std::uint64_t start = first_a + (low - first_a + pitch_a - 1) / pitch_a * pitch_a;
    std::uint64_t index = start;
    for (std::uint64_t step = 0; step < pitch_b && index < high; ++step, index += pitch_a) {
        // index is at least low and so at least first_b, which keeps this unsigned subtraction
        // from wrapping.
        if ((index - first_b) % pitch_b == 0) return true;
    }
    return false;
}

bool share_photosite(const io::GainMap& a, const io::GainMap& b) {
    // A map's grid holds each of its rows combined with each of its columns, so the two axes can
    // be tested apart.
    return common_index(a.top, a.bottom, a.row_pitch, b.top, b.bottom, b.row_pitch) &&
           common_index(a.left, a.right, a.col_pitch, b.left, b.right, b.col_pitch);
}

std::uint64_t total_gains(const std::vector<io::GainMap>& maps) {
    std::uint64_t total = 0;
    for (const io::GainMap& map : maps) total += map.gains.size();
    return total;
}

}  // namespace

bool gain_map_valid(const io::GainMap& map) {
    if (map.top >= map.bottom || map.left >= map.right) return false;
    if (map.row_pitch == 0 || map.col_pitch == 0 || map.points_v == 0 || map.points_h == 0) {
        return false;
    }
    // Tested after narrowing because gain_lookup stores these values as floats: 1e300 is finite
    // only as a double, and a spacing of 1e-60 would become 0.
    if (!std::isfinite(static_cast<float>(map.origin_v)) ||
        !std::isfinite(static_cast<float>(map.origin_h))) {
        return false;
    }
    if (map.points_v != 1 && !positive_finite(static_cast<float>(map.spacing_v))) return false;
    if (map.points_h != 1 && !positive_finite(static_cast<float>(map.spacing_h))) return false;
    // Multiplied in 64 bits, since 65536 by 65536 points would wrap to 0 in 32.
    if (map.gains.size() != std::uint64_t{map.points_v} * map.points_h) return false;
    return std::ranges::all_of(map.gains, positive_finite);
}

// For each map, multiplies its largest gain by those of the maps that share a photosite with it,
// counting factors below 1 as 1, and keeps the greatest product. The bound starts at 1 for
// photosites under no map. With a base of 2, overlapping maps peaking at 2 and 1.5 and a separate
// one at 0.8 give 3 * 2 = 6.
float largest_gain(const std::vector<io::GainMap>& maps, float base_gain) {
    double bound = 1.0;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        double d = largest_of(maps[i]);
        for (std::size_t j = 0; j < maps.size(); ++j) {
            if (j == i || !share_photosite(maps[i], maps[j])) continue;
            d *= std::max(static_cast<double>(largest_of(maps[j])), 1.0);
        }
        bound = std::max(bound, d);
    }
    return static_cast<float>(bound * base_gain);
}

Result<SiteGains> site_gains_of(const io::RawImage& image) {
    // An exposure of 1 gives a base gain of 2; one of -140 gives a subnormal float and one of 200
    // infinity, and both are refused.
    const float base = static_cast<float>(std::exp2(image.baseline_exposure));
    if (!normal_positive(base)) {
        return unusable(
            fmt::format("the baseline exposure {} gives no normal gain", image.baseline_exposure));
    }
    for (std::size_t i = 0; i < image.gain_maps.size(); ++i) {
        if (!gain_map_valid(image.gain_maps[i])) {
            return unusable(fmt::format(
                "gain map {} has an empty area, a pitch of 0, spacing that is not positive, not "
                "one gain per point, or gains that are not finite and positive",
                i));
        }
    }
    const std::uint64_t total = total_gains(image.gain_maps);
    if (total >= (std::uint64_t{1} << 32)) {
        return unusable(fmt::format("{} gains are more than a 32-bit index reaches", total));
    }
    const float largest = largest_gain(image.gain_maps, base);
    if (!std::isfinite(largest)) {
        return unusable("the largest gain is not a finite single-precision value");
    }
    return SiteGains{base, image.gain_maps, largest};
}

bool site_gains_valid(const SiteGains& gains) {
    if (!normal_positive(gains.base_gain)) return false;
    if (!std::ranges::all_of(gains.maps, gain_map_valid)) return false;
    if (total_gains(gains.maps) >= (std::uint64_t{1} << 32)) return false;
    const float largest = largest_gain(gains.maps, gains.base_gain);
    // Exact comparison works because site_gains_of gets its value from the same function and the
    // same inputs.
    return std::isfinite(gains.largest_gain) && gains.largest_gain == largest;
}

GainLookup gain_lookup(const SiteGains& gains, pipeline::ImageSize size) {
    GainLookup lookup;
    lookup.header = {size.width, size.height, static_cast<std::uint32_t>(gains.maps.size()),
                     gains.base_gain};
    for (const io::GainMap& map : gains.maps) {
        // The size of lookup.gains before the insertion below is this map's offset: maps of 12 and
        // 20 gains start at 0 and 12.
        lookup.entries.push_back(
            {map.top, map.left, map.bottom, map.right, map.row_pitch, map.col_pitch, map.points_v,
             map.points_h, static_cast<std::uint32_t>(lookup.gains.size()),
             static_cast<float>(map.spacing_v), static_cast<float>(map.spacing_h),
             static_cast<float>(map.origin_v), static_cast<float>(map.origin_h)});
        lookup.gains.insert(lookup.gains.end(), map.gains.begin(), map.gains.end());
    }
    // Without maps the arrays still get one placeholder element each, so neither is empty; the
    // header's map count stays 0.
    if (gains.maps.empty()) {
        lookup.entries.push_back({});
        lookup.gains.push_back(1.0f);
    }
    return lookup;
}

float gain_at(const GainLookup& lookup, std::uint32_t x, std::uint32_t y) {
    return kernels::gain_at(lookup.view(), x, y);
}

// The counts go in ahead of the lists so that values cannot shift between neighbouring maps and
// hash alike. largest_gain is left out because it follows from the values hashed here.
void hash_site_gains(Hasher& hasher, const SiteGains& gains) {
    hasher.add_float(gains.base_gain).add_uint64(gains.maps.size());
    for (const io::GainMap& map : gains.maps) {
        hasher.add_uint32(map.top)
            .add_uint32(map.left)
            .add_uint32(map.bottom)
            .add_uint32(map.right)
            .add_uint32(map.row_pitch)
            .add_uint32(map.col_pitch)
            .add_uint32(map.points_v)
            .add_uint32(map.points_h)
            .add_double(map.spacing_v)
            .add_double(map.spacing_h)
            .add_double(map.origin_v)
            .add_double(map.origin_h)
            .add_uint64(map.gains.size());
        for (const float gain : map.gains) hasher.add_float(gain);
    }
}

// Lists the pattern row by row, so the colour at column j and row i has index i * width + j. One
// colour other than red, green or blue makes the whole result empty.
std::vector<std::uint32_t> site_colors(const io::CfaPattern& pattern) {
    std::vector<std::uint32_t> colors;
    for (std::uint32_t i = 0; i < pattern.height(); ++i) {
        for (std::uint32_t j = 0; j < pattern.width(); ++j) {
            const io::CfaColor color = pattern.at(j, i);
            if (color != io::CfaColor::red && color != io::CfaColor::green &&
                color != io::CfaColor::blue) {
                return {};
            }
            colors.push_back(static_cast<std::uint32_t>(color));
        }
    }
    return colors;
}

}  // namespace palomir::operators
