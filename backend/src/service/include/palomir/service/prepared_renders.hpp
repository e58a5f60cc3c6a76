#pragma once

// What the render service prepares before it asks the engine for a finished
// picture or a measurement: a version's document with a request's operations
// laid over it (PreparedRender), a checked picture request (PreparedPicture),
// a session's document read again from the catalog (RenderInputs) and a
// checked colour sampling (PreparedSampling). Exports and masks computed by
// the model service start from prepare_render and prepare_picture too.
//
// Plain values, made on the host queue and moved to the engine's completions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/engine/color_sampling.hpp"
#include "palomir/engine/coordinate_mapping.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/picture_statistics.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/watermark_overlay.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_frame.hpp"
#include "palomir/pipeline/output_color.hpp"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {

// A stored version's render with a request's operations applied; nothing of
// it is stored.
struct PreparedRender {
    std::reference_wrapper<engine::Engine> engine;
    std::filesystem::path master_file;
    document::EditDocument document;
    engine::LibraryDefinitions definitions;
    // Of the committed document the operations were applied to.
    std::uint32_t revision = 0;
};

// A checked RenderedPicture.
struct PreparedPicture {
    PreparedRender render;
    std::uint32_t long_edge = 0;  // 1 to k_max_picture_edge
    io::PictureColor color = io::PictureColor::srgb;
    // Never linear.
    pipeline::OutputColor output_color;
    std::optional<engine::MaskView> mask;
    std::optional<io::PictureFrame> frame;
    std::optional<engine::Watermark> watermark;
    bool leaves_out_unavailable = false;
    bool hdr = false;
};

// What an engine operation on a session's current document needs.
struct RenderInputs {
    std::reference_wrapper<engine::Engine> engine;
    std::filesystem::path master_file;
    // The committed document with the draft applied.
    document::EditDocument document;
    engine::LibraryDefinitions definitions;
};

// Where a requested point's sample lies in the engine's answer; a point that
// does not map into the stage's space is not sent (index 0, not present).
struct SampleSlot {
    std::uint64_t index = 0;
    bool present = false;
};

struct PreparedSampling {
    RenderInputs inputs;
    engine::Engine::ColorSampling sampling;
    // One a requested point, in request order.
    std::vector<SampleSlot> slots;
    // The session's photo is camera raw data.
    bool raw = false;
};

// The longest edge of a rendered picture.
inline constexpr std::uint32_t k_max_picture_edge = 8192;

// The engine's output settings for a prepared picture, 8 bits a channel
// without output sharpening; its watermark and mask are moved out. `hdr` asks
// for the HDR rendition.
engine::PictureOutput picture_output(PreparedPicture& picture, bool hdr);

// The statistics as the wire gives them, field by field.
v1::ImageStatistics image_statistics_message(const engine::PictureStatistics& statistics);

// The engine's space of a wire value. Errors: INVALID_ARGUMENT `argument` "no
// known coordinate space" for the unspecified value and unknown numbers.
Result<engine::CoordinateSpace> coordinate_space_from_message(v1::CoordinateSpace space,
                                                              std::string_view argument);

}  // namespace palomir::service::detail
