#pragma once

// The mask picture methods: the mask pictures stored in the open catalog,
// their import from picture files, and their deletion.
//
// Threads: the host thread only; no state of its own.

#include "palomir/catalog/mask_images.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"

namespace palomir::v1 {
class DeleteMaskImageRequest;
class DeleteMaskImageResponse;
class ImportMaskImageRequest;
class ImportMaskImageResponse;
class ListMaskImagesRequest;
class ListMaskImagesResponse;
class MaskImage;
}  // namespace palomir::v1

namespace palomir::service::detail {

class MaskImageService {
  public:
    explicit MaskImageService(CatalogService& catalogs);

    // The stored mask pictures by name, then identifier.
    Result<v1::ListMaskImagesResponse> list_mask_images(const v1::ListMaskImagesRequest& request);
    // Stores the picture at the request's absolute path as a mask: its
    // transparency when it has one, else its grey. A picture whose header
    // gives a long edge above 8192 pixels is refused before its pixels are
    // decoded. Errors: "path"; the file's and the decoder's; the catalog's.
    Result<v1::ImportMaskImageResponse> import_mask_image(
        const v1::ImportMaskImageRequest& request);
    // Refused by the catalog while a history references it.
    Result<v1::DeleteMaskImageResponse> delete_mask_image(
        const v1::DeleteMaskImageRequest& request);

  private:
    CatalogService& catalogs_;
};

v1::MaskImage mask_image_message(const catalog::MaskImageRecord& record);

}  // namespace palomir::service::detail
