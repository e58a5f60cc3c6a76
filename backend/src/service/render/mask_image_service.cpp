/*
 * Lists the mask images of the open catalog, imports one from a picture file and deletes one. Each
 * request first asks the catalog service for the open catalog and returns its error if that fails.
 * An import then checks the path, reads the file, decodes it, hashes it and stores it, and the
 * first step that fails ends the request before the catalog is asked to store anything.
 */
#include "palomir/service/mask_image_service.hpp"

#include <vector>

#include "palomir/document/content_hash.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/service/library_files.hpp"
#include "palomir/v1/mask_image_service.pb.h"

namespace palomir::service::detail {

MaskImageService::MaskImageService(CatalogService& catalogs) : catalogs_(catalogs) {}

// Shared by the list and the import, so a client gets the same fields for an image from both.
v1::MaskImage mask_image_message(const catalog::MaskImageRecord& record) {
    v1::MaskImage message;
    message.set_image_id(record.image_id);
    message.set_name(record.name);
    message.set_file_name(record.file_name);
    message.set_width(record.width);
    message.set_height(record.height);
    message.set_from_transparency(record.from_transparency);
    message.set_imported_at(record.imported_at);
    return message;
}

Result<v1::ListMaskImagesResponse> MaskImageService::list_mask_images(
    const v1::ListMaskImagesRequest&) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::MaskImageRecord>> stored = catalog::mask_images(*open.value());
    if (!stored.ok()) return stored.error();
    v1::ListMaskImagesResponse response;
    for (const catalog::MaskImageRecord& record : stored.value()) {
        *response.add_images() = mask_image_message(record);
    }
    return response;
}

Result<v1::ImportMaskImageResponse> MaskImageService::import_mask_image(
    const v1::ImportMaskImageRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::filesystem::path> path = import_path(request.path());
    if (!path.ok()) return path.error();
    Result<io::FileData> file = io::read_file(path.value());
    if (!file.ok()) return file.error();
    // The decoder reads the size from the header and refuses a picture too
    // large for a mask before it decodes any pixel.
    Result<io::DecodedMask> mask = io::decode_mask_image(
        std::span<const std::byte>(file.value().contents.data(), file.value().contents.size()));
    if (!mask.ok()) return mask.error();
    document::MaskImage image;
    image.width = mask.value().width;
    image.height = mask.value().height;
    // The weights are moved, not copied, so from here on they are read through image and no longer
    // through mask.
    image.weights = std::move(mask.value().weights);
    // The identifier comes from the width, the height and the bytes of the weights. Neither the
    // name nor the path goes into it, so the same mask read from two differently named files gets
    // the same identifier.
    image.identifier = document::mask_image_content_hash(image.width, image.height,
                                                         std::as_bytes(std::span(image.weights)));
    Result<catalog::ImportedMaskImage> imported = catalog::import_mask_image(
        *open.value(), resource_name(request.name(), path.value()),
        path.value().filename().string(), image, mask.value().from_transparency);
    if (!imported.ok()) return imported.error();
    v1::ImportMaskImageResponse response;
    *response.mutable_image() = mask_image_message(imported.value().record);
    // Passes on whether the catalog added the image; the record is returned in either case.
    response.set_added(imported.value().added);
    return response;
}

Result<v1::DeleteMaskImageResponse> MaskImageService::delete_mask_image(
    const v1::DeleteMaskImageRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    if (const Status deleted = catalog::delete_mask_image(*open.value(), request.image_id());
        !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeleteMaskImageResponse();
}

}  // namespace palomir::service::detail
