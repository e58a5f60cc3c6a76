/*
 * Answers questions about a decoded source whichever kind it holds: the first four functions give
 * each alternative its own lambda, while the last two hand out the concrete type, or null for the
 * other kind.
 */
#include "palomir/engine/source.hpp"

namespace palomir::engine {

Hash128 content_hash_of(const Source& source) {
    return visit_source(
        source, [](const operators::RawSource& raw) { return raw.key; },
        [](const operators::PictureSource& picture) { return picture.key; });
}

io::Orientation source_orientation(const Source& source) {
    return visit_source(
        source, [](const operators::RawSource& raw) { return raw.image.orientation; },
        [](const operators::PictureSource& picture) {
            return static_cast<io::Orientation>(picture.image.properties.orientation);
        });
}

pipeline::ImageSize source_size(const Source& source) {
    return visit_source(
        source,
        [](const operators::RawSource& raw) {
            return pipeline::ImageSize{raw.image.width, raw.image.height};
        },
        [](const operators::PictureSource& picture) {
            return pipeline::ImageSize{picture.image.properties.width,
                                       picture.image.properties.height};
        });
}

// The cache adds this figure to its running total and evicts while that total exceeds the budget,
// so it must stay the same for as long as the source is cached.
std::uint64_t source_bytes(const Source& source) {
    return visit_source(
        source, [](const operators::RawSource& raw) -> std::uint64_t { return raw.samples.size(); },
        [](const operators::PictureSource& picture) -> std::uint64_t {
            return picture.samples.size();
        });
}

const operators::RawSource* raw_source_of(const Source& source) {
    // Null means the source is a picture; a RAW alternative with an empty pointer is left to the
    // check below.
    if (source.index() != 0) return nullptr;
    const auto& raw = std::get<0>(source);
    PALOMIR_CHECK(raw != nullptr, "a source holds decoded data");
    // The pointer is borrowed: it lasts only while some copy of the shared pointer does.
    return raw.get();
}

const operators::PictureSource* picture_source_of(const Source& source) {
    if (source.index() != 1) return nullptr;
    const auto& picture = std::get<1>(source);
    PALOMIR_CHECK(picture != nullptr, "a source holds decoded data");
    return picture.get();
}

}  // namespace palomir::engine
