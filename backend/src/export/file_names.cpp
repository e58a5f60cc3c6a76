/*
 * Parses file-name templates such as "{name}_x" and turns them into names for exported files.
 * check_file_name_template splits the text into literals and fields once,
 * expand_file_name_template fills those tokens in for each version, and candidate_name adds
 * folder, number and extension. Forbidden characters are replaced only after expansion, so the
 * rule covers literals and field values alike.
 */
#include "palomir/export/file_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace palomir::exporting {
namespace {

constexpr std::string_view k_file_name_message = "an argument is not valid";

Error template_error(std::string reason) {
    return invalid_argument("file_name_template", std::move(reason),
                            std::string(k_file_name_message));
}

std::optional<FileNameField> field_named(std::string_view text) {
    for (std::size_t index = 0; index < k_file_name_fields.size(); ++index) {
        // The index becomes the enumerator, so the table must list its names in the order of
        // FileNameField. The match is exact, including case.
        if (k_file_name_fields[index] == text) return static_cast<FileNameField>(index);
    }
    return std::nullopt;
}

// "/" would leave the destination folder, ":" is a folder separator to some
// file browsers and NUL ends the name for the system: none may reach a name.
void replace_separators(std::string& text) {
    // Replaces one for one, so the length stays the same: "a/b:c" becomes "a-b-c".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '/' || c == ':' || c == '\0'; }, '-');
}

void append_field(std::string& out, FileNameField field, const NamedVersion& version) {
    // A stored capture time shorter than "YYYY-MM-DDTHH:MM:SS" gives no date
    // or time rather than a fragment of one.
    const std::string* capture = version.capture_time && version.capture_time->size() >= 19
                                     ? &*version.capture_time
                                     : nullptr;
    switch (field) {
        case FileNameField::name:
            out += version.name;
            return;
        case FileNameField::file_name:
            out += version.file.stem().string();
            return;
        case FileNameField::sequence:
            // Positions count from 0 and names from 1: position 0 gives "0001". Four digits are a
            // minimum, so position 9999 gives "10000".
            out += fmt::format("{:04}", version.position + 1);
            return;
        case FileNameField::capture_date:
            // From "2024-05-06T07:08:09" the date is the first ten characters, "2024-05-06"; the
            // time below picks the digit pairs around the colons, "070809".
            if (capture != nullptr) out.append(*capture, 0, 10);
            return;
        case FileNameField::capture_time:
            if (capture != nullptr) {
                out.append(*capture, 11, 2);
                out.append(*capture, 14, 2);
                out.append(*capture, 17, 2);
            }
            return;
        case FileNameField::camera:
            if (version.camera) out += *version.camera;
            return;
    }
    PALOMIR_CHECK(false, "every file-name field expands");
}

}  // namespace

Result<FileNameTemplate> check_file_name_template(std::string_view text) {
    FileNameTemplate parsed;
    if (text.empty()) {
        // An empty template means the version's name alone.
        parsed.emplace_back(FileNameField::name);
        return parsed;
    }
    std::string pending;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '}') return template_error("a closing brace has no opening one");
        if (c != '{') {
            pending.push_back(c);
            ++at;
            continue;
        }
        const std::size_t close = text.find('}', at);
        if (close == std::string_view::npos) {
            return template_error("an opening brace is not closed");
        }
        // For "{name}_x" the braces are at 0 and 5, so this takes the four characters from 1, and
        // reading goes on at 6. Braces have no escape and cannot appear as literal text.
        const std::string_view inside = text.substr(at + 1, close - at - 1);
        const std::optional<FileNameField> field = field_named(inside);
        if (!field) return template_error(fmt::format("there is no field {{{}}}", inside));
        if (!pending.empty()) parsed.emplace_back(std::move(pending));
        // A moved-from string has no guaranteed content, so it is emptied before the next literal
        // collects in it.
        pending.clear();
        parsed.emplace_back(*field);
        at = close + 1;
    }
    if (!pending.empty()) parsed.emplace_back(std::move(pending));
    return parsed;
}

std::string expand_file_name_template(const FileNameTemplate& file_name,
                                      const NamedVersion& version) {
    std::string stem;
    for (const FileNameToken& token : file_name) {
        if (const std::string* literal = std::get_if<std::string>(&token)) {
            stem += *literal;
        } else {
            append_field(stem, std::get<FileNameField>(token), version);
        }
    }
    // Fields without a value add nothing, so a template of just the camera can come out empty; the
    // version's name then steps in, before the replacement so that it is covered too.
    if (stem.empty()) stem = version.name;
    replace_separators(stem);
    return stem;
}

std::filesystem::path candidate_name(const std::filesystem::path& destination,
                                     std::string_view stem, std::string_view extension,
                                     std::uint32_t number) {
    PALOMIR_CHECK(number >= 1 && number <= k_name_candidates,
                  "a candidate name is numbered from 1 to 10000");
    // The first candidate has no number, so the series runs "photo.jpg", "photo-2.jpg",
    // "photo-3.jpg".
    if (number == 1) return destination / fmt::format("{}.{}", stem, extension);
    return destination / fmt::format("{}-{}.{}", stem, number, extension);
}

}  // namespace palomir::exporting
