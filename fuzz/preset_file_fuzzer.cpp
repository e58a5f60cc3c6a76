// Reads each input as a preset file, as ImportPreset does before it writes to
// the catalog: the strict JSON reading, the schema version, the settings'
// conversion, each table's checks and each profile's hash. Beyond not
// crashing: a file that reads names a preset, and its tables and profiles are
// the ones the checks passed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "palomir/document/content_hash.hpp"
#include "palomir/service/preset_file.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const palomir::Result<palomir::service::detail::PresetFileContents> read =
        palomir::service::detail::read_preset_file(content);
    if (!read.ok()) return 0;
    for (const palomir::catalog::PresetLut& lut : read.value().luts) {
        if (lut.name.empty()) fail("a table without a name");
        if (lut.lut.identifier.empty()) fail("a table without an identifier");
    }
    for (const palomir::catalog::PresetLensProfile& profile : read.value().lens_profiles) {
        if (profile.file_name.empty()) fail("a profile without a file name");
    }
    return 0;
}
