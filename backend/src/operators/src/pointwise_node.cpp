/*
 * Checks a node's first input against its kind and passes the descriptor through unchanged as the
 * output's.
 */
#include "palomir/operators/pointwise_node.hpp"

#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators::detail {

Result<pipeline::ImageDescriptor> PointwiseNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    return checked_input(inputs);
}

Result<pipeline::ImageDescriptor> PointwiseNode::checked_input(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Reads the first descriptor without a size check, so callers must supply at least one.
    if (!kind_->holds(inputs[0])) return input_error(name(), kind_->problem);
    return inputs[0];
}

}  // namespace palomir::operators::detail
