#pragma once

// One run of a registered network through the inference plugin on a weights
// file: the input tensor in, the output's shape and values copied out, or the
// plugin's reason. Shared by the install self-test and the detector.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inference_plugin_table.hpp"
#include "text_sink.hpp"

namespace palomir::ai::detail {

struct NetworkOutput {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// Runs `model_id` on `weights` over the tensor of `shape` and `values`. On
// success `output` holds what the network gave; otherwise `failure` says why.
inline plugin::Status run_registered_network(const plugin::Table& table,
                                             const std::string& model_id,
                                             const std::string& weights,
                                             std::span<const std::int64_t> shape,
                                             std::span<const float> values, NetworkOutput& output,
                                             std::string& failure) {
    const plugin::OutputSink sink{
        .context = &output,
        .read =
            [](void* context, const plugin::OutputView& view) {
                auto& into = *static_cast<NetworkOutput*>(context);
                if (!view.contiguous) return false;
                // No exception may cross into the plugin: short of memory,
                // the read fails instead.
                try {
                    into.shape.assign(view.shape, view.shape + view.rank);
                    std::int64_t count = 1;
                    for (const std::int64_t extent : into.shape) count *= extent;
                    into.values.assign(view.data, view.data + count);
                } catch (...) {
                    return false;
                }
                return true;
            },
    };
    return table.run_network(model_id.c_str(), weights.c_str(), shape.data(), shape.size(),
                             values.data(), values.size(), sink, text_sink(failure));
}

}  // namespace palomir::ai::detail
