/*
 * Builds a key whose byte order puts numbers in order of value: ASCII letters become lower case,
 * and each run of digits loses its leading zeros and is led by a byte holding its length.
 */
#include "palomir/catalog/sort_name.hpp"

#include <algorithm>
#include <cstddef>

namespace palomir::catalog::detail {
namespace {

// Keeps the length byte below the space and all printable characters. Longer runs share this value
// and compare digit by digit.
constexpr std::size_t k_longest_counted_run = 31;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string sort_name(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 4);
    std::size_t i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (!is_digit(c)) {
            key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && is_digit(name[end])) ++end;
        // One digit always remains, so "000" becomes length 1 and "0". "img7" gets length 1 and
        // "img12" length 2, which puts 7 before 12.
        std::size_t first = i;
        while (first + 1 < end && name[first] == '0') ++first;
        const std::size_t digits = end - first;
        key.push_back(static_cast<char>(std::min(digits, k_longest_counted_run)));
        key.append(name.substr(first, digits));
        i = end;
    }
    return key;
}

}  // namespace palomir::catalog::detail
