#include "palomir/engine/plan_ai.hpp"

#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> super_resolution_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context,
                                                std::optional<std::string_view>, double) {
    const pipeline::ImageSize target = scaled_size(working_size(context), context.request.scale);
    const pipeline::ImageSize size = graph.descriptor(input).size;
    if (size == target) {
        return input;
    }
    Result<operators::ResampleData> data = operators::resample_data(size, target);
    if (!data.ok()) {
        return data.error();
    }
    // The models' detail needs their baked results, which renders do not read
    // yet: every method enlarges plainly for now.
    return operators::add_resample(graph, input, data.value());
}

}  // namespace palomir::engine::detail
