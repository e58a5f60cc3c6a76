#pragma once

// The textures of the executor's released images (cells the node cache let
// go of, provided images once read), kept for the next image of the same size
// and format instead of going back to the system. A fresh texture costs a
// page fault on every page its image first touches, many times what writing
// it costs; with the pool, the cells of a photo rendered after another (an
// export's next photo, a session's next frame) and the cells made after
// others were let go of land on memory already touched.
//
// The pool holds at most the limit its caller gives each time, letting go of
// the textures kept longest first. A texture taken out still holds the pixels
// of the image it was made for (every image the executor renders writes its
// texture whole) and keeps the name it was made with; of those that fit, one
// made under the asked-for name is taken first, so a graph rendered again
// finds its own.
//
// Threads: the executor's one thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/gpu/memory.hpp"

namespace palomir::pipeline {

class TexturePool {
  public:
    // A kept texture of `descriptor`'s width, height, format, storage and
    // usage, taken out of the pool; none when no kept texture fits.
    std::optional<gpu::Texture> take(const gpu::TextureDescriptor& descriptor);
    // Keeps `texture` and trims to `limit`; a texture larger than the limit
    // is let go of at once.
    void keep(gpu::Texture texture, std::uint64_t limit);
    // Lets go of the textures kept longest until at most `limit` bytes are kept.
    void trim(std::uint64_t limit);

    std::uint64_t bytes() const { return bytes_; }
    std::size_t size() const { return textures_.size(); }

  private:
    std::vector<gpu::Texture> textures_;  // the longest kept first
    std::uint64_t bytes_ = 0;
};

}  // namespace palomir::pipeline
