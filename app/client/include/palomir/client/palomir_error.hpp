#pragma once

// The application's value for every error of the backend, and for the
// transport's own (a closed host, a cancelled task). Built from the serialized
// palomir.v1.Error that the backend hands over; only code, message and details
// are taken over.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace palomir::v1 {
class Error;
}  // namespace palomir::v1

namespace palomir::client {

// One named fact: a text, a signed 64-bit integer, a double or a flag. The kind
// is part of the value: the integer 1 is not the flag true.
using ErrorDetailValue = std::variant<std::string, std::int64_t, double, bool>;
using ErrorDetails = std::map<std::string, ErrorDetailValue>;

class PalomirError {
  public:
    PalomirError() = default;
    explicit PalomirError(std::int32_t code, std::string message = {}, ErrorDetails details = {})
        : code(code), message(std::move(message)), details(std::move(details)) {}

    // Decodes a serialized palomir.v1.Error (nesting limit 100). Empty bytes
    // give code 0 and an empty message. Bytes that do not decode never come
    // from the backend; they give INTERNAL (4) "the backend's error could not be
    // read" rather than ending the program.
    static PalomirError fromBytes(std::string_view bytes);
    static PalomirError fromBytes(const std::uint8_t* bytes, std::size_t length);
    // The error a reply, a job or a job item carries: its code, message and
    // details as they came (a detail value without a kind carries no fact and
    // is left out).
    static PalomirError fromWire(const palomir::v1::Error& wire);

    // CANCELLED (3) "the host is closed": every call or stream started on a
    // closed host fails with it.
    static const PalomirError& hostClosed();
    // CANCELLED (3) "the task was cancelled": what a cancelled wait (a sleep, a
    // stream read) ends with.
    static const PalomirError& cancelled();

    // Same code number, equal messages and equal detail maps (keys, kinds and
    // values).
    bool operator==(const PalomirError&) const = default;

    // A number of palomir.v1.ErrorCode; numbers the schema does not name are
    // kept as they came.
    std::int32_t code = 0;
    std::string message;
    ErrorDetails details;
};

}  // namespace palomir::client
