// Registration of the methods of presets and of the catalog's library
// resources: lookup tables, lens profiles and mask pictures.

#include "descriptor_lookup.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/lens_profile_service.pb.h"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/mask_image_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::service {
using detail::find_method;
using detail::find_service;
using google::protobuf::ServiceDescriptor;

// Fills the registry for four services: PresetService, LutService, LensProfileService and
// MaskImageService. Each block looks up a service descriptor once, then ties its method names to
// handlers that forward the request to a service member of this HostState and return its result
// unchanged. The handlers keep a plain pointer to the host through their capture of this, so the
// host must stay at its address for as long as the registry can call them. register_methods calls
// this before it marks unregistered methods unavailable, so a schema method left out here ends up
// as unavailable there.
void HostState::register_library_methods() {
    // A protobuf message type knows the file it was declared in, and the file knows its services.
    // So one request type is enough to reach PresetService, provided that message and service are
    // declared in the same proto file; moving ListPresetsRequest elsewhere would break this
    // lookup.
    const ServiceDescriptor& presets =
        find_service(*v1::ListPresetsRequest::descriptor()->file(), "PresetService");
    // The compiler does not tie the method's name to the two message types, since the name is only
    // a string looked up while the program runs. Name, request type, response type and the call in
    // the handler have to be changed together.
    registry.add_unary<v1::ListPresetsRequest, v1::ListPresetsResponse>(
        find_method(presets, "ListPresets"), [this](const v1::ListPresetsRequest& request) {
            return preset_service.list_presets(request);
        });
    registry.add_unary<v1::GetPresetRequest, v1::GetPresetResponse>(
        find_method(presets, "GetPreset"),
        [this](const v1::GetPresetRequest& request) { return preset_service.get_preset(request); });
    registry.add_unary<v1::SavePresetRequest, v1::SavePresetResponse>(
        find_method(presets, "SavePreset"), [this](const v1::SavePresetRequest& request) {
            return preset_service.save_preset(request);
        });
    registry.add_unary<v1::UpdatePresetRequest, v1::UpdatePresetResponse>(
        find_method(presets, "UpdatePreset"), [this](const v1::UpdatePresetRequest& request) {
            return preset_service.update_preset(request);
        });
    registry.add_unary<v1::RenamePresetRequest, v1::RenamePresetResponse>(
        find_method(presets, "RenamePreset"), [this](const v1::RenamePresetRequest& request) {
            return preset_service.rename_preset(request);
        });
    registry.add_unary<v1::DeletePresetRequest, v1::DeletePresetResponse>(
        find_method(presets, "DeletePreset"), [this](const v1::DeletePresetRequest& request) {
            return preset_service.delete_preset(request);
        });
    registry.add_unary<v1::ApplyPresetRequest, v1::ApplyPresetResponse>(
        find_method(presets, "ApplyPreset"), [this](const v1::ApplyPresetRequest& request) {
            return preset_service.apply_preset(request);
        });
    // Export and import are plain unary calls like the rest: the handler's return value is the
    // whole answer, with no Reply or cancellation token passed to the service.
    registry.add_unary<v1::ExportPresetRequest, v1::ExportPresetResponse>(
        find_method(presets, "ExportPreset"), [this](const v1::ExportPresetRequest& request) {
            return preset_service.export_preset(request);
        });
    registry.add_unary<v1::ImportPresetRequest, v1::ImportPresetResponse>(
        find_method(presets, "ImportPreset"), [this](const v1::ImportPresetRequest& request) {
            return preset_service.import_preset(request);
        });

    // The services are looked up one by one because each lookup sees only the services of a single
    // proto file; the PresetService descriptor above cannot find a method of LutService.
    const ServiceDescriptor& luts =
        find_service(*v1::ListLutsRequest::descriptor()->file(), "LutService");
    registry.add_unary<v1::ListLutsRequest, v1::ListLutsResponse>(
        find_method(luts, "ListLuts"),
        [this](const v1::ListLutsRequest& request) { return lut_service.list_luts(request); });
    registry.add_unary<v1::ImportLutRequest, v1::ImportLutResponse>(
        find_method(luts, "ImportLut"),
        [this](const v1::ImportLutRequest& request) { return lut_service.import_lut(request); });
    registry.add_unary<v1::DeleteLutRequest, v1::DeleteLutResponse>(
        find_method(luts, "DeleteLut"),
        [this](const v1::DeleteLutRequest& request) { return lut_service.delete_lut(request); });
    // Needs neither the host nor a catalog.
    registry.add_unary<v1::ListLutEncodingsRequest, v1::ListLutEncodingsResponse>(
        find_method(luts, "ListLutEncodings"), [](const v1::ListLutEncodingsRequest& request) {
            // The call goes through the class and not through the lut_service member, so the
            // lambda captures nothing. A change that makes the function depend on the host's state
            // would need this in the capture list, as in the handlers above.
            return detail::LutService::list_lut_encodings(request);
        });

    // ListLenses further down belongs to this service too, although its name does not mention
    // profiles, so it is looked up in the same descriptor.
    const ServiceDescriptor& profiles =
        find_service(*v1::ListLensProfilesRequest::descriptor()->file(), "LensProfileService");
    registry.add_unary<v1::ListLensProfilesRequest, v1::ListLensProfilesResponse>(
        find_method(profiles, "ListLensProfiles"),
        [this](const v1::ListLensProfilesRequest& request) {
            return lens_profile_service.list_lens_profiles(request);
        });
    registry.add_unary<v1::ImportLensProfileRequest, v1::ImportLensProfileResponse>(
        find_method(profiles, "ImportLensProfile"),
        [this](const v1::ImportLensProfileRequest& request) {
            return lens_profile_service.import_lens_profile(request);
        });
    registry.add_unary<v1::DeleteLensProfileRequest, v1::DeleteLensProfileResponse>(
        find_method(profiles, "DeleteLensProfile"),
        [this](const v1::DeleteLensProfileRequest& request) {
            return lens_profile_service.delete_lens_profile(request);
        });
    registry.add_unary<v1::ListLensesRequest, v1::ListLensesResponse>(
        find_method(profiles, "ListLenses"), [this](const v1::ListLensesRequest& request) {
            return lens_profile_service.list_lenses(request);
        });
    registry.add_unary<v1::PreviewLensProfileRequest, v1::PreviewLensProfileResponse>(
        find_method(profiles, "PreviewLensProfile"),
        [this](const v1::PreviewLensProfileRequest& request) {
            return lens_profile_service.preview_lens_profile(request);
        });
    // As with the other handlers here, the id of the calling client is not passed on; a service
    // that comes to need it would take current_client_, as the render methods do.
    registry.add_unary<v1::AssignLensProfileRequest, v1::AssignLensProfileResponse>(
        find_method(profiles, "AssignLensProfile"),
        [this](const v1::AssignLensProfileRequest& request) {
            return lens_profile_service.assign_lens_profile(request);
        });

    // The last of the four blocks. A method added to MaskImageService in the schema needs an entry
    // here to be served; without one, the later pass in register_methods gives it the unavailable
    // entry.
    const ServiceDescriptor& masks =
        find_service(*v1::ListMaskImagesRequest::descriptor()->file(), "MaskImageService");
    registry.add_unary<v1::ListMaskImagesRequest, v1::ListMaskImagesResponse>(
        find_method(masks, "ListMaskImages"), [this](const v1::ListMaskImagesRequest& request) {
            return mask_image_service.list_mask_images(request);
        });
    registry.add_unary<v1::ImportMaskImageRequest, v1::ImportMaskImageResponse>(
        find_method(masks, "ImportMaskImage"), [this](const v1::ImportMaskImageRequest& request) {
            return mask_image_service.import_mask_image(request);
        });
    registry.add_unary<v1::DeleteMaskImageRequest, v1::DeleteMaskImageResponse>(
        find_method(masks, "DeleteMaskImage"), [this](const v1::DeleteMaskImageRequest& request) {
            return mask_image_service.delete_mask_image(request);
        });
}

}  // namespace palomir::service
