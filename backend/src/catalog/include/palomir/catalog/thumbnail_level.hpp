#pragma once

// The four sizes in which thumbnails are stored, and the choice of the stored
// size for a requested one. Pure functions; any thread.

#include <cstdint>
#include <string_view>

namespace palomir::catalog {

enum class ThumbnailLevel : std::uint8_t {
    level_0 = 0,  // long edge 256 pixels
    level_1 = 1,  // 512
    level_2 = 2,  // 1024
    level_3 = 3,  // 2048
};

// The long edge of a level in pixels; a value outside the four levels gives 256.
std::uint32_t thumbnail_long_edge(ThumbnailLevel level);

// The smallest level whose long edge is at least `long_edge`; anything above
// 1024 gives level 3.
ThumbnailLevel thumbnail_level_for(std::uint32_t long_edge);

// The folder of a level in the thumbnail cache: "l0" to "l3"; a value outside
// the four levels gives "l0".
std::string_view level_folder_name(ThumbnailLevel level);

}  // namespace palomir::catalog
