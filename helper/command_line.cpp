/*
 * Turns the helper's arguments into a Command: the options of a session, a wish for the help or
 * the version, or a usage error with the sentence to show. Parsing works on text alone and does
 * not touch the disk; relative paths are set against the working folder that the caller passes in.
 * Whether the export folder can be used is a separate question, put to the file system by
 * export_root_problem once the options are parsed.
 */
#include "palomir/helper/command_line.hpp"

namespace palomir::helper {
namespace {

constexpr std::string_view k_session = "mcp";

// From /home/u, "a/../b" becomes /home/u/b. The dots are resolved in the text only, so symbolic
// links are not followed and the path need not exist.
std::filesystem::path absolute_from(std::string_view text, const std::filesystem::path& folder) {
    const std::filesystem::path path(text);
    return (path.is_absolute() ? path : folder / path).lexically_normal();
}

}  // namespace

// Kept by hand beside the parser: a new option or exit status has to be added here too.
std::string usage_text() {
    return "usage: palomir mcp --catalog PATH [--read-only] [--export-root FOLDER]\n"
           "       palomir --help | --version\n"
           "\n"
           "Connects an agent to a Palomir catalog over the Model Context Protocol,\n"
           "speaking JSON-RPC on standard input and output, one message a line.\n"
           "While Palomir (or another host) has the catalog open, the helper reaches it\n"
           "through the catalog's socket; otherwise it opens the catalog itself for the\n"
           "length of the session and releases it when its input ends.\n"
           "\n"
           "  --catalog PATH        the catalog package (a .palomircatalog folder)\n"
           "  --read-only           the agent may only read; the host refuses changes\n"
           "  --export-root FOLDER  exports must lie in FOLDER (an existing folder)\n"
           "\n"
           "A last line without its line feed is read when the input ends. Calls still\n"
           "running when the input ends are cancelled and not answered; when the\n"
           "catalog's host ends, each is answered with that error. A helper that opened\n"
           "the catalog itself keeps it open, after its own input has ended, until the\n"
           "other helpers connected to it through its socket have ended too.\n"
           "\n"
           "Exit status: 0 the agent's input ended; 64 the command line is wrong;\n"
           "66 there is no catalog at PATH; 69 the catalog cannot be reached or opened;\n"
           "74 the agent stopped reading; 75 the catalog's host closed the catalog.\n";
}

// No value means no objection, which includes the case that no export root was given.
std::optional<std::string> export_root_problem(const SessionOptions& options) {
    if (!options.export_root) return std::nullopt;
    std::error_code error;
    // Follows symbolic links, so a link to a folder counts as a folder. With the error code passed
    // in, a failure is reported there and not thrown.
    const std::filesystem::file_status status = std::filesystem::status(*options.export_root, error);
    const std::string named = "--export-root \"" + options.export_root->string() + "\"";
    // Asked before the error code, which can be set for a missing path as well; the other way
    // round, a missing folder would get the general message.
    if (status.type() == std::filesystem::file_type::not_found) {
        return named + " names no folder: it does not exist";
    }
    if (error) return named + " cannot be used: " + error.message();
    if (status.type() != std::filesystem::file_type::directory) {
        return named + " is not a folder";
    }
    return std::nullopt;
}

// Reads from left to right and stops at the first mistake, so one error is reported at a time.
Command parse_command_line(std::span<const std::string_view> arguments,
                           const std::filesystem::path& working_folder) {
    if (arguments.empty()) return UsageError{"no command: the helper's command is \"mcp\""};
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        return ShowHelp{};
    }
    if (arguments.size() == 1 && arguments[0] == "--version") return ShowVersion{};
    if (arguments[0] != k_session) {
        return UsageError{"unknown command \"" + std::string(arguments[0]) +
                          "\": the helper's command is \"mcp\""};
    }
    SessionOptions options;
    // The catalog is a plain path that cannot tell "not given", unlike the optional export root,
    // so a flag remembers it.
    bool has_catalog = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        const bool takes_value = argument == "--catalog" || argument == "--export-root";
        // Checked before either branch steps on to the value: in "mcp --catalog" the index is 1 of
        // 2, and reading the next argument would run past the end.
        if (takes_value && index + 1 == arguments.size()) {
            return UsageError{std::string(argument) + " needs a path after it"};
        }
        if (argument == "--catalog") {
            if (has_catalog) return UsageError{"--catalog is given twice"};
            const std::string_view value = arguments[++index];
            // An empty path would otherwise resolve to the working folder itself.
            if (value.empty()) return UsageError{"--catalog names no path"};
            options.catalog = absolute_from(value, working_folder);
            has_catalog = true;
        } else if (argument == "--export-root") {
            if (options.export_root) return UsageError{"--export-root is given twice"};
            const std::string_view value = arguments[++index];
            if (value.empty()) return UsageError{"--export-root names no folder"};
            options.export_root = absolute_from(value, working_folder);
        } else if (argument == "--read-only") {
            options.read_only = true;
        } else if (argument == "--help" || argument == "-h") {
            // Help asked for among the options wins over a missing --catalog, which is why that is
            // looked at only after the loop.
            return ShowHelp{};
        } else {
            return UsageError{"unknown option \"" + std::string(argument) + "\""};
        }
    }
    if (!has_catalog) return UsageError{"--catalog PATH is required"};
    return options;
}

}  // namespace palomir::helper
