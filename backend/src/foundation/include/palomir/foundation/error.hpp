#pragma once

// The error value of the backend, its codes, and the Status and Result<T>
// return types of every fallible operation. Plain values: built on one thread,
// moved to another without locking.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "palomir/foundation/check.hpp"

namespace palomir {

// Numbered as the wire enumeration palomir.v1.ErrorCode, so a code passes
// unchanged between the two.
enum class ErrorCode : std::int32_t {
    unspecified = 0,
    invalid_argument = 1,
    not_found = 2,
    cancelled = 3,
    internal = 4,
    out_of_memory = 5,
    file_missing = 100,
    file_read_failed = 101,
    file_write_failed = 102,
    decode_failed = 200,
    decode_unsupported = 201,
    catalog_locked = 300,
    catalog_version_unsupported = 301,
    catalog_duplicate = 302,
    invalid_parameter = 400,
    revision_conflict = 401,
    document_version_unsupported = 402,
    gpu_memory_budget_exceeded = 500,
    gpu_unsupported = 501,
    gpu_execution_failed = 502,
    model_not_installed = 600,
    model_checksum_mismatch = 601,
    model_load_failed = 602,
    model_inference_failed = 603,
    model_download_failed = 604,
    read_only_host = 700,
    method_unavailable = 701,
    too_many_calls = 702,
};

// Text, signed integer, double or bool, in this order (the index is used by
// the conversions).
using DetailValue = std::variant<std::string, std::int64_t, double, bool>;

// Details sorted by key in byte order, one value per key.
using ErrorDetails = std::map<std::string, DetailValue, std::less<>>;

class Error {
  public:
    // `code` must not be ErrorCode::unspecified.
    Error(ErrorCode code, std::string message);

    ErrorCode code() const { return code_; }
    const std::string& message() const { return message_; }
    const ErrorDetails& details() const { return details_; }

    // Inserts the detail, or replaces the value of a key already present.
    Error& with_detail(std::string key, DetailValue value) &;
    Error with_detail(std::string key, DetailValue value) &&;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    ErrorCode code_;
    std::string message_;
    ErrorDetails details_;
};

// The text name of a code without the wire prefix ("INVALID_ARGUMENT"); the
// empty text for a value outside the table.
std::string_view error_code_name(ErrorCode code);

// One line for log messages: NAME: message {key=value, ...}
std::string describe_error(const Error& error);

// INVALID_ARGUMENT with the text details "argument" and "reason".
Error invalid_argument(std::string argument, std::string reason, std::string message);

// Success, or one Error.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return !error_.has_value(); }
    // The same as ok(), under the name of the standard's expected values.
    bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }

    const Error& error() const& {
        PALOMIR_CHECK(error_.has_value(), "the error of a Status is read only when it failed");
        return *error_;
    }
    Error&& error() && {
        PALOMIR_CHECK(error_.has_value(), "the error of a Status is read only when it failed");
        return std::move(*error_);
    }

  private:
    std::optional<Error> error_;
};

// A value of T, or one Error.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    // The same as ok(), under the name of the standard's expected values.
    bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }

    T& value() & {
        check_value();
        return std::get<0>(state_);
    }
    const T& value() const& {
        check_value();
        return std::get<0>(state_);
    }
    T&& value() && {
        check_value();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& {
        check_error();
        return std::get<1>(state_);
    }
    Error&& error() && {
        check_error();
        return std::get<1>(std::move(state_));
    }

    // The outcome without the value.
    Status status() const& { return ok() ? Status() : Status(std::get<1>(state_)); }

  private:
    void check_value() const {
        PALOMIR_CHECK(state_.index() == 0, "the value of a Result is read only when it succeeded");
    }
    void check_error() const {
        PALOMIR_CHECK(state_.index() == 1, "the error of a Result is read only when it failed");
    }

    std::variant<T, Error> state_;
};

}  // namespace palomir
