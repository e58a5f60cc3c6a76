/*
 * Maps a model id to the function that builds its network, through one constant table.
 * build_network finds the entry with find_network_builder and calls its function pointer, turning
 * an unknown id into a NetworkError. The table lives as long as the program, so the spans and
 * pointers handed out stay valid.
 */
#include "network_registry.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "denoise_networks.hpp"
#include "detr.hpp"
#include "inpaint_networks.hpp"
#include "scene_regions.hpp"
#include "super_resolution_networks.hpp"

namespace palomir::ai::networks {
namespace {

// A new entry goes at its place in the order of the ids, or the build stops at the assertion
// below.
constexpr std::array k_builders = {
    NetworkBuilder{.model_id = "big-lama",
                   .weights_entry = "state_dict",
                   .archive_member = "big-lama/models/best.ckpt",
                   .build = &make_big_lama},
    NetworkBuilder{
        .model_id = "detr-resnet-50", .weights_entry = {}, .build = &make_detr_detections},
    NetworkBuilder{
        .model_id = "realesrgan-x2", .weights_entry = "params_ema", .build = &make_realesrgan_x2},
    NetworkBuilder{
        .model_id = "scunet-color-real", .weights_entry = {}, .build = &make_scunet_color_real},
    NetworkBuilder{
        .model_id = "swinir-real-x2", .weights_entry = "params_ema", .build = &make_swinir_real_x2},
    NetworkBuilder{.model_id = "upernet-convnext-tiny-scene",
                   .weights_entry = {},
                   .build = &make_scene_regions},
};

constexpr bool sorted_by_id() {
    // The strict comparison rejects duplicates as well: two equal neighbouring ids fail it.
    for (std::size_t i = 1; i < k_builders.size(); ++i) {
        if (!(k_builders[i - 1].model_id < k_builders[i].model_id)) return false;
    }
    return true;
}
static_assert(sorted_by_id(), "the builders are sorted by model id");

}  // namespace

std::span<const NetworkBuilder> network_builders() { return k_builders; }

const NetworkBuilder* find_network_builder(std::string_view model_id) {
    // A linear scan for an exact match, which does not depend on the order.
    const auto found =
        std::find_if(k_builders.begin(), k_builders.end(),
                     [&](const NetworkBuilder& b) { return b.model_id == model_id; });
    // Points into the table itself, so the caller must not free it.
    return found == k_builders.end() ? nullptr : &*found;
}

std::unique_ptr<Network> build_network(std::string_view model_id, const NamedTensors& weights) {
    const NetworkBuilder* builder = find_network_builder(model_id);
    if (builder == nullptr) {
        throw NetworkError("no network is built for the model " + std::string(model_id));
    }
    return builder->build(weights);
}

}  // namespace palomir::ai::networks
