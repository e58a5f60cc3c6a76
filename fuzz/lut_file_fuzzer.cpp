// Reads each input as a LUT file: as a Hald CLUT picture when it starts like
// a PNG or TIFF file, else as a Cube file. Beyond not crashing: a table that
// reads keeps the promises of its reader (a known kind and size, the values
// it needs, all finite, each domain maximum above its minimum), and a failure
// carries one of the readers' codes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "palomir/io/lut_file.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const char* name_for(const std::uint8_t* bytes, std::size_t size) {
    if (size >= 4 && std::memcmp(bytes, "\x89PNG", 4) == 0) return "hald.png";
    if (size >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0)) {
        return "hald.tif";
    }
    return "look.cube";
}

void check_table(const Lut3D& table) {
    std::size_t entries = 0;
    if (table.dimension == 1) {
        if (table.size < 2 || table.size > 65536) fail("curves of a size outside the range");
        entries = table.size;
    } else if (table.dimension == 3) {
        if (table.size < 2 || table.size > 65) fail("a cube of a size outside the range");
        entries = std::size_t{table.size} * table.size * table.size;
    } else {
        fail("a table of an unknown kind");
    }
    if (table.values.size() != entries * 3) fail("a table without the values its size needs");
    for (const float v : table.values) {
        if (!std::isfinite(v)) fail("a value is not finite");
    }
    for (std::size_t c = 0; c < 3; ++c) {
        if (!(table.domain_max[c] > table.domain_min[c])) fail("a domain is empty");
        if (!std::isfinite(table.domain_min[c]) || !std::isfinite(table.domain_max[c])) {
            fail("a domain bound is not finite");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(bytes), size);
    const Result<Lut3D> table = read_lut_file(file, name_for(bytes, size));
    if (!table) {
        const ErrorCode code = table.error().code();
        if (code != ErrorCode::decode_failed && code != ErrorCode::decode_unsupported &&
            code != ErrorCode::out_of_memory) {
            fail("a failure with an unexpected code");
        }
        return 0;
    }
    check_table(*table);
    return 0;
}
