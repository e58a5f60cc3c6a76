/*
 * Prepares the export benchmarks' data in two steps: one function borrows a short-lived engine to
 * get a starting document for each photo, the other writes photos and documents into a catalog
 * package. They share no state. The caller carries the vector from the first to the second, and
 * position in it is the only link between a photo and its document. Both give up at the first
 * error and return it.
 */
#include "export_catalog.hpp"

#include <memory>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/io/file.hpp"

namespace palomir::bench {

Result<std::vector<document::EditDocument>> initial_documents(
    std::span<const std::filesystem::path> photos) {
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size = 1024;
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    if (!made.ok()) return made.error();
    std::vector<document::EditDocument> documents;
    documents.reserve(photos.size());
    for (const std::filesystem::path& photo : photos) {
        Result<document::EditDocument> document = made.value()->initial_document(photo);
        if (!document.ok()) {
            // The engine is stopped on this early return as well as after the loop, so no path
            // leaves it running once it has been made.
            made.value()->stop();
            return document.error();
        }
        documents.push_back(std::move(document).value());
    }
    made.value()->stop();
    return documents;
}

Status make_catalog(const std::filesystem::path& package, const std::filesystem::path& root,
                    std::span<const std::filesystem::path> photos,
                    std::span<const document::EditDocument> documents, std::string_view format) {
    Result<catalog::Catalog> opened = catalog::Catalog::open(package, true);
    if (!opened.ok()) return opened.error();
    Result<catalog::Root> folder =
        catalog::add_root(opened.value(), root, catalog::RootAdditions::none);
    if (!folder.ok()) return folder.error();
    // The two spans run in parallel: documents must hold at least as many entries as photos, in
    // the same order, because documents[index] is read without a check.
    for (std::size_t index = 0; index < photos.size(); ++index) {
        Result<std::string> text = document::document_json(documents[index]);
        if (!text.ok()) return text.error();
        // The file's own size and time, as an import records them: with any
        // other the host's check at the catalog's opening takes every photo
        // for changed and reports each one beside the export it measures.
        Result<io::FileStat> stat = io::stat_file(photos[index]);
        if (!stat.ok()) return stat.error();
        catalog::NewPhoto photo;
        photo.file = catalog::NewFile{
            .path = photos[index],
            .size = static_cast<std::int64_t>(stat->size),
            .modification_time = stat->modification_time,
            .format = catalog::format_named(format),
            .content_hash = documents[index].source().content_hash,
        };
        photo.document = std::move(text).value();
        // The photo carries its document twice, as JSON text and in decoded form; both come from
        // the same entry and must stay in step.
        photo.decoded_document = documents[index];
        if (Result<catalog::AddedPhoto> added =
                catalog::add_photo(opened.value(), folder.value().id, photo);
            !added.ok()) {
            return added.error();
        }
    }
    return {};
}

}  // namespace palomir::bench
