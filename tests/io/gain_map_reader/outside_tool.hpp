#pragma once

// Outside programs run as their users run them (exiftool, heif-info,
// ImageMagick), without a shell: the arguments reach the program as given.

#include <optional>
#include <string>
#include <vector>

namespace palomir::io::testing {

// Whether a program of that name is on PATH.
bool on_path(const std::string& program);

struct ToolRun {
    int exit_status = -1;
    std::string output;  // standard output; standard error goes to the test's
};

// Runs arguments[0] found on PATH with the rest as its arguments; nothing
// when it cannot be started.
std::optional<ToolRun> run_tool(const std::vector<std::string>& arguments);

}  // namespace palomir::io::testing
