#pragma once

// Camera names of photos imported before every kind of file was named one way
// ("NIKON CORPORATION NIKON Z 6_2" beside "Nikon D1"), cleaned as an import
// names them now.

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// Rewrites each camera name of the assets that io::cleaned_camera_text
// changes; a catalog whose names are clean is only read.
Status clean_camera_names(Connection& connection);

}  // namespace palomir::catalog::detail
