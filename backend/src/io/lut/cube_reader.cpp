/*
 * Parses a Cube text file into a table in one pass over its lines. The outer function strips
 * comments and blanks and hands each remaining line to a reader object, which fills in the header
 * until the first numeric line, then fixes the table's shape and accepts only entries. A line's
 * fault is returned as plain text, to which the outer function adds the line number. Checks that
 * need the whole file, such as the number of entries and the order of the domain bounds, wait
 * until the end.
 */
#include <fmt/format.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "palomir/io/lut_file.hpp"

namespace palomir::io {
namespace {

// These ranges also bound the memory a header can ask for: at most 65 * 65 * 65 = 274625 entries
// for a cube.
constexpr std::uint32_t k_curve_size_min = 2;
constexpr std::uint32_t k_curve_size_max = 65536;
constexpr std::uint32_t k_cube_size_min = 2;
constexpr std::uint32_t k_cube_size_max = 65;
// Entries and domain bounds beyond this magnitude are refused.
constexpr double k_value_limit = 1e30;

// The carriage return counts as a blank, so files with Windows line ends parse like the others,
// although lines are split at line feeds alone.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The line without its comment: the first "#" outside double quotes ends it.
std::string_view without_comment(std::string_view line) {
    // For TITLE "a # b" # note, the first mark lies inside the quotes and stays, and the second
    // ends the line. After an unclosed quote no mark ends the line.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The tokens of a trimmed, non-empty line. Lines of a Cube file hold few
// tokens; more than `capacity` are counted but not kept.
struct Tokens {
    // The longest valid line has four tokens, a keyword and three numbers. Callers must compare
    // the count before they read items by index.
    static constexpr std::size_t capacity = 5;
    std::string_view items[capacity];
    std::size_t count = 0;
};

Tokens split(std::string_view text) {
    Tokens tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        // The count goes on past the capacity, so an overlong line fails the callers' exact
        // comparisons instead of passing as a shorter one.
        if (tokens.count < Tokens::capacity)
            tokens.items[tokens.count] = text.substr(start, i - start);
        ++tokens.count;
    }
    return tokens;
}

// A decimal number consumed whole, independently of the locale; a leading
// minus is allowed, a leading plus is not. Nothing unless it is finite and
// its magnitude is at most `limit`.
std::optional<float> parse_number(std::string_view token, double limit) {
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto [stop, error] =
        std::from_chars(token.data(), end, value, std::chars_format::general);
    // Both tests are needed: for "1.0x" the conversion succeeds but stops at the x.
    if (error != std::errc() || stop != end) return std::nullopt;
    // The conversion accepts spellings of infinity and NaN, so they are turned away here.
    if (!std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
    // The limits passed in do not exceed the range of a float, so narrowing cannot overflow; it
    // only rounds.
    return static_cast<float>(value);
}

// A count: decimal digits only, fitting in 32 bits, within [low, high].
std::optional<std::uint32_t> parse_count(std::string_view token, std::uint32_t low,
                                         std::uint32_t high) {
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value stays far from overflow however long the
        // token is. Leading zeros are accepted.
        if (value > UINT32_MAX) return std::nullopt;
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Every failure of this reader is built here, so all carry the same code and message and differ in
// the line and reason.
Error cube_error(std::size_t line, std::string reason) {
    return Error(ErrorCode::decode_failed, "the Cube file cannot be read")
        .with_detail("decoder", std::string("cube"))
        .with_detail("line", static_cast<std::int64_t>(line))
        .with_detail("reason", std::move(reason));
}

// Feed it the lines in order, then call finish, and take the table only if finish reports nothing.
// After an error the reader is not meant to go on, since the table may be partly filled.
class CubeReader {
  public:
    // The error of the line, if the line has one.
    std::optional<std::string> read_line(std::string_view content);
    std::optional<Error> finish(std::size_t last_line);
    Lut3D take() { return std::move(table_); }

  private:
    std::optional<std::string> read_keyword(std::string_view content, const Tokens& tokens);
    std::optional<std::string> read_size(const Tokens& tokens, std::optional<std::uint32_t>& size,
                                         std::uint32_t low, std::uint32_t high);
    std::optional<std::string> begin_data();
    std::optional<std::string> read_entry(const Tokens& tokens);

    Lut3D table_;
    std::optional<std::uint32_t> curve_size_;
    std::optional<std::uint32_t> cube_size_;
    // Set once, by the first line that does not start with a letter; from then on keywords are
    // refused.
    bool data_begun_ = false;
    std::size_t expected_ = 0;  // entries, once the data have begun
};

// The content must be trimmed and not empty, because the first character of the first token is
// read without a check.
std::optional<std::string> CubeReader::read_line(std::string_view content) {
    const Tokens tokens = split(content);
    // The first letter alone decides, so an entry spelled "nan" is handled as a keyword and
    // refused as one.
    if (is_ascii_letter(tokens.items[0].front())) {
        if (data_begun_) return std::string("a keyword follows the data");
        return read_keyword(content, tokens);
    }
    // The sizes are settled before the first entry is parsed, as its place in the table depends on
    // them.
    if (!data_begun_) {
        if (auto error = begin_data()) return error;
    }
    return read_entry(tokens);
}

std::optional<std::string> CubeReader::read_keyword(std::string_view content,
                                                    const Tokens& tokens) {
    const std::string_view keyword = tokens.items[0];
    if (keyword == "TITLE") {
        // The title runs from the first quote to the last, so quotes inside it are kept. A single
        // quote makes both searches meet at one position, which counts as missing.
        const std::size_t first = content.find('"');
        const std::size_t last = content.rfind('"');
        if (first == std::string_view::npos || first == last) {
            return std::string("the title is not in double quotes");
        }
        table_.title = std::string(content.substr(first + 1, last - first - 1));
        return std::nullopt;
    }
    if (keyword == "LUT_1D_SIZE") {
        return read_size(tokens, curve_size_, k_curve_size_min, k_curve_size_max);
    }
    if (keyword == "LUT_3D_SIZE") {
        return read_size(tokens, cube_size_, k_cube_size_min, k_cube_size_max);
    }
    if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
        // Collected apart from the table, so a line that fails at its second or third number
        // leaves the bound as it was.
        std::array<float, 3> bound{};
        if (tokens.count != 4) return fmt::format("{} is not three finite numbers", keyword);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<float> value = parse_number(tokens.items[i + 1], k_value_limit);
            if (!value) return fmt::format("{} is not three finite numbers", keyword);
            bound[i] = *value;
        }
        (keyword == "DOMAIN_MIN" ? table_.domain_min : table_.domain_max) = bound;
        return std::nullopt;
    }
    if (keyword == "LUT_1D_INPUT_RANGE" || keyword == "LUT_3D_INPUT_RANGE") {
        if (tokens.count != 3) return fmt::format("{} is not two finite numbers", keyword);
        // Stored as 32-bit floats, so a bound beyond their range is not finite.
        const std::optional<float> low = parse_number(tokens.items[1], FLT_MAX);
        const std::optional<float> high = parse_number(tokens.items[2], FLT_MAX);
        if (!low || !high) return fmt::format("{} is not two finite numbers", keyword);
        // One range serves all three channels and overwrites earlier domain bounds, just as a
        // later DOMAIN line overwrites these; the last one read wins.
        table_.domain_min = {*low, *low, *low};
        table_.domain_max = {*high, *high, *high};
        return std::nullopt;
    }
    return fmt::format("the keyword '{}' is not part of the format", keyword);
}

std::optional<std::string> CubeReader::read_size(const Tokens& tokens,
                                                 std::optional<std::uint32_t>& size,
                                                 std::uint32_t low, std::uint32_t high) {
    const std::optional<std::uint32_t> count =
        tokens.count == 2 ? parse_count(tokens.items[1], low, high) : std::nullopt;
    // The range is tested before repetition, so a second size that is also out of range is
    // reported for its range.
    if (!count) return fmt::format("the size is not from {} to {}", low, high);
    // The size refers to one of the two members, so a curve size followed by a cube size passes
    // here and is refused when the data begin.
    if (size) return fmt::format("{} is given twice", tokens.items[0]);
    size = count;
    return std::nullopt;
}

std::optional<std::string> CubeReader::begin_data() {
    if (curve_size_ && cube_size_) {
        return std::string("the file holds a curve and a cube, which is not supported");
    }
    if (!curve_size_ && !cube_size_) {
        return std::string("the data begin before LUT_1D_SIZE or LUT_3D_SIZE");
    }
    // From here exactly one size is known, which the choices below rely on.
    data_begun_ = true;
    table_.dimension = curve_size_ ? 1 : 3;
    table_.size = curve_size_ ? *curve_size_ : *cube_size_;
    // Widened before multiplying, so the product is computed in the size type. A cube of 33
    // expects 35937 entries, or 107811 floats.
    expected_ = curve_size_ ? table_.size : std::size_t{table_.size} * table_.size * table_.size;
    table_.values.reserve(expected_ * 3);
    return std::nullopt;
}

std::optional<std::string> CubeReader::read_entry(const Tokens& tokens) {
    float entry[3] = {};
    if (tokens.count != 3) return std::string("an entry is not three finite numbers");
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<float> value = parse_number(tokens.items[i], k_value_limit);
        if (!value) return std::string("an entry is not three finite numbers");
        entry[i] = *value;
    }
    // Tested before the insertion, so the table never grows past the space reserved, and the error
    // falls on the first surplus line.
    if (table_.values.size() == expected_ * 3) {
        return fmt::format("the table holds more than {} entries", expected_);
    }
    table_.values.insert(table_.values.end(), entry, entry + 3);
    return std::nullopt;
}

std::optional<Error> CubeReader::finish(std::size_t last_line) {
    // Without data the expected count is still 0, so the comparison below would let an empty file
    // through.
    if (!data_begun_) return cube_error(last_line, "the file holds no entries");
    const std::size_t entries = table_.values.size() / 3;
    if (entries != expected_) {
        return cube_error(last_line,
                          fmt::format("the table holds {} entries, not {}", entries, expected_));
    }
    // Checked at the end because the two bounds may come in either order, and one alone may look
    // wrong until the other is read.
    for (std::size_t c = 0; c < 3; ++c) {
        // Written so that a NaN bound fails too.
        if (!(table_.domain_max[c] > table_.domain_min[c])) {
            return cube_error(last_line, "a domain's maximum is not above its minimum");
        }
    }
    return std::nullopt;
}

}  // namespace

Result<Lut3D> read_cube_lut(std::span<const std::byte> bytes) {
    // The text and the tokens cut from it are views of the caller's bytes; what the table keeps is
    // copied out of them.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CubeReader reader;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (true) {
        // Blank and comment lines count as well, so the number matches what a text editor shows.
        ++line_number;
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The comment goes first, so that blanks in front of it are trimmed too and a line with
        // only a comment becomes empty.
        const std::string_view content = trimmed(without_comment(line));
        if (!content.empty()) {
            if (std::optional<std::string> reason = reader.read_line(content)) {
                return cube_error(line_number, std::move(*reason));
            }
        }
        // The last line needs no line feed. When the file ends with one, a final empty line is
        // still counted, so "a" and "b" each followed by a line feed make three.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (std::optional<Error> error = reader.finish(line_number)) return std::move(*error);
    return reader.take();
}

}  // namespace palomir::io
