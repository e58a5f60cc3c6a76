// The system service's storage side: how much disk each of the host's stores
// takes, and the clearing of the ones that are only caches.

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "palomir/ai/model_cache.hpp"
#include "palomir/ai/model_store.hpp"
#include "palomir/engine/baked_results.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/system_service.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::service::detail {
namespace {

// The merge service keeps its running work in these folders of the thumbnail
// root; they are no thumbnails, and clearing the thumbnails leaves them.
constexpr std::string_view k_merge_work_folders[] = {"merge-scratch", "merge-previews"};

bool is_cache(int kind) {
    return kind == v1::STORAGE_KIND_THUMBNAILS || kind == v1::STORAGE_KIND_BAKED_RESULTS ||
           kind == v1::STORAGE_KIND_COMPILED_MODELS;
}

}  // namespace

SystemService::SystemService(CatalogService& catalog, EngineHolder& engine_holder,
                             std::shared_ptr<ai::ModelStore> models)
    : catalog_(catalog), engine_holder_(engine_holder), models_(std::move(models)) {}

v1::GetStorageResponse SystemService::get_storage(const v1::GetStorageRequest& /*request*/) {
    v1::GetStorageResponse response;
    if (const catalog::Catalog* open = catalog_.current_catalog(); open != nullptr) {
        add_use(response, v1::STORAGE_KIND_CATALOG, open->package_path(), false);
    }
    add_use(response, v1::STORAGE_KIND_MODELS,
            models_ != nullptr ? models_->folder() : std::filesystem::path(), false);
    const std::filesystem::path& thumbnails = catalog_.thumbnail_root();
    add_use(response, v1::STORAGE_KIND_THUMBNAILS, thumbnails, true);
    if (!thumbnails.empty()) {
        v1::StorageUse& use = *response.mutable_uses(response.uses_size() - 1);
        for (const std::string_view folder : k_merge_work_folders) {
            use.set_bytes(use.bytes() - std::min(use.bytes(), bytes_on_disk(thumbnails / folder)));
        }
    }
    add_use(response, v1::STORAGE_KIND_BAKED_RESULTS, engine_holder_.baked_results_folder(), true);
    add_use(response, v1::STORAGE_KIND_COMPILED_MODELS, ai::core_ml_cache_directory(), true);
    return response;
}

Result<v1::ClearStorageResponse> SystemService::clear_storage(
    const v1::ClearStorageRequest& request) {
    // Every kind is checked before anything is cleared: a request that names
    // a store that is no cache clears nothing at all.
    for (const int kind : request.kinds()) {
        if (!is_cache(kind)) {
            return invalid_argument("kinds", "only caches are cleared",
                                    "a kind of storage is no cache");
        }
    }
    std::uint64_t freed = 0;
    for (const int kind : request.kinds()) {
        switch (kind) {
            case v1::STORAGE_KIND_THUMBNAILS: {
                Result<std::uint64_t> cleared = catalog_.clear_thumbnails();
                if (!cleared.ok()) {
                    return cleared.error();
                }
                freed += cleared.value();
                break;
            }
            case v1::STORAGE_KIND_BAKED_RESULTS:
                freed += clear_baked_results();
                break;
            default:
                freed += ai::clear_core_ml_cache_key(true);
                break;
        }
    }
    v1::ClearStorageResponse response;
    response.set_freed_bytes(freed);
    return response;
}

std::uint64_t SystemService::clear_baked_results() {
    if (engine_holder_.has_engine()) {
        Result<std::reference_wrapper<engine::Engine>> engine = engine_holder_.engine();
        return engine.ok() ? engine.value().get().clear_baked_results() : 0;
    }
    const std::filesystem::path& folder = engine_holder_.baked_results_folder();
    if (folder.empty()) {
        return 0;
    }
    // A store made only to clear: no budget may evict a file before clear()
    // counts it.
    engine::BakedResultStore store(engine::BakedResultStore::Options{
        .folder = folder,
        .memory_budget = 0,
        .disk_budget = std::numeric_limits<std::uint64_t>::max(),
    });
    return store.clear();
}

}  // namespace palomir::service::detail
