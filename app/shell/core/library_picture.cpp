/*
 * Fetches one photo's thumbnail by id and long edge and hands on its image alone.
 */
#include "palomir/shell/library_picture.hpp"

#include <utility>

namespace palomir::shell {

client::Task<std::optional<QImage>> libraryPicture(QPointer<library::LibraryModel> library,
                                                   QString id, std::int64_t longEdge) {
    // Tested before the wait; after it only the local thumbnail is read.
    if (!library) co_return std::nullopt;
    std::optional<library::Thumbnail> thumbnail =
        co_await library->thumbnails().thumbnail(std::move(id), longEdge);
    if (!thumbnail) co_return std::nullopt;
    co_return thumbnail->image;
}

}  // namespace palomir::shell
