#pragma once

// The catalog resources an edit document names (LUTs, mask pictures, lens
// profiles), loaded for the engine, which cannot render the document without
// them; the file a photo renders from; and everything rendering a stored
// version needs, in one call.
//
// Free functions on the caller's catalog handle and thread; nothing is kept
// between calls. Any failure discards what was loaded.

#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::service::detail {

// Identifiers of each kind, byte-ordered, without duplicates or empty texts.
struct DefinitionIds {
    std::set<std::string> luts;
    std::set<std::string> mask_images;
    std::set<std::string> lens_profiles;
};

struct VersionForRender {
    catalog::Version version;
    std::filesystem::path master_path;
    document::EditDocument document;
    engine::LibraryDefinitions definitions;
};

// Loads every identified resource, LUTs, then mask pictures, then lens
// profiles, each in set order. Errors: the first failing load's, unchanged
// (NOT_FOUND with entity "lut", "mask_image" or "lens_profile").
Result<engine::LibraryDefinitions> load_definitions(catalog::Catalog& catalog,
                                                    const DefinitionIds& ids);

// The definitions of every resource the document names, enabled or not.
Result<engine::LibraryDefinitions> definitions_for(catalog::Catalog& catalog,
                                                   const document::EditDocument& document);

// The definitions of the resources the draft's operations name and the shown
// document does not; a draft that only moves sliders loads nothing.
Result<engine::LibraryDefinitions> definitions_for_draft(
    catalog::Catalog& catalog, const document::EditDocument& shown,
    std::span<const document::Operation> operations);

// The absolute path of the photo's primary file. Errors: those of the
// catalog; INTERNAL "the catalog has a photo without a file" (detail "asset").
Result<std::filesystem::path> master_file_of(catalog::Catalog& catalog,
                                             catalog::Identifier<catalog::AssetTable> photo);

// The version row, its photo's primary file, its decoded document and the
// document's definitions. Errors: each step's, unchanged.
Result<VersionForRender> load_version_for_render(catalog::Catalog& catalog,
                                                 catalog::VersionId version);

}  // namespace palomir::service::detail
