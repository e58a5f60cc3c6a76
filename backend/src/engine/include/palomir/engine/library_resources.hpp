#pragma once

// The library items a document names by identifier, made ready for a render:
// lookup tables become GPU tables, mask images GPU buffers of weights, and
// lens profiles pass through as they are. The ResourceCache keeps the eight
// most recently used tables and mask images of each kind, so that a document
// rendered again and again uploads them once. Identifiers are content hashes:
// one identifier always stands for the same content, and the cache compares
// nothing else.
//
// Threads: load_resources may run on several threads at once (one load at a
// time holds the cache's lock, uploads included); lens_profile_resources takes
// no lock. The loaded resources are constants that any thread may read.

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/operators/selection.hpp"

namespace palomir::engine {

// The definitions of the library items a render may use, as the catalog read
// them; copies share the definitions.
struct LibraryDefinitions {
    std::vector<std::shared_ptr<const document::LutDefinition>> luts;
    std::vector<std::shared_ptr<const document::MaskImage>> mask_images;
    std::vector<std::shared_ptr<const document::LensProfileDefinition>> lens_profiles;
};

// One entry per identifier; where two definition sets name one identifier,
// the first set's wins.
struct LibraryResources {
    std::map<std::string, std::shared_ptr<const operators::LutResource>, std::less<>> luts;
    std::map<std::string, std::shared_ptr<const operators::MaskRaster>, std::less<>> mask_images;
    std::map<std::string, std::shared_ptr<const document::LensProfileDefinition>, std::less<>>
        lens_profiles;
};

class ResourceCache {
  public:
    // Pairs kept of each kind.
    static constexpr std::size_t k_capacity = 8;

    // `device` receives the uploads and must outlive the cache.
    explicit ResourceCache(gpu::Device& device) : device_(device) {}

    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

  private:
    template <typename T>
    using List = std::vector<std::pair<std::string, std::shared_ptr<const T>>>;

    // Puts the pair first and drops the last one beyond the capacity.
    template <typename T>
    static void remember(List<T>& list, std::string id, std::shared_ptr<const T> item);

    friend Result<LibraryResources> load_resources(
        ResourceCache& cache, std::span<const LibraryDefinitions* const> definitions);

    gpu::Device& device_;
    std::mutex mutex_;
    List<operators::LutResource> luts_;
    List<operators::MaskRaster> mask_images_;
};

// The resources of the definition sets, in span order: tables and mask images
// from the cache, or uploaded now and remembered. Errors: the table builder's
// (make_lut_resource), and those of allocating and wrapping a mask image's
// weights; what was loaded before the failure stays cached.
Result<LibraryResources> load_resources(ResourceCache& cache,
                                        std::span<const LibraryDefinitions* const> definitions);

// Only the lens profiles of the definition sets; the other maps stay empty.
LibraryResources lens_profile_resources(std::span<const LibraryDefinitions* const> definitions);

}  // namespace palomir::engine
