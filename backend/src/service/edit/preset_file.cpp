/*
 * Turns the JSON text of a preset file into settings, LUTs and lens profiles ready for import, and
 * a filled preset message back into such text. Reading stops at the first part that fails and
 * returns its error, so a caller gets the whole contents or none. The schema version is settled
 * before any settings, LUT or profile is converted.
 */
#include "palomir/service/preset_file.hpp"

#include <google/protobuf/util/json_util.h>

#include "palomir/document/content_hash.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/lut_data.hpp"
#include "palomir/v1/preset_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {

Result<PresetFileContents> read_preset_file(std::string_view content) {
    v1::PresetFile file;
    if (const Status read =
            wire::json_file_to_message(content, file, "content", wire::UnknownMembers::refuse);
        !read.ok()) {
        return invalid_argument("content", reason_of(read.error()), "an argument is not valid");
    }
    // A number field absent from the file reads as 0, so this catches a missing version before the
    // comparison below could report it as an unsupported one.
    if (file.preset_schema_version() == 0) {
        return invalid_argument("content", "the preset file has no schema version",
                                "an argument is not valid");
    }
    if (file.preset_schema_version() != k_preset_schema_version) {
        return Error(ErrorCode::document_version_unsupported,
                     "the preset is newer than this backend")
            .with_detail("item", std::string("preset"))
            .with_detail("version", static_cast<std::int64_t>(file.preset_schema_version()));
    }
    PresetFileContents contents;
    contents.group = file.group();
    contents.name = file.name();
    Result<document::Settings> settings = document::settings_from_message(file.settings());
    if (!settings.ok()) return settings.error();
    contents.settings = std::move(settings).value();
    for (const v1::LutData& data : file.luts()) {
        Result<document::LutDefinition> lut = lut_definition_from_data(data);
        if (!lut.ok()) return lut.error();
        contents.luts.push_back(catalog::PresetLut{
            .name = data.name().empty() ? file.name() : data.name(),
            .lut = std::move(lut).value(),
        });
    }
    for (const v1::LensProfileData& data : file.lens_profiles()) {
        const auto bytes = std::as_bytes(std::span(data.file().data(), data.file().size()));
        // The identifier is derived from the bytes, so a profile that was altered or paired with
        // another's identifier is refused before it joins the contents.
        if (document::lens_profile_content_hash(bytes) != data.lens_profile_id()) {
            return invalid_argument("lens_profiles",
                                    "a profile's file does not hash to its identifier",
                                    "an argument is not valid");
        }
        // In a preset named Portrait, a profile without a file name becomes Portrait.lcp. The
        // bytes are copied, since the view above ends with the message.
        contents.lens_profiles.push_back(catalog::PresetLensProfile{
            .file_name = data.file_name().empty() ? file.name() + ".lcp" : data.file_name(),
            .bytes = std::vector<std::byte>(bytes.begin(), bytes.end()),
        });
    }
    return contents;
}

Result<std::string> preset_file_text(const v1::PresetFile& file) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = true;
    // Fields at their default, such as 0 or an empty string, are written too; JSON printing would
    // otherwise leave them out.
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = false;
    return wire::message_to_json(file, options);
}

}  // namespace palomir::service::detail
