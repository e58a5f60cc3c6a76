#pragma once

// The common base of operators that compute their result in a fixed sequence
// of GPU passes. Each pass (a "step") is a node of its own, so the graph, the
// memory plan, the node cache and the executor's tiles treat it like any other
// node; one constant table of N step descriptions per operator gives each
// step's node name, kernel, input count and cache policy, and the derived class
// adds the operator's data and switches on the step for what differs.
//
// Nodes are immutable once built and shared between graphs; the description
// tables are constant data. Any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators::detail {

// One row of an operator's step table.
struct StepDescription {
    std::string_view name;    // the step's node name, "dehaze.minima"
    std::string_view kernel;  // the kernel it dispatches, "dehaze_minima"
    std::size_t inputs = 0;
    pipeline::CachePolicy cache_policy = pipeline::CachePolicy::none;
};

// A node of one step of an operator. `Step` is the operator's enumeration of
// its N steps (stored in 8 bits, values 0 to N - 1); `Description` a row type
// that begins like StepDescription (name, kernel, inputs, cache_policy). The
// derived class supplies version(), output_descriptor, input_region, hash,
// encode_gpu and run_cpu; it hashes the data the step uses, not the step
// number, which the step's name already brings into the node key.
template <typename Step, typename Description, std::size_t N>
class StepNode : public pipeline::Node {
    static_assert(std::is_enum_v<Step> && sizeof(Step) == 1, "a step is an 8-bit enumeration");

  public:
    std::string_view name() const override { return description_->name; }
    std::size_t input_count() const override { return description_->inputs; }
    pipeline::CachePolicy cache_policy() const override { return description_->cache_policy; }

    Step step() const { return step_; }
    const Description& description() const { return *description_; }

  protected:
    // `table` is the operator's constant table, indexed by step.
    StepNode(Step step, const std::array<Description, N>& table)
        : step_(step), description_(&table[checked_index(step)]) {}

  private:
    static std::size_t checked_index(Step step) {
        const auto index = static_cast<std::size_t>(step);
        PALOMIR_CHECK(index < N, "a step node's step is one of its operator's steps");
        return index;
    }

    Step step_;
    const Description* description_;
};

}  // namespace palomir::operators::detail
