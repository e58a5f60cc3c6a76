/*
 * Reports a commit that has already been made: first as a published message, then by showing the
 * new document to the sessions open on that version. Sessions with a base of their own get the
 * document as it was before the edits instead. Since the commit stands whatever happens here, a
 * failure to show it is logged and not returned.
 */
#include "palomir/service/version_commits.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/badge_category.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
namespace {

void log_unshown(const Error& error) {
    log::write(log::Category::host, log::Level::error,
               fmt::format("a commit was made but its sessions were not shown it: {}",
                           describe_error(error)),
               log::Privacy::private_data);
}

v1::DocumentCommitted committed_message(catalog::VersionId version, const catalog::Commit& commit,
                                        document::HistoryKind kind,
                                        const document::Attribution& attribution) {
    v1::DocumentCommitted message;
    message.set_version_id(version.text());
    message.set_revision(commit.revision);
    message.set_kind(history_kind_message(kind));
    message.set_actor(document::actor_message(attribution.actor));
    // The edit state follows from the categories alone: a commit with none is reported as not
    // edited, one with a single category as edited.
    message.set_edit_state(commit.categories.empty() ? v1::EDIT_STATE_NOT_EDITED
                                                     : v1::EDIT_STATE_EDITED);
    // The set is ordered, so the categories go out in ascending order.
    for (const adjustments::BadgeCategory category : commit.categories) {
        message.add_categories(badge_category_message(category));
    }
    message.set_origin(document::change_origin_message(attribution.origin));
    return message;
}

}  // namespace

VersionCommits::VersionCommits(SessionRegistry& sessions, CurrentCatalog current_catalog,
                               Publisher publish)
    : sessions_(sessions),
      current_catalog_(std::move(current_catalog)),
      publish_(std::move(publish)) {
    // Checks the members, since the parameters have been moved from. committed() calls both
    // without asking, so an empty one has to be caught here.
    PALOMIR_CHECK(static_cast<bool>(current_catalog_) && static_cast<bool>(publish_),
                  "commits are reported");
}

void VersionCommits::committed(catalog::VersionId version, const catalog::Commit& commit,
                               document::HistoryKind kind,
                               const document::Attribution& attribution) {
    // Published before anything that can return early, so the message goes out even when no
    // session is open or the document cannot be shown.
    publish_(committed_message(version, commit, kind, attribution));
    const std::vector<SessionRegistry::Entry> entries = sessions_.sessions_of(version);
    // Without a session there is no need to parse the document or load its definitions.
    if (entries.empty()) {
        return;
    }
    Result<document::EditDocument> document = document::document_from_json(commit.document);
    if (!document.ok()) {
        log_unshown(document.error());
        return;
    }
    catalog::Catalog* catalog = current_catalog_();
    PALOMIR_CHECK(catalog != nullptr, "a commit belongs to the open catalog");
    // Loaded once for all sessions that show the committed document. A failure here ends the
    // showing for every session, those with a base included.
    Result<engine::LibraryDefinitions> definitions = definitions_for(*catalog, document.value());
    if (!definitions.ok()) {
        log_unshown(definitions.error());
        return;
    }
    for (const SessionRegistry::Entry& entry : entries) {
        if (entry.before_base == nullptr) {
            // Passed without a move, because later entries of the loop need the same document and
            // definitions.
            entry.session->show(document.value(), commit.revision, definitions.value());
            continue;
        }
        document::EditDocument before =
            document::before_edits(document.value(), *entry.before_base);
        // The document before the edits can refer to other library items than the committed one,
        // so it needs definitions of its own. A failure skips this session only.
        Result<engine::LibraryDefinitions> before_definitions = definitions_for(*catalog, before);
        if (!before_definitions.ok()) {
            log_unshown(before_definitions.error());
            continue;
        }
        // The revision is the commit's here too, although the picture shown is the one before the
        // edits.
        entry.session->show(std::move(before), commit.revision,
                            std::move(before_definitions).value());
    }
}

v1::HistoryKind history_kind_message(document::HistoryKind kind) {
    switch (kind) {
        case document::HistoryKind::create:
            return v1::HISTORY_KIND_CREATE;
        case document::HistoryKind::change:
            return v1::HISTORY_KIND_CHANGE;
        case document::HistoryKind::undo:
            return v1::HISTORY_KIND_UNDO;
        case document::HistoryKind::redo:
            return v1::HISTORY_KIND_REDO;
        case document::HistoryKind::revert:
            return v1::HISTORY_KIND_REVERT;
        case document::HistoryKind::copy:
            return v1::HISTORY_KIND_COPY;
    }
    // Reached only by a value outside the cases above. A new history kind needs its own case, or
    // its first commit ends up here.
    PALOMIR_CHECK(false, "unknown history kind");
}

}  // namespace palomir::service::detail
