/*
 * Keeps released textures in order of arrival and hands them out again to matching requests. take
 * searches from the newest end while trim lets go from the oldest, and bytes_ follows each change
 * so that the limit can be tested without a walk over the pool.
 */
#include "texture_pool.hpp"

#include <iterator>
#include <utility>

namespace palomir::pipeline {

namespace {

// The name is left out on purpose of the match: it only decides between textures that fit.
bool fits(const gpu::TextureDescriptor& kept, const gpu::TextureDescriptor& wanted) {
    return kept.width == wanted.width && kept.height == wanted.height &&
           kept.format == wanted.format && kept.storage == wanted.storage &&
           kept.usage == wanted.usage;
}

}  // namespace

std::optional<gpu::Texture> TexturePool::take(const gpu::TextureDescriptor& descriptor) {
    // The latest kept first: its pages are the likeliest to be in the caches.
    auto chosen = textures_.rend();
    for (auto kept = textures_.rbegin(); kept != textures_.rend(); ++kept) {
        const gpu::TextureDescriptor& made = kept->descriptor();
        if (!fits(made, descriptor)) continue;
        if (made.name == descriptor.name) {
            chosen = kept;
            break;
        }
        if (chosen == textures_.rend()) chosen = kept;
    }
    if (chosen == textures_.rend()) return std::nullopt;
    // A reverse iterator's base is one element further on, so it is advanced first to make the
    // base name the chosen texture itself.
    const auto position = std::next(chosen).base();
    gpu::Texture texture = std::move(*position);
    textures_.erase(position);
    bytes_ -= texture.pixel_bytes();
    return texture;
}

void TexturePool::keep(gpu::Texture texture, std::uint64_t limit) {
    // One larger than the whole limit goes at once, leaving the others.
    if (texture.pixel_bytes() > limit) {
        // The pool is still trimmed, since this limit may be lower than the last one; the texture
        // itself is freed on return.
        trim(limit);
        return;
    }
    bytes_ += texture.pixel_bytes();
    textures_.push_back(std::move(texture));
    trim(limit);
}

void TexturePool::trim(std::uint64_t limit) {
    std::size_t gone = 0;
    while (gone < textures_.size() && bytes_ > limit) {
        bytes_ -= textures_[gone].pixel_bytes();
        ++gone;
    }
    // Counting first and erasing once moves the remaining textures down a single time.
    textures_.erase(textures_.begin(), textures_.begin() + static_cast<std::ptrdiff_t>(gone));
}

}  // namespace palomir::pipeline
