#pragma once

// Lookup tables on the wire: a stored table's message, and the conversions
// between a table and the LutData that preset files carry, with every check
// of an import on the way in.
//
// Free functions without state; any thread.

#include <string>
#include <string_view>

#include "palomir/catalog/luts.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::v1 {
class Lut;
class LutData;
}  // namespace palomir::v1

namespace palomir::service::detail {

// True when the table turns scene values into display values.
bool renders(color::LutEncoding input, color::LutEncoding output);

v1::Lut lut_message(const catalog::LutRecord& record);
v1::LutData lut_data_message(const document::LutDefinition& lut, std::string_view name);
// The definition a preset file's table describes, with every check of an
// import. Errors: INVALID_ARGUMENT "luts".
Result<document::LutDefinition> lut_definition_from_data(const v1::LutData& data);

// The encoding whose id is exactly `text`. Errors: INVALID_ARGUMENT under
// `argument`, reason "'<text>' is not an encoding (ListLutEncodings)".
Result<color::LutEncoding> lut_encoding_argument(std::string_view argument, std::string_view text);

// The error's "reason" detail when it has one, else its message.
std::string reason_of(const Error& error);

}  // namespace palomir::service::detail
