#pragma once

// The catalog's library of mask images: one weight per pixel that the image
// parts of a local adjustment's selection select with. An image is stored
// once, under its identifier (document::mask_image_content_hash of its size
// and weights), and checked against that identifier whenever it is loaded. A
// row is written once and never changed; presets keep no links to mask images,
// so an image can be deleted once no history entry names it.
//
// Free functions on the caller's catalog handle and thread. Importing runs its
// lookup and its insertion as separate statements, or inside the caller's
// transaction: of two imports of one new image that race, the second insertion
// fails on the table's uniqueness.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// The longest side, in pixels, that a stored mask image may have.
inline constexpr std::uint32_t k_max_mask_image_side = 8192;

// One stored image without its weights.
struct MaskImageRecord {
    std::string image_id;
    std::string name;       // shown by the library
    std::string file_name;  // the file it was imported from
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Whether the weights are the picture's transparency rather than its grey.
    bool from_transparency = false;
    std::string imported_at;

    friend bool operator==(const MaskImageRecord&, const MaskImageRecord&) = default;
};

struct ImportedMaskImage {
    MaskImageRecord record;
    // False when the library already held the identifier: the stored record
    // comes back unchanged.
    bool added = false;
};

// Stores the image under `name`. Fails with INVALID_ARGUMENT, checked in this
// order: an empty name (argument "name"), a side outside 1 to 8192 and a
// weight count other than width x height (argument "image"), an identifier
// that is not the hash of the size and the weights (argument "id").
Result<ImportedMaskImage> import_mask_image(Catalog& catalog, std::string_view name,
                                            std::string_view file_name,
                                            const document::MaskImage& image,
                                            bool from_transparency);

// Every stored image, by name (byte order) and then identifier.
Result<std::vector<MaskImageRecord>> mask_images(Catalog& catalog);

Result<MaskImageRecord> mask_image_record(Catalog& catalog, std::string_view id);

// Size and weights, checked against the identifier: INTERNAL "the catalog's
// mask image does not hold its size's weights" or "the stored mask image does
// not match its identifier" for a damaged row.
Result<document::MaskImage> load_mask_image(Catalog& catalog, std::string_view id);

// Refused while a history entry names the image.
Status delete_mask_image(Catalog& catalog, std::string_view id);

namespace detail {

// The record of the row the statement is on (the record columns, in order).
MaskImageRecord read_mask_image_record(const Statement& statement);

}  // namespace detail

}  // namespace palomir::catalog
