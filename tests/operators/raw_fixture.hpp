#pragma once

// The bytes of a RAW file of the shared fixtures (empty when it is missing).

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace palomir::testing {

inline std::vector<std::byte> raw_fixture(const std::string& name) {
    std::ifstream in(std::string(PALOMIR_FIXTURES_DIR) + "/raw/" + name, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

}  // namespace palomir::testing
