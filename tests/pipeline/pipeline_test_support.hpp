#pragma once

// Helpers of the pipeline tests: readable regions in failure messages and the
// pattern of a contract report for death tests.

#include <ostream>
#include <string>
#include <string_view>

#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

inline void PrintTo(const PixelRegion& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

inline void PrintTo(const ImageSize& s, std::ostream* out) { *out << s.width << "x" << s.height; }

}  // namespace palomir::pipeline

namespace palomir::testing {

// The death-test pattern that matches "assertion failed: <condition>: <message>"
// literally: the characters that regular expressions treat specially are escaped.
inline std::string contract_report(std::string_view condition, std::string_view message) {
    const std::string text =
        "assertion failed: " + std::string(condition) + ": " + std::string(message);
    std::string pattern;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

}  // namespace palomir::testing
