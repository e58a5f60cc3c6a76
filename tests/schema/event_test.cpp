// The event envelope: its declarations, the tie between each payload and its
// event type, and how events print for socket clients.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "palomir/v1/event.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::same_json;
using testing::to_api_json;

// Pins the event schema by reflection over its descriptors, then checks real messages against the
// JSON text expected for them. The reflection tests compare whole ordered lists, so an added,
// dropped or moved declaration fails just as a renamed one does. The printing test runs a table of
// cases: a builder starts from a common envelope, fills one payload, and the result is compared
// with literal JSON in both directions. A new kind of event therefore needs its message in the
// list here and a field whose number and name follow from the kind.
TEST(EventFile, ImportsAndDeclaresInOrder) {
    const auto* file = testing::schema_file("event");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(
        testing::message_names(*file),
        (std::vector<std::string>{"Event", "HostStateChanged", "FrameReady", "RenderFailed",
                                  "ThumbnailReady", "JobUpdated", "FileStatusChanged",
                                  "DocumentCommitted", "VersionsChanged", "SidecarsNotWritten"}));
    // The count has to hold before the two reads by index below, which are valid only for indexes
    // under enum_type_count().
    ASSERT_EQ(file->enum_type_count(), 2);
    EXPECT_EQ(file->enum_type(0)->name(), "EventType");
    EXPECT_EQ(file->enum_type(1)->name(), "HostState");
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"google/protobuf/timestamp.proto", "palomir/v1/adjustment.proto",
                                  "palomir/v1/document.proto", "palomir/v1/catalog_service.proto",
                                  "palomir/v1/error.proto", "palomir/v1/job_service.proto",
                                  "palomir/v1/render.proto"}));
    testing::expect_plain_file(*file);
}

// "host_state_changed" -> "HostStateChanged"
std::string upper_camel(const std::string& snake) {
    std::string camel;
    // Starts true so that the first letter is raised as well; an underscore is dropped and sets it
    // again for the letter after it.
    bool upper = true;
    for (const char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // The cast to unsigned char is needed because toupper is undefined for a negative char
        // other than EOF.
        camel += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return camel;
}

// Each kind of event has exactly one payload field, numbered 9 + the kind's value,
// named after the kind and typed by the message of the same name.
TEST(Event, EachEventTypeHasItsPayloadInTheOneof) {
    const auto* event = testing::message("Event");
    const auto* types = testing::enumeration("EventType");
    ASSERT_NE(event, nullptr);
    ASSERT_NE(types, nullptr);
    // Counts only oneofs written in the schema, not the synthetic ones behind proto3 optional
    // fields. One must exist before oneof_decl(0) is read.
    ASSERT_EQ(event->real_oneof_decl_count(), 1);
    const auto* payload = event->oneof_decl(0);
    EXPECT_EQ(payload->name(), "payload");
    // The unspecified value has no payload, hence the minus one. The loop finds a field for each
    // other kind, so an equal count also rules out a payload field that belongs to no kind.
    EXPECT_EQ(payload->field_count(), types->value_count() - 1);

    for (int i = 0; i < types->value_count(); ++i) {
        const auto* type = types->value(i);
        if (type->number() == v1::EVENT_TYPE_UNSPECIFIED) continue;
        // A kind numbered 1 must sit at field 10, one numbered 2 at field 11, and so on.
        const auto* field = event->FindFieldByNumber(9 + type->number());
        ASSERT_NE(field, nullptr) << type->name();
        EXPECT_EQ(field->containing_oneof(), payload) << type->name();

        // EVENT_TYPE_HOST_STATE_CHANGED loses its prefix and is lowered to host_state_changed, the
        // field's name; upper_camel then makes HostStateChanged, the message's name.
        std::string name = type->name().substr(std::string("EVENT_TYPE_").size());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(field->name(), name);
        // Compares descriptor pointers, not names: a pool holds one descriptor per type, so equal
        // pointers mean the same message.
        ASSERT_EQ(field->message_type(), testing::message(upper_camel(name))) << name;
    }
    // Setting one member of a oneof clears the others, so the sequence and time must stay outside
    // it to travel along with a payload.
    EXPECT_EQ(event->FindFieldByName("sequence")->containing_oneof(), nullptr);
    EXPECT_EQ(event->FindFieldByName("time")->containing_oneof(), nullptr);
}

// Builds the envelope with no payload; each case adds its own. The whole seconds are fixed, so
// cases differ only in the fraction: nanos of 250000000 print as .250, 123456000 as .123456, and 0
// prints no fraction at all.
v1::Event event_at(std::uint64_t sequence, std::int32_t nanos) {
    v1::Event event;
    event.set_sequence(sequence);
    event.mutable_time()->set_seconds(1714582989);  // 2024-05-01T17:03:09Z
    event.mutable_time()->set_nanos(nanos);
    return event;
}

// Socket clients receive events as JSON: the sequence is a 64-bit number and
// so quoted, the time has microsecond resolution, enumerations print by name.
TEST(Event, PrintsAsSocketClientsReceiveIt) {
    struct Case {
        const char* what;
        std::function<v1::Event()> make;
        const char* json;
    };
    const Case cases[] = {
        {"host running",
         [] {
             auto event = event_at(1, 250000000);
             event.mutable_host_state_changed()->set_state(v1::HOST_STATE_RUNNING);
             return event;
         },
         R"({"sequence":"1","time":"2024-05-01T17:03:09.250Z",)"
         R"("hostStateChanged":{"state":"HOST_STATE_RUNNING"}})"},
        {"document committed with its categories by name",
         [] {
             // The largest 64-bit value, 2^64 - 1. A reader that holds JSON numbers as doubles is
             // exact only up to 2^53, which is why the sequence has to print as text.
             auto event = event_at(18446744073709551615u, 123456000);
             auto& committed = *event.mutable_document_committed();
             committed.set_version_id("42");
             committed.set_revision(3);
             committed.set_kind(v1::HISTORY_KIND_CHANGE);
             committed.set_actor(v1::ACTOR_MCP);
             committed.set_edit_state(v1::EDIT_STATE_EDITED);
             committed.add_categories(v1::BADGE_CATEGORY_BASIC);
             committed.add_categories(v1::BADGE_CATEGORY_LOCAL);
             committed.set_origin(v1::CHANGE_ORIGIN_DIRECT);
             return event;
         },
         R"({"sequence":"18446744073709551615","time":"2024-05-01T17:03:09.123456Z",)"
         R"("documentCommitted":{"versionId":"42","revision":3,"kind":"HISTORY_KIND_CHANGE",)"
         R"("actor":"ACTOR_MCP","editState":"EDIT_STATE_EDITED",)"
         R"("categories":["BADGE_CATEGORY_BASIC","BADGE_CATEGORY_LOCAL"],)"
         R"("origin":"CHANGE_ORIGIN_DIRECT"}})"},
        {"render failed with the error's details as an object",
         [] {
             auto event = event_at(7, 0);
             auto& failed = *event.mutable_render_failed();
             failed.set_session_id("session-2");
             // The one detail set below is a 64-bit integer, so its 8 prints quoted, inside an
             // object that names the kind of value.
             auto& error = *failed.mutable_error();
             error.set_code(v1::ERROR_CODE_GPU_MEMORY_BUDGET_EXCEEDED);
             error.set_message(
                 "a tile needs 10 bytes of GPU memory, more than the budget of 8 bytes");
             (*error.mutable_details())["budget_bytes"].set_integer_value(8);
             return event;
         },
         R"({"sequence":"7","time":"2024-05-01T17:03:09Z","renderFailed":{)"
         R"("sessionId":"session-2","error":{"code":"ERROR_CODE_GPU_MEMORY_BUDGET_EXCEEDED",)"
         R"("message":"a tile needs 10 bytes of GPU memory, more than the budget of 8 bytes",)"
         R"("details":{"budget_bytes":{"integerValue":"8"}}}}})"},
        {"job update carrying only progress: no new items",
         [] {
             // Plain fields left unset still print with their defaults, such as an empty phase and
             // "0" counts, and the untouched list prints as []. Message fields left unset, here
             // the failure and the three times, do not print.
             auto event = event_at(9, 0);
             auto& job = *event.mutable_job_updated()->mutable_job();
             job.set_job_id("3");
             job.set_type("import");
             job.set_state(v1::JOB_STATE_RUNNING);
             job.set_item_progress(0.5);
             job.set_current_item("/photos/a.arw");
             return event;
         },
         R"({"sequence":"9","time":"2024-05-01T17:03:09Z","jobUpdated":{"job":{"jobId":"3",)"
         R"("type":"import","state":"JOB_STATE_RUNNING","phase":"","done":"0","total":"0",)"
         R"("succeeded":"0","failed":"0","skipped":"0","cancelled":"0","itemProgress":0.5,)"
         R"("currentItem":"/photos/a.arw"},"newItems":[]}})"},
        {"versions changed",
         [] {
             auto event = event_at(10, 0);
             auto& versions = *event.mutable_versions_changed();
             // Only one of the three lists is filled; the other two must still appear as empty
             // arrays, and the ids keep the order in which they were added.
             for (const char* id : {"4", "5", "6"}) versions.add_changed(id);
             return event;
         },
         R"({"sequence":"10","time":"2024-05-01T17:03:09Z","versionsChanged":{"added":[],)"
         R"("removed":[],"changed":["4","5","6"]}})"},
    };
    for (const auto& c : cases) {
        const v1::Event event = c.make();
        EXPECT_TRUE(same_json(to_api_json(event), c.json)) << c.what;

        // Reading the literal back shows that the JSON loses nothing.
        v1::Event back;
        ASSERT_TRUE(testing::from_strict_json(c.json, &back)) << c.what;
        // Serialized bytes also tell a submessage that is absent from one that is present but
        // empty. No case puts more than one entry in a map, so map order cannot make equal
        // messages differ here.
        EXPECT_EQ(back.SerializeAsString(), event.SerializeAsString()) << c.what;
    }
}

}  // namespace
}  // namespace palomir
