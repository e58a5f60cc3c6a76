#pragma once

// The launch probe of the start-up benchmark. When the environment variable
// PALOMIR_LAUNCH_PROBE names a file, the program appends the one line
// "painted <milliseconds since the process started>" to it once, when the
// library screen first paints: it exists only once the backend is ready and
// the library model made, so it takes input from then on (a first-run prompt
// such as the usage question may lie over it). Nothing else changes with
// the variable. Any thread.

#include <QString>
#include <optional>

namespace palomir::shell {

inline constexpr const char* kLaunchProbeVariable = "PALOMIR_LAUNCH_PROBE";

// The file the variable names, if any.
std::optional<QString> launchProbePath();
// Milliseconds since this process started, from the system's record of its
// start (so the time before main() counts too).
double millisecondsSinceProcessStart();
// Appends the line to `path`; false when it could not be written.
bool recordLaunchPainted(const QString& path);

}  // namespace palomir::shell
