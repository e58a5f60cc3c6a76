#pragma once

// Lines of a mount table in the form of /proc/self/mountinfo, for tests that
// describe mounted volumes through io's MountTableStandIn.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace palomir::testing {

// A field as mountinfo writes it: space, tab, newline and backslash as \ooo.
inline std::string mountinfo_field(std::string_view text) {
    std::string field;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
            field += escaped;
        } else {
            field.push_back(c);
        }
    }
    return field;
}

// One line: `source` of type `file_system` mounted at `mount_path`.
inline std::string mountinfo_line(int id, const std::filesystem::path& mount_path,
                                  std::string_view file_system, std::string_view source) {
    return std::to_string(id) + " 1 8:" + std::to_string(id) + " / " +
           mountinfo_field(mount_path.native()) + " rw,relatime shared:" + std::to_string(id) +
           " - " + mountinfo_field(file_system) + " " + mountinfo_field(source) + " rw\n";
}

}  // namespace palomir::testing
