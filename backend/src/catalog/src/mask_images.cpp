/*
 * Stores mask images, one byte of weight per pixel, under a hash of their size and weights. An
 * import checks the name, the sides, the number of weights and the identifier before it looks in
 * the catalog, then returns the existing record or inserts a new row. Loading applies the count
 * and hash checks again to what the row holds. Listing reads the record columns alone and leaves
 * the weights in the database.
 */
#include "palomir/catalog/mask_images.hpp"

#include <fmt/format.h>

#include <span>

#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/content_hash.hpp"

namespace palomir::catalog {
namespace {

// read_mask_image_record reads these by position, 0 to 6. The weights are left out on purpose:
// lists need no pixels.
constexpr std::string_view k_mask_image_columns =
    "image_id, name, file_name, width, height, from_transparency, imported_at";

// A view, not a copy: it holds only while the vector lives and is not resized.
std::span<const std::byte> bytes_of(const std::vector<std::uint8_t>& weights) {
    return std::as_bytes(std::span(weights));
}

Error damaged_image(std::string_view message, std::string_view id) {
    return Error(ErrorCode::internal, std::string(message)).with_detail("id", std::string(id));
}

// Size and weights of the row the statement is on ("width, height, weights").
Result<document::MaskImage> read_image(const detail::Statement& row, std::string_view id) {
    // Reads its own three columns, as load_mask_image selects them, and not those of
    // k_mask_image_columns.
    document::MaskImage image;
    image.identifier = std::string(id);
    image.width = static_cast<std::uint32_t>(row.integer(0));
    image.height = static_cast<std::uint32_t>(row.integer(1));
    const std::span<const std::byte> weights = row.blob(2);
    // Widened before multiplying: in 32 bits a size of 65536 by 65536 would wrap to 0 and match an
    // empty blob. Two 32-bit sides cannot overflow 64 bits.
    if (weights.size() != std::uint64_t{image.width} * std::uint64_t{image.height}) {
        return damaged_image("the catalog's mask image does not hold its size's weights", id);
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(weights.data());
    image.weights.assign(first, first + weights.size());
    // The size goes into the hash along with the weights, so a 2 by 6 image and a 3 by 4 image
    // with the same twelve bytes are told apart, which the count above cannot do.
    if (document::mask_image_content_hash(image.width, image.height, bytes_of(image.weights)) !=
        image.identifier) {
        return damaged_image("the stored mask image does not match its identifier", id);
    }
    return image;
}

}  // namespace

namespace detail {

// Needs no Result, unlike a reader that has to look up names: each column converts directly.
MaskImageRecord read_mask_image_record(const Statement& statement) {
    return MaskImageRecord{
        .image_id = std::string(statement.text(0)),
        .name = std::string(statement.text(1)),
        .file_name = std::string(statement.text(2)),
        .width = static_cast<std::uint32_t>(statement.integer(3)),
        .height = static_cast<std::uint32_t>(statement.integer(4)),
        .from_transparency = statement.integer(5) != 0,
        .imported_at = std::string(statement.text(6)),
    };
}

}  // namespace detail

Result<ImportedMaskImage> import_mask_image(Catalog& catalog, std::string_view name,
                                            std::string_view file_name,
                                            const document::MaskImage& image,
                                            bool from_transparency) {
    constexpr std::string_view k_message = "an argument is not valid";
    if (name.empty()) {
        return invalid_argument("name", "a mask image has a name", std::string(k_message));
    }
    // A side of 0 has to be refused here, because an image of 0 by 5 with no weights would pass
    // the count check below.
    if (image.width == 0 || image.width > k_max_mask_image_side || image.height == 0 ||
        image.height > k_max_mask_image_side) {
        return invalid_argument(
            "image", fmt::format("a side is not from 1 to {} pixels", k_max_mask_image_side),
            std::string(k_message));
    }
    // Tested before the hash, so that the identifier is only computed for an image whose size and
    // weights fit together.
    if (image.weights.size() != std::uint64_t{image.width} * std::uint64_t{image.height}) {
        return invalid_argument("image", "the weights are not one for each pixel",
                                std::string(k_message));
    }
    // read_image makes the same comparison on loading, so an image stored under a wrong identifier
    // could never be read again.
    if (image.identifier !=
        document::mask_image_content_hash(image.width, image.height, bytes_of(image.weights))) {
        return invalid_argument("id", "the identifier is not the hash of the size and the weights",
                                std::string(k_message));
    }

    detail::Connection& connection = catalog.connection();
    Result<MaskImageRecord> stored =
        detail::read_resource_record(connection, detail::mask_image_table, k_mask_image_columns,
                                     image.identifier, detail::read_mask_image_record);
    // The same size and weights are already stored: the existing record comes back unchanged, and
    // the name, file name and transparency flag given now are not written.
    if (stored.ok()) return ImportedMaskImage{.record = std::move(stored).value(), .added = false};
    // A failed read is not taken for a missing image; only not_found continues to the insertion.
    if (stored.error().code() != ErrorCode::not_found) return std::move(stored).error();

    MaskImageRecord record{
        .image_id = image.identifier,
        .name = std::string(name),
        .file_name = std::string(file_name),
        .width = image.width,
        .height = image.height,
        .from_transparency = from_transparency,
        .imported_at = detail::timestamp_now(),
    };
    // The weights stand before the import time here, and the eight values follow this list, not
    // k_mask_image_columns. They are bound as a view of the caller's image, which must stay
    // unchanged until the statement has run.
    const Status inserted = connection.run(
        "INSERT INTO mask_images (image_id, name, file_name, width, height, from_transparency,"
        " weights, imported_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {
            detail::text_parameter(record.image_id),
            detail::text_parameter(record.name),
            detail::text_parameter(record.file_name),
            std::int64_t{record.width},
            std::int64_t{record.height},
            std::int64_t{from_transparency ? 1 : 0},
            bytes_of(image.weights),
            detail::text_parameter(record.imported_at),
        });
    if (!inserted.ok()) return inserted.error();
    return ImportedMaskImage{.record = std::move(record), .added = true};
}

Result<std::vector<MaskImageRecord>> mask_images(Catalog& catalog) {
    // Images may share a name, so the identifier decides between them and keeps the order
    // repeatable.
    return catalog.connection().rows(
        fmt::format("SELECT {} FROM mask_images ORDER BY name, image_id", k_mask_image_columns), {},
        detail::read_mask_image_record);
}

Result<MaskImageRecord> mask_image_record(Catalog& catalog, std::string_view id) {
    return detail::read_resource_record(catalog.connection(), detail::mask_image_table,
                                        k_mask_image_columns, id, detail::read_mask_image_record);
}

Result<document::MaskImage> load_mask_image(Catalog& catalog, std::string_view id) {
    // Selects just what read_image needs; the identifier is not read back but taken from the
    // argument, and the hash check then ties it to the content.
    return detail::read_resource_record(
        catalog.connection(), detail::mask_image_table, "width, height, weights", id,
        [id](const detail::Statement& row) { return read_image(row, id); });
}

Status delete_mask_image(Catalog& catalog, std::string_view id) {
    return detail::delete_resource(catalog.connection(), detail::mask_image_table, id);
}

}  // namespace palomir::catalog
