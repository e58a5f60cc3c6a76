// The wire forms the render sessions take and give: viewports and mask
// displays in, frames and pending stages out, and the operations of a draft.

#include <cmath>
#include <utility>

#include "palomir/document/message.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "palomir/wire/api_error.hpp"

namespace palomir::service::detail {
namespace {

// Cannot fail, so a viewport with an unfamiliar value still renders. The way back through
// primaries_message is not exact: an unspecified value becomes display_p3 here and is written out
// as DISPLAY_P3.
pipeline::OutputPrimaries primaries_of(v1::OutputPrimaries primaries) {
    switch (primaries) {
        case v1::OUTPUT_PRIMARIES_REC2020:
            return pipeline::OutputPrimaries::rec2020;
        case v1::OUTPUT_PRIMARIES_SRGB:
            return pipeline::OutputPrimaries::srgb;
        case v1::OUTPUT_PRIMARIES_ADOBE_RGB:
            return pipeline::OutputPrimaries::adobe_rgb;
        default:
            // Unspecified and unknown values show on a wide-gamut display.
            return pipeline::OutputPrimaries::display_p3;
    }
}

// Unspecified and unknown values become linear. That suits a live viewport; prepare_picture, which
// makes picture files, refuses linear output.
pipeline::TransferFunction transfer_of(v1::TransferFunction transfer) {
    switch (transfer) {
        case v1::TRANSFER_FUNCTION_SRGB:
            return pipeline::TransferFunction::srgb;
        case v1::TRANSFER_FUNCTION_ADOBE_RGB:
            return pipeline::TransferFunction::adobe_rgb;
        default:
            return pipeline::TransferFunction::linear;
    }
}

// The default stands for display_p3. A value added to the engine's enum needs its own case, or
// frames would report it as Display P3.
v1::OutputPrimaries primaries_message(pipeline::OutputPrimaries primaries) {
    switch (primaries) {
        case pipeline::OutputPrimaries::rec2020:
            return v1::OUTPUT_PRIMARIES_REC2020;
        case pipeline::OutputPrimaries::srgb:
            return v1::OUTPUT_PRIMARIES_SRGB;
        case pipeline::OutputPrimaries::adobe_rgb:
            return v1::OUTPUT_PRIMARIES_ADOBE_RGB;
        default:
            return v1::OUTPUT_PRIMARIES_DISPLAY_P3;
    }
}

// The inverse of transfer_of for the three functions it yields; here the default stands for
// linear, so a new engine value needs its own case too.
v1::TransferFunction transfer_message(pipeline::TransferFunction transfer) {
    switch (transfer) {
        case pipeline::TransferFunction::srgb:
            return v1::TRANSFER_FUNCTION_SRGB;
        case pipeline::TransferFunction::adobe_rgb:
            return v1::TRANSFER_FUNCTION_ADOBE_RGB;
        default:
            return v1::TRANSFER_FUNCTION_LINEAR;
    }
}

// Add appends to what a field already holds, so the message has to be a new one. frame_message
// passes submessages it has just created.
void fill_histogram(const operators::FrameHistogram& histogram, v1::FrameHistogram& message) {
    message.set_pixels(histogram.pixels);
    message.mutable_red()->Add(histogram.red.begin(), histogram.red.end());
    message.mutable_green()->Add(histogram.green.begin(), histogram.green.end());
    message.mutable_blue()->Add(histogram.blue.begin(), histogram.blue.end());
    message.mutable_luminance()->Add(histogram.luminance.begin(), histogram.luminance.end());
    message.mutable_low()->Add(histogram.low.begin(), histogram.low.end());
    message.mutable_high()->Add(histogram.high.begin(), histogram.high.end());
}

// Both ends count as valid. Negative zero passes as well, since -0.0 >= 0.0 holds, which is why
// the colour is normalised after this test.
bool is_channel(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

}  // namespace

// Serves both live viewports and rendered pictures. The error arguments start with "mask." because
// the message is nested under that field in both requests.
Result<engine::MaskView> mask_display_from_message(const v1::MaskDisplay& message) {
    if (message.local_adjustment_id().empty()) {
        return invalid_argument("mask.local_adjustment_id", "a mask names its local adjustment",
                                "an argument is not valid");
    }
    engine::MaskView view;
    view.local_adjustment_id = message.local_adjustment_id();
    // Presence is tested because an absent field would read as its default value and look like a
    // part the client chose.
    if (message.has_part()) view.part = message.part();
    // The engine takes the mode as a number: 0 lays the mask over the picture, 1 shows it alone. A
    // client that sends no mode gets the overlay.
    switch (message.mode()) {
        case v1::MASK_DISPLAY_MODE_UNSPECIFIED:
        case v1::MASK_DISPLAY_MODE_OVERLAY:
            view.mode = 0;
            break;
        case v1::MASK_DISPLAY_MODE_MASK:
            view.mode = 1;
            break;
        default:
            return invalid_argument("mask.mode", "the mask is shown over the picture or alone",
                                    "an argument is not valid");
    }
    // Full red unless the client sends a colour.
    view.color = {1.0, 0.0, 0.0};
    if (message.has_color()) {
        const v1::SrgbColor& color = message.color();
        if (!is_channel(color.red()) || !is_channel(color.green()) || !is_channel(color.blue())) {
            return invalid_argument("mask.color", "each channel of the colour is from 0 to 1",
                                    "an argument is not valid");
        }
        // Adding 0 turns a negative zero into a plain one.
        view.color = {color.red() + 0.0, color.green() + 0.0, color.blue() + 0.0};
    }
    // A percent that was never set reads as 0, so 0 has to mean the usual half opacity and cannot
    // ask for an invisible mask. The scale is percent, not a fraction: 25 becomes 0.25, while 0.5
    // becomes 0.005. NaN, infinities, negative values and anything above 100 reach the error.
    const double percent = message.opacity_percent();
    if (percent == 0.0) {
        view.opacity = 0.5;
    } else if (std::isfinite(percent) && percent > 0.0 && percent <= 100.0) {
        view.opacity = percent / 100.0;
    } else {
        return invalid_argument("mask.opacity_percent", "the opacity is above 0 and at most 100 %",
                                "an argument is not valid");
    }
    return view;
}

// Keeps the order of the messages and stops at the first that does not convert, so the caller gets
// the full list or an error. An empty list gives an empty vector, which set_draft relies on to
// clear a draft.
Result<std::vector<document::Operation>> operations_from_message(
    const google::protobuf::RepeatedPtrField<v1::Operation>& messages) {
    std::vector<document::Operation> operations;
    operations.reserve(static_cast<std::size_t>(messages.size()));
    for (const v1::Operation& message : messages) {
        Result<document::Operation> operation = document::operation_from_message(message);
        if (!operation.ok()) return operation.error();
        operations.push_back(std::move(operation).value());
    }
    return operations;
}

// Size, scale and position are copied as sent; the mask is the one part that can make the
// conversion fail.
Result<engine::Viewport> viewport_from_message(const v1::Viewport& message) {
    engine::Viewport viewport;
    viewport.size = {.width = message.size().width(), .height = message.size().height()};
    viewport.scale = message.scale();
    viewport.x = message.x();
    viewport.y = message.y();
    // An absent colour target reads as an empty message and gives Display P3, linear, with a peak
    // of 1.0. A peak of 4.0 is kept; 0 and negative values also become 1.0.
    const v1::ColorTarget& target = message.color_target();
    viewport.output_color = {.primaries = primaries_of(target.primaries()),
                             .transfer = transfer_of(target.transfer())};
    // A NaN fails the comparison too.
    viewport.peak = target.peak() > 0.0 ? target.peak() : 1.0;
    viewport.histogram = message.histogram();
    viewport.curve_histogram = message.curve_histogram();
    viewport.clipping = message.clipping();
    // Without this test an absent mask would read as an empty one and be refused for naming no
    // local adjustment.
    if (message.has_mask()) {
        Result<engine::MaskView> mask = mask_display_from_message(message.mask());
        if (!mask.ok()) return mask.error();
        viewport.mask = std::move(mask).value();
    }
    return viewport;
}

// Used for the stages listed on a frame and for the answer of get_pending, so both describe a
// stage alike. Failure and progress are written when the engine gives them and left unset
// otherwise.
v1::PendingStage pending_stage_message(const engine::PendingStage& stage) {
    v1::PendingStage message;
    message.set_adjustment(stage.adjustment);
    message.set_item(stage.item);
    message.set_model_id(stage.model_id);
    if (stage.failure.has_value()) *message.mutable_failure() = wire::error_message(*stage.failure);
    if (stage.progress.has_value()) message.set_progress(*stage.progress);
    return message;
}

// Describes a rendered frame to the client that holds the session. Colours go through
// primaries_message and transfer_message, so the target states what the frame was rendered for,
// with the defaults already filled in.
v1::Frame frame_message(const std::string& session_id, const engine::RenderFrame& frame) {
    v1::Frame message;
    message.set_session_id(session_id);
    v1::PixelRegion& region = *message.mutable_region();
    region.set_x(frame.region.x);
    region.set_y(frame.region.y);
    region.set_width(frame.region.width);
    region.set_height(frame.region.height);
    message.mutable_output_size()->set_width(frame.output_size.width);
    message.mutable_output_size()->set_height(frame.output_size.height);
    message.mutable_source_size()->set_width(frame.source_size.width);
    message.mutable_source_size()->set_height(frame.source_size.height);
    message.set_scale(frame.scale);
    v1::ColorTarget& target = *message.mutable_color_target();
    target.set_primaries(primaries_message(frame.output_color.primaries));
    target.set_transfer(transfer_message(frame.output_color.transfer));
    target.set_peak(frame.peak);
    message.set_revision(frame.revision);
    message.set_draft(frame.draft);
    message.set_draft_number(frame.draft_number);
    // Written without conversion, so the engine's duration has to be in nanoseconds already.
    message.set_duration_ns(frame.duration);
    v1::RenderStatistics& statistics = *message.mutable_statistics();
    statistics.set_tiles(frame.statistics.tiles);
    // The engine's count of encoded nodes goes out under the name nodes_computed.
    statistics.set_nodes_computed(frame.statistics.encoded_nodes);
    statistics.set_cache_hits(frame.statistics.cache_hits);
    statistics.set_submissions(frame.statistics.submissions);
    statistics.set_peak_heap_bytes(frame.statistics.peak_heap_bytes);
    for (const engine::PendingStage& stage : frame.pending) {
        *message.add_pending() = pending_stage_message(stage);
    }
    // mutable_histogram creates the submessage, so it is called only when there is a histogram; a
    // client can then tell an absent one from one full of zeros. The curve histogram below follows
    // the same rule.
    if (frame.histogram.has_value()) fill_histogram(*frame.histogram, *message.mutable_histogram());
    message.set_reference_white(frame.reference_white);
    message.set_histogram_stops(frame.histogram_stops);
    if (frame.curve_histogram.has_value()) {
        fill_histogram(*frame.curve_histogram, *message.mutable_curve_histogram());
    }
    // The message tells whether the frame has a clipping map, not what is in it.
    message.set_clipping_map(frame.clipping_map != nullptr);
    return message;
}

}  // namespace palomir::service::detail
