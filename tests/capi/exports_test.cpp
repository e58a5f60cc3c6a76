// The library as a file: what it exports, and how it reads the options record.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "backend_library.hpp"
#include "test_host.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

// The names of the symbols the file defines in its dynamic symbol table, as
// the dynamic linker sees them.
std::vector<std::string> defined_dynamic_symbols(const char* path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // tellg gives -1 when the file could not be opened. Clamping it to 0 keeps the cast from
    // asking for a huge buffer and leaves an empty image for the size check below.
    std::vector<char> image(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(image.data(), static_cast<std::streamsize>(image.size()));
    EXPECT_GE(image.size(), sizeof(Elf64_Ehdr));
    // The expectation only records a failure, so this return is what keeps the header copy from
    // reading past a short image.
    if (image.size() < sizeof(Elf64_Ehdr)) return {};
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);

    // Copies section header number index, which lies at e_shoff + index * e_shentsize. The copy
    // goes through memcpy because the image is a plain char buffer that promises no alignment at
    // that offset.
    auto section = [&](std::size_t index) {
        Elf64_Shdr result;
        std::memcpy(&result, image.data() + header.e_shoff + index * header.e_shentsize,
                    sizeof result);
        return result;
    };
    std::vector<std::string> names;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr symbols = section(index);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        // The sh_link of a dynamic symbol table is the index of the section that holds its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = 0; at < symbols.sh_size / sizeof(Elf64_Sym); ++at) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + at * sizeof symbol,
                        sizeof symbol);
            // The linker may leave symbols it made local in the table; the
            // dynamic linker never binds to them.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                continue;
            // st_name is an offset into that string table, and the name runs up to its terminating
            // zero.
            names.emplace_back(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    std::ranges::sort(names);
    return names;
}

TEST(BackendLibrary, ExportsExactlyTheEightFunctions) {
    // Kept in sorted order, because the function sorts what it finds and the vectors are compared
    // element by element. A missing name and an additional one both fail the test.
    const std::vector<std::string> expected{
        "palomir_call", "palomir_call_stream", "palomir_cancel",       "palomir_delete_catalog",
        "palomir_free", "palomir_host_create", "palomir_host_destroy", "palomir_set_frame_handler"};
    EXPECT_EQ(defined_dynamic_symbols(backend_library_path()), expected);
}

// The record as raw bytes at the documented offsets, so the library's reading
// is checked independently of the header's struct.
struct RawOptions {
    // Zeroed bytes stand for null pointers and cleared flags, so a test sets just the flags it is
    // about. The alignment lets the buffer be read as a record that contains pointers.
    alignas(8) std::array<unsigned char, 104> bytes{};

    void set_flag(std::size_t offset) { bytes[offset] = 1; }
    const palomir_host_options* record() const {
        return reinterpret_cast<const palomir_host_options*>(bytes.data());
    }
};

struct HostFacts {
    std::string host_mode;
    bool read_only = false;
};

// Asks the host for its information and reads two fields by reflection. An unreadable response is
// recorded as a failure and gives an empty mode, which matches none of the modes the tests expect.
HostFacts facts_of(const TestHost& host) {
    const CallLog::Entry completion = host.call_and_wait(k_get_info);
    EXPECT_FALSE(completion.failed);
    const auto response = parse_message("palomir.v1.GetInfoResponse", completion.bytes);
    EXPECT_NE(response, nullptr);
    if (response == nullptr) return {};
    const auto& type = *response->GetDescriptor();
    const auto& reflection = *response->GetReflection();
    return {reflection.GetEnum(*response, type.FindFieldByName("host_mode"))->name(),
            reflection.GetBool(*response, type.FindFieldByName("read_only"))};
}

TEST(BackendLibrary, ReadsTheFlagsOfTheRecordAtTheirOffsets) {
    constexpr std::size_t k_read_only = 32;
    constexpr std::size_t k_headless = 72;
    struct Case {
        const char* name;
        std::vector<std::size_t> flags;
        const char* host_mode;
        bool read_only;
    };
    // Each flag is set alone and then both together, so an offset that is shifted or swapped shows
    // up. With byte 32 set, for example, the host must be read-only and still in process.
    for (const Case& c : {Case{"nothing set", {}, "HOST_MODE_IN_PROCESS", false},
                          Case{"read_only", {k_read_only}, "HOST_MODE_IN_PROCESS", true},
                          Case{"headless", {k_headless}, "HOST_MODE_HEADLESS", false},
                          Case{"both", {k_read_only, k_headless}, "HOST_MODE_HEADLESS", true}}) {
        SCOPED_TRACE(c.name);
        RawOptions options;
        for (const std::size_t offset : c.flags) options.set_flag(offset);
        TestHost host(options.record());
        ASSERT_NE(host.get(), nullptr);
        const HostFacts facts = facts_of(host);
        EXPECT_EQ(facts.host_mode, c.host_mode);
        EXPECT_EQ(facts.read_only, c.read_only);
    }
}

TEST(BackendLibrary, ANullRecordGivesAWritableInProcessHost) {
    // Both outputs start with values that success must overwrite. Starting from null and 0 would
    // also pass if host_create never touched them.
    std::uint8_t* error = reinterpret_cast<std::uint8_t*>(0x1);
    std::size_t error_length = 99;
    palomir_host* host = backend().host_create(nullptr, &error, &error_length);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(error_length, 0u);
    backend().host_destroy(host);

    // A second host is made because facts_of takes a TestHost, not the bare pointer used above.
    TestHost tested(nullptr);
    const HostFacts facts = facts_of(tested);
    EXPECT_EQ(facts.host_mode, "HOST_MODE_IN_PROCESS");
    EXPECT_FALSE(facts.read_only);
}

TEST(BackendLibrary, DestroyingAndFreeingNullDoNothing) {
    // There is nothing to compare here: the test passes when both calls return.
    backend().host_destroy(nullptr);
    backend().free(nullptr);
}

}  // namespace
}  // namespace palomir::testing
