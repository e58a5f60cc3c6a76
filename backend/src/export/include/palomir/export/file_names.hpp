#pragma once

// How exported files are named: a file-name template of literal text and
// braced fields ({name}, {file_name}, {sequence}, {capture_date},
// {capture_time}, {camera}), parsed once an export and expanded once a version
// into the stem of the file's name, and the candidate names tried when that
// name is taken: S.E, then S-2.E up to S-10000.E.
//
// Pure functions without state: any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::exporting {

enum class FileNameField : std::uint8_t {
    name = 0,          // the version's name
    file_name = 1,     // the photo file's stem
    sequence = 2,      // the 1-based place in the export, at least four digits
    capture_date = 3,  // YYYY-MM-DD of the stored UTC capture time
    capture_time = 4,  // HHMMSS of the stored UTC capture time
    camera = 5,        // the camera text, or nothing
};

// The names the fields have between braces, in the order of their values.
inline constexpr std::array<std::string_view, 6> k_file_name_fields = {
    "name", "file_name", "sequence", "capture_date", "capture_time", "camera"};

// Literal text or a field.
using FileNameToken = std::variant<std::string, FileNameField>;
using FileNameTemplate = std::vector<FileNameToken>;

// What a version's file name may use.
struct NamedVersion {
    std::string name;
    std::filesystem::path file;
    std::optional<std::string> camera;
    // The catalog's capture instant, RFC 3339 in UTC ("2024-05-01T14:03:09Z").
    std::optional<std::string> capture_time;
    // 0-based place of the version in its export.
    std::uint64_t position = 0;
};

// The most names tried for one version: the plain one and -2 to -10000.
inline constexpr std::uint32_t k_name_candidates = 10'000;

// The parsed template; an empty text names files after the version, as
// {name} does. Errors: INVALID_ARGUMENT "file_name_template" with the reasons
// "an opening brace is not closed", "there is no field {…}" and "a closing
// brace has no opening one".
Result<FileNameTemplate> check_file_name_template(std::string_view text);

// The stem of the file's name: never empty when the version's name is not,
// and free of "/", ":" and NUL, each of which becomes "-". A template that
// expands to nothing falls back to the version's name.
std::string expand_file_name_template(const FileNameTemplate& file_name,
                                      const NamedVersion& version);

// Candidate `number` (1 to k_name_candidates) in the destination: "S.E" for
// 1, "S-n.E" after it. `extension` has no dot.
std::filesystem::path candidate_name(const std::filesystem::path& destination,
                                     std::string_view stem, std::string_view extension,
                                     std::uint32_t number);

}  // namespace palomir::exporting
