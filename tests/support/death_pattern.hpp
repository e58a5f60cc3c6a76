#pragma once

// Patterns for death tests that must match a report text exactly.

#include <string>
#include <string_view>

namespace palomir::testing {

// `text` as a regular expression that matches exactly it: the characters that
// regular expressions treat specially are escaped.
inline std::string literally(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// Matches the contract report "assertion failed: <condition>: <message>".
inline std::string contract_report(std::string_view condition, std::string_view message) {
    return literally("assertion failed: " + std::string(condition) + ": " + std::string(message));
}

}  // namespace palomir::testing
