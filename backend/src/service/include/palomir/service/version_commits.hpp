#pragma once

// What follows a new revision of a version's edit document: every client
// hears of it (a DocumentCommitted event, first), and every render session
// showing the version moves to it. A problem showing it to the sessions is
// logged, never returned: the commit is already stored.
//
// Threads: the host queue only, after the commit's transaction has ended (it
// reads the session registry, which has no lock).

#include <functional>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/history.hpp"
#include "palomir/service/session_registry.hpp"

namespace palomir::v1 {
class DocumentCommitted;
enum HistoryKind : int;
}  // namespace palomir::v1

namespace palomir::service::detail {

class VersionCommits {
  public:
    // The open catalog, or null when none is open.
    using CurrentCatalog = std::function<catalog::Catalog*()>;
    using Publisher = std::function<void(const v1::DocumentCommitted&)>;

    // Contract: both callables are set.
    VersionCommits(SessionRegistry& sessions, CurrentCatalog current_catalog, Publisher publish);

    // Publishes the commit, then shows the committed document (the before-edits
    // form for a session showing the photo before its edits) to every session
    // of the version. Contract: a catalog is open when sessions must be shown.
    void committed(catalog::VersionId version, const catalog::Commit& commit,
                   document::HistoryKind kind, const document::Attribution& attribution);

  private:
    SessionRegistry& sessions_;
    CurrentCatalog current_catalog_;
    Publisher publish_;
};

// create ... copy become HISTORY_KIND_CREATE (1) ... HISTORY_KIND_COPY (6). A
// value outside the six ends the process.
v1::HistoryKind history_kind_message(document::HistoryKind kind);

}  // namespace palomir::service::detail
