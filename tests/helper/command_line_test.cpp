// The helper's command line as the Agents tab builds it, and what it refuses.

#include "palomir/helper/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace palomir::helper {
namespace {

// Feeds literal argument lists to parse_command_line and checks which alternative of the returned
// Command comes back: session options, a usage error, help or the version. The lists begin after
// the program's name. Each goes through one function that fixes the base folder at /home/me, so
// the paths expected for relative arguments do not depend on where the test runs.
Command parsed(std::vector<std::string_view> arguments) {
    return parse_command_line(arguments, "/home/me");
}

TEST(CommandLine, ReadsTheSessionsOptionsInAnyOrder) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string catalog;
        bool read_only;
        std::optional<std::string> export_root;
    };
    // Relative paths are joined to the base folder and then normalized: "out/../web" becomes
    // /home/me/out/../web and so /home/me/web. An absolute path stays as it was given.
    const std::vector<Case> cases = {
        {{"mcp", "--catalog", "/lib/Library.palomircatalog"},
         "/lib/Library.palomircatalog",
         false,
         std::nullopt},
        {{"mcp", "--catalog", "/lib/L", "--read-only", "--export-root", "/srv/out"},
         "/lib/L",
         true,
         "/srv/out"},
        {{"mcp", "--export-root", "out/../web", "--catalog", "Pictures/L", "--read-only"},
         "/home/me/Pictures/L",
         true,
         "/home/me/web"},
        // A path holding quotes, backslashes and a line feed is one argument.
        {{"mcp", "--catalog", "/a \"b\"\\c\nd"}, "/a \"b\"\\c\nd", false, std::nullopt},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.catalog);
        const Command command = parsed(check.arguments);
        const SessionOptions* options = std::get_if<SessionOptions>(&command);
        // std::get_if points into command, which therefore has to be a named local, and is null
        // when another alternative is held. The assertion stops the test before the pointer is
        // used.
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->catalog.string(), check.catalog);
        EXPECT_EQ(options->read_only, check.read_only);
        EXPECT_EQ(options->export_root.has_value(), check.export_root.has_value());
        if (check.export_root) {
            EXPECT_EQ(options->export_root->string(), *check.export_root);
        }
    }
}

TEST(CommandLine, RefusesWhatItCannotUseAndSaysWhy) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string_view said;
    };
    // An option at the end of the list and an option followed by an empty argument are two
    // different mistakes with two messages: "needs a path" and "names no path".
    const std::vector<Case> cases = {
        {{}, "no command"},
        {{"serve", "--catalog", "/l"}, "unknown command \"serve\""},
        {{"mcp"}, "--catalog PATH is required"},
        {{"mcp", "--catalog"}, "--catalog needs a path"},
        {{"mcp", "--catalog", ""}, "--catalog names no path"},
        {{"mcp", "--catalog", "/a", "--catalog", "/b"}, "--catalog is given twice"},
        {{"mcp", "--catalog", "/a", "--export-root"}, "--export-root needs a path"},
        {{"mcp", "--catalog", "/a", "--export-root", "/x", "--export-root", "/y"},
         "--export-root is given twice"},
        {{"mcp", "--catalog", "/a", "--writable"}, "unknown option \"--writable\""},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(std::string(check.said));
        const Command command = parsed(check.arguments);
        const UsageError* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        // The expected words only have to occur somewhere in the message, so text around them may
        // change without breaking a row.
        EXPECT_NE(error->message.find(check.said), std::string::npos) << error->message;
    }
}

TEST(CommandLine, AnswersHelpAndVersion) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parsed({"--help"})));
    // Help is answered even though --catalog, required of "mcp" otherwise, is absent.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parsed({"mcp", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parsed({"--version"})));
    EXPECT_NE(usage_text().find("palomir mcp --catalog PATH [--read-only] [--export-root FOLDER]"),
              std::string::npos);
}

}  // namespace
}  // namespace palomir::helper
