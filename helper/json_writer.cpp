/*
 * Builds JSON text piece by piece, with the commas put in by the writer. has_member_ is a stack
 * with one entry for each open object or array, telling whether something already stands in it,
 * and after_key_ says that a name waits for its value. Each value goes through before_value, so
 * {"a":1,"b":[2,3]} takes its commas from key before "b" and from before_value before 3.
 */
#include "palomir/helper/json_writer.hpp"

#include <fmt/format.h>

#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::helper {

void JsonWriter::before_value() {
    // key has already written the comma and the colon, so the value follows directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_member_.empty()) {
        if (has_member_.back()) text_.push_back(',');
        has_member_.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object() {
    // The comma belongs to the enclosing container, so it is settled before the new entry is
    // pushed.
    before_value();
    text_.push_back('{');
    has_member_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    PALOMIR_CHECK(!has_member_.empty() && !after_key_, "an object ends after a whole member");
    has_member_.pop_back();
    text_.push_back('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    text_.push_back('[');
    has_member_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    PALOMIR_CHECK(!has_member_.empty(), "an array ends after it began");
    has_member_.pop_back();
    text_.push_back(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    PALOMIR_CHECK(!has_member_.empty() && !after_key_, "a member's name stands in an object");
    if (has_member_.back()) text_.push_back(',');
    has_member_.back() = true;
    text_ += wire::json_string(name);
    text_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    before_value();
    text_ += wire::json_string(text);
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    before_value();
    if (!std::isfinite(value)) {
        text_ += "null";
    } else if (value == std::trunc(value) && std::fabs(value) < 9.007199254740992e15) {
        text_ += fmt::format("{}", static_cast<std::int64_t>(value));
    } else {
        text_ += fmt::format("{}", value);
    }
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    before_value();
    text_ += fmt::format("{}", value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    before_value();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    text_ += "null";
    return *this;
}

// The text is copied in as it stands: the caller hands over exactly one whole JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
    before_value();
    text_ += json;
    return *this;
}

}  // namespace palomir::helper
