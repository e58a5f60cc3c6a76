#pragma once

// The bytes of a RAW fixture (empty when it is missing; see raw_fixtures.hpp).

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raw_fixtures.hpp"

namespace palomir::testing {

inline std::vector<std::byte> raw_fixture(const std::string& name) {
    std::ifstream in(raw_fixture_path(name), std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

}  // namespace palomir::testing
