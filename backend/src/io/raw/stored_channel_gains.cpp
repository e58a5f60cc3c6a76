#include "raw/stored_channel_gains.hpp"

#include <string_view>

namespace palomir::io::detail {
namespace {

struct StoredGains {
    std::string_view make;
    std::string_view model;
    std::array<float, 3> gains;
};

// The Nikon D1 stores red and blue amplified against green; the gains are
// those by which the peers' colour matrix for it was scaled from the
// sensor's. Without them, the neutral of a daylight scene (as-shot
// multipliers near 1) reads as a magenta light of about 2600 K. Its
// successors (D1H, D1X) store the sensor's values.
constexpr StoredGains k_stored_gains[] = {
    {"Nikon", "D1", {2.21875f, 1.0f, 1.148438f}},
};

}  // namespace

std::optional<std::array<float, 3>> stored_channel_gains(const CameraNames& camera) {
    for (const StoredGains& entry : k_stored_gains) {
        if (camera.normalized_make == entry.make && camera.normalized_model == entry.model) {
            return entry.gains;
        }
    }
    return std::nullopt;
}

void apply_stored_channel_gains(const std::array<float, 3>& gains,
                                std::vector<std::array<float, 3>>& xyz_to_camera) {
    if (xyz_to_camera.size() != 3) return;
    for (std::size_t row = 0; row < 3; ++row) {
        for (float& value : xyz_to_camera[row]) value *= gains[row];
    }
}

}  // namespace palomir::io::detail
