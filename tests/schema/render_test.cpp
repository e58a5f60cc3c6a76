// Render records: declaration order, presence, packing and the JSON forms that
// frames, masks and pending stages travel in.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palomir/v1/render.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using google::protobuf::FieldDescriptor;

// Looks up the render schema in the generated descriptor pool and holds its declarations against
// fixed expectations, then encodes a few of its messages as binary and JSON. The first four tests
// walk descriptors, two of them adding a small encoding check. The last two work only on messages:
// builders feed a table of exact JSON texts, and undefined enumerator numbers are sent through
// both decoders. The tests share no state, so they can run alone or in any order.
TEST(RenderRecords, DeclaresItsMessagesThenItsEnumerationsInOrder) {
    // The look-up gives null when the pool lacks the file; the fatal check ends the test before
    // the next line dereferences it.
    ASSERT_NE(testing::schema_file("render"), nullptr);
    const auto& file = *testing::schema_file("render");
    // Comparing vectors makes the order count as well as the names, so swapping two imports or
    // declarations in the schema fails here.
    EXPECT_EQ(testing::import_names(file),
              (std::vector<std::string>{"palomir/v1/document.proto", "palomir/v1/error.proto"}));

    EXPECT_EQ(testing::message_names(file),
              (std::vector<std::string>{"ImageSize", "PixelRegion", "ColorTarget", "Viewport",
                                        "MaskDisplay", "Frame", "FrameHistogram", "PendingStage",
                                        "RenderStatistics", "ImageStatistics"}));

    EXPECT_EQ(testing::enumeration_names(file),
              (std::vector<std::string>{"OutputPrimaries", "TransferFunction", "MaskDisplayMode"}));
    EXPECT_EQ(file.service_count(), 0);
}

// Every message numbers its fields 1, 2, 3 ... in declaration order, and nothing
// is deprecated, so the numbers leave no gap a later field could fall into.
TEST(RenderRecords, FieldsAreNumberedConsecutivelyInDeclarationOrder) {
    ASSERT_NE(testing::schema_file("render"), nullptr);
    const auto& file = *testing::schema_file("render");
    for (int m = 0; m < file.message_type_count(); ++m) {
        const auto& type = *file.message_type(m);
        for (int i = 0; i < type.field_count(); ++i) {
            // The index starts at 0 and field numbers at 1, so the third field (i = 2) must carry
            // number 3. EXPECT lets the loop go on and name every field that is off.
            EXPECT_EQ(type.field(i)->number(), i + 1) << type.field(i)->full_name();
            EXPECT_FALSE(type.field(i)->options().deprecated()) << type.field(i)->full_name();
        }
    }
}

TEST(RenderRecords, RepeatedScalarsArePacked) {
    ASSERT_NE(testing::schema_file("render"), nullptr);
    const auto& file = *testing::schema_file("render");
    // Counts the fields that reach the packed check, so that the loop cannot pass by finding
    // nothing to test.
    int repeated_scalars = 0;
    for (int m = 0; m < file.message_type_count(); ++m) {
        const auto& type = *file.message_type(m);
        for (int i = 0; i < type.field_count(); ++i) {
            const auto& field = *type.field(i);
            // Message fields, map entries among them, have no packed form. A repeated string would
            // pass this filter and fail below, because only numeric, bool and enumeration fields
            // can be packed.
            if (!field.is_repeated() || field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                continue;
            ++repeated_scalars;
            EXPECT_TRUE(field.is_packed()) << field.full_name();
        }
    }
    // Adding or removing a repeated scalar in any message of the schema means changing this number
    // too.
    EXPECT_EQ(repeated_scalars, 10);  // six of FrameHistogram, four of ImageStatistics

    // On the wire: one length-delimited record (field 2, wire type 2) holding the bins.
    v1::FrameHistogram histogram;
    // 300 is there because it needs two varint bytes: 300 = 2 * 128 + 44, written as 0xac (44 with
    // the continuation bit) and then 0x02. With one byte each for 1 and 2, the payload is the 4
    // bytes that the length states.
    for (const std::uint64_t count : {1u, 2u, 300u}) histogram.add_red(count);
    // The tag 0x12 is 2 << 3 | 2. The unset pixel count and the empty lists add no bytes, so the
    // record is the whole message.
    EXPECT_EQ(histogram.SerializeAsString(), std::string("\x12\x04\x01\x02\xac\x02", 6));
}

// Only the selected mask part and a stage's progress tell "unset" from zero: part 0
// is the first part, progress 0 is a started computation.
TEST(RenderRecords, OnlyMaskPartAndStageProgressHaveExplicitPresence) {
    ASSERT_NE(testing::schema_file("render"), nullptr);
    const auto& file = *testing::schema_file("render");
    std::set<std::string> with_presence;
    for (int m = 0; m < file.message_type_count(); ++m) {
        const auto& type = *file.message_type(m);
        // The "real" count leaves out the synthetic oneof that the compiler makes for each proto3
        // `optional` field; the plain count would be 1 for a message with one such field.
        EXPECT_EQ(type.real_oneof_decl_count(), 0) << type.full_name();
        for (int i = 0; i < type.field_count(); ++i) {
            const auto& field = *type.field(i);
            // Singular message fields always have presence and repeated ones never do, so only
            // singular scalars tell anything here.
            if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE || field.is_repeated())
                continue;
            if (field.has_presence()) {
                with_presence.insert(field.full_name());
                // Shows that the presence comes from the `optional` keyword and not from
                // membership of a oneof.
                EXPECT_TRUE(field.has_optional_keyword()) << field.full_name();
            }
        }
    }
    EXPECT_EQ(with_presence, (std::set<std::string>{"palomir.v1.MaskDisplay.part",
                                                    "palomir.v1.PendingStage.progress"}));

    v1::MaskDisplay mask;
    // Setting 0 explicitly marks the field as present, so it is written to the wire; without
    // presence the encoder would drop the zero and the decoded message could not tell it from
    // unset.
    mask.set_part(0);
    v1::MaskDisplay decoded;
    ASSERT_TRUE(decoded.ParseFromString(mask.SerializeAsString()));
    EXPECT_TRUE(decoded.has_part());
    v1::MaskDisplay from_json;
    ASSERT_TRUE(testing::from_strict_json(R"({"localAdjustmentId":"sky","part":0})", &from_json));
    EXPECT_TRUE(from_json.has_part());
    EXPECT_EQ(from_json.part(), 0u);
}

// Returns the base type that JsonCase::build yields. The part is set to 0 because that is the
// value which would look the same as unset if presence were lost.
std::unique_ptr<google::protobuf::Message> mask_with_part(bool with_part) {
    auto mask = std::make_unique<v1::MaskDisplay>();
    mask->set_local_adjustment_id("sky");
    if (with_part) mask->set_part(0);
    return mask;
}

std::unique_ptr<google::protobuf::Message> stage_with_progress(bool with_progress) {
    auto stage = std::make_unique<v1::PendingStage>();
    stage->set_adjustment("denoise");
    stage->set_model_id("scunet-color-real");
    // Calling the setter is what makes the field present; the value equals the default.
    if (with_progress) stage->set_progress(0.0);
    return stage;
}

TEST(RenderRecords, PrintsInTheApiJsonForm) {
    // The comparison is of exact text, so member order and spacing count. Each entry builds its
    // message only when expect_api_json reaches it.
    const testing::JsonCase cases[] = {
        {"mask part unset is left out", [] { return mask_with_part(false); },
         R"({"localAdjustmentId":"sky","mode":"MASK_DISPLAY_MODE_UNSPECIFIED",)"
         R"("opacityPercent":0})"},
        // Members with explicit presence print after the others.
        {"mask part 0 is printed", [] { return mask_with_part(true); },
         R"({"localAdjustmentId":"sky","mode":"MASK_DISPLAY_MODE_UNSPECIFIED",)"
         R"("opacityPercent":0,"part":0})"},
        {"progress unset is left out", [] { return stage_with_progress(false); },
         R"({"adjustment":"denoise","item":"","modelId":"scunet-color-real"})"},
        {"progress 0 is printed", [] { return stage_with_progress(true); },
         R"({"adjustment":"denoise","item":"","modelId":"scunet-color-real","progress":0})"},
        {"default colour target names its enumerators",
         [] { return std::make_unique<v1::ColorTarget>(); },
         R"({"primaries":"OUTPUT_PRIMARIES_UNSPECIFIED",)"
         R"("transfer":"TRANSFER_FUNCTION_UNSPECIFIED","peak":0})"},
        {"histogram bins are quoted 64-bit numbers",
         [] {
             auto histogram = std::make_unique<v1::FrameHistogram>();
             histogram->set_pixels(2);
             // Equal counts stay separate entries, hence two "1" strings in the expected list.
             histogram->add_red(1);
             histogram->add_red(1);
             return histogram;
         },
         R"({"pixels":"2","red":["1","1"],"green":[],"blue":[],"luminance":[],"low":[],)"
         R"("high":[]})"},
        // Statistics are always sent, even with every counter at 0; the histograms
        // only when the viewport asked for them.
        {"frame with empty statistics and no histogram",
         [] {
             auto frame = std::make_unique<v1::Frame>();
             frame->set_session_id("session-1");
             // Creates the submessage and so marks it present, though nothing is set in it.
             // Without this call the "statistics" member would be missing from the JSON, as the
             // untouched histogram is.
             frame->mutable_statistics();
             frame->set_reference_white(0.75);
             frame->set_histogram_stops(4);
             frame->set_draft_number(3);
             return frame;
         },
         R"({"sessionId":"session-1","scale":0,"revision":0,"draft":false,"durationNs":"0",)"
         R"("statistics":{"tiles":0,"nodesComputed":0,"cacheHits":0,"submissions":0,)"
         R"("peakHeapBytes":"0"},"pending":[],"referenceWhite":0.75,"clippingMap":false,)"
         R"("histogramStops":4,"draftNumber":"3"})"},
    };
    testing::expect_api_json(cases);
}

// Numbers an enumeration does not define must reach the host intact: undefined
// primaries and transfers fall back to the defaults, an undefined mask mode is
// refused, and neither can happen if decoding dropped the value.
TEST(RenderRecords, UndefinedEnumeratorNumbersSurviveDecoding) {
    v1::Viewport viewport;
    // Generated proto3 enumerations have a fixed int base, so the cast can hold a number that no
    // enumerator names.
    viewport.mutable_color_target()->set_primaries(static_cast<v1::OutputPrimaries>(9));
    viewport.mutable_color_target()->set_transfer(static_cast<v1::TransferFunction>(7));
    viewport.mutable_mask()->set_mode(static_cast<v1::MaskDisplayMode>(3));

    v1::Viewport decoded;
    ASSERT_TRUE(decoded.ParseFromString(viewport.SerializeAsString()));
    // Compared as plain integers, since no enumerator exists to compare with.
    EXPECT_EQ(static_cast<int>(decoded.color_target().primaries()), 9);
    EXPECT_EQ(static_cast<int>(decoded.color_target().transfer()), 7);
    EXPECT_EQ(static_cast<int>(decoded.mask().mode()), 3);

    v1::Viewport from_json;
    // JSON may give an enumeration as a bare number. Strict reading refuses unknown member names,
    // yet must still accept 9 and 3 here.
    ASSERT_TRUE(testing::from_strict_json(R"({"colorTarget":{"primaries":9},"mask":{"mode":3}})",
                                          &from_json));
    EXPECT_EQ(static_cast<int>(from_json.color_target().primaries()), 9);
    EXPECT_EQ(static_cast<int>(from_json.mask().mode()), 3);
}

}  // namespace
}  // namespace palomir
