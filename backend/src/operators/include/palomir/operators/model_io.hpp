#pragma once

// What crosses between the pipeline graph and machine-learning models, which
// run outside it: the picture as a model sees it ("model.input"), a model's
// stored result brought back as an image ("model.change", resampled to the
// picture's size when it differs) and that result added to the picture at an
// amount ("model.add_change"); and the value encoding that fits scene-referred
// light into the 0-to-1 values models take.
//
// The encoding functions are pure; the builders run on the thread that builds
// the graph. The nodes are immutable and shared between graphs; a ModelChange
// is shared read-only, so any number of renders may read it at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// The samples one model run produced for a picture: three planes of half
// floats (red, then green, then blue), each width x height samples in rows
// top to bottom, in scene-referred linear Rec.2020. The baker writes the
// buffer once, before the change is shared; afterwards nobody writes it.
struct ModelChange {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gpu::Buffer buffer;
    // The content key under which the baker stored the samples; it stands for
    // them in node hashes.
    Hash128 key;

    // The 3 x width x height samples at the start of the buffer, as half-float
    // bit patterns. The buffer must hold them (contract).
    std::span<const std::uint16_t> planes() const;
};

// How one picture's light is fitted into a model's 0-to-1 range.
struct ModelEncoding {
    // The exposure the light is multiplied by, from 0.0625 to 16.
    float scale = 1.0f;
    // The scaled value that the highlight shoulder brings to 1; at least 1.
    float white = 1.0f;
};

// Adds "model.input" behind `image`; Graph::add's result.
Result<pipeline::NodeId> add_model_input(pipeline::Graph& graph, pipeline::NodeId image);

// Adds the nodes that yield `change` (non-null with samples, contract) at
// `size`, the size of the picture it is added to: "model.change", which
// resamples across to size.width itself, then resampling down the height when
// that differs. resample_data's error for a size that cannot be reached, or
// the graph's, comes back unchanged.
Result<pipeline::NodeId> add_model_change(pipeline::Graph& graph,
                                          std::shared_ptr<const ModelChange> change,
                                          pipeline::ImageSize size);

// Adds "model.add_change": image + amount x change on colour. The amount is
// finite and from 0 to 1 (contract).
Result<pipeline::NodeId> add_change(pipeline::Graph& graph, pipeline::NodeId image,
                                    pipeline::NodeId change, double amount);

// The encoding of a picture of `pixels` RGBA pixels (rgba holds at least
// 4 x pixels floats, pixels > 0; contract): the scale that brings the median
// luminance to 0.18 and the white of the 99.9th percentile peak. With
// skip_marked, pixels whose fourth channel is above 0 do not count, unless
// every pixel is marked.
ModelEncoding model_encoding(std::span<const float> rgba, std::size_t pixels, bool skip_marked);

// A linear value as a model code from 0 to 1: scaled, compressed above 0.8
// so that `white` reaches 1, clamped and sRGB-encoded.
float encode_model_value(float value, float scale, float white);

// The inverse of encode_model_value for codes from 0 to 1.
float decode_model_value(float code, float scale, float white);
inline float decode_model_value(float code, const ModelEncoding& encoding) {
    return decode_model_value(code, encoding.scale, encoding.white);
}

}  // namespace palomir::operators
