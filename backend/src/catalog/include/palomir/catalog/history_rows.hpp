#pragma once

// The rows of the history table: one per revision of a version, with the
// document the revision produced and the operations that made it.
//
// Both texts are stored packed, each as one Zstandard frame that declares its
// size and carries a checksum, compressed against a text the reader already
// holds (a raw-content prefix, never named in the frame):
// - the document of revision 1 stands alone;
// - the document of revisions 17, 33, 49, ... (16k + 1), and of any revision
//   whose predecessor is gone, is packed against the document of revision 1;
// - any other document is packed against the document of the revision before;
// - the operations of a revision are packed against its own document.
// So reading one revision unpacks revision 1 and at most 16 rows of its run.
// No unpacked value exists in the table: a value that is not such a frame is
// damage, and reads report it.
//
// Functions take the connection of the caller's catalog handle and run on its
// thread. The writer runs inside the caller's transaction; the readers open
// none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document {
class EditDocument;
}  // namespace palomir::document

namespace palomir::catalog {

// One revision of one version, its texts unpacked.
struct HistoryRow {
    std::uint32_t revision = 0;  // counted from 1
    document::HistoryKind kind = document::HistoryKind::create;
    document::Attribution attribution;
    std::string committed_at;  // stored timestamp text
    std::string operations;    // JSON of the change's operations
    std::string document;      // JSON of the document the change produced
    std::string action_key;    // localisation key of the change's name
    // For an entry that committed an existing document again: where it came
    // from. 0 for none.
    VersionId from_version_id;
    std::optional<std::uint32_t> from_revision;
    std::optional<JobRecordId> batch_job_id;

    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

namespace detail {

// Writes the row of `row.revision`, then links the resources `document` (the
// decoded row document) names. `previous` is the document text of the
// revision before, empty for revision 1 (a contract). Fails INTERNAL "a
// history entry cannot be compressed", or with the error of the insert (such
// as a row of that revision already there) or of the links.
Status insert_history_row(Connection& connection, VersionId version, const HistoryRow& row,
                          const document::EditDocument& document, std::string_view previous);

// Calls `each` with every row from `first` to `last` inclusive (contract:
// `first` >= 1), ascending; a revision without a row is not delivered. Damage
// fails INTERNAL "the catalog's history cannot be read" (details "version",
// "revision", "reason"); an error of `each` ends the read and is returned.
Status each_history_row(Connection& connection, VersionId version, std::uint32_t first,
                        std::uint32_t last, const std::function<Status(HistoryRow&&)>& each);

// The document text of one revision; NOT_FOUND (entity "revision", detail
// "revision") for revision 0 and for a revision without a row.
Result<std::string> history_document(Connection& connection, VersionId version,
                                     std::uint32_t revision);

}  // namespace detail

}  // namespace palomir::catalog
