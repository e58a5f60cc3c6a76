/*
 * Turns arbitrary bytes into well-formed UTF-8 in one pass from the front: sequence_length judges
 * the sequence at the start, and valid_utf8 copies it whole or substitutes a single byte, then
 * moves on.
 */
#include <cstdint>

#include "json_rpc_detail.hpp"

namespace palomir::wire::detail {
namespace {

constexpr std::string_view replacement_character = "\xef\xbf\xbd";

// The length of the well-formed sequence at the start of `text`, or 0. The
// ranges of the second byte rule out overlong forms, surrogates and code
// points above U+10FFFF.
std::size_t sequence_length(std::string_view text) {
    // The cast matters where char is signed: 0xc3 would otherwise compare as a negative number.
    // `text` must not be empty, because byte(0) is read unchecked.
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The size test comes first, so a sequence cut off by the end of the text counts as malformed
    // and is not read past.
    const auto continues = [&](std::size_t i, std::uint8_t low = 0x80, std::uint8_t high = 0xbf) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return continues(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // For example, e0 80 80 (overlong) and ed a0 80 (U+D800) both fail here.
        const std::uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;
        const std::uint8_t high = lead == 0xed ? 0x9f : 0xbf;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const std::uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
        const std::uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            valid += replacement_character;
            // Only one byte is dropped, so what follows is judged afresh: e2 82 41 gives two
            // replacements and keeps the A.
            text.remove_prefix(1);
        } else {
            valid.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return valid;
}

}  // namespace palomir::wire::detail
