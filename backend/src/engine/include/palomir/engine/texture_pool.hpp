#pragma once

// The textures a render session renders its frames into: a few of one size,
// reused once nobody holds or shows them any more, so that a window of
// constant size allocates nothing per frame.
//
// Threads: a pool belongs to one session and is used under its lock.

#include <memory>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

using TexturePool = std::vector<std::shared_ptr<gpu::Texture>>;

namespace detail {

// A free texture of `size` from the pool (held by the pool alone, its
// surface not in use), or a new surface texture, half-float RGBA, kept when
// the pool holds fewer than three. Textures of another size leave the pool
// first. Errors: those of creating the texture.
Result<std::shared_ptr<gpu::Texture>> pooled_texture(gpu::Device& device, TexturePool& pool,
                                                     pipeline::ImageSize size, std::string label);

}  // namespace detail
}  // namespace palomir::engine
