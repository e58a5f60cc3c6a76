// A strict reader of the XML that lens profiles are written in: UTF-8 text,
// elements, attributes, character data, CDATA sections, comments and
// processing instructions. A document type declaration is refused rather than
// skipped: its internal subset could define entities, and its external
// identifiers name files or network resources, and neither may steer what is
// read. Only the five predefined entities and character references are
// resolved, so no reference grows the text beyond four bytes.
//
// The reader walks the document once, from the front, without recursion: the
// open elements are a stack bounded by k_xml_max_depth.

#include "xml_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir::io::detail {
namespace {

// The four ASCII characters XML counts as white space. Nothing wider is accepted, so a no-break
// space is ordinary text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_start(char c) {
    // A plain char may be signed, so the byte is widened as unsigned before the comparison with
    // 0x80. Accepting every byte from 0x80 on keeps multi-byte characters whole: name() works byte
    // by byte and cannot stop in the middle of one.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The bounds narrow for the second byte of some sequences, where the full range 80 to BF would
// admit overlong forms, surrogates or values past the last code point.
bool is_continuation(unsigned char u, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return u >= low && u <= high;
}

// Where `text` stops being UTF-8 made of characters XML allows (no control
// characters but tab, line feed and carriage return, no surrogates, no
// U+FFFE or U+FFFF), or nothing when all of it is.
std::optional<std::size_t> first_bad_character(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 are left out because they could only begin an overlong form of an ASCII
        // character. A stray continuation byte, or F5 and above, falls through to the final branch
        // too.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // Below A0 the second byte would encode a value under U+0800, which belongs in two
            // bytes. The F0 case does the same for values under U+10000.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        // The length test comes first, since at(i + 1) and the reads after it rely on the whole
        // sequence lying inside the text. A document cut off after E2 82 is reported at the E2.
        if (n - i < length || !is_continuation(at(i + 1), low, high)) return i;
        for (std::size_t k = 2; k < length; ++k) {
            if (!is_continuation(at(i + k))) return i;
        }
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && at(i + 1) == 0xBF && at(i + 2) >= 0xBE) return i;
        i += length;
    }
    return std::nullopt;
}

// Accepts the same set that first_bad_character lets through as raw bytes, so a character
// reference cannot bring in what plain text may not hold. Zero is outside it: "&#0;" is refused.
bool is_xml_character(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Encodes without checking, so the caller must have ruled out surrogates and values above
// 0x10FFFF, as reference() does through is_xml_character. For example 0x20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_code_point(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Independent of the locale; bytes outside A to Z, including those of multi-byte characters, stay
// as they are.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Reads one document and is then spent, since run() moves the error out. Methods that return bool
// share one convention: false means fail() has already recorded the reason, so the caller returns
// at once without adding its own. Names are views into the document, whose bytes must therefore
// outlive the reader.
class Reader {
  public:
    Reader(std::string_view document, XmlTreeBuilder& builder)
        : doc_(document), builder_(builder) {}

    // Returns nothing on success, otherwise the reason. A document without any element also passes
    // here, an empty one included; parse_xml catches that by counting the holder's children.
    std::optional<std::string> run() {
        if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        // The whole text is checked before any markup is read, so the later steps can look for
        // ASCII delimiters byte by byte without meeting a broken sequence.
        if (const std::optional<std::size_t> bad = first_bad_character(doc_.substr(pos_))) {
            // The offset is relative to the text after the byte order mark, so it is added to pos_
            // rather than assigned; fail() takes its line from there.
            pos_ += *bad;
            fail("it is not UTF-8 text made of characters XML allows");
            return std::move(error_);
        }
        // The sixth character tells the declaration from an instruction whose target merely begins
        // the same way: "<?xml-stylesheet" has "-" there and goes to processing_instruction(). The
        // size test guards that index.
        if (rest().starts_with("<?xml") && rest().size() > 5 &&
            (is_space(rest()[5]) || rest()[5] == '?')) {
            if (!declaration()) return std::move(error_);
        }
        // Each successful step consumes at least one byte, so the loop ends.
        while (pos_ < doc_.size()) {
            if (!step()) return std::move(error_);
        }
        if (!open_.empty()) {
            fail(fmt::format("the document ends inside the element <{}>", open_.back()));
            return std::move(error_);
        }
        return std::nullopt;
    }

  private:
    std::string_view rest() const { return doc_.substr(pos_); }

    // Records the reason with the line that holds pos_, so where a method leaves pos_ decides the
    // line reported. Lines are counted here, on failure only, instead of during the walk. A CR
    // followed by LF is left for the LF to count: in "a\r\nb", with pos_ at "b", the line is 2.
    // Returns false so that callers can write "return fail(...)".
    bool fail(std::string reason) {
        std::size_t line = 1;
        const std::size_t end = std::min(pos_, doc_.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (doc_[i] == '\n' ||
                (doc_[i] == '\r' && (i + 1 >= doc_.size() || doc_[i + 1] != '\n'))) {
                ++line;
            }
        }
        error_ = fmt::format("line {}: {}", line, reason);
        return false;
    }

    // Handles one construct at pos_; the caller guarantees at least one byte is left, which
    // front() needs. The longer prefixes must be tested before the bare "<!", which would
    // otherwise claim comments and CDATA sections.
    bool step() {
        const std::string_view r = rest();
        if (r.front() != '<') return text();
        // Searching from the fourth byte on keeps the opening dashes from serving as the closing
        // ones, so "<!-->" does not count as a complete comment.
        if (r.starts_with("<!--")) return skip_past(4, "-->", "a comment is not closed");
        if (r.starts_with("<![CDATA[")) return cdata();
        if (r.starts_with("<!DOCTYPE")) {
            return fail("it has a document type declaration, which is not read");
        }
        if (r.starts_with("<!")) return fail("it holds a declaration XML does not allow here");
        if (r.starts_with("<?")) return processing_instruction();
        if (r.starts_with("</")) return end_tag();
        return start_tag();
    }

    // Moves past the next `terminator` found from `skip` bytes on.
    bool skip_past(std::size_t skip, std::string_view terminator, std::string_view unclosed) {
        const std::size_t end = doc_.find(terminator, pos_ + skip);
        // pos_ has not moved yet, so an unclosed comment is reported at the line where it starts,
        // not at the end of the document.
        if (end == std::string_view::npos) return fail(std::string(unclosed));
        pos_ = end + terminator.size();
        return true;
    }

    void skip_spaces() {
        while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    }

    // Consumes `c` or fails with `what` as the reason, leaving pos_ on the unexpected character.
    bool expect(char c, std::string_view what) {
        if (pos_ >= doc_.size() || doc_[pos_] != c) return fail(std::string(what));
        ++pos_;
        return true;
    }

    // Returns an empty view and leaves pos_ alone when no name starts here. Callers must test for
    // that, because each has its own message.
    std::string_view name() {
        const std::size_t start = pos_;
        if (pos_ < doc_.size() && is_name_start(doc_[pos_])) {
            ++pos_;
            while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
        }
        return doc_.substr(start, pos_ - start);
    }

    // The XML declaration at the very start: its version must be 1.x and the
    // encoding, when named, one whose bytes are UTF-8.
    bool declaration() {
        // The first "?>" bounds the declaration, and everything below is measured against it.
        // Neither "?" nor ">" is a space or name character, so skip_spaces() and name() cannot run
        // past it.
        const std::size_t end = doc_.find("?>", pos_);
        if (end == std::string_view::npos) return fail("the XML declaration is not closed");
        pos_ += 5;
        bool has_version = false;
        while (true) {
            skip_spaces();
            // "<?xml?>" leaves the loop here on the first pass and is then refused for having no
            // version.
            if (pos_ >= end) break;
            const std::string_view key = name();
            if (key.empty()) return fail("the XML declaration is malformed");
            skip_spaces();
            if (!expect('=', "the XML declaration is malformed")) return false;
            skip_spaces();
            if (pos_ >= end || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
                return fail("the XML declaration is malformed");
            }
            const char quote = doc_[pos_++];
            const std::size_t close = doc_.find(quote, pos_);
            // A closing quote beyond `end` means the value ran over the "?>", as in version="1.0?>
            // with a quote only later in the document.
            if (close == std::string_view::npos || close > end) {
                return fail("the XML declaration is malformed");
            }
            const std::string_view value = doc_.substr(pos_, close - pos_);
            pos_ = close + 1;
            if (key == "version") {
                if (!value.starts_with("1.")) {
                    return fail(fmt::format("its XML version {} is not read", value));
                }
                has_version = true;
            } else if (key == "encoding") {
                // Compared in lower case, so "UTF-8" matches. ASCII is accepted because its bytes
                // are already valid UTF-8; a name such as "ISO-8859-1" is refused, as its bytes
                // would be misread.
                const std::string encoding = lower_ascii(value);
                if (encoding != "utf-8" && encoding != "utf8" && encoding != "us-ascii" &&
                    encoding != "ascii") {
                    return fail(fmt::format("its encoding {} is not read", value));
                }
            }
        }
        if (!has_version) return fail("the XML declaration names no version");
        pos_ = end + 2;
        return true;
    }

    // Checks the target and skips the rest; nothing reaches the builder.
    bool processing_instruction() {
        pos_ += 2;
        const std::string_view target = name();
        if (target.empty()) return fail("a processing instruction has no target");
        // The target is refused in any letter case. A real declaration lands here when something
        // precedes it, even a single blank line, because run() looks for it only at the very
        // start.
        if (lower_ascii(target) == "xml") {
            return fail("an XML declaration stands elsewhere than at the start");
        }
        // No bytes need skipping, since name() stops at the "?" of an instruction without content
        // such as "<?a?>".
        return skip_past(0, "?>", "a processing instruction is not closed");
    }

    bool cdata() {
        // Stricter than text(): even an empty or blank section is refused outside the document
        // element.
        if (open_.empty()) return fail("character data lie outside the document element");
        // Nine is the length of "<![CDATA[", which step() has already matched.
        const std::size_t start = pos_ + 9;
        const std::size_t end = doc_.find("]]>", start);
        if (end == std::string_view::npos) return fail("a CDATA section is not closed");
        std::string content;
        content.reserve(end - start);
        // Only line ends change. References are not resolved here, so "&amp;" stays five
        // characters.
        append_with_line_ends(content, doc_.substr(start, end - start));
        builder_.append_text(content);
        pos_ = end + 3;
        return true;
    }

    // Appends `raw` with every CR LF pair and every lone CR as one LF.
    static void append_with_line_ends(std::string& out, std::string_view raw) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r') {
                out.push_back('\n');
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            } else {
                out.push_back(raw[i]);
            }
        }
    }

    // Character data up to the next "<" or the end.
    bool text() {
        // When no "<" follows, find() returns npos, the largest size, and min() picks the
        // document's end.
        const std::size_t end = std::min(doc_.find('<', pos_), doc_.size());
        const std::string_view raw = doc_.substr(pos_, end - pos_);
        if (open_.empty()) {
            // White space around the document element is dropped without reaching the builder. The
            // raw bytes are tested, so even a reference to a space, "&#32;", is refused here.
            if (!std::all_of(raw.begin(), raw.end(), is_space)) {
                return fail(root_seen_ ? "text follows the document element"
                                       : "text precedes the document element");
            }
            pos_ = end;
            return true;
        }
        // "]]>" ends a CDATA section; XML does not allow it in plain text.
        if (const std::size_t close = raw.find("]]>"); close != std::string_view::npos) {
            // Moves to the offending characters so that the reported line is theirs. The search
            // runs on the raw text, before references are resolved, so "]]&gt;" is accepted.
            pos_ += close;
            return fail("the text holds \"]]>\", which ends only a CDATA section");
        }
        std::string content;
        content.reserve(raw.size());
        while (pos_ < end) {
            const char c = doc_[pos_];
            if (c == '&') {
                // reference() advances pos_ itself and appends straight to `content`, so a CR
                // written as "&#13;" escapes the line-end conversion below and stays a CR.
                if (!reference(content)) return false;
            } else if (c == '\r') {
                content.push_back('\n');
                ++pos_;
                if (pos_ < end && doc_[pos_] == '\n') ++pos_;
            } else {
                content.push_back(c);
                ++pos_;
            }
        }
        builder_.append_text(content);
        return true;
    }

    // The entity or character reference at pos_, appended to `out`.
    bool reference(std::string& out) {
        // Every reference the reader knows is short ("&#x0010FFFF;" and the
        // like), so the semicolon is looked for nearby only.
        const std::size_t near = doc_.substr(pos_, 34).find(';');
        // The window covers the "&", at most 32 bytes of body and the ";". This bounds the search
        // when a stray "&" stands in a long text.
        if (near == std::string_view::npos) return fail("a reference does not end with \";\"");
        const std::size_t semicolon = pos_ + near;
        // For "&#x41;" the semicolon is at offset 5 and the body is the four bytes "#x41". The
        // window may reach past a "<" or a closing quote, but a body holding either matches no
        // branch below and fails, so a resolved reference never carries pos_ beyond the caller's
        // text or value.
        const std::string_view body = doc_.substr(pos_ + 1, semicolon - pos_ - 1);
        if (body.starts_with('#')) {
            // Only a lower-case "x" marks hexadecimal; "&#X41;" is read as decimal and fails at
            // the "X".
            const bool hex = body.starts_with("#x");
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            for (const char d : digits) {
                std::uint32_t digit = 0;
                if (d >= '0' && d <= '9') {
                    digit = static_cast<std::uint32_t>(d - '0');
                } else if (hex && d >= 'a' && d <= 'f') {
                    digit = static_cast<std::uint32_t>(d - 'a' + 10);
                } else if (hex && d >= 'A' && d <= 'F') {
                    digit = static_cast<std::uint32_t>(d - 'A' + 10);
                } else {
                    return fail(fmt::format("the character reference &{}; is malformed", body));
                }
                code = code * (hex ? 16 : 10) + digit;
                // Stopping here keeps the arithmetic within 32 bits: before each step the code is
                // at most 0x10FFFF, and sixteen times that plus a digit still fits. The value left
                // behind is out of range, so the check below refuses it.
                if (code > 0x10FFFF) break;
            }
            // "&#;" and "&#x;" have no digits and would otherwise pass through as code zero.
            if (digits.empty() || !is_xml_character(code)) {
                return fail(
                    fmt::format("the character reference &{}; names no XML character", body));
            }
            append_code_point(out, code);
        } else if (body == "lt") {
            out.push_back('<');
        } else if (body == "gt") {
            out.push_back('>');
        } else if (body == "amp") {
            out.push_back('&');
        } else if (body == "apos") {
            out.push_back('\'');
        } else if (body == "quot") {
            out.push_back('"');
        } else {
            return fail(fmt::format("the entity &{}; is not defined", body));
        }
        // pos_ moves only on success, so every failure above is reported at the line of the "&".
        pos_ = semicolon + 1;
        return true;
    }

    // Appends the resolved value to `value`, which the caller passes in empty, and leaves pos_
    // after the closing quote.
    bool attribute_value(std::string& value) {
        if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
            return fail("an attribute value is not quoted");
        }
        const char quote = doc_[pos_++];
        while (true) {
            if (pos_ >= doc_.size()) return fail("an attribute value is not closed");
            const char c = doc_[pos_];
            if (c == quote) break;
            if (c == '<') return fail("an attribute value holds \"<\"");
            if (c == '&') {
                // The resolved character bypasses the quote and white space handling below:
                // "&quot;" does not end the value, and "&#10;" stays a line feed where a literal
                // one becomes a space.
                if (!reference(value)) return false;
                continue;
            }
            // Literal white space in a value reads as one space each; a CR LF
            // pair is one line end.
            if (c == '\r' && pos_ + 1 < doc_.size() && doc_[pos_ + 1] == '\n') ++pos_;
            // After a CR LF pair pos_ is on the LF while `c` still holds the CR, so the pair
            // yields a single space: "a\r\nb" becomes "a b".
            value.push_back(is_space(c) ? ' ' : c);
            ++pos_;
        }
        ++pos_;
        return true;
    }

    // Reads the whole tag and makes every check before the builder hears of it, so a refused tag
    // adds no element to the tree.
    bool start_tag() {
        if (open_.empty() && root_seen_) {
            return fail("a second element follows the document element");
        }
        ++pos_;
        const std::string_view element = name();
        if (element.empty()) return fail("a tag has no valid name");
        std::vector<XmlRawAttribute> attributes;
        bool empty = false;
        while (true) {
            // Remembering the position before the spaces reveals a missing separator: in <a
            // x="1"y="2"> nothing is skipped before "y", so pos_ equals `before`. "/" and ">" are
            // handled first because they need no space.
            const std::size_t before = pos_;
            skip_spaces();
            if (pos_ >= doc_.size())
                return fail(fmt::format("the tag <{}> is not closed", element));
            if (doc_[pos_] == '>') {
                ++pos_;
                break;
            }
            if (doc_[pos_] == '/') {
                ++pos_;
                if (!expect('>', fmt::format("the tag <{}> is malformed", element))) return false;
                empty = true;
                break;
            }
            if (pos_ == before) {
                return fail(fmt::format("the attributes of <{}> are not separated by white space",
                                        element));
            }
            const std::string_view key = name();
            if (key.empty())
                return fail(fmt::format("an attribute of <{}> has no valid name", element));
            skip_spaces();
            if (!expect('=', fmt::format("the attribute {} has no value", key))) return false;
            skip_spaces();
            std::string value;
            if (!attribute_value(value)) return false;
            attributes.push_back(XmlRawAttribute{key, std::move(value)});
            // Counting inside the loop bounds the list gathered for a single tag, not just the
            // finished tree.
            if (!count_node()) return false;
        }
        // Tested before the element is opened, so exactly k_xml_max_depth may be open at once. An
        // empty element at one level more is refused too, although it would close immediately.
        if (open_.size() >= k_xml_max_depth) {
            return fail(fmt::format("elements are nested deeper than {} levels", k_xml_max_depth));
        }
        if (!count_node()) return false;
        // Sorting puts equal names side by side for the search below, avoiding a comparison of
        // every pair, and gives the builder the order its open() is promised. Names are compared
        // as written, so "a:x" and "b:x" are not repeats.
        std::sort(attributes.begin(), attributes.end(),
                  [](const XmlRawAttribute& a, const XmlRawAttribute& b) {
                      return a.qualified_name < b.qualified_name;
                  });
        const auto repeated =
            std::adjacent_find(attributes.begin(), attributes.end(),
                               [](const XmlRawAttribute& a, const XmlRawAttribute& b) {
                                   return a.qualified_name == b.qualified_name;
                               });
        if (repeated != attributes.end()) {
            return fail(fmt::format("the attribute {} of <{}> is repeated",
                                    repeated->qualified_name, element));
        }
        // The builder's stack and this one must change together; close_element() is the
        // counterpart that pops both. `element` and the attribute names still point into the
        // document.
        builder_.open(element, std::move(attributes));
        open_.push_back(element);
        // An empty element takes the same path as an end tag, so <a/> reports the same as <a></a>,
        // and root_seen_ is set even when it is the whole document.
        if (empty) close_element();
        return true;
    }

    // A missing name needs no check of its own: start_tag() never puts an empty name on the stack,
    // so "</>" fails as a mismatch. Names must agree as written, prefix included.
    bool end_tag() {
        pos_ += 2;
        const std::string_view element = name();
        skip_spaces();
        if (!expect('>', "an end tag is malformed")) return false;
        if (open_.empty()) return fail(fmt::format("the end tag </{}> closes no element", element));
        if (open_.back() != element) {
            return fail(
                fmt::format("the end tag </{}> does not close <{}>", element, open_.back()));
        }
        close_element();
        return true;
    }

    // Requires an open element, since pop_back() on an empty vector is undefined. Once the
    // outermost closes, root_seen_ makes start_tag() refuse another element.
    void close_element() {
        builder_.close();
        open_.pop_back();
        if (open_.empty()) root_seen_ = true;
    }

    // Increments before comparing, so exactly k_xml_max_nodes are accepted and the next one fails.
    // Namespace declarations count as well, although the builder leaves them out of the tree.
    bool count_node() {
        if (++nodes_ > k_xml_max_nodes) {
            return fail(
                fmt::format("it holds more than {} elements and attributes", k_xml_max_nodes));
        }
        return true;
    }

    std::string_view doc_;
    XmlTreeBuilder& builder_;
    // The next unread byte, and also the place fail() derives its line from.
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;  // qualified names, innermost last
    std::size_t nodes_ = 0;
    bool root_seen_ = false;
    std::optional<std::string> error_;
};

}  // namespace

std::optional<std::string> read_xml_document(std::string_view document, XmlTreeBuilder& builder) {
    return Reader(document, builder).run();
}

}  // namespace palomir::io::detail
