#pragma once

// The catalogs the export benchmarks export from: photo files below one root
// folder, each added with the document the engine starts it from (the
// default edit), as an import adds them.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::bench {

// The engine's first document of each photo, in order, from an engine of its
// own over the real kernel library.
Result<std::vector<document::EditDocument>> initial_documents(
    std::span<const std::filesystem::path> photos);

// Creates the catalog `package` with a root at `root` and the photos (below
// it) with their documents; the catalog is closed again on return, so that
// another process may open it. `format` is the photos' file extension.
Status make_catalog(const std::filesystem::path& package, const std::filesystem::path& root,
                    std::span<const std::filesystem::path> photos,
                    std::span<const document::EditDocument> documents, std::string_view format);

}  // namespace palomir::bench
