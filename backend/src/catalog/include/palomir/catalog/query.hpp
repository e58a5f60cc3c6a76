#pragma once

// What a browse of the library matches and in which order: the catalog-side
// query that every query operation takes (pages, counts, positions, places,
// selections). Plain values; the catalog service builds them from requests,
// resolving folder paths to ids and judging enumerations beforehand.
//
// An empty text or list and an absent optional leave their filter out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/versions.hpp"

namespace palomir::catalog {

// A rectangle on the Earth in degrees. West above east crosses the 180th
// meridian.
struct GeoArea {
    double south = 0.0;
    double west = 0.0;
    double north = 0.0;
    double east = 0.0;

    friend bool operator==(const GeoArea&, const GeoArea&) = default;
};

// Both ends inclusive; an absent end is open. A present range with neither end
// still asks for a recorded value.
struct NumberRange {
    std::optional<double> minimum{};
    std::optional<double> maximum{};

    friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// Any value outside the four is read as capture_time.
enum class SortOrder : std::uint8_t {
    capture_time = 0,
    import_time = 1,
    file_name = 2,
    edit_time = 3,
};

struct Query {
    std::string text{};                   // words of names, file names, tags, camera and lens
    std::string file_name_contains{};     // in the primary file's name, ASCII case ignored
    std::string file_name_starts_with{};  // the primary file's name, ASCII case ignored
    std::vector<std::string> tags_all{};
    std::vector<std::string> tags_any{};
    std::vector<std::string> tags_none{};
    std::optional<std::string> capture_from{};  // stored form of assets.capture_time
    std::optional<std::string> capture_until{};
    std::optional<std::string> clock_from{};  // stored form of assets.capture_clock
    std::optional<std::string> clock_until{};
    std::optional<GeoArea> area{};
    std::optional<std::int64_t> folder_id{};  // of the primary file
    bool include_subfolders = false;
    std::optional<std::int64_t> asset_id{};
    std::optional<std::int64_t> version_id{};
    std::vector<std::string> formats{};  // extensions or format names
    std::optional<FileStatus> status{};  // of the primary file
    std::vector<std::string> cameras{};
    std::vector<std::string> lenses{};
    std::optional<NumberRange> iso{};
    std::optional<NumberRange> aperture{};
    std::optional<NumberRange> exposure_time{};
    std::optional<NumberRange> focal_length{};
    std::optional<NumberRange> rating{};
    std::vector<Flag> flags{};  // one of them
    std::optional<bool> edited{};
    std::optional<bool> with_companion{};  // a file besides the primary one
    std::optional<bool> raw{};             // the primary file is a camera RAW format
    std::vector<Query> any_of{};           // nested; their order is ignored
    std::vector<Query> none_of{};
    std::vector<adjustments::BadgeCategory> categories_any{};
    SortOrder sort = SortOrder::capture_time;
    bool descending = false;

    friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace palomir::catalog
