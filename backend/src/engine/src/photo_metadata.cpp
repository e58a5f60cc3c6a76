/*
 * Collects the metadata of a photo in one form, whether its source is a raw file or a finished
 * picture. The software field stays empty for both.
 */
#include "palomir/engine/photo_metadata.hpp"

#include <utility>

namespace palomir::engine {

io::PictureMetadata metadata_of(const Source& source) {
    return visit_source(
        source,
        [](const operators::RawSource& raw) {
            // The names as the file writes them, not as the decoder cleans them.
            io::CameraNames camera = raw.image.camera;
            // Make and model are replaced separately: if the file records only a make, the model
            // remains the decoder's. The changes go to a copy, so the source keeps its names.
            const io::RecordedText& recorded = raw.image.recorded;
            if (!recorded.make.empty()) camera.make = recorded.make;
            if (!recorded.model.empty()) camera.model = recorded.model;
            return io::PictureMetadata{.camera = std::move(camera),
                                       .capture = raw.image.capture,
                                       .iso = raw.image.iso,
                                       .software = {},
                                       .description = recorded.description};
        },
        [](const operators::PictureSource& picture) {
            // The camera names are taken as they are, with no recorded text to prefer over them.
            const io::PictureProperties& properties = picture.image.properties;
            return io::PictureMetadata{.camera = properties.camera,
                                       .capture = properties.capture,
                                       .iso = properties.iso,
                                       .software = {},
                                       .description = properties.description};
        });
}

}  // namespace palomir::engine
