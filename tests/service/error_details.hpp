// A detail of an error as the service tests compare it: its text, a number
// as its digits, "<missing>" when the error has no such detail.

#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "palomir/foundation/error.hpp"

namespace palomir::service::testing {

inline std::string detail_text(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<missing>";
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&found->second))
        return std::to_string(*number);
    return "<not text>";
}

}  // namespace palomir::service::testing
