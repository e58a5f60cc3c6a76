// The export presets: named export settings kept in the open catalog as the
// JSON of their wire message, always settings that made a valid plan when
// they were stored.

#include "palomir/catalog/export_presets.hpp"

#include "palomir/service/export_service.hpp"

namespace palomir::service::detail {
namespace {

// The text of settings that make a valid plan. Errors: plan_from's, the
// printer's.
Result<std::string> checked_settings_json(const v1::ExportSettings& settings) {
    // The plan is built only to be judged and is then dropped. What gets stored is the text of the
    // settings themselves, so start_export builds a fresh plan from them each time the preset is
    // used.
    if (Result<exporting::ExportPlan> plan = plan_from(settings); !plan.ok()) return plan.error();
    return settings_json(settings);
}

}  // namespace

// The settings come in beside the row because the row holds them as JSON text. The list parses
// that text first, while save and update pass on the request's message, which is what they have
// just stored.
v1::ExportPreset preset_message(const catalog::ExportPreset& row,
                                const v1::ExportSettings& settings) {
    v1::ExportPreset preset;
    // The identifier travels as decimal text, so row 42 becomes "42", and export_preset_id_of
    // turns it back into a number for the calls that name a preset.
    preset.set_export_preset_id(std::to_string(row.id));
    preset.set_name(row.name);
    *preset.mutable_settings() = settings;
    return preset;
}

Result<v1::ListExportPresetsResponse> ExportService::list_export_presets(
    const v1::ListExportPresetsRequest&) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::ExportPreset>> rows = catalog::export_presets(*open.value());
    if (!rows.ok()) return rows.error();
    v1::ListExportPresetsResponse response;
    for (const catalog::ExportPreset& row : rows.value()) {
        Result<v1::ExportSettings> settings = settings_from_json(row.settings);
        // One row whose text does not parse ends the whole listing with an error; a partial list
        // is never returned.
        if (!settings.ok()) return settings.error();
        *response.add_presets() = preset_message(row, settings.value());
    }
    return response;
}

Result<v1::SaveExportPresetResponse> ExportService::save_export_preset(
    const v1::SaveExportPresetRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    // The check comes before the row is created, so refused settings leave nothing behind in the
    // catalog.
    Result<std::string> text = checked_settings_json(request.settings());
    if (!text.ok()) return text.error();
    Result<catalog::ExportPreset> row =
        catalog::create_export_preset(*open.value(), request.name(), text.value());
    if (!row.ok()) return row.error();
    v1::SaveExportPresetResponse response;
    *response.mutable_preset() = preset_message(row.value(), request.settings());
    return response;
}

// Replaces the settings of a preset and leaves its name to rename_export_preset. The name in the
// answer is taken from the row that the catalog call returns, not from the request.
Result<v1::UpdateExportPresetResponse> ExportService::update_export_preset(
    const v1::UpdateExportPresetRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    // The identifier is read before the settings are checked, so a request with both wrong is
    // answered with the identifier's error.
    Result<std::int64_t> id = export_preset_id_of(request.export_preset_id());
    if (!id.ok()) return id.error();
    Result<std::string> text = checked_settings_json(request.settings());
    if (!text.ok()) return text.error();
    Result<catalog::ExportPreset> row =
        catalog::update_export_preset(*open.value(), id.value(), text.value());
    if (!row.ok()) return row.error();
    v1::UpdateExportPresetResponse response;
    *response.mutable_preset() = preset_message(row.value(), request.settings());
    return response;
}

// Settings are neither read nor checked here, and the answer is empty: a client gets no preset
// message back as it does from save and update.
Result<v1::RenameExportPresetResponse> ExportService::rename_export_preset(
    const v1::RenameExportPresetRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = export_preset_id_of(request.export_preset_id());
    if (!id.ok()) return id.error();
    if (Status renamed = catalog::rename_export_preset(*open.value(), id.value(), request.name());
        !renamed.ok()) {
        return renamed.error();
    }
    return v1::RenameExportPresetResponse();
}

// An export already started from the preset is not affected, since its job holds its own copy of
// the plan and does not read the preset again.
Result<v1::DeleteExportPresetResponse> ExportService::delete_export_preset(
    const v1::DeleteExportPresetRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = export_preset_id_of(request.export_preset_id());
    if (!id.ok()) return id.error();
    if (Status deleted = catalog::delete_export_preset(*open.value(), id.value()); !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeleteExportPresetResponse();
}

}  // namespace palomir::service::detail
