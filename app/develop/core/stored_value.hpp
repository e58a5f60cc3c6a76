#pragma once

// Setting a model's member only when it changes, private to this library.

#include <utility>

namespace palomir::develop::detail {

// Stores `value` and tells whether it differed.
template <typename T>
bool store(T& member, T value) {
    if (member == value) return false;
    member = std::move(value);
    return true;
}

}  // namespace palomir::develop::detail
