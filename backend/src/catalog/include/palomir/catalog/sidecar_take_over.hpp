#pragma once

// Taking a sidecar file over: the catalog's versions of a photo made to match
// the sidecar. Every version it lists is found by kind and name, or created as
// a virtual copy; its settings are committed when they differ, and its rating,
// flag and tags set. Versions it does not list are left alone. Afterwards the
// sidecar's hash is stored with conflict 0.
//
// A sidecar is outside input: it is read through the wire module's reader for
// files (nesting and size limits, unknown members skipped) and checked whole,
// documents included, before the catalog changes. Each write is a catalog
// operation that commits by itself; after an error what was committed stays
// and the sidecar row is unchanged, so the take-over can run again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct SidecarTakeOver {
    // The versions whose settings were committed, in the sidecar's order.
    std::vector<std::pair<VersionId, Commit>> commits;
    // The virtual copies created, in creation order.
    std::vector<VersionId> created;
    // The versions whose rating, flag or tags changed, in the sidecar's order.
    std::vector<VersionId> changed;
};

// `path` defaults to the sidecar beside the photo's primary file. NOT_FOUND
// (entity "sidecar", detail "path") when no file is there; INVALID_ARGUMENT
// "the sidecar cannot be taken over" (argument "sidecar") for a text that is
// not a sidecar, one without a version or without exactly one master;
// DOCUMENT_VERSION_UNSUPPORTED for a newer sidecar version.
Result<SidecarTakeOver> take_over_sidecar(Catalog& catalog, Identifier<AssetTable> asset,
                                          const document::Attribution& attribution,
                                          std::optional<JobRecordId> batch_job,
                                          const std::optional<std::filesystem::path>& path);

namespace detail {

// One version as a sidecar lists it.
struct SidecarEntry {
    VersionKind kind;  // master, or a virtual copy for every other kind
    std::string name;
    std::uint32_t rating;  // lowered to 5
    Flag flag;             // unflagged for every value but picked and rejected
    std::vector<std::string> tags;
    document::EditDocument document;
};

// The entries of a sidecar's text, checked: parsed, its version and its one
// master, every document converted.
Result<std::vector<SidecarEntry>> read_sidecar_text(std::string_view text);

}  // namespace detail
}  // namespace palomir::catalog
