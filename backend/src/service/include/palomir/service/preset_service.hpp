#pragma once

// The preset methods: named sets of settings kept by the catalog, saved from
// a version, applied to many versions by a settings job, and written to or
// read from preset files with the lookup tables and lens profiles they name.
//
// Threads: the host thread only; no state of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/presets.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/edit_service.hpp"

namespace palomir::v1 {
class ApplyPresetRequest;
class ApplyPresetResponse;
class DeletePresetRequest;
class DeletePresetResponse;
class ExportPresetRequest;
class ExportPresetResponse;
class GetPresetRequest;
class GetPresetResponse;
class ImportPresetRequest;
class ImportPresetResponse;
class ListPresetsRequest;
class ListPresetsResponse;
class Preset;
class RenamePresetRequest;
class RenamePresetResponse;
class SavePresetRequest;
class SavePresetResponse;
class UpdatePresetRequest;
class UpdatePresetResponse;
}  // namespace palomir::v1

namespace palomir::service::detail {

class PresetService {
  public:
    PresetService(CatalogService& catalogs, EditService& edits);

    Result<v1::ListPresetsResponse> list_presets(const v1::ListPresetsRequest& request);
    Result<v1::GetPresetResponse> get_preset(const v1::GetPresetRequest& request);
    // Saving and updating take the version's named settings; the response
    // lists the offered local adjustments the preset could not keep.
    Result<v1::SavePresetResponse> save_preset(const v1::SavePresetRequest& request);
    Result<v1::UpdatePresetResponse> update_preset(const v1::UpdatePresetRequest& request);
    Result<v1::RenamePresetResponse> rename_preset(const v1::RenamePresetRequest& request);
    Result<v1::DeletePresetResponse> delete_preset(const v1::DeletePresetRequest& request);
    // Starts an "apply_preset" settings job; its commits can be undone as one
    // batch.
    Result<v1::ApplyPresetResponse> apply_preset(const v1::ApplyPresetRequest& request);
    Result<v1::ExportPresetResponse> export_preset(const v1::ExportPresetRequest& request);
    // Stores the file's tables, profiles and preset in one transaction.
    Result<v1::ImportPresetResponse> import_preset(const v1::ImportPresetRequest& request);

    // The stored preset a preset id text names. Errors: no catalog;
    // INVALID_ARGUMENT "preset_id"; the catalog's NOT_FOUND.
    Result<catalog::Preset> preset_of(std::string_view preset_id);

  private:
    CatalogService& catalogs_;
    EditService& edits_;
};

v1::Preset preset_message(const catalog::Preset& preset);

// The ids of the offered local adjustments the stored preset lacks, in the
// offered order.
std::vector<std::string> omitted_local_adjustments_of(const document::Settings& offered,
                                                      const catalog::Preset& stored);

}  // namespace palomir::service::detail
