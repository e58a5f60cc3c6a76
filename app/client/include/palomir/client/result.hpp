#pragma once

// A value or the error that took its place. Errors are values in the
// application as in the backend: nothing is thrown.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "palomir/client/palomir_error.hpp"

namespace palomir::client {

template <typename T, typename E = PalomirError>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only when !ok().
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    bool operator==(const Result&) const = default;

  private:
    std::variant<T, E> state_;
};

// Success or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(!ok());
        return *error_;
    }

    bool operator==(const Result&) const = default;

  private:
    std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace palomir::client
