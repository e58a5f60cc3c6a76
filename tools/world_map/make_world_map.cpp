// Writes the world map file from GSHHG's binned shorelines and rivers (crude,
// low and intermediate: details 0, 1 and 2) and three listings of the towns of
// libgeonames (English, Chinese, Japanese).
// Usage: palomir_world_map_generator GSHHG_FOLDER ENGLISH CHINESE JAPANESE OUTPUT
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "binned_file.hpp"
#include "map_file.hpp"
#include "places.hpp"
#include "rings.hpp"

using namespace palomir::world_map;

namespace {

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    // An empty file counts as read and leaves text empty: inserting no characters sets the fail
    // bit of buffer, not of in.
    return static_cast<bool>(in) || in.eof();
}

// Returns false so that callers can report and give up in one return statement.
bool fail(const std::string& message) {
    std::cerr << "palomir_world_map_generator: " << message << "\n";
    return false;
}

// The rings of joined pieces, finished; false when the pieces do not join.
bool addRings(const BinGrid& grid, const std::vector<Piece>& pieces, PathSection& section,
              const std::string& what) {
    const Joined joined = joinPieces(grid, pieces);
    if (!joined.error.empty()) return fail(what + ": " + joined.error);
    // Counted for the printed line only; pieces whose entry is the value inside are not cut by a
    // bin edge.
    const auto cut = std::count_if(pieces.begin(), pieces.end(),
                                   [](const Piece& piece) { return piece.entry != inside; });
    std::cout << what << ": " << pieces.size() << " segments (" << cut << " cut at bin edges), "
              << joined.rings.size() << " rings\n";
    for (const auto& points : joined.rings) {
        Ring ring;
        ring.reserve(points.size());
        for (const GridPoint& point : points) ring.push_back(toMapUnits(grid, point));
        // finishRing may return nothing, and such a ring is dropped, so the section can hold fewer
        // rings than the number just printed. The flag is true for these rings and false for river
        // lines.
        if (auto finished = finishRing(std::move(ring), true))
            section.rings.push_back(std::move(*finished));
    }
    return true;
}

// Adds the land, lakes and rivers sections of one detail, in that order. They are appended only
// after all three layers have been built, so a failure leaves sections as it was.
bool addDetail(const std::string& folder, char resolution, std::uint8_t detail,
               std::vector<Section>& sections) {
    const std::string shorelinePath = folder + "/binned_GSHHS_" + resolution + ".nc";
    const Shorelines shorelines = readShorelines(shorelinePath);
    if (!shorelines.error.empty()) return fail(shorelines.error);
    PathSection land{Layer::land, detail, {}};
    PathSection lakes{Layer::lakes, detail, {}};
    if (!addRings(shorelines.grid, shorelines.land, land, shorelinePath + " land") ||
        !addRings(shorelines.grid, shorelines.lakes, lakes, shorelinePath + " lakes")) {
        return false;
    }
    const Rivers rivers = readRivers(folder + "/binned_river_" + resolution + ".nc");
    if (!rivers.error.empty()) return fail(rivers.error);
    PathSection riverLines{Layer::rivers, detail, {}};
    for (const auto& segment : rivers.segments) {
        Ring ring;
        // The rivers file brings its own grid, and its points must be converted with that one, not
        // with the shorelines' grid.
        for (const GridPoint& point : segment) ring.push_back(toMapUnits(rivers.grid, point));
        if (auto finished = finishRing(std::move(ring), false)) {
            riverLines.rings.push_back(std::move(*finished));
        }
    }
    for (const PathSection* section : {&land, &lakes, &riverLines}) {
        std::size_t points = 0;
        for (const Ring& ring : section->rings) points += ring.size();
        // The casts to int matter for detail, a std::uint8_t that the stream would print as a
        // character.
        std::cout << "detail " << int(detail) << " layer " << int(section->layer) << ": "
                  << section->rings.size() << " rings, " << points << " points\n";
        sections.push_back(
            {static_cast<std::uint8_t>(section->layer), detail, encodePaths(*section)});
    }
    return true;
}

// Builds all sections in memory before the output is touched: three details with three layers
// each, then the places, ten sections in all.
bool run(int argc, char** argv) {
    if (argc != 6) {
        return fail(
            "usage: palomir_world_map_generator GSHHG_FOLDER ENGLISH CHINESE JAPANESE OUTPUT");
    }
    std::vector<Section> sections;
    const char resolutions[] = {'c', 'l', 'i'};
    for (std::uint8_t detail = 0; detail < 3; ++detail) {
        if (!addDetail(argv[1], resolutions[detail], detail, sections)) return false;
    }
    // The order English, Chinese, Japanese comes from argv[2] to argv[4] and must match the
    // arguments of mergePlaces below.
    Listing listings[3];
    for (int language = 0; language < 3; ++language) {
        std::string text;
        if (!readText(argv[2 + language], text))
            return fail(std::string("cannot read ") + argv[2 + language]);
        listings[language] = parseListing(text);
        if (!listings[language].error.empty()) {
            return fail(std::string(argv[2 + language]) + ": " + listings[language].error);
        }
    }
    const Places places = mergePlaces(listings[0], listings[1], listings[2]);
    if (!places.error.empty()) return fail(places.error);
    std::cout << places.places.size() << " places\n";
    // Places take the fixed kind 4 and detail 0, while path sections take their kind from Layer.
    sections.push_back({4, 0, encodePlaces(places.places)});

    const std::string file = mapFile(encodeBody(sections));
    const std::string output = argv[5];
    // The data goes to a side file that is renamed at the end, so a failed write does not leave a
    // half-written map under the output name.
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        // This also catches a failed open or write, since the stream keeps its failure state. The
        // enclosing block closes the file before the rename.
        if (!out.flush()) return fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) return fail("cannot write " + output);
    return true;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv) ? 0 : 1; }
