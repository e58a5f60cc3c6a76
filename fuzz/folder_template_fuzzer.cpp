// Folder templates as users type them: every template the expansion accepts,
// with any date, must name a relative path of plain folder names, so that no
// copy can land outside its destination; every other template must be
// refused as an invalid argument.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "palomir/catalog/import_destination.hpp"

namespace {

using palomir::catalog::detail::CalendarDate;

bool plain_relative(const std::filesystem::path& path) {
    if (path.empty()) return true;
    if (path.has_root_path()) return false;
    for (const std::filesystem::path& element : path) {
        const std::string& name = element.native();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return false;
        }
    }
    const std::filesystem::path destination = "/destination";
    const std::filesystem::path inside = (destination / path).lexically_normal();
    const std::filesystem::path back = inside.lexically_relative(destination);
    return !back.empty() && *back.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    CalendarDate date;
    std::int16_t year = 0;
    std::memcpy(&year, data, 2);
    date.year = year;
    date.month = data[2];
    date.day = data[3];
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    const palomir::Result<std::filesystem::path> expanded =
        palomir::catalog::detail::expand_folder_template(text, date);
    if (expanded.ok()) {
        if (!plain_relative(*expanded)) std::abort();
    } else if (expanded.error().code() != palomir::ErrorCode::invalid_argument) {
        std::abort();
    }
    return 0;
}
