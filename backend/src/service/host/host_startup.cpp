// Registration of every method of the API against the schema's service
// descriptors. Methods whose services this build does not have yet are
// registered as unavailable, so that every call path and the completeness
// check run for real.

#include <string_view>

#include "descriptor_lookup.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/module_service.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/lens_profile_service.pb.h"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/mask_image_service.pb.h"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/v1/module_service.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::service {
namespace {

using detail::find_method;
using detail::find_service;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// Registers every method of `service` that has no registration yet as
// unavailable in this build.
void add_unavailable_rest(detail::MethodRegistry& registry, const ServiceDescriptor& service) {
    // Goes through the methods by index, from 0 to method_count() - 1; a service without methods
    // adds nothing.
    for (int index = 0; index < service.method_count(); ++index) {
        const MethodDescriptor& method = *service.method(index);
        // Only methods the registry does not know are touched, so the result depends on when this
        // runs: real handlers have to be registered first. If nine methods of a service have
        // handlers and the schema declares ten, exactly one unavailable entry is added.
        if (registry.find(full_name(method)) == nullptr) registry.add_unavailable(method);
    }
}

}  // namespace

// Builds the whole method table in three stages. First come the real handlers, some written out
// here and others added by the register_ functions it calls. Then add_unavailable_rest fills the
// gaps that remain in the listed services, and last the registry checks each service for
// completeness. The stages cannot be swapped: filling gaps early would mark methods unavailable
// whose handlers are still to come, and checking early would meet methods without an entry.
// Handlers capture this, so the host must not move while the registry is in use.
void HostState::register_methods() {
    // Each service is reached through the file of one of its messages, which
    // builds that file's descriptors on first use.
    const ServiceDescriptor& system_service =
        find_service(*v1::GetInfoRequest::descriptor()->file(), "SystemService");
    // EventService and ModuleService get no pass of add_unavailable_rest in this function. A
    // method added to either one in the schema needs an entry of its own before the completeness
    // check at the end.
    const ServiceDescriptor& event_service =
        find_service(*v1::SubscribeRequest::descriptor()->file(), "EventService");
    const ServiceDescriptor& module_service =
        find_service(*v1::ListAdjustmentsRequest::descriptor()->file(), "ModuleService");

    // The names system_service and system are two different things here: the first is the schema's
    // descriptor, used only for registration, the second the member that answers the call.
    registry.add_unary<v1::GetInfoRequest, v1::GetInfoResponse>(
        find_method(system_service, "GetInfo"),
        [this](const v1::GetInfoRequest& request) -> Result<v1::GetInfoResponse> {
            // The facts are gathered anew for each call, as they change while the host runs.
            // serves_socket follows the endpoint, which is set when a catalog's socket starts and
            // reset when it stops, so it is false while no socket is served. socket_connections is
            // an atomic counter kept by the socket callbacks: two new clients and one closed
            // client raise it by 1. client_reads_only() is likewise asked at the time of the call.
            return system.get_info(request, detail::HostFacts{
                                                .mode = mode,
                                                .read_only = client_reads_only(),
                                                .serves_socket = endpoint != nullptr,
                                                .socket_connections = socket_connections.load(),
                                            });
        });
    // Runs ahead of the next line so that any SystemService method it registers is already known
    // there and does not receive an unavailable entry.
    register_storage_methods();
    // SystemService is completed at this point and is absent from the later list. A SystemService
    // handler added to this function belongs above this line.
    add_unavailable_rest(registry, system_service);

    // The one streaming method registered directly in this function. Its handler also receives the
    // call's id, because a subscription outlasts the request that starts it and its messages have
    // to find their way back to this call.
    registry.add_server_streaming<v1::SubscribeRequest, v1::SubscribeResponse>(
        find_method(event_service, "Subscribe"),
        [this](const v1::SubscribeRequest& request, CallId call) {
            // The client is passed along with the call, since some events are meant for one client
            // only: deliver_failure, for example, publishes a failed render to the client that
            // opened the session.
            return events.subscribe(request, call, current_client_);
        });

    // Stateless: the handlers need no service object.
    registry.add_unary<v1::ListAdjustmentsRequest, v1::ListAdjustmentsResponse>(
        find_method(module_service, "ListAdjustments"),
        [](const v1::ListAdjustmentsRequest& request) {
            return ModuleService::list_adjustments(request);
        });
    // The request is left unnamed because the list does not depend on it; the same holds for
    // ListOperators. ListAdjustments, by contrast, passes its request on.
    registry.add_unary<v1::ListLocalParametersRequest, v1::ListLocalParametersResponse>(
        find_method(module_service, "ListLocalParameters"),
        [](const v1::ListLocalParametersRequest&) {
            return ModuleService::list_local_parameters();
        });
    registry.add_unary<v1::ListOperatorsRequest, v1::ListOperatorsResponse>(
        find_method(module_service, "ListOperators"),
        [](const v1::ListOperatorsRequest&) { return ModuleService::list_operators(); });

    // The render sessions, drafts and commits.
    register_render_methods();

    // The descriptor must not be called catalog_service: a local of that name would hide the
    // member which the handlers below call. edit_methods and job_methods keep clear of
    // edit_service and job_service in the same way.
    const ServiceDescriptor& catalog_service_methods =
        find_service(*v1::OpenCatalogRequest::descriptor()->file(), "CatalogService");
    // Opening goes through the host's own open_catalog and not straight to catalog_service,
    // because the socket endpoint has to follow the catalog. The host stops the old endpoint,
    // opens the catalog and starts a new endpoint, and closes the catalog again if that start
    // fails. Calling the service directly would leave the endpoint tied to the previous catalog.
    registry.add_unary<v1::OpenCatalogRequest, v1::OpenCatalogResponse>(
        find_method(catalog_service_methods, "OpenCatalog"),
        [this](const v1::OpenCatalogRequest& request) { return open_catalog(request); });
    // Closing takes the same way through the host, which stops the endpoint before the catalog is
    // closed. Socket clients do not reach this handler or the one above, since check_method in the
    // socket callbacks refuses both method names.
    registry.add_unary<v1::CloseCatalogRequest, v1::CloseCatalogResponse>(
        find_method(catalog_service_methods, "CloseCatalog"),
        [this](const v1::CloseCatalogRequest&) { return close_catalog(); });
    // Reading the catalog's info leaves the endpoint alone, so this handler and the ones that
    // follow can call the service directly.
    registry.add_unary<v1::GetCatalogInfoRequest, v1::GetCatalogInfoResponse>(
        find_method(catalog_service_methods, "GetCatalogInfo"),
        [this](const v1::GetCatalogInfoRequest&) { return catalog_service.get_catalog_info(); });

    // Browsing and marking the catalog.
    registry.add_unary<v1::QueryVersionsRequest, v1::QueryVersionsResponse>(
        find_method(catalog_service_methods, "QueryVersions"),
        [this](const v1::QueryVersionsRequest& request) {
            // Whatever the service returns, response or error, is the handler's result; nothing is
            // checked or changed on the way. This holds for the marking methods below as well, so
            // rules about ratings, flags or tags belong in the service and not here.
            return catalog_service.query_versions(request);
        });
    registry.add_unary<v1::LocateVersionRequest, v1::LocateVersionResponse>(
        find_method(catalog_service_methods, "LocateVersion"),
        [this](const v1::LocateVersionRequest& request) {
            return catalog_service.locate_version(request);
        });
    registry.add_unary<v1::QueryWhereAndWhenRequest, v1::QueryWhereAndWhenResponse>(
        find_method(catalog_service_methods, "QueryWhereAndWhen"),
        [this](const v1::QueryWhereAndWhenRequest& request) {
            return catalog_service.query_where_and_when(request);
        });
    registry.add_unary<v1::CountVersionsRequest, v1::CountVersionsResponse>(
        find_method(catalog_service_methods, "CountVersions"),
        [this](const v1::CountVersionsRequest& request) {
            return catalog_service.count_versions(request);
        });
    registry.add_unary<v1::GetVersionRequest, v1::GetVersionResponse>(
        find_method(catalog_service_methods, "GetVersion"),
        [this](const v1::GetVersionRequest& request) {
            return catalog_service.get_version(request);
        });
    registry.add_unary<v1::AddTagsRequest, v1::AddTagsResponse>(
        find_method(catalog_service_methods, "AddTags"),
        [this](const v1::AddTagsRequest& request) { return catalog_service.add_tags(request); });
    registry.add_unary<v1::RemoveTagsRequest, v1::RemoveTagsResponse>(
        find_method(catalog_service_methods, "RemoveTags"),
        [this](const v1::RemoveTagsRequest& request) {
            return catalog_service.remove_tags(request);
        });
    registry.add_unary<v1::SetRatingRequest, v1::SetRatingResponse>(
        find_method(catalog_service_methods, "SetRating"),
        [this](const v1::SetRatingRequest& request) {
            return catalog_service.set_rating(request);
        });
    registry.add_unary<v1::SetFlagRequest, v1::SetFlagResponse>(
        find_method(catalog_service_methods, "SetFlag"),
        [this](const v1::SetFlagRequest& request) { return catalog_service.set_flag(request); });
    registry.add_unary<v1::ListEquipmentRequest, v1::ListEquipmentResponse>(
        find_method(catalog_service_methods, "ListEquipment"),
        [this](const v1::ListEquipmentRequest& request) {
            return catalog_service.list_equipment(request);
        });
    registry.add_unary<v1::ListTagsRequest, v1::ListTagsResponse>(
        find_method(catalog_service_methods, "ListTags"),
        [this](const v1::ListTagsRequest& request) { return catalog_service.list_tags(request); });
    registry.add_unary<v1::RenameTagRequest, v1::RenameTagResponse>(
        find_method(catalog_service_methods, "RenameTag"),
        [this](const v1::RenameTagRequest& request) {
            return catalog_service.rename_tag(request);
        });
    registry.add_unary<v1::DeleteTagRequest, v1::DeleteTagResponse>(
        find_method(catalog_service_methods, "DeleteTag"),
        [this](const v1::DeleteTagRequest& request) {
            return catalog_service.delete_tag(request);
        });

    // Importing, and the catalog's own settings.
    register_catalog_import_methods();

    // ApplyOperationsRequest serves here only as a way into the proto file; any message declared
    // in that file would lead to the same EditService descriptor.
    const ServiceDescriptor& edit_methods =
        find_service(*v1::ApplyOperationsRequest::descriptor()->file(), "EditService");
    registry.add_unary<v1::GetDocumentRequest, v1::GetDocumentResponse>(
        find_method(edit_methods, "GetDocument"), [this](const v1::GetDocumentRequest& request) {
            return edit_service.get_document(request);
        });
    registry.add_unary<v1::ApplyOperationsRequest, v1::ApplyOperationsResponse>(
        find_method(edit_methods, "ApplyOperations"),
        [this](const v1::ApplyOperationsRequest& request) {
            return edit_service.apply_operations(request);
        });

    // Undo, Redo and RevertToRevision are separate methods with their own request types, and the
    // host keeps no edit history between the calls; what they act on has to come from the request
    // and from edit_service.
    registry.add_unary<v1::UndoRequest, v1::UndoResponse>(
        find_method(edit_methods, "Undo"),
        [this](const v1::UndoRequest& request) { return edit_service.undo(request); });
    registry.add_unary<v1::RedoRequest, v1::RedoResponse>(
        find_method(edit_methods, "Redo"),
        [this](const v1::RedoRequest& request) { return edit_service.redo(request); });
    registry.add_unary<v1::RevertToRevisionRequest, v1::RevertToRevisionResponse>(
        find_method(edit_methods, "RevertToRevision"),
        [this](const v1::RevertToRevisionRequest& request) {
            return edit_service.revert_to_revision(request);
        });
    registry.add_unary<v1::GetHistoryRequest, v1::GetHistoryResponse>(
        find_method(edit_methods, "GetHistory"),
        [this](const v1::GetHistoryRequest& request) { return edit_service.get_history(request); });

    registry.add_unary<v1::CreateSnapshotRequest, v1::CreateSnapshotResponse>(
        find_method(edit_methods, "CreateSnapshot"),
        [this](const v1::CreateSnapshotRequest& request) {
            return edit_service.create_snapshot(request);
        });
    registry.add_unary<v1::ListSnapshotsRequest, v1::ListSnapshotsResponse>(
        find_method(edit_methods, "ListSnapshots"),
        [this](const v1::ListSnapshotsRequest& request) {
            return edit_service.list_snapshots(request);
        });
    registry.add_unary<v1::RenameSnapshotRequest, v1::RenameSnapshotResponse>(
        find_method(edit_methods, "RenameSnapshot"),
        [this](const v1::RenameSnapshotRequest& request) {
            return edit_service.rename_snapshot(request);
        });
    registry.add_unary<v1::DeleteSnapshotRequest, v1::DeleteSnapshotResponse>(
        find_method(edit_methods, "DeleteSnapshot"),
        [this](const v1::DeleteSnapshotRequest& request) {
            return edit_service.delete_snapshot(request);
        });
    registry.add_unary<v1::RestoreSnapshotRequest, v1::RestoreSnapshotResponse>(
        find_method(edit_methods, "RestoreSnapshot"),
        [this](const v1::RestoreSnapshotRequest& request) {
            return edit_service.restore_snapshot(request);
        });

    // Copy and paste are two independent calls, and the host stores nothing from the first for the
    // second.
    registry.add_unary<v1::CopySettingsRequest, v1::CopySettingsResponse>(
        find_method(edit_methods, "CopySettings"), [this](const v1::CopySettingsRequest& request) {
            return edit_service.copy_settings(request);
        });
    registry.add_unary<v1::PasteSettingsRequest, v1::PasteSettingsResponse>(
        find_method(edit_methods, "PasteSettings"),
        [this](const v1::PasteSettingsRequest& request) {
            return edit_service.paste_settings(request);
        });
    registry.add_unary<v1::SyncSettingsRequest, v1::SyncSettingsResponse>(
        find_method(edit_methods, "SyncSettings"), [this](const v1::SyncSettingsRequest& request) {
            return edit_service.sync_settings(request);
        });
    // A method of its own beside Undo, with its own request and its own function in edit_service;
    // the handlers do not fall back on each other.
    registry.add_unary<v1::UndoBatchRequest, v1::UndoBatchResponse>(
        find_method(edit_methods, "UndoBatch"),
        [this](const v1::UndoBatchRequest& request) { return edit_service.undo_batch(request); });
    registry.add_unary<v1::ResetSettingsRequest, v1::ResetSettingsResponse>(
        find_method(edit_methods, "ResetSettings"),
        [this](const v1::ResetSettingsRequest& request) {
            return edit_service.reset_settings(request);
        });

    // Job methods are unary as well, so GetJob and GetJobItems answer with what job_service
    // returns at the time of the call; the handlers do not hold a call open until a job ends.
    const ServiceDescriptor& job_methods =
        find_service(*v1::ListJobsRequest::descriptor()->file(), "JobService");
    registry.add_unary<v1::ListJobsRequest, v1::ListJobsResponse>(
        find_method(job_methods, "ListJobs"),
        [this](const v1::ListJobsRequest& request) { return job_service.list_jobs(request); });
    registry.add_unary<v1::GetJobRequest, v1::GetJobResponse>(
        find_method(job_methods, "GetJob"),
        [this](const v1::GetJobRequest& request) { return job_service.get_job(request); });
    registry.add_unary<v1::GetJobItemsRequest, v1::GetJobItemsResponse>(
        find_method(job_methods, "GetJobItems"), [this](const v1::GetJobItemsRequest& request) {
            return job_service.get_job_items(request);
        });
    registry.add_unary<v1::CancelJobRequest, v1::CancelJobResponse>(
        find_method(job_methods, "CancelJob"),
        [this](const v1::CancelJobRequest& request) { return job_service.cancel_job(request); });

    // Each of these calls adds handlers to the same registry, and all of them have to come before
    // the loop over later_services. If register_library_methods ran after it, ListPresets would
    // already have an unavailable entry when its real handler arrived.
    register_library_methods();
    register_folder_methods();
    register_merge_methods();
    register_model_methods();
    register_export_methods();
    register_in_process_methods();
    register_agent_access_methods();

    // The services whose gaps are filled below. Being listed does not make a service unavailable:
    // RenderService is here although its handlers are registered, and only methods without an
    // entry are affected. The eleven services here, with SystemService, EventService and
    // ModuleService, make up the fourteen of the completeness check, so a new service belongs in
    // both lists.
    const ServiceDescriptor* const later_services[] = {
        &find_service(*v1::OpenSessionRequest::descriptor()->file(), "RenderService"),
        &find_service(*v1::ApplyOperationsRequest::descriptor()->file(), "EditService"),
        &find_service(*v1::StartExportRequest::descriptor()->file(), "ExportService"),
        &find_service(*v1::ListPresetsRequest::descriptor()->file(), "PresetService"),
        &find_service(*v1::ListLutsRequest::descriptor()->file(), "LutService"),
        &find_service(*v1::FindMergesRequest::descriptor()->file(), "MergeService"),
        &find_service(*v1::ListLensProfilesRequest::descriptor()->file(), "LensProfileService"),
        &find_service(*v1::ListMaskImagesRequest::descriptor()->file(), "MaskImageService"),
        &find_service(*v1::ListModelsRequest::descriptor()->file(), "AIService"),
        &find_service(*v1::OpenCatalogRequest::descriptor()->file(), "CatalogService"),
        &find_service(*v1::ListJobsRequest::descriptor()->file(), "JobService"),
    };
    // From here on each method of the listed services has an entry, either a real handler or the
    // unavailable one. Handlers for these services therefore belong above this loop.
    for (const ServiceDescriptor* service : later_services)
        add_unavailable_rest(registry, *service);

    // Completeness, in the fixed order of the services.
    const char* const completeness_order[] = {
        "SystemService",    "EventService",  "ModuleService",  "RenderService",      "EditService",
        "ExportService",    "PresetService", "LutService",     "LensProfileService", "MergeService",
        "MaskImageService", "AIService",     "CatalogService", "JobService",
    };
    // The generated pool holds the descriptors of the proto files linked into the program, so
    // services can be found here by name without going through one of their messages.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const char* name : completeness_order) {
        // Unlike the lookup within a file, the pool wants the full name with its package:
        // "JobService" becomes "palomir.v1.JobService". The std::string around the prefix is
        // needed, because two plain character pointers cannot be joined with +.
        const ServiceDescriptor* service =
            pool->FindServiceByName(std::string("palomir.v1.") + name);
        // An unknown name gives null, so a misspelled or renamed service stops here with a clear
        // message before the pointer is dereferenced in the next line.
        PALOMIR_CHECK(service != nullptr, "every implemented service is defined in its proto file");
        // Comes after all registrations and gap filling. For EventService and ModuleService, which
        // had no gap filling here, this is the point where a method without an entry comes to
        // light.
        registry.check_complete(*service);
    }
}

}  // namespace palomir::service
