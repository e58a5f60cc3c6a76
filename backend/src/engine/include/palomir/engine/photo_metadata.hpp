#pragma once

// The capture metadata of the photo behind a source: what exports write into
// their files and frame reads hand to merges with each frame.
//
// A pure function: any thread.

#include "palomir/engine/source.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace palomir::engine {

// The camera, the capture facts and the ISO speed the file records; the
// software stays empty (the writer names itself).
io::PictureMetadata metadata_of(const Source& source);

}  // namespace palomir::engine
