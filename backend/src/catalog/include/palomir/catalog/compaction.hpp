#pragma once

// Compaction: throws away every revision that neither shows a version's
// current state, nor the state it was created with, nor a snapshot, and gives
// the space back to the file system.

#include <cstdint>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// Trims every history to one step in one transaction, then returns the
// database's free pages and empties the write-ahead log. Answers by how many
// bytes the package shrank (0 when it did not). A failed trim writes nothing;
// a failure after it is returned with the trim committed.
Result<std::uint64_t> compact(Catalog& catalog);

}  // namespace palomir::catalog
