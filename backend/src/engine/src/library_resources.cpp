/*
 * Turns the definitions of a library into the resources a render looks up by identifier. Lens
 * profiles are only shared, while lookup tables and mask images are built for the device and kept
 * in a ResourceCache, so that later loads can reuse them. In the cache each list runs from the
 * most to the least recently used item, and load_resources works on it under the cache's mutex.
 * Where several definitions carry the same identifier, the first one counts.
 */
#include "palomir/engine/library_resources.hpp"

#include <algorithm>
#include <cstring>

#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::engine {

// Drops the least recently used item when the list is over capacity. Resources already handed out
// share ownership, so they outlive their place in the cache. It does not look for an entry of the
// same identifier; callers try take_cached first.
template <typename T>
void ResourceCache::remember(List<T>& list, std::string id, std::shared_ptr<const T> item) {
    list.insert(list.begin(), {std::move(id), std::move(item)});
    if (list.size() > k_capacity) list.pop_back();
}

namespace {

// The cached item of the identifier, moved to the front of its list; null
// when the list has none.
template <typename T>
std::shared_ptr<const T> take_cached(
    std::vector<std::pair<std::string, std::shared_ptr<const T>>>& list, const std::string& id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& pair) {
        return pair.first == id && pair.second != nullptr;
    });
    if (found == list.end()) return nullptr;
    // Moves the found entry to the front and the ones before it back by one: A, B, C with C found
    // becomes C, A, B.
    std::rotate(list.begin(), found, found + 1);
    return list.front().second;
}

// Copies the weights into page-aligned memory that the device then wraps as a buffer. The hash is
// made from the identifier and not from the weights, so different weights need a different
// identifier to be told apart.
Result<std::shared_ptr<const operators::MaskRaster>> upload_mask_image(
    gpu::Device& device, const document::MaskImage& image) {
    Result<PageAlignedBuffer> memory = PageAlignedBuffer::allocate(image.weights.size());
    if (!memory) return std::move(memory).error();
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!image.weights.empty()) {
        std::memcpy(memory->data(), image.weights.data(), image.weights.size());
    }
    Result<gpu::Buffer> buffer = device.wrap_buffer(std::move(memory).value(), "mask image");
    if (!buffer) return std::move(buffer).error();
    Hasher hasher;
    hasher.add_string("mask image");
    hasher.add_string(image.identifier);
    return std::make_shared<const operators::MaskRaster>(operators::MaskRaster{
        image.width, image.height, 1,
        std::make_shared<const gpu::Buffer>(std::move(buffer).value()), hasher.finish()});
}

}  // namespace

LibraryResources lens_profile_resources(std::span<const LibraryDefinitions* const> definitions) {
    LibraryResources resources;
    for (const LibraryDefinitions* set : definitions) {
        for (const auto& profile : set->lens_profiles) {
            // try_emplace leaves an existing entry alone, which is what lets the earlier
            // definition win.
            resources.lens_profiles.try_emplace(profile->identifier, profile);
        }
    }
    return resources;
}

Result<LibraryResources> load_resources(ResourceCache& cache,
                                        std::span<const LibraryDefinitions* const> definitions) {
    LibraryResources resources = lens_profile_resources(definitions);
    // Held for the whole load, uploads included: a second load of the same items waits and then
    // finds them in the cache instead of building them again.
    std::lock_guard lock(cache.mutex_);
    for (const LibraryDefinitions* set : definitions) {
        for (const auto& lut : set->luts) {
            if (resources.luts.contains(lut->identifier)) continue;
            std::shared_ptr<const operators::LutResource> table =
                take_cached(cache.luts_, lut->identifier);
            if (!table) {
                Result<std::shared_ptr<const operators::LutResource>> built =
                    operators::make_lut_resource(cache.device_, lut->identifier, lut->table,
                                                 lut->input_encoding, lut->output_encoding);
                // A failure gives up the whole load, but what was built before it stays in the
                // cache for the next attempt.
                if (!built) return std::move(built).error();
                table = std::move(built).value();
                ResourceCache::remember(cache.luts_, lut->identifier, table);
            }
            resources.luts.emplace(lut->identifier, std::move(table));
        }
        for (const auto& image : set->mask_images) {
            if (resources.mask_images.contains(image->identifier)) continue;
            std::shared_ptr<const operators::MaskRaster> raster =
                take_cached(cache.mask_images_, image->identifier);
            if (!raster) {
                Result<std::shared_ptr<const operators::MaskRaster>> uploaded =
                    upload_mask_image(cache.device_, *image);
                if (!uploaded) return std::move(uploaded).error();
                raster = std::move(uploaded).value();
                ResourceCache::remember(cache.mask_images_, image->identifier, raster);
            }
            resources.mask_images.emplace(image->identifier, std::move(raster));
        }
    }
    return resources;
}

}  // namespace palomir::engine
