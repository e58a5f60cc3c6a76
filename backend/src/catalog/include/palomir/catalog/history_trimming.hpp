#pragma once

// Trimming removes the old middle of a version's history: every revision
// between revision 1 and the newest `steps` revisions that no snapshot names.
// A kept row whose predecessor goes is packed again against revision 1, so
// every kept revision stays readable; mask images and deleted lens profiles
// that only the removed rows used go with them. Revisions are never
// renumbered: the history keeps a gap.
//
// Both run inside the caller's write transaction on its connection and
// thread; a failure is returned and the caller's transaction undoes it.

#include <cstdint>

#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// Trims the version whose newest revision is `latest` to `steps` (contract:
// at least 1) revisions, when at least `at_least` revisions are removable (0
// and 1: any).
Status trim_history(Connection& connection, VersionId version, std::uint32_t latest,
                    std::uint32_t steps, std::uint32_t at_least);

// Trims every version whose history holds more than `steps` + 1 rows.
Status trim_every_history(Connection& connection, std::uint32_t steps);

}  // namespace palomir::catalog::detail
