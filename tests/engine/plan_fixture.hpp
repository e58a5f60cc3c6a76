#pragma once

// What the planning tests share: picture sources of any size (with or without
// pixels), RAW sources from the fixture files, documents of a source with
// settings changed one by one, requests, and the names of a plan's nodes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/graph.hpp"
#include "raw_fixtures.hpp"

namespace palomir::testing {

// A picture source of that size and orientation whose samples are never
// uploaded: it can be planned, not rendered. The focal length is the shot's,
// as its metadata would give it.
engine::Source sized_picture(std::uint32_t width, std::uint32_t height,
                             io::Orientation orientation = io::Orientation::upright,
                             std::optional<double> focal_length = std::nullopt);

// A picture source with real samples (a smooth colour ramp) on `device`.
engine::Source picture_source(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                              io::Orientation orientation = io::Orientation::upright);

// The decoded source of a RAW fixture file ("nikon_d1.nef"...).
engine::Source raw_fixture(gpu::Device& device, std::string_view name);

// The document a source starts from: the camera default for RAW data, the
// picture default otherwise.
document::EditDocument default_document_of(const engine::Source& source);

// Sets one value of an enabled adjustment.
void set_value(document::EditDocument& document, std::string_view adjustment,
               std::string_view parameter, adjustments::ParameterValue value);
void set_enabled(document::EditDocument& document, std::string_view adjustment, bool enabled);
// Every adjustment disabled.
void disable_all(document::EditDocument& document);

engine::RenderRequest request(engine::RenderPurpose purpose, double scale = 1.0);

// The names of the graph's nodes in order.
std::vector<std::string> node_names(const pipeline::Graph& graph);
// How many nodes of that name the graph holds.
std::size_t count_nodes(const pipeline::Graph& graph, std::string_view name);

// The text detail, or "<missing>".
std::string text_detail(const Error& error, std::string_view key);

// A context over fields the test owns.
struct ContextParts {
    engine::LibraryResources resources;
    engine::BakedResults baked;
    std::vector<engine::PendingBake> bakes;
};

}  // namespace palomir::testing
