// Reads each input as a ".baked" result file. Beyond not crashing: a file
// that is not read is removed (only a file that cannot be opened stays), and a
// result that is read holds the file's samples exactly, at the size its
// header states, with the file left in place.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "palomir/engine/baked_results.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const fs::path& scratch_file() {
    static const fs::path file = [] {
        std::string pattern = (fs::temp_directory_path() / "baked-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
        return fs::path(pattern) / "00000000000000000000000000000001.baked";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const fs::path& file = scratch_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out) fail("the input was not written");
    }
    const auto image = palomir::engine::detail::read_baked_file(file);
    if (image == nullptr) {
        if (fs::exists(file)) fail("a file that was not read stays");
        return 0;
    }
    constexpr std::size_t header = palomir::engine::detail::k_baked_header_bytes;
    if (size != header + image->byte_count()) fail("a result of another size than its file");
    if (image->samples.size() < image->byte_count()) fail("a result without its samples");
    if (std::memcmp(image->samples.data(), bytes + header, image->byte_count()) != 0) {
        fail("a result of other samples than its file");
    }
    if (!fs::exists(file)) fail("a file that was read is gone");
    return 0;
}
