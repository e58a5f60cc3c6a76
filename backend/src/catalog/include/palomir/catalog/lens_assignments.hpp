#pragma once

// Lens assignments: the lens profile that corrects the photos of one lens. A
// lens is named as photos name it (assets.lens); names are matched by their
// lens key (io::lens_name_key: spaces, tabs and line breaks left out, ASCII
// letters A to Z compared without case), so accented capitals name other
// lenses, and one key has at most one assignment. An assignment goes with its
// profile, when the profile is deleted or its row removed.
//
// Free functions on the caller's catalog handle and thread; assigning writes
// in its own transaction, or inside the caller's when one is open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct LensAssignment {
    std::string lens;  // as first assigned
    std::string profile_id;

    friend bool operator==(const LensAssignment&, const LensAssignment&) = default;
};

// What assigning a profile to a lens would change.
struct LensAssignmentEffect {
    std::uint32_t photos = 0;              // versions of the lens
    std::uint32_t with_profile = 0;        // whose current revision links the profile
    std::uint32_t with_other_profile = 0;  // whose current revision links another

    friend bool operator==(const LensAssignmentEffect&, const LensAssignmentEffect&) = default;
};

// Every assignment, by lens name without regard to case.
Result<std::vector<LensAssignment>> lens_assignments(Catalog& catalog);

// Assigns the profile to the lens, replacing the profile and time of an
// assignment of the same name in any case (its lens text stays as first
// written) and removing those of the lens's other spellings; an empty
// `profile_id` removes the assignments of the lens key, if any.
// INVALID_ARGUMENT for an empty lens name (argument "lens"); NOT_FOUND for a
// profile the catalog does not hold or holds as deleted.
Status assign_lens_profile(Catalog& catalog, std::string_view lens, std::string_view profile_id);

Result<LensAssignmentEffect> lens_assignment_effect(Catalog& catalog, std::string_view lens,
                                                    std::string_view profile_id);

// Every version whose photo carries the lens, ascending.
Result<std::vector<VersionId>> versions_with_lens(Catalog& catalog, std::string_view lens);

namespace detail {

// The profile assigned to the lens; nothing for an empty name (without asking
// the database) or a lens without an assignment.
Result<std::optional<std::string>> assigned_profile(Connection& connection, std::string_view lens);

}  // namespace detail

}  // namespace palomir::catalog
