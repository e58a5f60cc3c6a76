#pragma once

// The service behind the export methods: StartExport turns export settings
// (given, or a stored export preset's) into a checked plan and runs it as an
// "export" job that writes one picture a version into the destination folder,
// and the export presets are kept in the open catalog as named settings.
//
// Threads: every member runs on the host thread. Export jobs run on the job
// runner's worker thread with a catalog handle of their own; the engine
// renders on its render thread while a job's worker waits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/catalog/export_presets.hpp"
#include "palomir/export/export_plan.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/export_root.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::service::detail {

// The checked plan of the wire settings; an absent size counts as an empty
// one. Errors, the first that fails: INVALID_ARGUMENT "format",
// "color_space", "bits_per_channel", "quality", "hdr_headroom_stops",
// "output_sharpening", "size", "file_name_template", "collision_policy", the
// watermark's and the frame's arguments, then those of check_export_plan.
Result<exporting::ExportPlan> plan_from(const v1::ExportSettings& settings);

// Stored settings, ignoring fields this build does not know. Errors: INTERNAL
// "the catalog records export settings it cannot read" (detail "reason").
Result<v1::ExportSettings> settings_from_json(std::string_view text);

// The text a preset keeps its settings in. Errors: the JSON printer's.
Result<std::string> settings_json(const v1::ExportSettings& settings);

v1::ExportPreset preset_message(const catalog::ExportPreset& row,
                                const v1::ExportSettings& settings);

// The identifier of an export preset. Errors: INVALID_ARGUMENT
// "export_preset_id" "it is no identifier of an export preset".
Result<std::int64_t> export_preset_id_of(std::string_view text);

class ExportService {
  public:
    ExportService(CatalogService& catalog_service, EngineHolder& engine_holder);

    // Checks the request and starts the "export" job; its id. With an
    // `export_root`, the destination must lie in it (check_export_root), or
    // nothing is tidied or written. Errors, in this order: no catalog; the
    // preset's; plan_from's; check_export_root's; the engine's; the
    // selector's; MODEL_NOT_INSTALLED when versions need missing models; the
    // job start's.
    Result<v1::StartExportResponse> start_export(
        const v1::StartExportRequest& request,
        const std::optional<std::filesystem::path>& export_root = std::nullopt);

    // Export presets of the open catalog, by name (byte order), then id.
    Result<v1::ListExportPresetsResponse> list_export_presets(
        const v1::ListExportPresetsRequest& request);
    Result<v1::SaveExportPresetResponse> save_export_preset(
        const v1::SaveExportPresetRequest& request);
    Result<v1::UpdateExportPresetResponse> update_export_preset(
        const v1::UpdateExportPresetRequest& request);
    Result<v1::RenameExportPresetResponse> rename_export_preset(
        const v1::RenameExportPresetRequest& request);
    Result<v1::DeleteExportPresetResponse> delete_export_preset(
        const v1::DeleteExportPresetRequest& request);

  private:
    // The settings the request's `how` names. Errors: the preset's.
    Result<v1::ExportSettings> settings_of(catalog::Catalog& catalog,
                                           const v1::StartExportRequest& request);
    // MODEL_NOT_INSTALLED when a listed version needs a model the engine
    // lacks; versions that cannot be read are passed over here.
    Status check_models(catalog::Catalog& catalog, engine::Engine& engine,
                        const std::vector<catalog::VersionId>& versions);
    Result<std::string> start_job(const exporting::ExportPlan& plan, engine::Engine& engine,
                                  catalog::Selection selection, bool add_to_library);

    CatalogService& catalog_service_;
    EngineHolder& engine_holder_;
};

}  // namespace palomir::service::detail
