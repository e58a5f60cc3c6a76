#pragma once

// Writes the world map file: the header "PMAP", version 1, a reserved 0, then
// the body as one raw DEFLATE stream. The body holds the path sections (kind =
// layer, one per layer and detail) and the places section, every number a
// varint; see the reader in app/map/core for the layout.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rings.hpp"

namespace palomir::world_map {

enum class Layer : std::uint8_t { land = 1, lakes = 2, rivers = 3 };

struct PathSection {
    Layer layer = Layer::land;
    std::uint8_t detail = 0;
    std::vector<Ring> rings;
};

struct Place {
    MapUnits location;
    std::int64_t minimumZoomTenths = 0;
    std::int64_t population = 0;
    std::array<std::string, 3> names;  // English, Chinese, Japanese
};

void appendVarint(std::string& out, std::uint64_t value);
void appendZigzag(std::string& out, std::int64_t value);

std::string encodePaths(const PathSection& section);
std::string encodePlaces(const std::vector<Place>& places);
struct Section {
    std::uint8_t kind = 0;  // a layer's value, or 4 for the places
    std::uint8_t detail = 0;
    std::string content;
};
// The section count, then each section's kind, detail, length and content.
std::string encodeBody(const std::vector<Section>& sections);
// Raw DEFLATE at the best compression; the same bytes for the same body.
std::string deflateRaw(const std::string& body);
std::string mapFile(const std::string& body);

}  // namespace palomir::world_map
