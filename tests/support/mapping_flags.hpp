#pragma once

// What the system says of the mapping that holds an address, for tests of
// how memory is backed.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace palomir::testing {

// The flags /proc/self/smaps lists for the mapping that holds `address`
// ("hg" marks the huge-page advice); empty when no mapping holds it.
inline std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// Whether the mapping that holds `address` has the huge-page advice.
inline bool huge_page_advised(const void* address) {
    return mapping_flags(address).find(" hg") != std::string::npos;
}

// Kernels built without transparent huge pages refuse the advice.
inline bool has_huge_pages() {
    return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

}  // namespace palomir::testing
