#pragma once

// The smallest useful TIFF writer: one uncompressed strip of 16-bit grey
// samples, little-endian. Only for handing benchmark pictures to a peer tool.

#include <cstdint>
#include <filesystem>
#include <span>

namespace palomir::merge::bench {

// False when the file cannot be written.
bool write_gray16_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint16_t> samples);

}  // namespace palomir::merge::bench
