#pragma once

// Builds JSON text piece by piece, for the helper's answers: strings escaped
// by the wire's JSON writer, numbers in their shortest form, and pieces that
// are already JSON (a message the backend printed) taken as they are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::helper {

class JsonWriter {
  public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The next value is this member's.
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    // Not finite: null, which is what JSON can say.
    JsonWriter& number(double value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // `json` is one complete JSON value.
    JsonWriter& raw(std::string_view json);

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

  private:
    void before_value();

    std::string text_;
    // Per open object or array: whether it has a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

}  // namespace palomir::helper
