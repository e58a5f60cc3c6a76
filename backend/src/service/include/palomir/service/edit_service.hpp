#pragma once

// The edit methods: a version's edit document, changes to it under an
// expected-revision check, and the extract of its settings that copying,
// syncing and presets build on. The catalog stores the documents and their
// history; every stored revision is reported to the clients and the render
// sessions through the version commits.
//
// Threads: the host thread only; no state of its own.

#include <cstdint>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/version_commits.hpp"

namespace palomir::v1 {
class ApplyOperationsRequest;
class ApplyOperationsResponse;
class GetDocumentRequest;
class GetDocumentResponse;
class SettingsSelection;
}  // namespace palomir::v1

namespace palomir::service::detail {

class EditService {
  public:
    EditService(CatalogService& catalogs, VersionCommits& commits);

    // The version's current document and revision.
    Result<v1::GetDocumentResponse> get_document(const v1::GetDocumentRequest& request);
    // Applies the operations as the version's next revision when it is still
    // at `expected_revision`; the new revision. Errors, in this order: no
    // catalog; "version_id"; the first operation that does not convert;
    // "operations" when there is none; the actor; the catalog's (not found,
    // REVISION_CONFLICT, an operation that does not apply).
    Result<v1::ApplyOperationsResponse> apply_operations(const v1::ApplyOperationsRequest& request);

    // The named settings of the version (every presettable adjustment when
    // none is named); with `changed_only`, only those that differ from the
    // version's first revision.
    Result<document::Settings> settings_of_version(std::string_view version_id,
                                                   const v1::SettingsSelection& selection,
                                                   bool changed_only);

    // Reports a stored revision; gives it, or the catalog's error unchanged.
    Result<std::uint32_t> report_commit(catalog::VersionId version,
                                        const Result<catalog::Commit>& commit,
                                        document::HistoryKind kind,
                                        const document::Attribution& attribution);

  private:
    CatalogService& catalogs_;
    VersionCommits& commits_;
};

// An identifier of a catalog row: wholly a signed 64-bit decimal number above
// 0. Errors: INVALID_ARGUMENT under `field`, reason "it is no identifier".
Result<std::int64_t> parse_identifier(std::string_view field, std::string_view text);

}  // namespace palomir::service::detail
