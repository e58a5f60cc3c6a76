#include "palomir/engine/photo_metadata.hpp"

namespace palomir::engine {

io::PictureMetadata metadata_of(const Source& source) {
    return visit_source(
        source,
        [](const operators::RawSource& raw) {
            return io::PictureMetadata{.camera = raw.image.camera,
                                       .capture = raw.image.capture,
                                       .iso = raw.image.iso,
                                       .software = {}};
        },
        [](const operators::PictureSource& picture) {
            const io::PictureProperties& properties = picture.image.properties;
            return io::PictureMetadata{.camera = properties.camera,
                                       .capture = properties.capture,
                                       .iso = properties.iso,
                                       .software = {}};
        });
}

}  // namespace palomir::engine
