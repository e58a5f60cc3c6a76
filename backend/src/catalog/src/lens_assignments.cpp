#include "palomir/catalog/lens_assignments.hpp"

#include "lens_profile_uses.hpp"
#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {

Result<std::vector<LensAssignment>> lens_assignments(Catalog& catalog) {
    return catalog.connection().rows(
        "SELECT lens, profile_id FROM lens_assignments ORDER BY lens COLLATE NOCASE", {},
        [](const detail::Statement& row) {
            return LensAssignment{.lens = std::string(row.text(0)),
                                  .profile_id = std::string(row.text(1))};
        });
}

Status assign_lens_profile(Catalog& catalog, std::string_view lens, std::string_view profile_id) {
    if (lens.empty()) {
        return invalid_argument("lens", "a profile is assigned to a lens the photos name",
                                "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    if (profile_id.empty()) {
        // The column's collation makes the match blind to case.
        return connection.run("DELETE FROM lens_assignments WHERE lens = ?",
                              {detail::text_parameter(lens)});
    }
    Result<bool> live =
        connection.any_row("SELECT 1 FROM lens_profiles WHERE profile_id = ? AND deleted = 0",
                           {detail::text_parameter(profile_id)});
    if (!live.ok()) return std::move(live).error();
    if (!*live) return detail::no_such_resource(detail::lens_profile_table, profile_id);
    return connection.run(
        "INSERT INTO lens_assignments (lens, profile_id, assigned_at) VALUES (?, ?, ?)"
        " ON CONFLICT (lens) DO UPDATE SET profile_id = excluded.profile_id,"
        " assigned_at = excluded.assigned_at",
        {detail::text_parameter(lens), detail::text_parameter(profile_id),
         detail::text_parameter(detail::timestamp_now())});
}

Result<LensAssignmentEffect> lens_assignment_effect(Catalog& catalog, std::string_view lens,
                                                    std::string_view profile_id) {
    LensAssignmentEffect effect;
    const Status counted = catalog.connection().each_row(
        "SELECT count(*), coalesce(sum(h.profile_id = ?2), 0),"
        " coalesce(sum(h.profile_id IS NOT NULL AND h.profile_id <> ?2), 0)"
        " FROM versions v JOIN assets a ON a.id = v.asset_id"
        " LEFT JOIN history_lens_profiles h ON h.version_id = v.id AND h.revision = v.revision"
        " WHERE a.lens = ?1 COLLATE NOCASE",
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

Result<std::vector<VersionId>> versions_with_lens(Catalog& catalog, std::string_view lens) {
    return detail::version_ids(catalog.connection(),
                               "SELECT v.id FROM versions v JOIN assets a ON a.id = v.asset_id"
                               " WHERE a.lens = ? COLLATE NOCASE ORDER BY v.id",
                               {detail::text_parameter(lens)});
}

namespace detail {

Result<std::optional<std::string>> assigned_profile(Connection& connection, std::string_view lens) {
    if (lens.empty()) return std::optional<std::string>();
    std::optional<std::string> profile;
    const Status read =
        connection.each_row("SELECT profile_id FROM lens_assignments WHERE lens = ?",
                            {text_parameter(lens)}, [&](const Statement& row) -> Status {
                                if (!profile) profile = std::string(row.text(0));
                                return {};
                            });
    if (!read.ok()) return read.error();
    return profile;
}

}  // namespace detail

}  // namespace palomir::catalog
