/*
 * Records which lens profile belongs to a lens named by the photos, and finds the photos that a
 * lens name concerns. Names are compared by a key that ignores ASCII case and white space,
 * computed in SQL on both sides, so different spellings count as one lens. Assigning keeps at most
 * one row for a key, and lookups by lens go through the same key. The effect and version queries
 * only read; they change no photo.
 */
#include "palomir/catalog/lens_assignments.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "lens_profile_uses.hpp"
#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {
namespace {

// io::lens_name_key in SQL: spaces, tabs, carriage returns and line feeds
// removed, ASCII letters lowered (SQLite's lower() folds only those).
std::string lens_key_of(std::string_view column) {
    // The argument goes into the SQL as it is, so it may only be a column or a placeholder such as
    // "?1", with the lens name itself bound as a parameter. "AB 12 mm" and "ab12MM" both become
    // "ab12mm".
    return fmt::format(
        "lower(replace(replace(replace(replace({}, ' ', ''), char(9), ''), char(13), ''), "
        "char(10), ''))",
        column);
}

}  // namespace

Result<std::vector<LensAssignment>> lens_assignments(Catalog& catalog) {
    return catalog.connection().rows(
        "SELECT lens, profile_id FROM lens_assignments ORDER BY lens COLLATE NOCASE", {},
        [](const detail::Statement& row) {
            return LensAssignment{.lens = std::string(row.text(0)),
                                  .profile_id = std::string(row.text(1))};
        });
}

// An empty profile_id removes the lens's assignment; any other has to name a profile that is not
// marked deleted. The lens is stored in the spelling given last.
Status assign_lens_profile(Catalog& catalog, std::string_view lens, std::string_view profile_id) {
    if (lens.empty()) {
        return invalid_argument("lens", "a profile is assigned to a lens the photos name",
                                "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    if (!profile_id.empty()) {
        Result<bool> live =
            connection.any_row("SELECT 1 FROM lens_profiles WHERE profile_id = ? AND deleted = 0",
                               {detail::text_parameter(profile_id)});
        if (!live.ok()) return std::move(live).error();
        if (!*live) return detail::no_such_resource(detail::lens_profile_table, profile_id);
    }
    // One assignment per lens key: the lens's other spellings give theirs up.
    std::optional<detail::Transaction> transaction;
    // SQLite does not nest transactions, and a nonzero autocommit flag means that none is open.
    // Only then is one begun here; otherwise the statements join the caller's, who has to commit
    // it.
    if (sqlite3_get_autocommit(connection.handle()) != 0) {
        Result<detail::Transaction> begun = connection.begin();
        if (!begun.ok()) return std::move(begun).error();
        transaction.emplace(std::move(begun).value());
    }
    // With a profile, the row with exactly this spelling is spared, since the upsert below updates
    // it; rows for other spellings go. With "AB 12" and "ab12" as the stored and the new name, the
    // first is deleted and the second inserted. Without a profile, all spellings go.
    Status removed = connection.run(
        fmt::format("DELETE FROM lens_assignments WHERE {} = {} AND (?2 = '' OR lens <> ?1)",
                    lens_key_of("lens"), lens_key_of("?1")),
        {detail::text_parameter(lens), detail::text_parameter(profile_id)});
    if (!removed.ok()) return removed;
    if (!profile_id.empty()) {
        Status stored = connection.run(
            "INSERT INTO lens_assignments (lens, profile_id, assigned_at) VALUES (?, ?, ?)"
            " ON CONFLICT (lens) DO UPDATE SET profile_id = excluded.profile_id,"
            " assigned_at = excluded.assigned_at",
            {detail::text_parameter(lens), detail::text_parameter(profile_id),
             detail::text_parameter(detail::timestamp_now())});
        if (!stored.ok()) return stored;
    }
    // Inside a caller's transaction there is nothing to commit here, and success only means that
    // the statements ran.
    return transaction.has_value() ? transaction->commit() : Status();
}

// Tells beforehand what an assignment would meet, counting versions, so an asset with two versions
// counts twice. Of 5 versions, 2 with this profile and 1 with another give 5, 2 and 1; the other 2
// have none, and the LEFT JOIN keeps them in the total. The profile is the one at the version's
// current revision. An empty lens gives zeros, since sum() over no rows is NULL and coalesce makes
// it 0.
Result<LensAssignmentEffect> lens_assignment_effect(Catalog& catalog, std::string_view lens,
                                                    std::string_view profile_id) {
    LensAssignmentEffect effect;
    const Status counted = catalog.connection().each_row(
        fmt::format(
            "SELECT count(*), coalesce(sum(h.profile_id = ?2), 0),"
            " coalesce(sum(h.profile_id IS NOT NULL AND h.profile_id <> ?2), 0)"
            " FROM versions v JOIN assets a ON a.id = v.asset_id"
            " LEFT JOIN history_lens_profiles h ON h.version_id = v.id AND h.revision = v.revision"
            " WHERE ?1 <> '' AND {} = {}",
            lens_key_of("a.lens"), lens_key_of("?1")),
        {detail::text_parameter(lens), detail::text_parameter(profile_id)},
        [&](const detail::Statement& row) -> Status {
            effect = LensAssignmentEffect{
                .photos = static_cast<std::uint32_t>(row.integer(0)),
                .with_profile = static_cast<std::uint32_t>(row.integer(1)),
                .with_other_profile = static_cast<std::uint32_t>(row.integer(2)),
            };
            return {};
        });
    if (!counted.ok()) return counted.error();
    return effect;
}

// An empty name gives no versions rather than those of photos whose lens is empty.
Result<std::vector<VersionId>> versions_with_lens(Catalog& catalog, std::string_view lens) {
    if (lens.empty()) return std::vector<VersionId>();
    return detail::version_ids(
        catalog.connection(),
        fmt::format("SELECT v.id FROM versions v JOIN assets a ON a.id = v.asset_id"
                    " WHERE {} = {} ORDER BY v.id",
                    lens_key_of("a.lens"), lens_key_of("?1")),
        {detail::text_parameter(lens)});
}

namespace detail {

// Gives an empty optional both for an empty lens and for one without an assignment, so neither is
// an error.
Result<std::optional<std::string>> assigned_profile(Connection& connection, std::string_view lens) {
    if (lens.empty()) return std::optional<std::string>();
    std::optional<std::string> profile;
    const Status read =
        connection.each_row(fmt::format("SELECT profile_id FROM lens_assignments WHERE {} = {}"
                                        " ORDER BY lens COLLATE NOCASE",
                                        lens_key_of("lens"), lens_key_of("?1")),
                            {text_parameter(lens)}, [&](const Statement& row) -> Status {
                                // Only the first row counts; the fixed order makes the choice the
                                // same each time should several spellings share the key.
                                if (!profile) profile = std::string(row.text(0));
                                return {};
                            });
    if (!read.ok()) return read.error();
    return profile;
}

}  // namespace detail

}  // namespace palomir::catalog
