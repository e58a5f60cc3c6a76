// The render service's schema: its method table, the retired field of
// OpenSessionRequest, declaration order, the types it takes from other files and
// the JSON forms of its answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "palomir/v1/render_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

// Pins the render schema from three sides: descriptors give the names, numbers and types,
// hand-written wire bytes show what decoding does with a retired field, and printed messages show
// the JSON that clients see. The tests compare these with literals and share no state, so they can
// run in any order. Descriptor lookups return null for an unknown name, so the tests assert on the
// pointer before using it. A deliberate change to the schema has to be repeated in the literals
// here.
TEST(RenderService, DeclaresItsMethodsInOrderWithTheirAccess) {
    // Committing a draft is the only change to stored data; sessions, drafts and
    // renders only read.
    // clang-format off
    const testing::MethodRow table[] = {
        {"OpenSession",        v1::METHOD_ACCESS_READ},
        {"SetViewport",        v1::METHOD_ACCESS_READ},
        {"SetDraft",           v1::METHOD_ACCESS_READ},
        {"CommitDraft",        v1::METHOD_ACCESS_WRITE},
        {"ClearDraft",         v1::METHOD_ACCESS_READ},
        {"MapPoints",          v1::METHOD_ACCESS_READ},
        {"FitPerspective",     v1::METHOD_ACCESS_READ},
        {"EstimateLevel",      v1::METHOD_ACCESS_READ},
        {"SampleColors",       v1::METHOD_ACCESS_READ},
        {"PickWhiteBalance",   v1::METHOD_ACCESS_READ},
        {"Render",             v1::METHOD_ACCESS_READ},
        {"GetImageStatistics", v1::METHOD_ACCESS_READ},
        {"GetPending",         v1::METHOD_ACCESS_READ},
        {"CloseSession",       v1::METHOD_ACCESS_READ},
    };
    // clang-format on
    const auto* service = testing::service("RenderService");
    ASSERT_NE(service, nullptr);
    // A fatal assertion inside a helper returns only from that helper. The wrapper turns it into
    // the end of this test as well, so the file check below runs only after expect_methods passed
    // without a fatal failure.
    ASSERT_NO_FATAL_FAILURE(testing::expect_methods(*service, table));
    // Compares addresses, not contents: a descriptor pool holds one descriptor per file, so equal
    // pointers mean that the service is declared in this very file.
    EXPECT_EQ(service->file(), testing::schema_file("render_service"));
}

TEST(RenderService, DeclaresItsMessagesThenItsEnumerationsInOrder) {
    const auto* file = testing::schema_file("render_service");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/document.proto", "palomir/v1/export_service.proto",
                                  "palomir/v1/method_options.proto", "palomir/v1/render.proto"}));

    // Vector equality covers the length and every position, so a message added to the file fails
    // here until its name is put in the list at the same place.
    EXPECT_EQ(testing::message_names(*file),
              (std::vector<std::string>{"OpenSessionRequest",
                                        "OpenSessionResponse",
                                        "SetViewportRequest",
                                        "SetViewportResponse",
                                        "SetDraftRequest",
                                        "SetDraftResponse",
                                        "CommitDraftRequest",
                                        "CommitDraftResponse",
                                        "ClearDraftRequest",
                                        "ClearDraftResponse",
                                        "NormalizedPoint",
                                        "MapPointsRequest",
                                        "MapPointsResponse",
                                        "MappedPoint",
                                        "Guide",
                                        "FitPerspectiveRequest",
                                        "FitPerspectiveResponse",
                                        "EstimateLevelRequest",
                                        "EstimateLevelResponse",
                                        "GetPendingRequest",
                                        "GetPendingResponse",
                                        "CloseSessionRequest",
                                        "CloseSessionResponse",
                                        "RenderedPicture",
                                        "RenderRequest",
                                        "RenderResponse",
                                        "GetImageStatisticsRequest",
                                        "GetImageStatisticsResponse",
                                        "SampleColorsRequest",
                                        "SampleColorsResponse",
                                        "ColorSample",
                                        "PickWhiteBalanceRequest",
                                        "PickWhiteBalanceResponse"}));

    // A file descriptor keeps enumerations in a list apart from the messages, hence the second
    // comparison.
    EXPECT_EQ(testing::enumeration_names(*file),
              (std::vector<std::string>{"SessionView", "CoordinateSpace", "GuideDirection",
                                        "SampleStage"}));
}

TEST(OpenSessionRequest, ReservesNumberOneAndTheNamePath) {
    const auto& type = *v1::OpenSessionRequest::descriptor();
    // Reserving the number and the name makes protoc reject a new field that uses either. The
    // counts are asserted first because reserved_range(0) and reserved_name(0) need an entry to
    // exist. The range is half open: start 1 and end 2 cover the number 1 alone.
    ASSERT_EQ(type.reserved_range_count(), 1);
    EXPECT_EQ(type.reserved_range(0)->start, 1);
    EXPECT_EQ(type.reserved_range(0)->end, 2);  // exclusive
    ASSERT_EQ(type.reserved_name_count(), 1);
    EXPECT_EQ(type.reserved_name(0), "path");
    EXPECT_EQ(type.FindFieldByNumber(1), nullptr);
    EXPECT_EQ(type.FindFieldByName("path"), nullptr);
    EXPECT_EQ(testing::field_names(type), (std::vector<std::string>{"version_id", "view"}));
    // Numbering starts at 2 because 1 is retired; renumbering version_id to 1 would make it read
    // the path that older clients send.
    EXPECT_EQ(type.field(0)->number(), 2);

    // The only reserved declarations of the file are these two.
    const auto* file = testing::schema_file("render_service");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto& other = *file->message_type(i);
        // Skips by address, which works because both pointers come from the same descriptor pool.
        // Without the skip this type would fail the check below with 1 + 1 = 2.
        if (&other == &type) continue;
        // Neither count can be negative, so a sum of 0 proves that both are 0.
        EXPECT_EQ(other.reserved_range_count() + other.reserved_name_count(), 0) << other.name();
    }
}

// A request from an older client that still sets field 1 opens the session as if
// the field were absent; the value is kept aside as an unknown field, not
// mistaken for another one.
TEST(OpenSessionRequest, DecodesWithFieldOneIgnored) {
    // A tag byte is the field number times 8 plus the wire type. 0x0a is 1 * 8 + 2, field 1 as
    // length-delimited, and the second 0x0a is the length: "/tmp/a.jpg" has 10 bytes.
    const std::string path_field = std::string("\x0a\x0a", 2) + "/tmp/a.jpg";
    // 0x12 is 2 * 8 + 2: field 2, length-delimited, 2 bytes long. The digits are appended as a
    // separate literal because a hex escape takes in every hex digit that follows, so "\x0242"
    // would be one escape.
    const std::string version_field = std::string("\x12\x02", 2) + "42";
    // 0x18 is 3 * 8 + 0: field 3 as a varint, here with the value 2, which has to decode as
    // SESSION_VIEW_BEFORE.
    const std::string view_field("\x18\x02", 2);

    v1::OpenSessionRequest request;
    ASSERT_TRUE(request.ParseFromString(path_field + version_field + view_field));
    EXPECT_EQ(request.version_id(), "42");
    EXPECT_EQ(request.view(), v1::SESSION_VIEW_BEFORE);

    const auto& unknown = request.GetReflection()->GetUnknownFields(request);
    // Exactly one unknown field also shows that fields 2 and 3 were both recognised. The assertion
    // guards the field(0) calls below.
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).length_delimited(), "/tmp/a.jpg");

    // Unset view stays 0, which the service reads as the edited state.
    v1::OpenSessionRequest without_view;
    ASSERT_TRUE(without_view.ParseFromString(path_field + version_field));
    EXPECT_EQ(without_view.view(), v1::SESSION_VIEW_UNSPECIFIED);

    // A strict JSON reader refuses the retired name: it is no member of the type.
    v1::OpenSessionRequest from_json;
    // Unlike the wire format, where field 1 is tolerated, one unknown member makes the whole JSON
    // text fail, although versionId beside it is valid.
    EXPECT_FALSE(
        testing::from_strict_json(R"({"path":"/tmp/a.jpg","versionId":"42"})", &from_json));
    // The same text without the path is accepted, so the path alone caused the refusal above.
    EXPECT_TRUE(testing::from_strict_json(R"({"versionId":"42"})", &from_json));
}

// One expected field, looked up by message and field name; the number and the type are what the
// test then compares.
struct FieldCase {
    const char* message;
    const char* field;
    int number;
    const char* type;  // full name of the message or enumeration type
};

// Types that come from other schema files, and the two answers that hold the same
// facts under different numbers: a slip here changes the wire without any
// compiler noticing.
TEST(RenderService, FieldsTakeTheirTypesFromTheOtherSchemaFiles) {
    // The two statistics answers show why numbers are listed: size, revision and statistics are 3,
    // 4 and 5 in RenderResponse but 1, 2 and 3 in GetImageStatisticsResponse. Copying the numbers
    // of one to the other would still compile.
    const FieldCase table[] = {
        {"OpenSessionResponse", "document", 2, "palomir.v1.EditDocument"},
        {"OpenSessionResponse", "source_size", 4, "palomir.v1.ImageSize"},
        {"SetViewportRequest", "viewport", 2, "palomir.v1.Viewport"},
        {"SetDraftRequest", "operations", 2, "palomir.v1.Operation"},
        {"CommitDraftRequest", "actor", 2, "palomir.v1.Actor"},
        {"GetPendingResponse", "stages", 1, "palomir.v1.PendingStage"},
        {"RenderedPicture", "operations", 2, "palomir.v1.Operation"},
        {"RenderedPicture", "color_space", 4, "palomir.v1.ExportColorSpace"},
        {"RenderedPicture", "mask", 5, "palomir.v1.MaskDisplay"},
        {"RenderedPicture", "frame", 6, "palomir.v1.PictureFrame"},
        {"RenderedPicture", "watermark", 7, "palomir.v1.Watermark"},
        {"RenderRequest", "format", 2, "palomir.v1.ExportFormat"},
        {"RenderResponse", "size", 3, "palomir.v1.ImageSize"},
        {"RenderResponse", "revision", 4, ""},
        {"RenderResponse", "statistics", 5, "palomir.v1.ImageStatistics"},
        {"GetImageStatisticsResponse", "size", 1, "palomir.v1.ImageSize"},
        {"GetImageStatisticsResponse", "revision", 2, ""},
        {"GetImageStatisticsResponse", "statistics", 3, "palomir.v1.ImageStatistics"},
    };
    for (const auto& c : table) {
        const auto* type = testing::message(c.message);
        // A missing message or field ends the whole test, so the rows after it go unchecked; a
        // wrong number or type only records a failure and the loop goes on.
        ASSERT_NE(type, nullptr) << c.message;
        const auto* field = type->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr) << c.message << "." << c.field;
        EXPECT_EQ(field->number(), c.number) << field->full_name();
        // Stays empty for a scalar field, which has neither a message type nor an enumeration
        // type. A field has at most one of the two, so the second assignment cannot overwrite the
        // first. The actor field, for example, gets its name from enum_type().
        std::string type_name;
        if (field->message_type() != nullptr) type_name = field->message_type()->full_name();
        if (field->enum_type() != nullptr) type_name = field->enum_type()->full_name();
        EXPECT_EQ(type_name, c.type) << field->full_name();
    }
}

TEST(RenderService, PrintsInTheApiJsonForm) {
    // Rows hold functions that build a message rather than the message itself, which lets one
    // table mix different message types behind a pointer.
    const testing::JsonCase cases[] = {
        {"an answer without fields is an empty object",
         [] { return std::make_unique<v1::SetViewportResponse>(); }, "{}"},
        {"draft number is a quoted 64-bit number",
         [] {
             // The protobuf JSON mapping writes 64-bit integers as strings, since a reader that
             // stores numbers as doubles loses exactness above 2^53. Hence "1" and not 1.
             auto response = std::make_unique<v1::SetDraftResponse>();
             response->set_draft_number(1);
             return response;
         },
         R"({"draftNumber":"1"})"},
        {"an unmapped point carries no point",
         [] {
             auto point = std::make_unique<v1::MappedPoint>();
             // Sets the default value, and the member is still printed. The point is left out for
             // another reason: a message field has presence, and nothing here touched it.
             point->set_mapped(false);
             return point;
         },
         R"({"mapped":false})"},
        {"a mapped point at the origin prints its zeros",
         [] {
             auto point = std::make_unique<v1::MappedPoint>();
             point->set_mapped(true);
             // Calling the mutable accessor is enough to mark the point as present, even though x
             // and y are not set. That is how a client tells the origin from a point that could
             // not be mapped.
             point->mutable_point();
             return point;
         },
         R"({"mapped":true,"point":{"x":0,"y":0}})"},
        {"spaces by name, from and to keep their names",
         [] {
             // No points are added, yet the list is expected as [], while sessionId shows the
             // change from snake case to camel case.
             auto request = std::make_unique<v1::MapPointsRequest>();
             request->set_session_id("session-1");
             request->set_from(v1::COORDINATE_SPACE_SOURCE);
             request->set_to(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
             return request;
         },
         R"({"sessionId":"session-1","from":"COORDINATE_SPACE_SOURCE",)"
         R"("to":"COORDINATE_SPACE_CROPPED_OUTPUT","points":[]})"},
        {"a colour sample that was not taken", [] { return std::make_unique<v1::ColorSample>(); },
         R"({"sampled":false,"red":0,"green":0,"blue":0})"},
    };
    testing::expect_api_json(cases);
}

}  // namespace
}  // namespace palomir
