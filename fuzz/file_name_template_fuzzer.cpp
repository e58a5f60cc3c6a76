// Export file-name templates as users type them, expanded for versions whose
// names and camera texts are arbitrary bytes: a template is either accepted
// or refused as an invalid argument, and an accepted one never expands to a
// stem that could leave the destination folder or be cut short by the system.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palomir/export/file_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three texts, separated by the byte 0x01: the template, the version's
    // name and the camera text; the first byte's bits choose what is known.
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t first = rest.find('\x01');
    const std::string_view text = rest.substr(0, first);
    std::string_view name;
    std::string_view camera;
    if (first != std::string_view::npos) {
        const std::string_view after = rest.substr(first + 1);
        const std::size_t second = after.find('\x01');
        name = after.substr(0, second);
        if (second != std::string_view::npos) camera = after.substr(second + 1);
    }
    const palomir::Result<palomir::exporting::FileNameTemplate> parsed =
        palomir::exporting::check_file_name_template(text);
    if (!parsed.ok()) {
        if (parsed.error().code() != palomir::ErrorCode::invalid_argument) std::abort();
        return 0;
    }
    palomir::exporting::NamedVersion version;
    version.name = std::string(name);
    version.file = std::string(name) + ".dng";
    if ((choice & 1) != 0) version.camera = std::string(camera);
    if ((choice & 2) != 0) version.capture_time = std::string(camera);
    version.position = choice >> 2;
    const std::string stem = palomir::exporting::expand_file_name_template(parsed.value(), version);
    if (stem.find('/') != std::string::npos || stem.find('\0') != std::string::npos) std::abort();
    // Only a version without a name may give an empty stem.
    if (stem.empty() && !name.empty()) std::abort();
    return 0;
}
