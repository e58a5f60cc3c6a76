/*
 * Applies a colour matrix on the GPU or the CPU, with both paths and the hash drawing on the same
 * matrix().
 */
#include "palomir/operators/color_matrix_node.hpp"

#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators::detail {

Result<pipeline::ImageDescriptor> ColorMatrixNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> output = checked_input(inputs);
    // Apart from the encoding, the output keeps the descriptor of the input; a refused input
    // passes its error on untouched.
    if (output.ok()) output->encoding = step_->output_encoding;
    return output;
}

void ColorMatrixNode::hash(Hasher& hasher) const { hash_matrix(hasher, matrix()); }

Status ColorMatrixNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    return encode_color_matrix(context, matrix());
}

void ColorMatrixNode::run_cpu(pipeline::CpuNodeContext& context) const {
    apply_color_matrix(context, matrix());
}

}  // namespace palomir::operators::detail
