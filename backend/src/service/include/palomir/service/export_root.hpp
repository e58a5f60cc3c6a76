#pragma once

// The folder the clients of the catalog's socket may write into: the check
// of a destination they name. Any thread; reads the file system only.

#include <filesystem>

#include "palomir/foundation/error.hpp"

namespace palomir::service::detail {

// Whether `destination` lies in `root`: the real path of its deepest existing
// ancestor, followed by the rest of it (which may hold no "." or ".."), lies
// component-wise in the real path of `root`. A root that does not resolve
// holds nothing. Errors: INVALID_ARGUMENT "destination" "the destination lies
// outside the folder agents may export into". It holds clients of the socket
// to the user's choice when they ask; an export's writer also reaches its
// files from the root without following links (ExportPlan::beneath), so that
// a folder swapped for a link after this check is refused, not followed.
Status check_export_root(const std::filesystem::path& destination,
                         const std::filesystem::path& root);

}  // namespace palomir::service::detail
