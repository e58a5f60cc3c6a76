#pragma once

// The helper's command line: "palomir mcp --catalog PATH [--read-only]
// [--export-root FOLDER]", as the Agents tab builds it, and the two questions
// a person may ask it (--help, --version).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace palomir::helper {

// What an agent's session may do, passed on to the catalog's host.
struct SessionOptions {
    // The catalog package, absolute.
    std::filesystem::path catalog;
    bool read_only = false;
    // Absolute; exports must lie in it.
    std::optional<std::filesystem::path> export_root;
};

struct ShowHelp {};
struct ShowVersion {};
// The command line cannot be used; the text says why, for standard error.
struct UsageError {
    std::string message;
};

using Command = std::variant<SessionOptions, ShowHelp, ShowVersion, UsageError>;

// Reads the arguments after the program's name. Relative paths are taken
// from `working_folder`.
Command parse_command_line(std::span<const std::string_view> arguments,
                           const std::filesystem::path& working_folder);

// Why the session's --export-root cannot be used (it names nothing, or not a
// folder), for standard error; nothing when it can or none is given. Every
// export of a session with such a root would fail, so none starts.
std::optional<std::string> export_root_problem(const SessionOptions& options);

// The text --help prints.
std::string usage_text();

}  // namespace palomir::helper
