// Reads each input as a whole safetensors file's first bytes. Beyond not
// crashing: a header that reads describes tensors lying back to back inside
// the file, each as long as its shape and element type need.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "safetensors_header.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palomir::ai::plugin;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The file may be longer than what was read of it.
    for (const std::uint64_t file_size :
         {static_cast<std::uint64_t>(size), std::uint64_t{size} + 64}) {
        const SafetensorsHeader header = read_safetensors_header(bytes, file_size);
        if (!header.problem.empty()) {
            if (!header.entries.empty()) fail("a refused header has no tensors");
            continue;
        }
        std::uint64_t previous_end = 0;
        for (const auto& entry : header.entries) {
            if (entry.begin < 8 || entry.end > file_size || entry.begin > entry.end) {
                fail("a tensor lies inside the file");
            }
            if (previous_end != 0 && entry.begin != previous_end) fail("tensors lie back to back");
            previous_end = entry.end;
            std::uint64_t count = element_size(entry.type);
            for (const std::int64_t extent : entry.shape) {
                if (extent < 0) fail("extents are not negative");
                count *= static_cast<std::uint64_t>(extent);
            }
            if (count != entry.end - entry.begin) fail("a tensor is as long as its shape needs");
        }
        if (!header.entries.empty() && previous_end != file_size) fail("the data ends the file");
    }
    return 0;
}
