#pragma once

// The lens profile methods: the profiles stored in the open catalog, their
// import and deletion, the lenses the photos name with the profiles that fit
// them, and assigning a profile to a lens. Changing many documents' profile
// runs as a version job, one commit per version, each linked to the job as
// its batch.
//
// Threads: the host thread; the jobs' tasks on the job runner's thread with
// the job's catalog handle.

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"

namespace palomir::v1 {
class AssignLensProfileRequest;
class AssignLensProfileResponse;
class DeleteLensProfileRequest;
class DeleteLensProfileResponse;
class ImportLensProfileRequest;
class ImportLensProfileResponse;
class LensProfile;
class ListLensProfilesRequest;
class ListLensProfilesResponse;
class ListLensesRequest;
class ListLensesResponse;
class PreviewLensProfileRequest;
class PreviewLensProfileResponse;
}  // namespace palomir::v1

namespace palomir::service::detail {

class LensProfileService {
  public:
    explicit LensProfileService(CatalogService& catalogs);

    // The live profiles by name without case, then identifier.
    Result<v1::ListLensProfilesResponse> list_lens_profiles(
        const v1::ListLensProfilesRequest& request);
    // Stores the profile file at the request's absolute path; a deleted one
    // comes back. Errors: "path"; the file's (one above the profile reader's
    // limit is refused before it is read); the catalog's.
    Result<v1::ImportLensProfileResponse> import_lens_profile(
        const v1::ImportLensProfileRequest& request);
    // Deletes the profile, then starts a job taking it out of the documents
    // whose current revision uses it (no job when none does). Errors: the
    // actor; NOT_FOUND for no live profile.
    Result<v1::DeleteLensProfileResponse> delete_lens_profile(
        const v1::DeleteLensProfileRequest& request);
    // The photos' lenses with their assigned and matching profiles, matched by
    // lens key.
    Result<v1::ListLensesResponse> list_lenses(const v1::ListLensesRequest& request);
    // What assigning would change; unchecked arguments count nothing.
    Result<v1::PreviewLensProfileResponse> preview_lens_profile(
        const v1::PreviewLensProfileRequest& request);
    // Stores the assignment, then starts a job setting the profile in the
    // lens's documents (no job for an empty profile). Errors: the actor;
    // "lens"; NOT_FOUND for no live profile.
    Result<v1::AssignLensProfileResponse> assign_lens_profile(
        const v1::AssignLensProfileRequest& request);

  private:
    CatalogService& catalogs_;
};

v1::LensProfile lens_profile_message(const catalog::LensProfileRecord& record);

}  // namespace palomir::service::detail
