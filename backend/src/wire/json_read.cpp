// Reading JSON text into generic values.

#include <fmt/format.h>

#include <algorithm>

#include "json_rpc_detail.hpp"

namespace palomir::wire::detail {
namespace {

// The printer refuses values whose arrays and objects nest deeper than this,
// while the reader takes some that do; a value read must print again. The
// reader also slows down with the square of the depth of nested arrays, so a
// text is measured before it is read.
constexpr int max_nesting = 32;

enum class Measure { fits, too_deep, too_many_values };

// Whether the arrays and objects of `text` nest at most `max_nesting` deep and
// it holds at most `k_most_json_values` values, counted outside strings. A
// value read costs tens of bytes however short its text ("0,"), so a text with
// more values than any message needs is refused before it is read. Values are
// counted as one for the whole text, one for each array or object opened and
// one for each comma: exact for JSON without empty arrays and objects, and
// never fewer than the text holds. The reader takes strings in single quotes
// as well, so either quote opens one. Text that is not JSON may be misjudged;
// the reader refuses it either way.
Measure measure(std::string_view text) {
    int depth = 0;
    std::size_t values = 1;
    char quote = 0;
    bool escaped = false;
    for (const char c : text) {
        if (quote != 0) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting) return Measure::too_deep;
            if (++values > k_most_json_values) return Measure::too_many_values;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            if (++values > k_most_json_values) return Measure::too_many_values;
        }
    }
    return Measure::fits;
}

// The nesting of a value that was read: 0 for a scalar, 1 for an array or
// object of scalars. The reader bounds the recursion.
int nesting_of(const google::protobuf::Value& value) {
    int inner = 0;
    switch (value.kind_case()) {
        case google::protobuf::Value::kStructValue:
            for (const auto& [key, member] : value.struct_value().fields()) {
                inner = std::max(inner, nesting_of(member));
            }
            return inner + 1;
        case google::protobuf::Value::kListValue:
            for (const google::protobuf::Value& item : value.list_value().values()) {
                inner = std::max(inner, nesting_of(item));
            }
            return inner + 1;
        default:
            return 0;
    }
}

}  // namespace

Status check_json_measure(std::string_view text) {
    switch (measure(text)) {
        case Measure::fits:
            return {};
        case Measure::too_deep:
            return invalid_message(
                "message",
                fmt::format("not JSON: arrays and objects nest more than {} deep", max_nesting));
        case Measure::too_many_values:
            return invalid_message(
                "message", fmt::format("a message holds at most {} values", k_most_json_values));
    }
    return {};
}

google::protobuf::util::JsonParseOptions envelope_read_options() {
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    options.case_insensitive_enum_parsing = false;
    return options;
}

google::protobuf::util::JsonParseOptions strict_read_options() {
    // The same switches as the envelope: this library has no allowance for
    // legacy forms to turn off, and it takes enumeration numbers by default.
    return envelope_read_options();
}

Result<google::protobuf::Value> parse_json_value(std::string_view text) {
    const auto too_deep = [] {
        return invalid_message(
            "message",
            fmt::format("not JSON: arrays and objects nest more than {} deep", max_nesting));
    };
    if (Status measured = check_json_measure(text); !measured.ok()) {
        return std::move(measured).error();
    }
    google::protobuf::Value value;
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(text.data(), text.size()), &value, envelope_read_options());
    if (!status.ok()) {
        return invalid_message("message", "not JSON: " + library_text(status));
    }
    if (nesting_of(value) > max_nesting) {
        return too_deep();
    }
    return value;
}

}  // namespace palomir::wire::detail
