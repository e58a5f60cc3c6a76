/*
 * Turns JSON text into protobuf values under limits on nesting and on the number of values, and
 * prints such values back as text. One pass over the text does the parsing, with methods that call
 * each other for nested values and share a single position; the first failure is kept as the
 * reason and ends the pass. Each entry point reads one value, then checks that nothing but space
 * follows, and turns a failure into an error. For objects and JSON-RPC messages the source text of
 * the top-level members is noted along the way, so callers can have a member as it was written as
 * well as parsed.
 */
#include "palomir/helper/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "palomir/helper/json_writer.hpp"

namespace palomir::helper {
namespace {

// Serves one text only, since the position, the count and the reason are not reset. Each parsing
// method starts at the first character of its piece and on success leaves at_ just past it; on
// failure it returns false, and the callers pass that up without reading on. A target may then be
// half filled, so its content counts only after success.
class Reader {
  public:
    Reader(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

    // Reads one value into `value`; the raw text of the top-level object's
    // members is kept when `spans` is given.
    bool value(Value& value, int depth) {
        skip_space();
        // Counts containers as well as what they hold, but not member names: [1,2] makes three
        // values. Counting before parsing stops a long text at the limit and not after it has been
        // built in memory.
        if (++count_ > limits_.values) return fail("more values than the reader takes");
        if (at_ >= text_.size()) return fail("the text ends where a value is expected");
        switch (text_[at_]) {
            // The depth grows by one on entering a container, so the outermost is at depth 1. With
            // a limit of 2, {"a":{"b":1}} is read and {"a":{"b":[]}} is refused, because its array
            // would be at depth 3.
            case '{': return object(*value.mutable_struct_value(), depth + 1);
            case '[': return array(*value.mutable_list_value(), depth + 1);
            case '"': return string(*value.mutable_string_value());
            // The setter returns nothing, so the comma expression supplies the true, and the value
            // is set only when the whole word matched.
            case 't': return word("true") && (value.set_bool_value(true), true);
            case 'f': return word("false") && (value.set_bool_value(false), true);
            case 'n':
                return word("null") &&
                       (value.set_null_value(google::protobuf::NULL_VALUE), true);
            // Whatever starts with no other sign of a value goes to number(), which refuses it for
            // lack of digits. The closing bracket in [1,] ends up there as well.
            default: return number(value);
        }
    }

    // Without this check a valid value followed by more text would pass, as in {} x, where the
    // failure is reported at byte 3.
    bool finish() {
        skip_space();
        return at_ == text_.size() || fail("text follows the value");
    }

    // Members of the top-level object by name, with their raw text.
    std::vector<std::pair<std::string, std::string_view>> spans;
    // Has to be set before value() is called, because the spans are collected while parsing.
    bool keep_spans = false;
    std::string reason;
    // Public because not_json reports it as the byte where reading stopped.
    std::size_t at_ = 0;

  private:
    bool fail(std::string why) {
        // The first reason is the most exact one, so a later call does not replace it. Returning
        // false lets a caller fail and return in one statement.
        if (reason.empty()) reason = std::move(why);
        return false;
    }

    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Compares only as many characters as the word has. In "trueish" the word matches and the rest
    // is caught by what follows: the comma or bracket check inside a container, or finish() at the
    // top.
    bool word(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return fail("a value is not JSON");
        at_ += expected.size();
        return true;
    }

    bool object(Struct& object, int depth) {
        if (depth > limits_.depth) return fail("objects and arrays nest deeper than the reader takes");
        ++at_;
        skip_space();
        // The empty object is settled before the loop, because the loop insists on a member. For
        // the same reason a comma before the closing brace is refused.
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_ >= text_.size() || text_[at_] != '"') return fail("a member's name is expected");
            std::string name;
            if (!string(name)) return false;
            skip_space();
            if (at_ >= text_.size() || text_[at_] != ':') return fail("a colon is expected");
            ++at_;
            skip_space();
            // Taken after the space is skipped, so the span begins at the value's first character
            // and ends at its last: in {"a": 12} it is the two bytes from byte 6.
            const std::size_t start = at_;
            Value item;
            if (!value(item, depth)) return false;
            // Depth 1 is the outermost container, so members of nested objects are not kept. A
            // repeated name adds a span each time, in text order, and those who look one up take
            // the last to agree with the map.
            if (keep_spans && depth == 1) spans.emplace_back(name, text_.substr(start, at_ - start));
            // A name given twice keeps its last value, as common readers do.
            (*object.mutable_fields())[name] = std::move(item);
            skip_space();
            if (at_ >= text_.size()) return fail("the text ends inside an object");
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_] != ',') return fail("a comma or a closing brace is expected");
            ++at_;
        }
    }

    bool array(google::protobuf::ListValue& list, int depth) {
        if (depth > limits_.depth) return fail("objects and arrays nest deeper than the reader takes");
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            if (!value(*list.add_values(), depth)) return false;
            skip_space();
            if (at_ >= text_.size()) return fail("the text ends inside an array");
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_] != ',') return fail("a comma or a closing bracket is expected");
            ++at_;
        }
    }

    // Writes one code point as one to four bytes, the top bits in the lead byte and six bits in
    // each one after it. U+00E9 becomes C3 A9. The point must not be a surrogate, which string()
    // makes sure of before the call.
    static void append_utf8(std::string& out, std::uint32_t point) {
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }

    // Reads exactly four digits, high digit first, so "00e9" gives 0xE9. The length is checked
    // once at the start, which lets the loop read without a bounds check of its own.
    bool hex4(std::uint32_t& point) {
        if (at_ + 4 > text_.size()) return fail("an escape is cut short");
        point = 0;
        for (int index = 0; index < 4; ++index) {
            const char digit = text_[at_++];
            point <<= 4;
            if (digit >= '0' && digit <= '9') point |= static_cast<std::uint32_t>(digit - '0');
            else if (digit >= 'a' && digit <= 'f') point |= static_cast<std::uint32_t>(digit - 'a' + 10);
            else if (digit >= 'A' && digit <= 'F') point |= static_cast<std::uint32_t>(digit - 'A' + 10);
            else return fail("an escape holds a character that is no hexadecimal digit");
        }
        return true;
    }

    // Whether `bytes` are UTF-8: no overlong form, no surrogate, nothing past
    // U+10FFFF.
    static bool utf8(std::string_view bytes) {
        for (std::size_t index = 0; index < bytes.size();) {
            const auto lead = static_cast<unsigned char>(bytes[index]);
            if (lead < 0x80) {
                ++index;
                continue;
            }
            std::size_t length = 0;
            std::uint32_t point = 0;
            // C0 and C1 are left out because they could only begin an overlong form of a one-byte
            // character, and leads above F4 would pass U+10FFFF.
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
                point = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                point = lead & 0x0F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                point = lead & 0x07;
            } else {
                return false;
            }
            if (index + length > bytes.size()) return false;
            for (std::size_t next = 1; next < length; ++next) {
                const auto byte = static_cast<unsigned char>(bytes[index + next]);
                if ((byte & 0xC0) != 0x80) return false;
                point = (point << 6) | (byte & 0x3F);
            }
            // The lead byte alone does not rule out every bad form, so the finished point is
            // checked: E0 80 80 is overlong, ED A0 80 is the surrogate D800, and F4 90 80 80 comes
            // to 0x110000.
            if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
                (point >= 0xD800 && point < 0xE000) || point > 0x10FFFF) {
                return false;
            }
            index += length;
        }
        return true;
    }

    bool string(std::string& out) {
        ++at_;
        for (;;) {
            // Takes the run up to the next quote or backslash in one piece. Both are ASCII, so the
            // search cannot stop inside a valid multi-byte character. Each run is checked on its
            // own, so an escape cannot stand between the bytes of one character.
            const std::size_t plain = text_.find_first_of("\"\\", at_);
            if (plain == std::string_view::npos) return fail("a string does not end");
            for (std::size_t index = at_; index < plain; ++index) {
                if (static_cast<unsigned char>(text_[index]) < 0x20) {
                    return fail("a string holds a control character");
                }
            }
            // JSON text is UTF-8: a string of other bytes would print with
            // replacement characters, and two such names as one.
            if (!utf8(text_.substr(at_, plain - at_))) return fail("a string is not UTF-8");
            out.append(text_.substr(at_, plain - at_));
            at_ = plain;
            if (text_[at_] == '"') {
                ++at_;
                return true;
            }
            ++at_;
            if (at_ >= text_.size()) return fail("an escape is cut short");
            const char escape = text_[at_++];
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t point = 0;
                    if (!hex4(point)) return false;
                    if (point >= 0xD800 && point < 0xDC00) {
                        std::uint32_t low = 0;
                        if (text_.substr(at_, 2) != "\\u") return fail("a surrogate has no pair");
                        at_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return fail("a surrogate has no pair");
                        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    } else if (point >= 0xDC00 && point < 0xE000) {
                        return fail("a surrogate has no pair");
                    }
                    append_utf8(out, point);
                    break;
                }
                default: return fail("a string holds an escape JSON does not have");
            }
        }
    }

    // Walks the number by JSON's grammar first and converts it afterwards. std::from_chars alone
    // would be too lenient: it accepts forms such as "01" and "1.", which JSON does not have.
    bool number(Value& value) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - first;
        };
        const std::size_t whole_start = at_;
        const std::size_t whole = digits();
        if (whole == 0) return fail("a value is not JSON");
        // Looks at the first digit after a minus sign, so -01 is refused like 01, while 0 and -0.5
        // pass.
        if (whole > 1 && text_[whole_start] == '0') return fail("a number has a leading zero");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) return fail("a number's fraction has no digits");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) return fail("a number's exponent has no digits");
        }
        double number = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, number);
        // Numbers out of a double's range, such as 1e400, are an error and do not become infinity.
        if (error != std::errc() || end != text_.data() + at_ || !std::isfinite(number)) {
            return fail("a number is beyond what a double holds");
        }
        value.set_number_value(number);
        return true;
    }

    // The text and the limits are both borrowed, so they have to outlive the reader, and the spans
    // have to be used while the text is still in place.
    std::string_view text_;
    const JsonLimits& limits_;
    std::size_t count_ = 0;
};

Error not_json(std::string_view word, const Reader& reader) {
    return invalid_argument(std::string(word), reader.reason,
                            fmt::format("the {} is not JSON: {} (at byte {})", word, reader.reason,
                                        reader.at_));
}

Error invalid_message(const std::string& reason) {
    return invalid_argument("message", reason, "the JSON-RPC message is not valid: " + reason);
}

void write_value(JsonWriter& out, const Value& value) {
    switch (value.kind_case()) {
        case Value::kNumberValue: out.number(value.number_value()); break;
        case Value::kStringValue: out.string(value.string_value()); break;
        case Value::kBoolValue: out.boolean(value.bool_value()); break;
        case Value::kStructValue: {
            std::vector<std::string_view> names;
            // A protobuf map has no fixed order of iteration, so the names are sorted to make the
            // same value print with its members in the same order each time. The views point at
            // the map's own keys, which stay put while the value is only read.
            for (const auto& member : value.struct_value().fields()) names.push_back(member.first);
            std::sort(names.begin(), names.end());
            out.begin_object();
            for (const std::string_view name : names) {
                out.key(name);
                write_value(out, value.struct_value().fields().at(std::string(name)));
            }
            out.end_object();
            break;
        }
        case Value::kListValue:
            out.begin_array();
            for (const Value& item : value.list_value().values()) write_value(out, item);
            out.end_array();
            break;
        // Covers the null value and also a value whose kind was never set.
        default: out.null();
    }
}

}  // namespace

Result<Value> read_json(std::string_view text, std::string_view word, const JsonLimits& limits) {
    Reader reader(text, limits);
    Value value;
    if (!reader.value(value, 0) || !reader.finish()) return not_json(word, reader);
    return value;
}

std::string_view JsonObject::text_of(std::string_view name) const {
    std::string_view found;
    // Runs through all members without stopping at the first match, so a repeated name gives the
    // text of its last value, the one the parsed object holds. An absent name gives an empty view,
    // which no present member can, as even null has four characters. The view points into this
    // object's text.
    for (const auto& [member_name, place] : members) {
        if (member_name == name) found = std::string_view(text).substr(place.first, place.second);
    }
    return found;
}

Result<JsonObject> read_object(std::string text, std::string_view word, const JsonLimits& limits) {
    JsonObject object;
    // The text is moved into its final owner before the reader sees it, so the spans point into
    // object.text and the offsets below can be taken against it.
    object.text = std::move(text);
    Reader reader(object.text, limits);
    reader.keep_spans = true;
    if (!reader.value(object.value, 0) || !reader.finish()) return not_json(word, reader);
    if (object.value.kind_case() != Value::kStructValue) {
        return invalid_argument(std::string(word), "not an object",
                                fmt::format("the {} is not a JSON object", word));
    }
    // Places are stored as offset and length, not as views, because moving the object can move a
    // short string's characters and would leave views pointing at the old place. In {"a": 12} the
    // member is kept as offset 6, length 2.
    for (const auto& [name, view] : reader.spans) {
        object.members.emplace_back(
            name, std::make_pair(static_cast<std::size_t>(view.data() - object.text.data()),
                                 view.size()));
    }
    return object;
}

// Gives the id as JSON text, so the number 1 and the string "1" stay different. An object, an
// array or a boolean gives none. `exact` may be null when the caller does not need it.
std::optional<std::string> id_text(const Value& id, bool* exact) {
    if (exact != nullptr) *exact = true;
    switch (id.kind_case()) {
        case Value::kStringValue: return JsonWriter().string(id.string_value()).take();
        case Value::kNullValue: return std::string("null");
        case Value::kNumberValue: {
            const double number = id.number_value();
            // Tells whether the number surely kept its value as a double. From 2^53 on,
            // neighbouring whole numbers share one double: 9007199254740993 reads as
            // 9007199254740992, so that magnitude and larger ones are not exact, and neither is a
            // fraction such as 1.5.
            if (exact != nullptr) {
                *exact = number == std::trunc(number) && std::fabs(number) < 9007199254740992.0;
            }
            return JsonWriter().number(number).take();
        }
        default: return std::nullopt;
    }
}

// Checks the form of a message but does not decide whether it is a request, a notification or an
// answer; the caller sees that from which fields are set. An array, as in a JSON-RPC batch, is
// refused.
Result<Envelope> read_envelope(std::string_view line, const JsonLimits& limits) {
    Envelope envelope;
    Reader reader(line, limits);
    reader.keep_spans = true;
    if (!reader.value(envelope.message, 0) || !reader.finish()) {
        return invalid_message("not JSON: " + reader.reason);
    }
    if (envelope.message.kind_case() != Value::kStructValue) {
        return invalid_message("a message is a JSON object");
    }
    const Struct& members = envelope.message.struct_value();
    const Value* version = member(members, "jsonrpc");
    if (version == nullptr || version->kind_case() != Value::kStringValue ||
        version->string_value() != "2.0") {
        return invalid_message("a message has \"jsonrpc\": \"2.0\"");
    }
    // An absent id and a null id stay apart: without the member envelope.id is not touched, while
    // null gives the text "null".
    if (const Value* id = member(members, "id"); id != nullptr) {
        envelope.id = id_text(*id, &envelope.id_exact);
        if (!envelope.id) return invalid_message("an id is a string, a number, or null");
    }
    if (const Value* method = member(members, "method"); method != nullptr) {
        if (method->kind_case() != Value::kStringValue) {
            return invalid_message("a method is a string");
        }
        envelope.method = method->string_value();
    }
    envelope.params = member(members, "params");
    envelope.result = member(members, "result");
    envelope.error = member(members, "error");
    // The last of a name given twice is the one the value holds.
    for (const auto& [name, text] : reader.spans) {
        // The raw text lets params or a result be passed on as written, without being printed
        // again from the parsed value.
        if (name == "params") envelope.params_text = text;
        if (name == "result") envelope.result_text = text;
    }
    return envelope;
}

std::string value_json(const Value& value) {
    JsonWriter out;
    write_value(out, value);
    return out.take();
}

}  // namespace palomir::helper
