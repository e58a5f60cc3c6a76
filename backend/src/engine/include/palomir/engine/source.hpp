#pragma once

// A photo decoded once and uploaded: camera RAW data (alternative 0) or an
// ordinary picture (alternative 1), each shared, immutable and never null.
// Copies share the decoded data, which lives as long as any copy does.
//
// Immutable values: any thread.

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/raw_metadata.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/raw_source.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

using Source = std::variant<std::shared_ptr<const operators::RawSource>,
                            std::shared_ptr<const operators::PictureSource>>;

// Calls `on_raw` with the RawSource or `on_picture` with the PictureSource
// and gives what it returns. Contract: the source holds decoded data.
template <typename OnRaw, typename OnPicture>
decltype(auto) visit_source(const Source& source, OnRaw&& on_raw, OnPicture&& on_picture) {
    if (source.index() == 0) {
        const auto& raw = std::get<0>(source);
        PALOMIR_CHECK(raw != nullptr, "a source holds decoded data");
        return std::forward<OnRaw>(on_raw)(*raw);
    }
    const auto& picture = std::get<1>(source);
    PALOMIR_CHECK(picture != nullptr, "a source holds decoded data");
    return std::forward<OnPicture>(on_picture)(*picture);
}

// The content hash of the file the source was decoded from.
Hash128 content_hash_of(const Source& source);
// The orientation the file records.
io::Orientation source_orientation(const Source& source);
// The size of the decoded samples, before orientation.
pipeline::ImageSize source_size(const Source& source);
// The bytes of the buffer holding the samples (what the source cache counts).
std::uint64_t source_bytes(const Source& source);
// The alternative, or null for the other kind.
const operators::RawSource* raw_source_of(const Source& source);
const operators::PictureSource* picture_source_of(const Source& source);

}  // namespace palomir::engine
