/*
 * Translates between thumbnail levels, their long edge in pixels and their folder names;
 * thumbnail_level_for gives back the level of each size that thumbnail_long_edge returns.
 */
#include "palomir/catalog/thumbnail_level.hpp"

namespace palomir::catalog {

std::uint32_t thumbnail_long_edge(ThumbnailLevel level) {
    switch (level) {
        case ThumbnailLevel::level_1:
            return 512;
        case ThumbnailLevel::level_2:
            return 1024;
        case ThumbnailLevel::level_3:
            return 2048;
        // Leaves the switch for the final return, which also answers a value outside the enum.
        case ThumbnailLevel::level_0:
            break;
    }
    return 256;
}

// Rounds up to the next level: 257 gives level_1, while 5000 stays at level_3, the largest.
ThumbnailLevel thumbnail_level_for(std::uint32_t long_edge) {
    if (long_edge <= 256) return ThumbnailLevel::level_0;
    if (long_edge <= 512) return ThumbnailLevel::level_1;
    if (long_edge <= 1024) return ThumbnailLevel::level_2;
    return ThumbnailLevel::level_3;
}

std::string_view level_folder_name(ThumbnailLevel level) {
    switch (level) {
        case ThumbnailLevel::level_1:
            return "l1";
        case ThumbnailLevel::level_2:
            return "l2";
        case ThumbnailLevel::level_3:
            return "l3";
        case ThumbnailLevel::level_0:
            break;
    }
    return "l0";
}

}  // namespace palomir::catalog
