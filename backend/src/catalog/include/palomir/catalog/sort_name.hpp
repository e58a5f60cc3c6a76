#pragma once

// The catalog's natural sort key of a name, stored beside file names and used
// to order tags and folders: compared byte by byte, keys put IMG_2 before
// IMG_10 and ignore the case of ASCII letters. Pure; any thread.

#include <string>
#include <string_view>

namespace palomir::catalog::detail {

// ASCII capitals become small letters, every other non-digit byte (each byte
// of a multi-byte UTF-8 character too) stays. A run of ASCII digits loses its
// leading zeros (one digit always remains) and is written as one byte holding
// the number n of remaining digits (31 for any longer run) followed by all n
// digits. The length byte lies below every printable character, so at one
// position a number sorts before letters and punctuation.
std::string sort_name(std::string_view name);

}  // namespace palomir::catalog::detail
