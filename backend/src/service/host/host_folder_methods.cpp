// Registration of the catalog methods that change which versions and folders
// the catalog holds: removal, folders, virtual copies and renaming.

#include "descriptor_lookup.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service {

using detail::find_method;
using detail::find_service;
using google::protobuf::ServiceDescriptor;

// Most handlers only pass the request to the catalog service and return its answer. The two
// removals first ask client_keeps_files(), because their requests can also ask for files on disk
// to be deleted.
void HostState::register_folder_methods() {
    // The reference stays valid after this method, since generated descriptors live as long as the
    // program.
    const ServiceDescriptor& catalogs =
        find_service(*v1::OpenCatalogRequest::descriptor()->file(), "CatalogService");
    registry.add_unary<v1::ListFoldersRequest, v1::ListFoldersResponse>(
        find_method(catalogs, "ListFolders"), [this](const v1::ListFoldersRequest& request) {
            return catalog_service.list_folders(request);
        });
    // The return type is spelled out because the two returns differ, an Error and the service's
    // result, and a lambda cannot deduce one type from both.
    registry.add_unary<v1::RemoveFolderRequest, v1::RemoveFolderResponse>(
        find_method(catalogs, "RemoveFolder"),
        [this](const v1::RemoveFolderRequest& request) -> Result<v1::RemoveFolderResponse> {
            // Refused before the catalog is touched, so nothing is half done: a socket client that
            // names "/photos" here gets an error and the folder stays in the catalog. With the
            // field empty the same client passes, and the application, client 0, passes either
            // way.
            if (Status kept = client_keeps_files(request.delete_files_below()); !kept.ok()) {
                return kept.error();
            }
            return catalog_service.remove_folder(request);
        });
    registry.add_unary<v1::SetFolderAdditionsRequest, v1::SetFolderAdditionsResponse>(
        find_method(catalogs, "SetFolderAdditions"),
        [this](const v1::SetFolderAdditionsRequest& request) {
            return catalog_service.set_folder_additions(request);
        });
    registry.add_unary<v1::RemoveFromCatalogRequest, v1::RemoveFromCatalogResponse>(
        find_method(catalogs, "RemoveFromCatalog"),
        [this](
            const v1::RemoveFromCatalogRequest& request) -> Result<v1::RemoveFromCatalogResponse> {
            // The same rule as for RemoveFolder has to be repeated here, since each handler is a
            // separate way to delete files. Another method that takes delete_files_below would
            // need this check before its service call too.
            if (Status kept = client_keeps_files(request.delete_files_below()); !kept.ok()) {
                return kept.error();
            }
            return catalog_service.remove_from_catalog(request);
        });
    // This handler and the ones after it have a single return, so their result type is deduced.
    registry.add_unary<v1::CreateVirtualCopyRequest, v1::CreateVirtualCopyResponse>(
        find_method(catalogs, "CreateVirtualCopy"),
        [this](const v1::CreateVirtualCopyRequest& request) {
            return catalog_service.create_virtual_copy(request);
        });
    registry.add_unary<v1::CreateVirtualCopiesRequest, v1::CreateVirtualCopiesResponse>(
        find_method(catalogs, "CreateVirtualCopies"),
        [this](const v1::CreateVirtualCopiesRequest& request) {
            return catalog_service.create_virtual_copies(request);
        });
    registry.add_unary<v1::RenameVersionRequest, v1::RenameVersionResponse>(
        find_method(catalogs, "RenameVersion"), [this](const v1::RenameVersionRequest& request) {
            return catalog_service.rename_version(request);
        });
}

}  // namespace palomir::service
