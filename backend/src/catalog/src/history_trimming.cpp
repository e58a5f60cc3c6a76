// Trimming of histories: the removal of old revisions, the packing again of
// the kept rows that followed them, and the resources only they used.

#include "palomir/catalog/history_trimming.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/foundation/check.hpp"
#include "src/history_packing.hpp"

namespace palomir::catalog::detail {
namespace {

// Revisions 17, 33, 49, ... are packed against revision 1 already.
constexpr std::uint32_t k_trimming_run_length = 16;

// Revisions 2 to `bound` - 1 that no snapshot names: the rows a trim removes.
constexpr std::string_view k_removable_rows =
    "version_id = ?1 AND revision > 1 AND revision < ?2"
    " AND revision NOT IN (SELECT revision FROM snapshots WHERE version_id = ?1)";

// The queries given here sort by revision; trim_history depends on that for its binary searches.
Result<std::vector<std::uint32_t>> revisions(Connection& connection, std::string_view sql,
                                             const Parameters& parameters) {
    return connection.rows(sql, parameters, [](const Statement& row) {
        return static_cast<std::uint32_t>(row.integer(0));
    });
}

// A kept row that loses its predecessor, with its full text, held in memory between the removal
// and the new packing.
struct Repack {
    std::uint32_t revision;
    std::string document;
};

}  // namespace

// Keeps revision 1, the latest `steps` revisions and those named by snapshots. With `latest` 20
// and `steps` 5, `bound` is 16: revisions 2 to 15 go unless a snapshot names them, and 1 and 16 to
// 20 stay.
Status trim_history(Connection& connection, VersionId version, std::uint32_t latest,
                    std::uint32_t steps, std::uint32_t at_least) {
    PALOMIR_CHECK(steps >= 1, "a history keeps its latest entry");
    // At this size `bound` would be 2 or less, leaving nothing between revision 1 and the kept
    // ones. The sum is made in 64 bits so that a very large `steps` cannot wrap around.
    if (std::uint64_t{latest} <= std::uint64_t{steps} + 1) return {};
    const std::uint32_t bound = latest - steps + 1;
    const Parameters range{version.value(), std::int64_t{bound}};

    Result<std::vector<std::uint32_t>> removable =
        revisions(connection,
                  "SELECT revision FROM history WHERE " + std::string(k_removable_rows) +
                      " ORDER BY revision",
                  range);
    if (!removable.ok()) return std::move(removable).error();
    // `at_least` lets a caller put off the work until enough rows have piled up; 0 and 1 both trim
    // whatever there is.
    if (removable->empty() || removable->size() < at_least) return {};
    Result<std::vector<std::uint32_t>> present =
        revisions(connection,
                  "SELECT revision FROM history WHERE version_id = ?1 AND revision <= ?2"
                  " ORDER BY revision",
                  {version.value(), std::int64_t{latest}});
    if (!present.ok()) return std::move(present).error();

    // Read now, while the rows they are packed against still exist.
    std::vector<Repack> repacks;
    for (const std::uint32_t gone : *removable) {
        const std::uint64_t next = std::uint64_t{gone} + 1;
        if (next > latest) continue;
        const auto successor = static_cast<std::uint32_t>(next);
        // No new packing is needed for a successor such as 17 or 33, for one that is removed too,
        // or for one that no longer exists. When 2 to 15 go, only 16 is packed again; if a
        // snapshot keeps 5, then 5 is as well.
        if (successor % k_trimming_run_length == 1 ||
            std::binary_search(removable->begin(), removable->end(), successor) ||
            !std::binary_search(present->begin(), present->end(), successor)) {
            continue;
        }
        Result<std::string> text = history_document(connection, version, successor);
        if (!text.ok()) return std::move(text).error();
        repacks.push_back(Repack{.revision = successor, .document = std::move(text).value()});
    }
    Result<std::string> creation = history_document(connection, version, 1);
    if (!creation.ok()) return std::move(creation).error();

    // The same condition and parameters as the query that filled `removable`, so the rows deleted
    // are those whose successors were read above.
    if (Status removed =
            connection.run("DELETE FROM history WHERE " + std::string(k_removable_rows), range);
        !removed.ok()) {
        return removed;
    }
    // Once the predecessor is gone, each_history_row takes revision 1 as the base, so removal and
    // update must take effect together or the row cannot be read. Only the document column
    // changes: the operations depend on the document's text, which stays the same.
    for (const Repack& repack : repacks) {
        Result<std::vector<std::byte>> packed = pack(repack.document, *creation);
        if (!packed.ok()) return std::move(packed).error();
        if (Status updated = connection.run(
                "UPDATE history SET document = ? WHERE version_id = ? AND revision = ?",
                {std::span<const std::byte>(*packed), version.value(),
                 std::int64_t{repack.revision}});
            !updated.ok()) {
            return updated;
        }
    }
    // Mask images stay: every one was imported by a request, and stays until
    // the user deletes it, whether or not a history row still names it.
    return purge_deleted_lens_profiles(connection);
}

// Histories of `steps` + 1 rows or fewer are passed over, as that is revision 1 plus the rows to
// keep. Snapshots can raise the count, so trim_history may still find nothing to remove.
Status trim_every_history(Connection& connection, std::uint32_t steps) {
    struct Newest {
        VersionId version;
        std::uint32_t revision;
    };
    // The list is read in full before the first trim, so no row is deleted while this query is
    // still running.
    Result<std::vector<Newest>> histories = connection.rows(
        "SELECT version_id, max(revision) FROM history GROUP BY version_id HAVING count(*) > ?",
        {std::int64_t{steps} + 1}, [](const Statement& row) {
            return Newest{.version = VersionId(row.integer(0)),
                          .revision = static_cast<std::uint32_t>(row.integer(1))};
        });
    if (!histories.ok()) return std::move(histories).error();
    for (const Newest& history : *histories) {
        if (Status trimmed = trim_history(connection, history.version, history.revision, steps, 0);
            !trimmed.ok()) {
            return trimmed;
        }
    }
    return {};
}

}  // namespace palomir::catalog::detail
