/*
 * Converts lookup tables between the engine's definition and the wire messages, and holds the
 * encoding helpers that go with them. Writing copies the float values as raw bytes; reading
 * reverses this but accepts a table only after its shape, its contents and its identifier have
 * been checked. Problems found on the way in are reported against the argument "luts", with the
 * reason taken from the underlying error where there is one.
 */
#include "palomir/service/lut_data.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "palomir/document/content_hash.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::service::detail {
namespace {

// Preset files carry the values as little-endian floats, which is how they
// lie in memory here.
static_assert(std::endian::native == std::endian::little);

// One form for the refusals of table data, so that only the reason differs between them.
Error refused_data(std::string reason) {
    return invalid_argument("luts", std::move(reason), "an argument is not valid");
}

}  // namespace

// True only for a table that takes a non-display encoding to a display encoding. Display to
// display, or any table with a non-display output, gives false.
bool renders(color::LutEncoding input, color::LutEncoding output) {
    return !color::lut_encoding_info(input).display && color::lut_encoding_info(output).display;
}

// The argument name is passed in so that the error points at the field the caller used:
// "input_encoding" for an import, "luts" for embedded data.
Result<color::LutEncoding> lut_encoding_argument(std::string_view argument, std::string_view text) {
    if (const std::optional<color::LutEncoding> encoding = color::lut_encoding_from_name(text)) {
        return *encoding;
    }
    return invalid_argument(std::string(argument),
                            fmt::format("'{}' is not an encoding (ListLutEncodings)", text),
                            "an argument is not valid");
}

// Prefers the specific text under "reason" in the details. If that entry is absent or isn't a
// string, the general message is used, so the caller still gets the error's own text.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found != error.details().end()) {
        if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    }
    return error.message();
}

v1::Lut lut_message(const catalog::LutRecord& record) {
    v1::Lut message;
    message.set_lut_id(record.lut_id);
    message.set_name(record.name);
    message.set_file_name(record.file_name);
    message.set_title(record.title);
    message.set_dimension(record.dimension);
    message.set_size(record.size);
    message.set_input_encoding(std::string(color::lut_encoding_info(record.input).id));
    message.set_output_encoding(std::string(color::lut_encoding_info(record.output).id));
    message.set_renders(renders(record.input, record.output));
    message.set_imported_at(record.imported_at);
    return message;
}

// The name is a separate parameter because the definition itself carries only an identifier and a
// title.
v1::LutData lut_data_message(const document::LutDefinition& lut, std::string_view name) {
    v1::LutData message;
    message.set_lut_id(lut.identifier);
    message.set_name(std::string(name));
    message.set_title(lut.table.title);
    message.set_dimension(lut.table.dimension);
    message.set_size(lut.table.size);
    for (int channel = 0; channel < 3; ++channel) {
        message.add_domain_min(lut.table.domain_min[static_cast<std::size_t>(channel)]);
        message.add_domain_max(lut.table.domain_max[static_cast<std::size_t>(channel)]);
    }
    message.set_input_encoding(std::string(color::lut_encoding_info(lut.input_encoding).id));
    message.set_output_encoding(std::string(color::lut_encoding_info(lut.output_encoding).id));
    // The length is given in bytes, so zeros inside the data don't cut it short: 24 floats become
    // 96 bytes.
    message.set_values(std::string(reinterpret_cast<const char*>(lut.table.values.data()),
                                   lut.table.values.size() * sizeof(float)));
    return message;
}

// The order matters: sizes first, then the copy, then validation, then the hash. The identifier is
// taken over only once it matches the data.
Result<document::LutDefinition> lut_definition_from_data(const v1::LutData& data) {
    Result<color::LutEncoding> input = lut_encoding_argument("luts", data.input_encoding());
    if (!input.ok()) return input.error();
    Result<color::LutEncoding> output = lut_encoding_argument("luts", data.output_encoding());
    if (!output.ok()) return output.error();
    // Must come before the indexed reads of the domains below. The remainder test makes sure that
    // the bytes form whole floats: 12 bytes give 3 values, while 10 bytes leave 2 over and are
    // refused.
    if (data.domain_min_size() != 3 || data.domain_max_size() != 3 ||
        data.values().size() % sizeof(float) != 0) {
        return refused_data("a table has no domain for each channel or holds partial values");
    }
    document::LutDefinition lut;
    lut.input_encoding = input.value();
    lut.output_encoding = output.value();
    lut.table.dimension = data.dimension();
    lut.table.size = data.size();
    for (std::size_t channel = 0; channel < 3; ++channel) {
        lut.table.domain_min[channel] = data.domain_min(static_cast<int>(channel));
        lut.table.domain_max[channel] = data.domain_max(static_cast<int>(channel));
    }
    // Sized in floats but copied in bytes, and the test above makes both describe the same length.
    // Copying with memcpy also avoids reading floats through a character pointer that may not be
    // aligned for them.
    lut.table.values.resize(data.values().size() / sizeof(float));
    std::memcpy(lut.table.values.data(), data.values().data(), data.values().size());
    lut.table.title = data.title();
    // Dimension and size were copied just as they were sent, so the table has to pass the
    // operators' validation before it is hashed or returned.
    if (const Status checked =
            operators::validate_lut_table(lut.table, lut.input_encoding, lut.output_encoding);
        !checked.ok()) {
        return refused_data(reason_of(checked.error()));
    }
    // The hash covers the encodings as well as the table, so the same values under another input
    // or output encoding don't match the identifier.
    if (document::lut_content_hash(lut.table, lut.input_encoding, lut.output_encoding) !=
        data.lut_id()) {
        return refused_data("a table's identifier is not the hash of its data and encodings");
    }
    lut.identifier = data.lut_id();
    return lut;
}

}  // namespace palomir::service::detail
