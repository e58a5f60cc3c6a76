#pragma once

// Cameras that amplify some colour channels before they store their data, by
// fixed gains that LibRaw 0.20's colour matrix for them leaves out: the
// matrix describes the sensor, the file the amplified values. Internal to the
// io module; pure functions, any thread.

#include <array>
#include <optional>
#include <vector>

#include "palomir/io/raw_metadata.hpp"

namespace palomir::io::detail {

// The red, green and blue gains the camera applied to its stored data;
// nothing for a camera that stores what its sensor measured.
std::optional<std::array<float, 3>> stored_channel_gains(const CameraNames& camera);

// The camera's XYZ-to-camera rows made to describe the stored values: each
// colour's row times its gain. Rows other than three are left as they are.
void apply_stored_channel_gains(const std::array<float, 3>& gains,
                                std::vector<std::array<float, 3>>& xyz_to_camera);

}  // namespace palomir::io::detail
