/*
 * Answers the requests that list, read, store, rename, delete, apply, export and import presets. A
 * request that names a preset first goes through one lookup, which requires an open catalog,
 * parses the identifier and loads the preset; the handlers then use the current catalog directly.
 * Settings to store come from a version or from a preset file, and the reply compares them with
 * what the catalog returned to tell which local adjustments were left out. Applying only starts a
 * job and returns its id. The first step that fails ends the request with its error.
 */
#include "palomir/service/preset_service.hpp"

#include <algorithm>
#include <set>

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/service/lut_service.hpp"
#include "palomir/service/preset_file.hpp"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::service::detail {
namespace {

// The backend's version, written into preset files; readers ignore it.

template <typename Response>
Response saved(const document::Settings& offered, const catalog::Preset& stored) {
    Response response;
    *response.mutable_preset() = preset_message(stored);
    // The catalog may keep fewer local adjustments than it was offered, so the reply names the
    // missing ones beside the preset as stored.
    for (const std::string& id : omitted_local_adjustments_of(offered, stored)) {
        response.add_omitted_local_adjustments(id);
    }
    return response;
}

}  // namespace

PresetService::PresetService(CatalogService& catalogs, EditService& edits)
    : catalogs_(catalogs), edits_(edits) {}

// The numeric id travels as decimal text, 42 as "42", which is the form preset_of parses when a
// later request names the preset.
v1::Preset preset_message(const catalog::Preset& preset) {
    v1::Preset message;
    message.set_preset_id(std::to_string(preset.id));
    message.set_group(preset.group_name);
    message.set_name(preset.name);
    *message.mutable_settings() = document::settings_message(preset.settings);
    message.set_created_at(preset.created_at);
    message.set_updated_at(preset.updated_at);
    return message;
}

// Compares by id alone: with a, b and c offered and a and c stored, the result is b. The order is
// that of the offer. Nothing offered gives an empty result, and a stored preset without local
// adjustments gives every offered id.
std::vector<std::string> omitted_local_adjustments_of(const document::Settings& offered,
                                                      const catalog::Preset& stored) {
    std::vector<std::string> omitted;
    if (!offered.local_adjustments.has_value()) return omitted;
    std::set<std::string> kept;
    if (stored.settings.local_adjustments.has_value()) {
        for (const document::LocalAdjustment& adjustment : *stored.settings.local_adjustments) {
            kept.insert(adjustment.id);
        }
    }
    for (const document::LocalAdjustment& adjustment : *offered.local_adjustments) {
        if (!kept.contains(adjustment.id)) omitted.push_back(adjustment.id);
    }
    return omitted;
}

// The handlers that dereference current_catalog() after this call rely on its success to mean that
// a catalog is open, so that check has to stay here. It also comes first: without a catalog the
// caller learns of that, even when the identifier is malformed too.
Result<catalog::Preset> PresetService::preset_of(std::string_view preset_id) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    // Text that does not parse as an id is an invalid argument; a well-formed id goes on to the
    // catalog, whose answer is returned as it is.
    const std::optional<std::int64_t> id = version_id_of(preset_id);
    if (!id.has_value()) {
        return invalid_argument("preset_id", "it is no identifier of a preset",
                                "an argument is not valid");
    }
    return catalog::preset(*open.value(), *id);
}

Result<v1::ListPresetsResponse> PresetService::list_presets(const v1::ListPresetsRequest&) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::Preset>> stored = catalog::presets(*open.value());
    if (!stored.ok()) return stored.error();
    v1::ListPresetsResponse response;
    for (const catalog::Preset& preset : stored.value()) {
        *response.add_presets() = preset_message(preset);
    }
    return response;
}

Result<v1::GetPresetResponse> PresetService::get_preset(const v1::GetPresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    v1::GetPresetResponse response;
    *response.mutable_preset() = preset_message(preset.value());
    return response;
}

Result<v1::SavePresetResponse> PresetService::save_preset(const v1::SavePresetRequest& request) {
    // The selected settings are worked out before the catalog is written to, so a version or
    // selection that fails here creates no preset.
    Result<document::Settings> settings =
        edits_.settings_of_version(request.version_id(), request.selection(), false);
    if (!settings.ok()) return settings.error();
    Result<catalog::Preset> stored = catalog::create_preset_in_transaction(
        *catalogs_.current_catalog(), request.group(), request.name(), settings.value());
    if (!stored.ok()) return stored.error();
    // Compares with the settings as they were selected, not with the stored ones, or an omission
    // could never show.
    return saved<v1::SavePresetResponse>(settings.value(), stored.value());
}

Result<v1::UpdatePresetResponse> PresetService::update_preset(
    const v1::UpdatePresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    Result<document::Settings> settings =
        edits_.settings_of_version(request.version_id(), request.selection(), false);
    if (!settings.ok()) return settings.error();
    // Only the id and the new settings are passed on; a new group or name goes through
    // rename_preset.
    Result<catalog::Preset> stored =
        catalog::update_preset(*catalogs_.current_catalog(), preset.value().id, settings.value());
    if (!stored.ok()) return stored.error();
    return saved<v1::UpdatePresetResponse>(settings.value(), stored.value());
}

Result<v1::RenamePresetResponse> PresetService::rename_preset(
    const v1::RenamePresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    // The id comes from the preset just loaded, so an identifier that preset_of refuses never
    // reaches the write.
    if (const Status renamed = catalog::rename_preset(
            *catalogs_.current_catalog(), preset.value().id, request.group(), request.name());
        !renamed.ok()) {
        return renamed.error();
    }
    return v1::RenamePresetResponse();
}

Result<v1::DeletePresetResponse> PresetService::delete_preset(
    const v1::DeletePresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    if (const Status deleted =
            catalog::delete_preset(*catalogs_.current_catalog(), preset.value().id);
        !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeletePresetResponse();
}

Result<v1::ApplyPresetResponse> PresetService::apply_preset(const v1::ApplyPresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    // The policy and the attribution are converted before the job starts: a request with a bad
    // value fails at once with its own error instead of leaving a job behind.
    Result<document::LocalAdjustmentsPolicy> policy =
        document::local_policy_of(request.local_policy());
    if (!policy.ok()) return policy.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::preset);
    if (!attribution.ok()) return attribution.error();
    // The settings are moved out of the loaded preset, which must not be read after this call. A
    // success here means that the job was started, not that the versions have been changed.
    Result<std::string> job = edits_.start_settings_job(
        "apply_preset",
        document::ApplySettings{.settings = std::move(preset).value().settings,
                                .local_policy = policy.value()},
        request.selector(), attribution.value(), catalog::VersionId(0));
    if (!job.ok()) return job.error();
    v1::ApplyPresetResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

Result<v1::ExportPresetResponse> PresetService::export_preset(
    const v1::ExportPresetRequest& request) {
    Result<catalog::Preset> preset = preset_of(request.preset_id());
    if (!preset.ok()) return preset.error();
    catalog::Catalog& catalog = *catalogs_.current_catalog();
    v1::PresetFile file;
    file.set_preset_schema_version(k_preset_schema_version);
    file.set_group(preset.value().group_name);
    file.set_name(preset.value().name);
    *file.mutable_settings() = document::settings_message(preset.value().settings);
    file.set_created_with(std::string(backend_version()));
    // Both sets iterate in ascending byte order of the ids.
    for (const std::string& id : document::lut_ids_of_settings(preset.value().settings)) {
        Result<catalog::LutRecord> record = catalog::lut_record(catalog, id);
        if (!record.ok()) return record.error();
        Result<document::LutDefinition> lut = catalog::load_lut(catalog, id);
        if (!lut.ok()) return lut.error();
        *file.add_luts() = lut_data_message(lut.value(), record.value().name);
    }
    for (const std::string& id : document::lens_profile_ids_of_settings(preset.value().settings)) {
        Result<catalog::LensProfileRecord> record = catalog::lens_profile_record(catalog, id);
        if (!record.ok()) return record.error();
        Result<std::vector<std::byte>> bytes = catalog::lens_profile_data(catalog, id);
        if (!bytes.ok()) return bytes.error();
        v1::LensProfileData& data = *file.add_lens_profiles();
        // The id has to go out with exactly the bytes it was computed from: read_preset_file
        // hashes them again and refuses the file when the two differ.
        data.set_lens_profile_id(id);
        data.set_file_name(record.value().file_name);
        data.set_file(
            std::string(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
    }
    Result<std::string> text = preset_file_text(file);
    if (!text.ok()) return text.error();
    v1::ExportPresetResponse response;
    response.set_content(std::move(text).value());
    return response;
}

Result<v1::ImportPresetResponse> PresetService::import_preset(
    const v1::ImportPresetRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    // The whole file is read and checked before the catalog is asked to store any of it, so a bad
    // LUT or profile late in the file leaves nothing imported.
    Result<PresetFileContents> contents = read_preset_file(request.content());
    if (!contents.ok()) return contents.error();
    Result<catalog::Preset> stored = catalog::import_preset(
        *open.value(), contents.value().group, contents.value().name, contents.value().settings,
        contents.value().luts, contents.value().lens_profiles);
    if (!stored.ok()) return stored.error();
    // The contents were passed to the import without being moved, so the file's settings are still
    // there to compare with the stored preset.
    return saved<v1::ImportPresetResponse>(contents.value().settings, stored.value());
}

}  // namespace palomir::service::detail
