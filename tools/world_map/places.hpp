#pragma once

// The map's places from three listings of the same towns, one per language:
// each line "index<TAB>latitude<TAB>longitude<TAB>population<TAB>name", as the
// place dumper prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map_file.hpp"

namespace palomir::world_map {

struct ListedTown {
    double latitude = 0;
    double longitude = 0;
    std::int64_t population = 0;
    std::string name;
};

struct Listing {
    std::vector<ListedTown> towns;  // by index
    std::string error;              // empty when every line was read
};
Listing parseListing(std::string_view text);

// Ten times 1 + 2.5 log10(7 000 000 / population), to the nearest whole,
// between 10 and 80; 80 for a population of 0.
std::int64_t minimumZoomTenths(std::int64_t population);

struct Places {
    std::vector<Place> places;  // by minimum zoom, population descending, English name
    std::string error;
};
// The three listings must name the same towns at the same places; a Chinese
// or Japanese name that is missing or equal to the English one is the English
// name.
Places mergePlaces(const Listing& english, const Listing& chinese, const Listing& japanese);

}  // namespace palomir::world_map
