/*
 * Moves a version back and forth through its history and lists that history for a client. Undo and
 * redo share one path and differ in the catalog function it picks, while a revert names its target
 * revision. These three check the request first, commit through the catalog and pass the outcome
 * to report_commit, which announces a successful commit and returns its revision. The listing
 * commits nothing; it joins the undo state, the history rows and a catalog setting, each read by a
 * call of its own, into one response.
 */
#include <google/protobuf/util/time_util.h>

#include "palomir/catalog/catalog_settings.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/history_listing.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/edit_service.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::service::detail {
namespace {

using StepFunction = Result<catalog::Commit> (*)(catalog::Catalog&, catalog::VersionId,
                                                 const document::Attribution&, std::uint32_t);

}  // namespace

// The shared path of undo and redo. The open catalog, the identifier and the actor are checked in
// that order before anything is committed, so a refused request leaves the version as it was. The
// first error is returned unchanged.
Result<std::uint32_t> EditService::step(std::string_view version_id, v1::Actor actor,
                                        std::uint32_t expected_revision,
                                        document::HistoryKind kind) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", version_id);
    if (!id.ok()) return id.error();
    Result<document::Attribution> attribution =
        document::attribution_of(actor, document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    const catalog::VersionId version(id.value());
    // Any kind other than undo picks redo, so callers must pass one of these two. The same kind
    // goes on to report_commit, which keeps what is announced in line with what was done.
    const StepFunction move = kind == document::HistoryKind::undo ? &catalog::undo : &catalog::redo;
    return report_commit(version,
                         move(*open.value(), version, attribution.value(), expected_revision), kind,
                         attribution.value());
}

Result<v1::UndoResponse> EditService::undo(const v1::UndoRequest& request) {
    Result<std::uint32_t> revision = step(request.version_id(), request.actor(),
                                          request.expected_revision(), document::HistoryKind::undo);
    if (!revision.ok()) return revision.error();
    v1::UndoResponse response;
    response.set_revision(revision.value());
    return response;
}

Result<v1::RedoResponse> EditService::redo(const v1::RedoRequest& request) {
    Result<std::uint32_t> revision = step(request.version_id(), request.actor(),
                                          request.expected_revision(), document::HistoryKind::redo);
    if (!revision.ok()) return revision.error();
    v1::RedoResponse response;
    response.set_revision(revision.value());
    return response;
}

// Two revisions come with the request. With revision 3 and expected_revision 7, the version is to
// go back to 3, and 7 is the revision the caller expects it to stand at now. Swapping them would
// still compile, as both are plain numbers.
Result<v1::RevertToRevisionResponse> EditService::revert_to_revision(
    const v1::RevertToRevisionRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    const catalog::VersionId version(id.value());
    Result<std::uint32_t> revision =
        report_commit(version,
                      catalog::revert_to_revision(*open.value(), version, request.revision(),
                                                  attribution.value(), request.expected_revision()),
                      document::HistoryKind::revert, attribution.value());
    if (!revision.ok()) return revision.error();
    v1::RevertToRevisionResponse response;
    response.set_revision(revision.value());
    return response;
}

// A row that cannot be turned into a message fails the whole call, so a client gets the complete
// listing or an error and no shortened history.
Result<v1::GetHistoryResponse> EditService::get_history(const v1::GetHistoryRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    catalog::Catalog& catalog = *open.value();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    const catalog::VersionId version(id.value());
    Result<document::UndoState> state = catalog::undo_state(catalog, version);
    if (!state.ok()) return state.error();
    // Documents are asked for only when the client wants them. The parsing in the loop depends on
    // the same request flag, so the two conditions must stay alike.
    Result<std::vector<catalog::HistoryEntry>> rows =
        catalog::history_of(catalog, version,
                            request.include_documents() ? catalog::HistoryDocuments::include
                                                        : catalog::HistoryDocuments::omit);
    if (!rows.ok()) return rows.error();
    v1::GetHistoryResponse response;
    for (const catalog::HistoryEntry& row : rows.value()) {
        v1::HistoryEntry& entry = *response.add_entries();
        entry.set_revision(row.revision);
        entry.set_kind(history_kind_message(row.kind));
        entry.set_actor(document::actor_message(row.attribution.actor));
        entry.set_origin(document::change_origin_message(row.attribution.origin));
        // The parsed time is written straight into the entry. Text that is no valid timestamp
        // makes FromString return false, and the text goes into the error as a detail.
        if (!google::protobuf::util::TimeUtil::FromString(row.committed_at, entry.mutable_time())) {
            return Error(ErrorCode::internal, "the catalog records a time it cannot read")
                .with_detail("value", row.committed_at);
        }
        for (const document::Operation& operation : row.operations) {
            *entry.add_operations() = document::operation_message(operation);
        }
        if (request.include_documents()) {
            // The row holds the document as JSON text, which is parsed and then converted to a
            // message, so a row whose document does not parse ends the listing with that error.
            Result<document::EditDocument> document = document::document_from_json(row.document);
            if (!document.ok()) return document.error();
            *entry.mutable_document() = document::document_message(document.value());
        }
        entry.set_action_key(row.action_key);
        // An identifier of 0 means that the entry came from no other version, and the field is
        // left unset. A missing from_revision is sent as 0 in the same way.
        if (row.from_version_id.value() != 0) entry.set_from_version_id(row.from_version_id.text());
        entry.set_from_revision(row.from_revision.value_or(0));
    }
    // An absent revision goes out as 0. A version with an undo revision of 4 and nothing to redo
    // answers 4 and 0.
    response.set_undo_revision(state.value().undo_revision.value_or(0));
    response.set_redo_revision(state.value().redo_revision.value_or(0));
    // Read last, yet a failure here still discards the entries built above and returns the error.
    Result<catalog::CatalogSettings> settings = catalog::catalog_settings(catalog);
    if (!settings.ok()) return settings.error();
    response.set_history_steps(settings.value().history_steps);
    return response;
}

}  // namespace palomir::service::detail
