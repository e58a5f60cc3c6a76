#pragma once

// The pairing of the edit model's one-byte enumerations with their wire
// enumerations. Each internal enumeration counts from 0 in the order of its
// table, so every wire value is the internal value plus one and the wire's 0
// (unspecified) is never written; readers refuse it like any unpaired number,
// each with its own error.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::document::detail {

template <typename Value, typename Message, std::size_t Count>
using EnumPairs = std::array<std::pair<Value, Message>, Count>;

template <typename Value, typename Message, std::size_t Count>
Message message_of(const EnumPairs<Value, Message, Count>& pairs, Value value) {
    const auto found = std::find_if(pairs.begin(), pairs.end(),
                                    [value](const auto& pair) { return pair.first == value; });
    PALOMIR_CHECK(found != pairs.end(), "every value of the enumeration has a message");
    return found->second;
}

// Nothing for a wire number without a pair, including 0.
template <typename Value, typename Message, std::size_t Count>
std::optional<Value> value_of(const EnumPairs<Value, Message, Count>& pairs, Message message) {
    const auto found = std::find_if(pairs.begin(), pairs.end(),
                                    [message](const auto& pair) { return pair.second == message; });
    if (found == pairs.end()) return std::nullopt;
    return found->first;
}

}  // namespace palomir::document::detail
