/*
 * Turns the identifiers named by edit documents and draft operations into loaded library
 * definitions, and gathers what rendering one version takes. Identifiers are first collected into
 * one set for each kind, so a definition named twice is loaded once. load_definitions then reads
 * them from the catalog and stops at the first failure, so callers get either a complete result or
 * an error.
 */
#include "palomir/service/library_definitions.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/mask_images.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/json.hpp"

namespace palomir::service::detail {
namespace {

// The values are matched to the fields by position: LUTs, mask images, lens profiles. All are sets
// of strings, so a swapped pair would still compile.
DefinitionIds ids_of(const document::EditDocument& document) {
    return DefinitionIds{document::lut_ids(document), document::mask_image_ids(document),
                         document::lens_profile_ids(document)};
}

// The identifiers one draft operation names.
void collect(const document::Operation& operation, DefinitionIds& ids) {
    if (const auto* set = std::get_if<document::SetParameter>(&operation)) {
        // Only a reference value of a reference parameter names anything;
        // the catalogue decides which kind.
        if (!std::holds_alternative<adjustments::Reference>(set->value)) {
            return;
        }
        // The collector expects a group of values, so the single parameter is wrapped in one. Both
        // kinds are asked for, and the kind that does not fit the parameter adds nothing.
        const adjustments::AdjustmentValues values{{set->parameter, set->value}};
        document::collect_reference_ids(set->adjustment, values, adjustments::ReferenceKind::lut,
                                        ids.luts);
        document::collect_reference_ids(
            set->adjustment, values, adjustments::ReferenceKind::lens_profile, ids.lens_profiles);
        return;
    }
    // Applied settings can name all three kinds at once. Merging into the sets drops identifiers
    // that an earlier operation already named.
    if (const auto* apply = std::get_if<document::ApplySettings>(&operation)) {
        const std::set<std::string> luts = document::lut_ids_of_settings(apply->settings);
        const std::set<std::string> masks = document::mask_image_ids_of_settings(apply->settings);
        const std::set<std::string> profiles =
            document::lens_profile_ids_of_settings(apply->settings);
        ids.luts.insert(luts.begin(), luts.end());
        ids.mask_images.insert(masks.begin(), masks.end());
        ids.lens_profiles.insert(profiles.begin(), profiles.end());
        return;
    }
    if (const auto* insert = std::get_if<document::InsertLocalAdjustment>(&operation)) {
        // A span of length one hands the single adjustment to a collector made for a run of them,
        // without copying it.
        document::collect_mask_image_ids(std::span(&insert->local_adjustment, 1), ids.mask_images);
        return;
    }
    // An operation of any kind not tested in this function leaves the sets as they were.
    if (const auto* update = std::get_if<document::UpdateLocalAdjustment>(&operation)) {
        document::collect_mask_image_ids(std::span(&update->local_adjustment, 1), ids.mask_images);
    }
}

// Takes the first set by value so that a caller can move it in. With a, b and c in ids and b in
// known, a and c are left.
std::set<std::string> without(std::set<std::string> ids, const std::set<std::string>& known) {
    std::erase_if(ids, [&known](const std::string& id) { return known.count(id) != 0; });
    return ids;
}

}  // namespace

// Definitions come out in the sorted order of their identifiers. Empty sets give an empty result
// without a read.
Result<engine::LibraryDefinitions> load_definitions(catalog::Catalog& catalog,
                                                    const DefinitionIds& ids) {
    engine::LibraryDefinitions definitions;
    for (const std::string& id : ids.luts) {
        Result<document::LutDefinition> lut = catalog::load_lut(catalog, id);
        if (!lut.ok()) {
            return lut.error();
        }
        // Held as shared pointers to const, so copies of the result share one definition that
        // nobody changes through them.
        definitions.luts.push_back(
            std::make_shared<const document::LutDefinition>(std::move(lut).value()));
    }
    for (const std::string& id : ids.mask_images) {
        Result<document::MaskImage> mask = catalog::load_mask_image(catalog, id);
        if (!mask.ok()) {
            return mask.error();
        }
        definitions.mask_images.push_back(
            std::make_shared<const document::MaskImage>(std::move(mask).value()));
    }
    for (const std::string& id : ids.lens_profiles) {
        Result<std::shared_ptr<const io::LensProfile>> profile =
            catalog::load_lens_profile(catalog, id);
        if (!profile.ok()) {
            return profile.error();
        }
        // The profile arrives already shared; the identifier it was asked for by is stored beside
        // it.
        definitions.lens_profiles.push_back(std::make_shared<const document::LensProfileDefinition>(
            document::LensProfileDefinition{id, std::move(profile).value()}));
    }
    return definitions;
}

Result<engine::LibraryDefinitions> definitions_for(catalog::Catalog& catalog,
                                                   const document::EditDocument& document) {
    return load_definitions(catalog, ids_of(document));
}

// Loads only what the operations name beyond the shown document, so the result alone does not
// cover that document. If it names LUT a and the operations name a and b, only b is loaded.
Result<engine::LibraryDefinitions> definitions_for_draft(
    catalog::Catalog& catalog, const document::EditDocument& shown,
    std::span<const document::Operation> operations) {
    DefinitionIds named;
    for (const document::Operation& operation : operations) {
        collect(operation, named);
    }
    const DefinitionIds known = ids_of(shown);
    return load_definitions(
        catalog, DefinitionIds{without(std::move(named.luts), known.luts),
                               without(std::move(named.mask_images), known.mask_images),
                               without(std::move(named.lens_profiles), known.lens_profiles)});
}

// The first record of files_of counts as the master, so this depends on the order in which that
// function lists the files.
Result<std::filesystem::path> master_file_of(catalog::Catalog& catalog,
                                             catalog::Identifier<catalog::AssetTable> photo) {
    Result<std::vector<catalog::FileRecord>> files = catalog::files_of(catalog, photo);
    if (!files.ok()) {
        return files.error();
    }
    // A photo without a file breaks a rule of the catalog, hence an internal error and not
    // not_found. Without this test, front() would be called on an empty vector.
    if (files.value().empty()) {
        return Error(ErrorCode::internal, "the catalog has a photo without a file")
            .with_detail("asset", photo.value());
    }
    return files.value().front().path;
}

// Each step needs an earlier one: the row gives the photo and the document's text, and the parsed
// document names the definitions. A single definition that fails to load fails the whole version.
Result<VersionForRender> load_version_for_render(catalog::Catalog& catalog,
                                                 catalog::VersionId version) {
    Result<catalog::Version> row = catalog::find_version(catalog, version);
    if (!row.ok()) {
        return row.error();
    }
    Result<std::filesystem::path> master = master_file_of(catalog, row.value().asset);
    if (!master.ok()) {
        return master.error();
    }
    Result<document::EditDocument> document = document::document_from_json(row.value().document);
    if (!document.ok()) {
        return document.error();
    }
    Result<engine::LibraryDefinitions> definitions = definitions_for(catalog, document.value());
    if (!definitions.ok()) {
        return definitions.error();
    }
    // The row is moved only here, because the steps above still read its asset and document.
    return VersionForRender{std::move(row).value(), std::move(master).value(),
                            std::move(document).value(), std::move(definitions).value()};
}

}  // namespace palomir::service::detail
