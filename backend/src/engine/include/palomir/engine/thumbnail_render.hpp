#pragma once

// Thumbnails rendered from a photo's edit document: the photo with all its
// edits, its longer side at most a requested number of pixels (never
// enlarged), as 8-bit red, green, blue and alpha in Display P3 with the sRGB
// curve. The engine renders them on its render thread (Engine::
// render_thumbnail_async); thumbnail_of turns the rendered texture into bytes.
//
// Threads: thumbnail_of runs on the caller's thread (the render thread).

#include <cstdint>
#include <functional>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/io/thumbnail.hpp"

namespace palomir::engine {

// What a thumbnail does with stages whose baked results are not at hand.
enum class BakedStages : std::uint8_t {
    all = 0,        // waits until every baked result its plan needs is computed
    available = 1,  // renders at once without the missing results
};

// Receives the thumbnail or the reason there is none; must not be empty.
using ThumbnailHandler = std::function<void(Result<io::Thumbnail>)>;

namespace detail {

// The texture's pixels as bytes: every float clamped to [0, 1] (NaN to 0) and
// rounded to the nearest of 0 to 255. Errors: out_of_memory "the thumbnail does
// not fit in memory" (detail "requested_bytes"). Contract: four floating-point
// channels.
Result<io::Thumbnail> thumbnail_of(const gpu::Texture& texture);

}  // namespace detail
}  // namespace palomir::engine
