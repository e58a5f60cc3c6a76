#pragma once

// Writes realistic camera RAW test files: a DNG holding a Bayer or X-Trans
// mosaic sampled from any linear picture, with black and white levels, a
// colour matrix and an as-shot neutral, readable by LibRaw and by this
// module's TIFF and DNG readers. Tests generate such files under their
// TempDir instead of keeping binaries.
//
// Free functions without state; any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::testing {

// Linear camera RGB at pixel (x, y), 0 black and 1 white; values outside [0, 1]
// clip.
using LinearPicture = std::function<std::array<float, 3>(std::uint32_t x, std::uint32_t y)>;

// Red, green over green, blue.
io::CfaPattern bayer_rggb();
// The 6 × 6 X-Trans layout, green on both diagonals of each 3 × 3 half.
io::CfaPattern xtrans();

struct MosaicDng {
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    io::CfaPattern cfa = bayer_rggb();
    std::uint16_t black_level = 512;
    std::uint16_t white_level = 16383;
    io::CameraNames camera{"Palomir", "Test Mosaic", "", ""};
    io::Orientation orientation = io::Orientation::upright;
    // XYZ to camera RGB (ColorMatrix1, D65).
    color::Matrix3 color_matrix{{0.9, -0.3, -0.1, -0.4, 1.3, 0.1, -0.05, 0.2, 0.6}};
    std::array<double, 3> as_shot_neutral{0.5, 1.0, 0.7};
    // The camera's clock at the shot, "YYYY:MM:DD HH:MM:SS" (DateTime); none when empty.
    std::string date_time;
    // Written as the DNG opcodes of the file's own lens correction.
    std::optional<io::LensCorrection> lens_correction;
    // Gaussian read noise added to each sample before it is rounded, its
    // standard deviation in DN; the same seed gives the same samples.
    double read_noise = 0.0;
    std::uint64_t noise_seed = 1;
};

// The sample stored at (x, y): black + value × (white − black) of the site's
// colour, rounded and clipped to the levels.
std::uint16_t mosaic_sample(const MosaicDng& layout, const LinearPicture& picture, std::uint32_t x,
                            std::uint32_t y);

// Writes the mosaic of `picture` to `path` (replacing a file there), with the
// layout's read noise on top of mosaic_sample's values.
Status write_mosaic_dng(const std::filesystem::path& path, const MosaicDng& layout,
                        const LinearPicture& picture);

}  // namespace palomir::testing
