/*
 * Turns three texts of tab-separated towns into one sorted list of places. Each text goes through
 * `parseListing`, and `mergePlaces` then pairs the towns by position, takes coordinates and
 * population from the English listing and adds the other two names. Both stop at the first fault
 * and return what they had gathered with `error` set; `mergePlaces` reads only the towns of a
 * listing, so a caller has to look at the listing's `error` itself.
 */
#include "places.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

namespace palomir::world_map {

namespace {

// The parts are views into `line` and last only as long as its text. Empty fields are kept:
// "a<TAB>" gives "a" and "", and an empty line gives one empty field.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return parts;
        start = tab + 1;
    }
}

// The number must fill the whole field: "12x", " 12" and an empty field all fail.
template <typename T>
bool number(std::string_view text, T& value) {
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() && end == text.data() + text.size();
}

std::int64_t toUnits(double degrees) {
    return static_cast<std::int64_t>(std::round(degrees * unitsPerDegree));
}

}  // namespace

Listing parseListing(std::string_view text) {
    Listing listing;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            listing.error = "the last line has no end";
            return listing;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        const auto parts = fields(line);
        std::int64_t index = -1;
        ListedTown town;
        // The index must equal the count of towns read so far, so lines run 0, 1, 2 without gaps
        // or repeats; `mergePlaces` relies on this to match towns by position.
        if (parts.size() != 5 || !number(parts[0], index) || !number(parts[1], town.latitude) ||
            !number(parts[2], town.longitude) || !number(parts[3], town.population) ||
            index != static_cast<std::int64_t>(listing.towns.size()) || town.population < 0) {
            listing.error = "line " + std::to_string(lineNumber) + " is not a town";
            return listing;
        }
        town.name = std::string(parts[4]);
        listing.towns.push_back(std::move(town));
    }
    return listing;
}

std::int64_t minimumZoomTenths(std::int64_t population) {
    // Keeps zero out of the division below.
    if (population <= 0) return 80;
    // Each tenfold drop in population adds 2.5 zoom levels: 700 000 gives 3.5, returned as 35, and
    // 70 000 gives 60.
    const double zoom = 1 + 2.5 * std::log10(7'000'000.0 / static_cast<double>(population));
    return std::clamp<std::int64_t>(std::llround(zoom * 10), 10, 80);
}

Places mergePlaces(const Listing& english, const Listing& chinese, const Listing& japanese) {
    Places result;
    const std::size_t count = english.towns.size();
    if (chinese.towns.size() != count || japanese.towns.size() != count) {
        result.error = "the listings hold different numbers of towns";
        return result;
    }
    result.places.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ListedTown& town = english.towns[i];
        const ListedTown* others[] = {&chinese.towns[i], &japanese.towns[i]};
        Place place;
        place.location = {toUnits(town.longitude), toUnits(town.latitude)};
        place.population = town.population;
        place.minimumZoomTenths = minimumZoomTenths(town.population);
        place.names[0] = town.name;
        for (int language = 0; language < 2; ++language) {
            const ListedTown& other = *others[language];
            // Exact comparison of doubles works here because equal decimal text parses to equal
            // values.
            if (other.latitude != town.latitude || other.longitude != town.longitude ||
                other.population != town.population) {
                result.error = "town " + std::to_string(i) + " differs between the listings";
                return result;
            }
            place.names[language + 1] = other.name.empty() ? town.name : other.name;
        }
        result.places.push_back(std::move(place));
    }
    // Negating the population puts larger towns first within a zoom; full ties keep the listing
    // order.
    std::stable_sort(
        result.places.begin(), result.places.end(), [](const Place& a, const Place& b) {
            return std::tuple(a.minimumZoomTenths, -a.population, std::string_view(a.names[0])) <
                   std::tuple(b.minimumZoomTenths, -b.population, std::string_view(b.names[0]));
        });
    return result;
}

}  // namespace palomir::world_map
