/*
 * Parses JSON text in one pass by recursive descent, with one method per grammar rule and a single
 * shared cursor, position_. A method that succeeds leaves the cursor just after what it read; one
 * that fails records a problem and returns false, which the callers pass straight up to read. The
 * tree is built on the way back, as finished members and items are moved into their containers.
 * Equality and kind names for the finished tree stand at the end.
 */
#include "json_reader.hpp"

#include <fmt/format.h>

namespace palomir::ai::detail {
namespace {

// Serves one parse: the cursor and the problem are not reset. The text is viewed, not copied, so
// it must outlive the reader.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    JsonParse read() {
        JsonParse parse;
        skip_space();
        // On failure the value may already be partly set, as with "trux", which leaves true
        // behind. Callers have to look at the problem before they use the value.
        if (!read_value(parse.value, 0)) {
            parse.problem = std::move(problem_);
            return parse;
        }
        skip_space();
        // Catches input such as "1 2", and also "01", since a number ends after a leading zero.
        // The value stays in the result beside the problem.
        if (position_ != text_.size()) {
            parse.problem = problem_at("text follows the value");
        }
        return parse;
    }

  private:
    // Returns false so that a caller can report and leave in one statement. The offset is the
    // cursor's at this moment, so the cursor must stand at the offending byte before the call.
    bool fail(std::string_view what) {
        problem_ = problem_at(what);
        return false;
    }

    std::string problem_at(std::string_view what) const {
        return fmt::format("{} at byte {}", what, position_);
    }

    bool at_end() const { return position_ >= text_.size(); }
    // Requires that at_end() is false, because the view does not check its index.
    char peek() const { return text_[position_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++position_;
        }
    }

    bool read_literal(std::string_view word) {
        // Near the end substr yields fewer characters, so a cut word such as "tru" simply compares
        // unequal.
        if (text_.substr(position_, word.size()) != word) return fail("not a JSON value");
        position_ += word.size();
        return true;
    }

    // The depth counts the containers around this value. It grows only on entering an object or
    // array, so scalars are accepted at the deepest level.
    bool read_value(JsonValue& out, int depth) {
        if (at_end()) return fail("the text ends where a value is due");
        switch (peek()) {
            case '{':
                return read_object(out, depth + 1);
            case '[':
                return read_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!read_string(text)) return false;
                out.value = std::move(text);
                return true;
            }
            case 't':
                out.value = true;
                return read_literal("true");
            case 'f':
                out.value = false;
                return read_literal("false");
            case 'n':
                out.value = nullptr;
                return read_literal("null");
            default:
                return read_number(out);
        }
    }

    bool read_object(JsonValue& out, int depth) {
        // Checked before anything is consumed, so the recursion is bounded: 32 nested containers
        // pass, and the 33rd fails at its opening bracket.
        if (depth > k_json_max_depth) return fail("the values nest too deeply");
        ++position_;  // {
        JsonMembers members;
        skip_space();
        // The empty object is handled apart, because the loop below demands a member each time
        // round. That is also why a comma before the closing brace fails with "a member name is
        // due".
        if (!at_end() && peek() == '}') {
            ++position_;
            out.value = std::move(members);
            return true;
        }
        for (;;) {
            skip_space();
            if (at_end() || peek() != '"') return fail("a member name is due");
            const std::size_t name_start = position_;
            std::string name;
            if (!read_string(name)) return false;
            for (const auto& member : members) {
                if (member.name == name) {
                    // Steps back so that the reported offset is that of the repeated name and not
                    // of the text after it.
                    position_ = name_start;
                    return fail("a member name occurs twice");
                }
            }
            skip_space();
            if (at_end() || peek() != ':') return fail("':' is due after a member name");
            ++position_;
            skip_space();
            JsonValue value;
            if (!read_value(value, depth)) return false;
            members.push_back(JsonMember{.name = std::move(name), .value = std::move(value)});
            skip_space();
            if (at_end()) return fail("the text ends inside an object");
            if (peek() == ',') {
                ++position_;
                continue;
            }
            if (peek() != '}') return fail("',' or '}' is due in an object");
            ++position_;
            out.value = std::move(members);
            return true;
        }
    }

    bool read_array(JsonValue& out, int depth) {
        if (depth > k_json_max_depth) return fail("the values nest too deeply");
        ++position_;  // [
        JsonItems items;
        skip_space();
        if (!at_end() && peek() == ']') {
            ++position_;
            out.value = std::move(items);
            return true;
        }
        for (;;) {
            skip_space();
            JsonValue value;
            // After a comma a value must follow: in "[1,]" the closing bracket reaches read_number
            // and fails as not a JSON value.
            if (!read_value(value, depth)) return false;
            items.push_back(std::move(value));
            skip_space();
            if (at_end()) return fail("the text ends inside an array");
            if (peek() == ',') {
                ++position_;
                continue;
            }
            if (peek() != ']') return fail("',' or ']' is due in an array");
            ++position_;
            out.value = std::move(items);
            return true;
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Also the default branch of read_value, so text that starts no other kind of value is
    // rejected here. The whole number is consumed even when it does not fit, which leaves the
    // cursor right for whatever follows.
    bool read_number(JsonValue& out) {
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++position_;
        }
        if (at_end() || !is_digit(peek())) return fail("not a JSON value");
        // Accumulated towards the negative side, which holds one more value.
        std::int64_t magnitude = 0;
        bool fits = true;
        // A leading zero stands alone, so no further digits are taken after it.
        if (peek() == '0') {
            ++position_;
        } else {
            while (!at_end() && is_digit(peek())) {
                const int digit = peek() - '0';
                // Tests before multiplying, since signed overflow is undefined. With
                // -922337203685477580 gathered, a digit 8 gives the limit -922337203685477580 and
                // still fits, reaching INT64_MIN exactly; a digit 9 gives the limit
                // -922337203685477579 and does not. Once fits is false it stays so.
                if (magnitude < (INT64_MIN + digit) / 10) fits = false;
                if (fits) magnitude = magnitude * 10 - digit;
                ++position_;
            }
        }
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++position_;
            if (at_end() || !is_digit(peek())) return fail("a digit is due after '.'");
            while (!at_end() && is_digit(peek())) ++position_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++position_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++position_;
            if (at_end() || !is_digit(peek())) return fail("a digit is due in an exponent");
            while (!at_end() && is_digit(peek())) ++position_;
        }
        // 9223372036854775808 without a sign also accumulates to INT64_MIN, whose negation does
        // not exist in int64, so it becomes an other number. A fraction or exponent does the same
        // even for a whole value such as 1.0.
        if (!integral || !fits || (!negative && magnitude == INT64_MIN)) {
            out.value = JsonOtherNumber{};
        } else {
            out.value = negative ? magnitude : -magnitude;
        }
        return true;
    }

    // Four hexadecimal digits after "\u".
    bool read_hex4(std::uint32_t& unit) {
        // The cursor never passes the end, so the subtraction cannot wrap.
        if (text_.size() - position_ < 4) return fail("four hexadecimal digits are due after \\u");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            // Read through an index while the cursor stays put, so an error points at the first of
            // the four digits.
            const char c = text_[position_ + static_cast<std::size_t>(i)];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("four hexadecimal digits are due after \\u");
        }
        position_ += 4;
        return true;
    }

    // Expects a code point up to U+10FFFF that is no surrogate; read_escape ensures both. U+20AC
    // becomes E2 82 AC.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Entered with the cursor just after the backslash.
    bool read_escape(std::string& out) {
        if (at_end()) return fail("the text ends inside a string");
        const char c = peek();
        ++position_;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // Puts the cursor back on the unknown character for the error's offset.
                --position_;
                return fail("an unknown escape");
        }
        std::uint32_t code = 0;
        if (!read_hex4(code)) return false;
        // A low half is valid only as the second of a pair, which is consumed below, so one met
        // here has no partner.
        if (code >= 0xDC00 && code <= 0xDFFF) return fail("a lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(position_, 2) != "\\u")
                return fail("a high surrogate without its pair");
            position_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        return true;
    }

    // One UTF-8 sequence of the raw text, copied when it is well formed
    // (shortest form, no surrogates, at most U+10FFFF).
    bool read_utf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(peek());
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        // C0 and C1 could only begin overlong forms, and bytes above F4 only codes beyond
        // U+10FFFF, so neither is accepted as a lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        } else {
            return fail("a string is not UTF-8");
        }
        if (text_.size() - position_ < length) return fail("a string is not UTF-8");
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[position_ + i]);
            if ((next & 0xC0) != 0x80) return fail("a string is not UTF-8");
            code = (code << 6) | (next & 0x3Fu);
        }
        // The lead byte alone does not settle these cases: E0 80 80 decodes to 0, below the least
        // of 0x800, and F4 90 80 80 decodes to 0x110000.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return fail("a string is not UTF-8");
        }
        out.append(text_.substr(position_, length));
        position_ += length;
        return true;
    }

    // The cursor must be on the opening quote. The text is appended to out, so callers pass an
    // empty string.
    bool read_string(std::string& out) {
        ++position_;  // "
        for (;;) {
            if (at_end()) return fail("the text ends inside a string");
            const char c = peek();
            if (c == '"') {
                ++position_;
                return true;
            }
            if (c == '\\') {
                ++position_;
                if (!read_escape(out)) return false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // Line breaks and tabs have to be written as escapes within a string.
                return fail("a control character inside a string");
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
                ++position_;
            } else if (!read_utf8(out)) {
                return false;
            }
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::string problem_;
};

}  // namespace

JsonParse parse_json(std::string_view text) { return JsonReader(text).read(); }

// Objects compare member by member in text order, so the same members in another order are
// unequal. Other numbers carry no value and are equal to each other: 1.5 equals 2.5.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.value == b.value; }

bool operator==(const JsonMember& a, const JsonMember& b) {
    return a.name == b.name && a.value == b.value;
}

std::string_view json_kind_name(const JsonValue& value) {
    // The indices follow the order of the alternatives in JsonValue's variant; reordering those
    // without changing this switch would give wrong names.
    switch (value.value.index()) {
        case 0:
            return "null";
        case 1:
            return "a boolean";
        case 2:
            return "an integer";
        case 3:
            return "a number";
        case 4:
            return "a string";
        case 5:
            return "an array";
        default:
            return "an object";
    }
}

}  // namespace palomir::ai::detail
