/*
 * Turns error numbers into text and paths into errors with a fixed code and message, so that
 * callers report the same failure alike.
 */
#include "file_errors.hpp"

#include <fmt/format.h>
#include <string.h>
#include <unistd.h>

namespace palomir::io::detail {

std::string system_error_text(int error_number) {
    // The text may point into this local buffer; returning it as a std::string copies it before
    // the buffer is gone.
    char buffer[256] = {};
    // The GNU variant returns either the buffer or a static text.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    if (text == nullptr || text[0] == '\0') return fmt::format("errno {}", error_number);
    return text;
}

Error file_missing_error(const std::filesystem::path& path) {
    return Error(ErrorCode::file_missing, "file does not exist").with_detail("path", path.string());
}

Error file_read_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "cannot read file")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

}  // namespace palomir::io::detail
