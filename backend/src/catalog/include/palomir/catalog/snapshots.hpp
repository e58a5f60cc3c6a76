#pragma once

// Snapshots: names the user gives to revisions of a version's history. A
// snapshot holds no document of its own; restoring one commits the document
// of its revision again as the version's newest revision. History trimming
// keeps every revision a snapshot names.
//
// Free functions on the caller's catalog handle and thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct Snapshot {
    std::int64_t id = 0;
    VersionId version_id;
    std::string name;
    std::uint32_t revision = 0;
    std::string created_at;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Names `revision` of the version, or its current revision when none is
// given. INVALID_ARGUMENT for an empty name (argument "name"); NOT_FOUND for
// a version the catalog does not hold (entity "version") and for a revision
// that is 0, beyond the current one or no longer in the history (entity
// "revision", detail "revision" the number asked for). A failure writes
// nothing.
Result<Snapshot> create_snapshot(Catalog& catalog, VersionId version, std::string_view name,
                                 std::optional<std::uint32_t> revision = std::nullopt);

// The version's snapshots in creation order; empty for a version the catalog
// does not hold.
Result<std::vector<Snapshot>> snapshots_of(Catalog& catalog, VersionId version);

// NOT_FOUND (entity "snapshot") for an id no snapshot has, here and below.
Result<Snapshot> snapshot(Catalog& catalog, std::int64_t id);
Status rename_snapshot(Catalog& catalog, std::int64_t id, std::string_view name);
Status delete_snapshot(Catalog& catalog, std::int64_t id);

// Commits the snapshot's revision again as the version's newest revision (a
// revert entry); REVISION_CONFLICT when the version is no longer at
// `expected_revision`. The snapshot itself is unchanged.
Result<Commit> restore_snapshot(Catalog& catalog, std::int64_t id,
                                const document::Attribution& attribution,
                                std::uint32_t expected_revision);

}  // namespace palomir::catalog
