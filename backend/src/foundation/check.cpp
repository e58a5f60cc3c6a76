#include "palomir/foundation/check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "palomir/foundation/log.hpp"

namespace palomir {
namespace {

int printable_length(std::string_view text) {
    return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

// The build maps the source tree's prefix away, so reports name files relative to
// the repository root; a compiler cache that rewrites paths relative to the build
// folder leaves "../" in front, which says nothing to the reader.
const char* repository_relative(const char* file) {
    while (std::string_view(file).starts_with("../")) {
        file += 3;
    }
    return file;
}

}  // namespace

void report_assertion_failure(std::string_view condition, std::string_view message,
                              const std::source_location& where) {
    const char* file = repository_relative(where.file_name() != nullptr ? where.file_name() : "");
    const unsigned line = where.line();
    std::fprintf(stderr, "%s:%u: assertion failed: %.*s: %.*s\n", file, line,
                 printable_length(condition), condition.data(), printable_length(message),
                 message.data());
    std::fflush(stderr);
    try {
        const std::string text =
            fmt::format("{}:{}: assertion failed: {}: {}", file, line, condition, message);
        // The line is on standard error already; only the system log still needs it.
        log::detail::write_to_system_log(log::Category::foundation, log::Level::fault, text,
                                         log::Privacy::public_data);
    } catch (...) {
        std::fputs("palomir: the assertion could not be written to the system log\n", stderr);
    }
    std::abort();
}

}  // namespace palomir
