#pragma once

// Reading the binned shoreline and river files (netCDF-4) of GSHHG: their bin
// grid, their shoreline pieces by level and their river segments by class.

#include <string>
#include <vector>

#include "rings.hpp"

namespace palomir::world_map {

struct Shorelines {
    BinGrid grid;
    std::vector<Piece> land;   // levels 1 (with the Antarctic ice front) and 3
    std::vector<Piece> lakes;  // levels 2 and 4
    std::string error;
};
// Level 6, the Antarctic grounding line, is left out.
Shorelines readShorelines(const std::string& path);

struct Rivers {
    BinGrid grid;
    std::vector<std::vector<GridPoint>> segments;  // classes 1 and 2, each an open line
    std::string error;
};
Rivers readRivers(const std::string& path);

}  // namespace palomir::world_map
