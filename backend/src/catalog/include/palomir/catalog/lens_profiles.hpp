#pragma once

// The stored lens profiles of the catalog.
//
// Functions take the connection of the caller's catalog handle and run on its
// thread, inside the caller's transaction when one is open.

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// Deletes every lens profile the user deleted that no history entry and no
// preset references any more. A deleted profile is kept while something
// references it, so that an undo still finds it.
Status purge_deleted_lens_profiles(Connection& connection);

}  // namespace palomir::catalog::detail
