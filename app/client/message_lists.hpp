/*
 * Compares a held vector with a given list, sizes first and then pair by pair, so the same
 * messages in a different order count as a change.
 */
#pragma once

// Element-by-element comparison of message lists, for the models' setters.

#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <vector>

namespace palomir::client::detail {

template <typename Message, typename List>
bool sameMessages(const std::vector<Message>& held, const List& given) {
    if (held.size() != static_cast<std::size_t>(given.size())) return false;
    std::size_t i = 0;
    for (const Message& message : given) {
        if (!google::protobuf::util::MessageDifferencer::Equals(held[i++], message)) return false;
    }
    return true;
}

}  // namespace palomir::client::detail
