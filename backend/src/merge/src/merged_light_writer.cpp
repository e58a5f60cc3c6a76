#include "palomir/merge/merged_light_writer.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "palomir/io/dng_writer.hpp"
#include "palomir/merge/half_bits.hpp"

namespace palomir::merge::detail {
namespace {

constexpr const char* k_unknown_make = "Unknown";

}  // namespace

std::array<double, 3> scene_neutral(const color::Chromaticity& white) {
    // A white of no luminance (y of 0) or outside the spectrum has no colour
    // to balance by; the light is then written as seen under D65.
    const bool usable = std::isfinite(white.x) && std::isfinite(white.y) && white.x >= 0.0 &&
                        white.y > 0.0 && white.x + white.y <= 1.0;
    if (!usable) return {1.0, 1.0, 1.0};
    const color::Vector3 rgb = color::xyz_to_rec2020() * color::xyz_of(white);
    const double largest = std::max({rgb[0], rgb[1], rgb[2]});
    // DNG readers take only a positive neutral.
    if (!(rgb[0] > 0.0 && rgb[1] > 0.0 && rgb[2] > 0.0)) return {1.0, 1.0, 1.0};
    return {rgb[0] / largest, rgb[1] / largest, rgb[2] / largest};
}

Status write_merged_light(const std::filesystem::path& path, ExistingFile existing,
                          pipeline::ImageSize size, const MergedBands& bands,
                          const MergedLight& light, std::stop_token stop) {
    io::DngDescription description;
    description.width = size.width;
    description.height = size.height;
    description.camera = light.facts.camera;
    // Raw readers refuse a DNG without a camera make (LibRaw among them), so
    // frames of no known camera are written as of an unknown one.
    if (description.camera.make.empty()) description.camera.make = k_unknown_make;
    description.capture = light.facts.capture;
    description.iso = light.facts.iso;
    description.orientation = io::Orientation::upright;
    description.color_matrix = color::xyz_to_rec2020();
    description.calibration_illuminant = 21;
    description.as_shot_neutral = scene_neutral(light.white);
    description.baseline_exposure = 0.0;
    description.lens_correction = light.lens_correction;
    description.software = light.software;

    const io::DngRowSource rows = [&](std::uint32_t first, std::uint32_t count,
                                      std::span<std::uint16_t> samples) -> Status {
        if (stop.stop_requested()) {
            return Error(ErrorCode::cancelled, "the merge was cancelled");
        }
        std::vector<float> floats(samples.size(), 0.0f);
        Status filled = bands(first, count, floats);
        if (!filled.ok()) {
            return filled;
        }
        // Conversion through half_bits: light beyond the half range becomes
        // infinity instead of being clipped to the largest half.
        std::transform(floats.begin(), floats.end(), samples.begin(), half_bits);
        return {};
    };
    return io::write_dng(path, description, rows, existing);
}

}  // namespace palomir::merge::detail
