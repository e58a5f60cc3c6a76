#include "raw/sensor_saturation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"

namespace palomir::io::detail {
namespace {

// Bins over [0, white]: 2 values each for 12-bit data, 8 for 14-bit. One
// more bin takes the values above the white level.
constexpr std::uint32_t k_bins = 2048;
constexpr std::uint32_t k_above_white = k_bins;
// The least samples worth a part of their own.
constexpr std::uint64_t k_samples_per_part = std::uint64_t{1} << 19;
// Larger mosaics are read a band of pattern rows in every few, about this
// many samples in all: a clipped area large enough to matter still fills its
// bins, and the pass stays short beside the decode.
constexpr std::uint64_t k_samples_read = std::uint64_t{2} << 20;

// Only the top quarter of the range is looked at: a sensor that saturates
// lower is not told apart from a dark scene.
constexpr double k_lowest_share = 0.75;
// A sensor that saturates within the last hundredth of the range is within
// the reach of highlight recovery's clipping threshold: the white level stands.
constexpr double k_highest_share = 0.99;
// A pile-up holds at least this many photosites in its fullest bin, that many
// times the mean count of the bins below it, and far more than all the bins
// above it together.
constexpr std::uint32_t k_least_peak = 32;
constexpr double k_least_peak_to_below = 16.0;
constexpr double k_least_peak_to_above = 8.0;
// The bins below the peak that give its background: from 96 to 32 bins down
// (about 200 to 60 values of 12-bit data), clear of the band's own spread.
constexpr std::uint32_t k_below_from = 96;
constexpr std::uint32_t k_below_to = 32;
constexpr std::uint32_t k_least_below_bins = 16;
// The band reaches down while its bins hold at least this share of the peak.
constexpr double k_band_share = 1.0 / 64.0;

using Counts = std::array<std::vector<std::uint32_t>, 3>;

Counts empty_counts() {
    Counts counts;
    for (std::vector<std::uint32_t>& colour : counts) colour.assign(k_bins + 1, 0);
    return counts;
}

// The colour index (0 red, 1 green, 2 blue) of each site of one period of the
// pattern, or -1 for another colour.
std::vector<int> colour_indexes(const CfaPattern& cfa) {
    std::vector<int> indexes;
    for (std::uint32_t y = 0; y < cfa.height(); ++y) {
        for (std::uint32_t x = 0; x < cfa.width(); ++x) {
            switch (cfa.at(x, y)) {
                case CfaColor::red:
                    indexes.push_back(0);
                    break;
                case CfaColor::green:
                    indexes.push_back(1);
                    break;
                case CfaColor::blue:
                    indexes.push_back(2);
                    break;
                default:
                    indexes.push_back(-1);
                    break;
            }
        }
    }
    return indexes;
}

// The lower edge of the colour's pile-up, as a bin; nothing without one.
std::optional<std::uint32_t> pile_up_edge(const std::vector<std::uint32_t>& counts,
                                          std::uint32_t lowest) {
    std::uint32_t peak = lowest;
    for (std::uint32_t bin = lowest; bin <= k_bins; ++bin) {
        if (counts[bin] > counts[peak]) peak = bin;
    }
    const std::uint32_t height = counts[peak];
    if (peak == k_above_white || height < k_least_peak) return std::nullopt;

    const std::uint32_t below_begin = std::max(lowest, peak - std::min(peak, k_below_from));
    const std::uint32_t below_end = peak - std::min(peak, k_below_to);
    if (below_end <= below_begin || below_end - below_begin < k_least_below_bins) {
        return std::nullopt;
    }
    double below = 0.0;
    for (std::uint32_t bin = below_begin; bin < below_end; ++bin) below += counts[bin];
    below /= static_cast<double>(below_end - below_begin);
    if (height < k_least_peak_to_below * std::max(below, 1.0)) return std::nullopt;

    double above = 0.0;
    for (std::uint32_t bin = std::min(peak + k_below_to, k_bins); bin <= k_bins; ++bin) {
        above += counts[bin];
    }
    if (above * k_least_peak_to_above > height) return std::nullopt;

    std::uint32_t edge = peak;
    while (edge > lowest && counts[edge - 1] >= k_band_share * height) --edge;
    return edge;
}

// Counts the row's photosites from `lowest` up, one pattern column at a
// time; most rows hold none, which their largest value shows at once.
void add_row(std::span<const std::uint16_t> row, const int* sites, std::uint32_t period,
             std::uint32_t lowest, float white, double scale, Counts& counts) {
    std::uint16_t largest = 0;
    for (const std::uint16_t value : row) largest = std::max(largest, value);
    if (largest < lowest) return;
    for (std::uint32_t column = 0; column < period; ++column) {
        const int colour = sites[column];
        if (colour < 0) continue;
        std::vector<std::uint32_t>& bins = counts[static_cast<std::size_t>(colour)];
        for (std::size_t x = column; x < row.size(); x += period) {
            const std::uint32_t value = row[x];
            if (value < lowest) continue;
            const std::uint32_t bin =
                value > white ? k_above_white
                              : std::min(static_cast<std::uint32_t>(value * scale), k_bins - 1);
            ++bins[bin];
        }
    }
}

}  // namespace

std::optional<float> saturation_below_white(std::span<const std::uint16_t> samples,
                                            std::uint32_t width, std::uint32_t height,
                                            const CfaPattern& cfa, const BlackLevels& black,
                                            float white) {
    PALOMIR_CHECK(samples.size() == std::size_t{width} * height,
                  "the mosaic has one sample a photosite");
    const double black_level = black.maximum();
    if (!(white > black_level) || width == 0 || height == 0) return std::nullopt;
    const double scale = k_bins / (static_cast<double>(white) + 1.0);
    const auto lowest_value =
        static_cast<std::uint32_t>(std::ceil(black_level + k_lowest_share * (white - black_level)));
    const auto lowest_bin = static_cast<std::uint32_t>(lowest_value * scale);
    const std::vector<int> indexes = colour_indexes(cfa);

    // Bands of whole pattern periods, so that every site of the pattern is read.
    const std::uint32_t band = cfa.height();
    const std::uint32_t bands = (height + band - 1) / band;
    const auto step = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (samples.size() + k_samples_read - 1) / k_samples_read));
    const std::uint32_t read_bands = (bands + step - 1) / step;
    const std::uint32_t parts =
        parts_for(std::uint64_t{read_bands} * band * width, k_samples_per_part);
    std::vector<Counts> part_counts(parts);
    run_in_parts(parts, [&](std::uint32_t part) {
        Counts counts = empty_counts();
        const auto first = static_cast<std::uint32_t>(std::uint64_t{read_bands} * part / parts);
        const auto last =
            static_cast<std::uint32_t>(std::uint64_t{read_bands} * (part + 1) / parts);
        for (std::uint32_t index = first; index < last; ++index) {
            const std::uint32_t top = index * step * band;
            for (std::uint32_t y = top; y < std::min(top + band, height); ++y) {
                add_row(samples.subspan(std::size_t{y} * width, width),
                        indexes.data() + std::size_t{y % cfa.height()} * cfa.width(), cfa.width(),
                        lowest_value, white, scale, counts);
            }
        }
        part_counts[part] = std::move(counts);
    });

    Counts counts = empty_counts();
    for (const Counts& part : part_counts) {
        for (std::size_t colour = 0; colour < 3; ++colour) {
            for (std::uint32_t bin = 0; bin <= k_bins; ++bin) {
                counts[colour][bin] += part[colour][bin];
            }
        }
    }
    std::optional<float> level;
    for (const std::vector<std::uint32_t>& colour : counts) {
        const std::optional<std::uint32_t> edge = pile_up_edge(colour, lowest_bin);
        if (!edge) continue;
        const auto value = static_cast<float>(std::ceil(*edge / scale));
        if (!level || value < *level) level = value;
    }
    if (level &&
        !(*level < black_level + k_highest_share * (white - black_level) && *level > black_level)) {
        return std::nullopt;
    }
    return level;
}

}  // namespace palomir::io::detail
