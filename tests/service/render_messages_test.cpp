// The wire conversions of the render sessions: mask displays, viewports,
// draft operations, frames and pending stages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error_details.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/render.pb.h"
#include "special_numbers.hpp"

namespace palomir::service::detail {
namespace {

using palomir::testing::k_nan;

using testing::detail_text;

// Sets the id alone, so each test starts from a message whose mode, colour, opacity and part are
// unset and changes just the field it is about.
v1::MaskDisplay mask(std::string id) {
    v1::MaskDisplay message;
    message.set_local_adjustment_id(std::move(id));
    return message;
}

// The first conversion leaves mode, colour and opacity unset and expects mode 0, pure red and half
// opacity. The second sets all three on the same message, so a value that merely echoed the
// defaults would fail.
TEST(MaskDisplayFromMessage, FillsTheDefaults) {
    v1::MaskDisplay message = mask("local-1");
    message.set_part(2);
    const engine::MaskView view = mask_display_from_message(message).value();
    EXPECT_EQ(view.local_adjustment_id, "local-1");
    EXPECT_EQ(view.part, std::optional<std::uint64_t>(2));
    EXPECT_EQ(view.mode, 0);
    EXPECT_EQ(view.color, (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_EQ(view.opacity, 0.5);

    message.set_mode(v1::MASK_DISPLAY_MODE_MASK);
    // The wire carries percent and the engine a fraction: 100.0 becomes 1.0, and the unset case
    // above gives 0.5.
    message.set_opacity_percent(100.0);
    // Negative zero is in range, so it is accepted, but it must come out as plain zero.
    message.mutable_color()->set_red(-0.0);
    message.mutable_color()->set_green(1.0);
    message.mutable_color()->set_blue(0.25);
    const engine::MaskView alone = mask_display_from_message(message).value();
    EXPECT_EQ(alone.mode, 1);
    EXPECT_EQ(alone.opacity, 1.0);
    // The array comparison below cannot catch a surviving sign, because -0.0 == 0.0 holds; only
    // signbit tells them apart.
    EXPECT_FALSE(std::signbit(alone.color[0]));
    EXPECT_EQ(alone.color, (std::array<double, 3>{0.0, 1.0, 0.25}));
}

// Every case is refused with the same code and message, so the "argument" detail is the one thing
// that names the field at fault.
TEST(MaskDisplayFromMessage, RefusesTheFirstFieldAtFault) {
    struct Case {
        const char* name;
        v1::MaskDisplay message;
        const char* argument;
    };
    std::vector<Case> cases;
    // No id is reported before a bad mode and opacity.
    v1::MaskDisplay unnamed = mask("");
    // The cast puts a number on the wire that the conversion does not accept as a mode; 0 and 1
    // are the ones accepted above.
    unnamed.set_mode(static_cast<v1::MaskDisplayMode>(3));
    unnamed.set_opacity_percent(-1);
    cases.push_back({"no id", unnamed, "mask.local_adjustment_id"});
    v1::MaskDisplay mode = mask("m");
    mode.set_mode(static_cast<v1::MaskDisplayMode>(3));
    cases.push_back({"mode 3", mode, "mask.mode"});
    // One value just over 1, one below 0, and NaN. Every ordered comparison with NaN is false, so
    // a check written as `c < 0 || c > 1` would let it through; the range has to be tested as
    // "inside", not "outside". The detail names the colour as a whole, not the channel.
    for (const double channel : {1.0000001, k_nan, -0.1}) {
        v1::MaskDisplay colored = mask("m");
        colored.mutable_color()->set_green(channel);
        cases.push_back({"colour", colored, "mask.color"});
    }
    // Covers both ends of 0 to 100, plus NaN and infinity. Here 100.5 would otherwise turn into an
    // opacity of 1.005.
    for (const double percent : {100.5, -1.0, k_nan, std::numeric_limits<double>::infinity()}) {
        v1::MaskDisplay faint = mask("m");
        faint.set_opacity_percent(percent);
        cases.push_back({"opacity", faint, "mask.opacity_percent"});
    }
    for (const Case& refused : cases) {
        const Result<engine::MaskView> result = mask_display_from_message(refused.message);
        // Fatal, because the checks after it read error(), which a successful result does not
        // have.
        ASSERT_FALSE(result.ok()) << refused.name;
        EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument) << refused.name;
        EXPECT_EQ(result.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_text(result.error(), "argument"), refused.argument) << refused.name;
    }
}

// Colour settings are never a reason to refuse in these rows: an unknown number or an unusable
// peak falls back to a default. A bad mask, at the end, does refuse the whole viewport.
TEST(ViewportFromMessage, MapsColourTargetsAndTakesUnusablePeaksAsStandardWhite) {
    struct Case {
        int primaries;
        int transfer;
        double peak;
        pipeline::OutputPrimaries want_primaries;
        pipeline::TransferFunction want_transfer;
        double want_peak;
    };
    using P = pipeline::OutputPrimaries;
    using T = pipeline::TransferFunction;
    // Columns are the wire numbers and peak, then what they must become. Zero and the unlisted 9
    // both give Display P3 primaries, and transfers 0 and 9 give linear. Peaks of 0, -1 and NaN
    // all become 1.0, while 4.0 and 2.5 pass unchanged. The wire and pipeline enums are matched by
    // name, so a reordering of either must not shift a row.
    const Case cases[] = {
        {0, 0, 0.0, P::display_p3, T::linear, 1.0},    {1, 2, 4.0, P::rec2020, T::srgb, 4.0},
        {2, 3, 2.5, P::display_p3, T::adobe_rgb, 2.5}, {3, 1, -1.0, P::srgb, T::linear, 1.0},
        {4, 9, k_nan, P::adobe_rgb, T::linear, 1.0},   {9, 1, 0.0, P::display_p3, T::linear, 1.0},
    };
    for (const Case& row : cases) {
        v1::Viewport message;
        message.mutable_size()->set_width(300);
        message.mutable_size()->set_height(200);
        message.set_scale(0.5);
        message.set_x(10);
        message.set_y(20);
        message.set_histogram(true);
        message.mutable_color_target()->set_primaries(
            static_cast<v1::OutputPrimaries>(row.primaries));
        message.mutable_color_target()->set_transfer(
            static_cast<v1::TransferFunction>(row.transfer));
        message.mutable_color_target()->set_peak(row.peak);
        const engine::Viewport viewport = viewport_from_message(message).value();
        EXPECT_EQ(viewport.output_color.primaries, row.want_primaries) << row.primaries;
        EXPECT_EQ(viewport.output_color.transfer, row.want_transfer) << row.transfer;
        EXPECT_EQ(viewport.peak, row.want_peak);
        // The same geometry goes in with every row, which shows that a colour fallback leaves
        // size, scale and position alone.
        EXPECT_EQ(viewport.size, (pipeline::ImageSize{.width = 300, .height = 200}));
        EXPECT_EQ(viewport.scale, 0.5);
        EXPECT_EQ(viewport.x, 10U);
        EXPECT_EQ(viewport.y, 20U);
        EXPECT_TRUE(viewport.histogram);
        // Neither clipping nor a mask was set on the message; an absent mask has to stay absent
        // rather than become a mask with default values.
        EXPECT_FALSE(viewport.clipping);
        EXPECT_FALSE(viewport.mask.has_value());
    }
    v1::Viewport masked;
    *masked.mutable_mask() = mask("");
    const Result<engine::Viewport> refused = viewport_from_message(masked);
    ASSERT_FALSE(refused.ok());
    // The mask's own error comes through with its field path, so the caller sees the same argument
    // name as from converting the mask directly.
    EXPECT_EQ(detail_text(refused.error(), "argument"), "mask.local_adjustment_id");
}

TEST(OperationsFromMessage, ConvertsInOrderAndStopsAtTheFirstFailure) {
    google::protobuf::RepeatedPtrField<v1::Operation> messages;
    // An empty list is a valid input and gives an empty result, not an error.
    EXPECT_TRUE(operations_from_message(messages).value().empty());
    v1::Operation& exposure = *messages.Add();
    exposure.mutable_set_parameter()->set_adjustment("exposure");
    exposure.mutable_set_parameter()->set_parameter("exposure_ev");
    exposure.mutable_set_parameter()->mutable_value()->set_number(1.0);
    EXPECT_EQ(operations_from_message(messages).value().size(), 1U);
    messages.Add();  // says nothing
    // One valid operation now precedes the empty one, yet the result is an error: the operations
    // already converted are not returned as a partial list.
    const Result<std::vector<document::Operation>> refused = operations_from_message(messages);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "the operation says nothing");
}

// Gives most fields a distinct value, so that a field copied from the wrong source shows up as a
// mismatch.
TEST(FrameMessage, CarriesTheFrameAndFallsBackToDisplayP3) {
    engine::RenderFrame frame;
    frame.region = {.x = 1, .y = 2, .width = 30, .height = 20};
    frame.output_size = {.width = 60, .height = 40};
    frame.source_size = {.width = 96, .height = 64};
    // Agrees with the sizes above, 60 / 96 = 40 / 64 = 0.625, and is exact in binary, so the
    // comparison below can be for equality.
    frame.scale = 0.625;
    // The number 7 stands for primaries the conversion has no wire value for, and the message must
    // then say Display P3. The transfer function beside it is still carried as it is.
    frame.output_color = {.primaries = static_cast<pipeline::OutputPrimaries>(7),
                          .transfer = pipeline::TransferFunction::srgb};
    frame.peak = 2.0;
    frame.revision = 3;
    frame.draft = true;
    frame.draft_number = 5;
    frame.duration = 1234;
    frame.statistics.tiles = 4;
    frame.statistics.encoded_nodes = 17;
    frame.statistics.cache_hits = 2;
    frame.statistics.submissions = 1;
    frame.statistics.peak_heap_bytes = 4096;
    // The two pending stages are opposites: this one has progress and no failure, the next a
    // failure and no progress. Together they show that each optional reaches the wire as presence,
    // not as an empty error or a progress of 0.
    frame.pending.push_back({.adjustment = "denoise",
                             .item = "",
                             .model_id = "denoise-1",
                             .failure = std::nullopt,
                             .progress = 0.25});
    frame.pending.push_back({.adjustment = "ai_select",
                             .item = "local-1",
                             .model_id = "segment-1",
                             .failure = Error(ErrorCode::not_found, "the model is not installed"),
                             .progress = std::nullopt});
    operators::FrameHistogram histogram;
    // The region's pixel count, 30 × 20 = 600.
    histogram.pixels = 600;
    // Fills the last red bin, so a conversion that stopped one bin short would be caught.
    histogram.red[255] = 7;
    histogram.high[0] = 7;
    frame.histogram = histogram;
    frame.reference_white = 0.5;
    frame.histogram_stops = 2.0;

    const v1::Frame message = frame_message("session-4", frame);
    EXPECT_EQ(message.session_id(), "session-4");
    EXPECT_EQ(message.region().x(), 1U);
    EXPECT_EQ(message.region().height(), 20U);
    EXPECT_EQ(message.output_size().width(), 60U);
    EXPECT_EQ(message.source_size().height(), 64U);
    EXPECT_EQ(message.scale(), 0.625);
    EXPECT_EQ(message.color_target().primaries(), v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    EXPECT_EQ(message.color_target().transfer(), v1::TRANSFER_FUNCTION_SRGB);
    EXPECT_EQ(message.color_target().peak(), 2.0);
    EXPECT_EQ(message.revision(), 3U);
    EXPECT_TRUE(message.draft());
    EXPECT_EQ(message.draft_number(), 5U);
    EXPECT_EQ(message.duration_ns(), 1234U);
    // The engine's encoded_nodes goes out under another name, nodes_computed.
    EXPECT_EQ(message.statistics().nodes_computed(), 17U);
    EXPECT_EQ(message.statistics().peak_heap_bytes(), 4096U);
    // Fatal, since the indexed reads after it need both entries to exist.
    ASSERT_EQ(message.pending_size(), 2);
    EXPECT_EQ(message.pending(0).model_id(), "denoise-1");
    EXPECT_FALSE(message.pending(0).has_failure());
    EXPECT_EQ(message.pending(0).progress(), 0.25);
    EXPECT_EQ(message.pending(1).item(), "local-1");
    EXPECT_TRUE(message.pending(1).has_failure());
    EXPECT_FALSE(message.pending(1).has_progress());
    ASSERT_TRUE(message.has_histogram());
    EXPECT_EQ(message.histogram().pixels(), 600U);
    // All 256 bins are sent, zeros included, so a reader can use the position as the bin number.
    // The `high` counts likewise go out as all three, though only the first is set.
    EXPECT_EQ(message.histogram().red_size(), 256);
    EXPECT_EQ(message.histogram().red(255), 7U);
    EXPECT_EQ(message.histogram().high_size(), 3);
    // The frame was given no curve histogram, so the message must leave the field absent instead
    // of sending an empty one.
    EXPECT_FALSE(message.has_curve_histogram());
    EXPECT_EQ(message.reference_white(), 0.5);
    EXPECT_EQ(message.histogram_stops(), 2.0);
    EXPECT_FALSE(message.clipping_map());
}

}  // namespace
}  // namespace palomir::service::detail
