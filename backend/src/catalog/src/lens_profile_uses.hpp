#pragma once

// Queries that the lens-profile and lens-assignment code share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// Per profile identifier, the number of versions whose current revision links
// it; only `id` when given. Profiles no version uses are absent.
Result<std::map<std::string, std::uint32_t, std::less<>>> uses(Connection& connection,
                                                               std::optional<std::string_view> id);

// Column 0 of every row of `sql`, in row order, as version ids.
Result<std::vector<VersionId>> version_ids(Connection& connection, std::string_view sql,
                                           const Parameters& parameters);

}  // namespace palomir::catalog::detail
