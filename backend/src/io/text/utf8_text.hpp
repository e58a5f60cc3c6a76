#pragma once

// UTF-8 checks and case mapping for the texts that are drawn. Pure
// functions; any thread.

#include <string>
#include <string_view>

namespace palomir::io::detail {

// Whether the bytes are UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// The text with every letter upper-cased by the system's Unicode tables
// (ASCII letters alone where the system has no UTF-8 locale); bytes that are
// not UTF-8 stay as they are.
std::string upper_cased(std::string_view text);

}  // namespace palomir::io::detail
