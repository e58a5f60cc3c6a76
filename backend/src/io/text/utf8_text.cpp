/*
 * Decodes UTF-8 one code point at a time, to validate a text or to upper-case it. Both public
 * functions walk the text with next_code_point, which checks only the shape of a sequence; is_utf8
 * adds the limits on the decoded value. Upper-casing encodes each mapped code point again with
 * append_utf8.
 */
#include "text/utf8_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>

namespace palomir::io::detail {

namespace {

// The UTF-8 locale's character tables, opened once; null where the system
// has none, in which case only ASCII letters change.
locale_t utf8_locale() {
    // A function-local static is initialised once even when several threads arrive together.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// The code point starting at `text[i]` and its length; a byte that starts no
// valid sequence is returned as itself with length 1 (and left unchanged).
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view text, std::size_t i) {
    // Failure is reported as 0xFFFFFFFF with length 1, so a caller can step over one byte. No
    // sequence decodes to that value, as four bytes carry at most 21 bits.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else
        return {0xFFFFFFFF, 1};
    // Must precede the loop, which reads up to `length` bytes without looking at the end.
    if (i + length > text.size()) return {0xFFFFFFFF, 1};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    return {code, length};
}

// Picks the shortest form that holds the code: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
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

}  // namespace

std::string upper_cased(std::string_view text) {
    const locale_t locale = utf8_locale();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = next_code_point(text, i);
        if (code == 0xFFFFFFFF) {
            out += text[i];
        } else if (code < 0x80) {
            // ASCII is mapped without the locale, so it works when none could be opened.
            out += static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
        } else if (locale != static_cast<locale_t>(0)) {
            append_utf8(out,
                        static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(code), locale)));
        } else {
            out.append(text.substr(i, length));
        }
        // Advances by the bytes read, not written, because a capital may need a different number
        // of bytes.
        i += length;
    }
    return out;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = next_code_point(text, i);
        if (code == 0xFFFFFFFF) return false;
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C1 81 decodes to 0x41 with length 2, below
        // 0x80, and is refused as overlong.
        if (code < k_smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace palomir::io::detail
