/*
 * Reads a version's edit document, commits operations to it and picks settings out of it, and
 * holds the helpers that other edit requests use too. A request goes from the open catalog through
 * its parsed identifier to the catalog call, and the first failure is returned as it is. The
 * catalog's rows hold documents as JSON text, which is parsed anew at each read. A successful
 * commit passes through report_commit, which tells commits_ of it before the revision goes back to
 * the caller.
 */
#include "palomir/service/edit_service.hpp"

#include <string>
#include <vector>

#include "palomir/catalog/versions.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::service::detail {

// The field name goes into the error, so the client learns which argument was refused. Only the
// text is judged here; whether something with that identifier exists shows in the catalog call
// that follows. Job identifiers are read by this function as well.
Result<std::int64_t> parse_identifier(std::string_view field, std::string_view text) {
    const std::optional<std::int64_t> id = version_id_of(text);
    if (!id.has_value()) {
        return invalid_argument(std::string(field), "it is no identifier",
                                "an argument is not valid");
    }
    return *id;
}

// Both services are held by reference and must outlive this one.
EditService::EditService(CatalogService& catalogs, VersionCommits& commits)
    : catalogs_(catalogs), commits_(commits) {}

// Takes the result of the catalog call directly, so that callers need no check of their own before
// it. A failed commit returns its error and commits_ hears nothing. The caller must pass the kind
// and attribution that the commit was made with, as nothing here compares them.
Result<std::uint32_t> EditService::report_commit(catalog::VersionId version,
                                                 const Result<catalog::Commit>& commit,
                                                 document::HistoryKind kind,
                                                 const document::Attribution& attribution) {
    if (!commit.ok()) return commit.error();
    commits_.committed(version, commit.value(), kind, attribution);
    return commit.value().revision;
}

Result<v1::GetDocumentResponse> EditService::get_document(const v1::GetDocumentRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    // Document and revision are taken from this one row, so they belong together and the client
    // can send the revision back as the expected one with its next change.
    Result<catalog::Version> version =
        catalog::find_version(*open.value(), catalog::VersionId(id.value()));
    if (!version.ok()) return version.error();
    Result<document::EditDocument> document =
        document::document_from_json(version.value().document);
    if (!document.ok()) return document.error();
    v1::GetDocumentResponse response;
    *response.mutable_document() = document::document_message(document.value());
    response.set_revision(version.value().revision);
    return response;
}

Result<v1::ApplyOperationsResponse> EditService::apply_operations(
    const v1::ApplyOperationsRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    std::vector<document::Operation> operations;
    operations.reserve(static_cast<std::size_t>(request.operations_size()));
    // Every operation is converted before any is committed: if the third of five is malformed, the
    // request fails and the version keeps its document.
    for (const v1::Operation& message : request.operations()) {
        Result<document::Operation> operation = document::operation_from_message(message);
        if (!operation.ok()) return operation.error();
        operations.push_back(std::move(operation).value());
    }
    // Refused before the catalog is asked, so an empty request cannot add a revision.
    if (operations.empty()) {
        return invalid_argument("operations", "empty", "an argument is not valid");
    }
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    const catalog::VersionId version(id.value());
    // The whole list goes into one commit, so three operations give one revision number back and
    // are announced once.
    Result<std::uint32_t> revision =
        report_commit(version,
                      catalog::commit_operations(*open.value(), version, operations,
                                                 attribution.value(), request.expected_revision()),
                      document::HistoryKind::change, attribution.value());
    if (!revision.ok()) return revision.error();
    v1::ApplyOperationsResponse response;
    response.set_revision(revision.value());
    return response;
}

// Gives the settings the selection names or, with changed_only, just those of them that differ
// from the version's first document. Nothing is committed.
Result<document::Settings> EditService::settings_of_version(std::string_view version_id,
                                                            const v1::SettingsSelection& selection,
                                                            bool changed_only) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", version_id);
    if (!id.ok()) return id.error();
    const catalog::VersionId version(id.value());
    Result<catalog::Version> row = catalog::find_version(*open.value(), version);
    if (!row.ok()) return row.error();
    Result<document::EditDocument> document = document::document_from_json(row.value().document);
    if (!document.ok()) return document.error();
    std::vector<std::string> wanted(selection.adjustments().begin(), selection.adjustments().end());
    if (!changed_only) return document::settings_of(document.value(), wanted);

    // Changed is measured against revision 1, not against the revision before the current one. An
    // adjustment that was altered and later put back to its first value is compared by its present
    // value.
    Result<std::string> first_text = catalog::document_at(*open.value(), version, 1);
    if (!first_text.ok()) return first_text.error();
    Result<document::EditDocument> first = document::document_from_json(first_text.value());
    if (!first.ok()) return first.error();
    const std::vector<std::string> changed =
        document::changed_adjustments(document.value(), first.value());
    // An empty selection stands for all presettable adjustments here and must be filled in before
    // the filter. With a, b and c wanted and b and d changed, only b is left; d was not wanted and
    // is not added.
    if (wanted.empty()) wanted = document::presettable_adjustment_ids();
    std::erase_if(wanted, [&changed](const std::string& name) {
        return std::find(changed.begin(), changed.end(), name) == changed.end();
    });
    // Empty now means that nothing wanted has changed, whereas an empty selection on entry meant
    // no restriction. Returning here keeps the two apart.
    if (wanted.empty()) return document::Settings{};
    return document::settings_of(document.value(), wanted);
}

}  // namespace palomir::service::detail
