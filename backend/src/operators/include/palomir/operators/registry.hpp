#pragma once

// The operator registry: every operator of the render pipeline, in the order the
// pipeline applies them, with the version of its rendering behaviour, its
// pipeline stage and the adjustments whose settings drive it. Edit documents pin
// these versions, the module service lists them and the planner walks them.
//
// The registry is constant data with static lifetime: the records, their ids and
// their adjustment ids are never freed or changed, so any thread may read them at
// any time without locking, and pointers and spans into them stay valid for the
// life of the process.

#include <cstdint>
#include <span>
#include <string_view>

namespace palomir::operators {

// The ten stages of the pipeline, in the order it runs them. This order is not
// the numbering of the wire enumeration, which puts geometry before retouch.
enum class PipelineStage : std::uint8_t {
    source = 0,
    raw = 1,
    scene_input = 2,
    restoration = 3,
    retouch = 4,
    geometry = 5,
    global_adjustments = 6,
    local_adjustments = 7,
    look = 8,
    output = 9,
};

// One operator of the pipeline.
struct OperatorRecord {
    std::string_view id;    // snake_case, unique within the registry
    std::uint32_t version;  // at least 1; what documents pin
    PipelineStage stage;
    // Adjustments of the catalogue whose settings touch this operator; possibly
    // empty, and one adjustment may drive several operators.
    std::span<const std::string_view> adjustment_ids;
};

// The 35 records in pipeline order. Allocates nothing; always the same span.
std::span<const OperatorRecord> operator_registry();

// The first record whose id equals `id` byte for byte (case-sensitive), or null.
const OperatorRecord* find_operator(std::string_view id);

// "source", "raw", "scene_input" ... "output". A value outside the enumeration is
// a contract failure.
std::string_view pipeline_stage_name(PipelineStage stage);

}  // namespace palomir::operators
