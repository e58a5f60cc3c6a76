// The module service's methods through palomir_call: what the engine can edit,
// read back as JSON through the run-time schema pool.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "test_host.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

namespace pb = google::protobuf;

constexpr const char* k_list_adjustments = "palomir.v1.ModuleService/ListAdjustments";
constexpr const char* k_list_local_parameters = "palomir.v1.ModuleService/ListLocalParameters";
constexpr const char* k_list_operators = "palomir.v1.ModuleService/ListOperators";

// The message type exists only in the run-time pool, so there is no generated setter and the field
// is found by name and set through reflection.
std::string list_adjustments_request(const std::string& adjustment_id) {
    const std::unique_ptr<pb::Message> request = new_message("palomir.v1.ListAdjustmentsRequest");
    request->GetReflection()->SetString(
        request.get(), request->GetDescriptor()->FindFieldByName("adjustment_id"), adjustment_id);
    return request->SerializeAsString();
}

// The response of a call that must succeed, parsed as `type` and printed as
// JSON (lowerCamel names, fields at their defaults left out).
std::string response_json(const TestHost& host, const char* method, const std::string& request,
                          std::string_view type) {
    const CallLog::Entry completion = host.call_and_wait(method, request);
    // The streamed text is evaluated only when the check fails, so completion.bytes is decoded as
    // an Error only for a call that really failed.
    EXPECT_FALSE(completion.failed) << decode_error(completion.bytes).message;
    const std::unique_ptr<pb::Message> response = parse_message(type, completion.bytes);
    EXPECT_NE(response, nullptr);
    // EXPECT_NE records the failure but does not leave the function, and ASSERT cannot be used in
    // a function that returns a value. This return keeps the null message from being dereferenced
    // below.
    if (response == nullptr) return {};
    std::string json;
    EXPECT_TRUE(pb::util::MessageToJsonString(*response, &json).ok());
    return json;
}

std::string list_adjustments_json(const TestHost& host, const std::string& adjustment_id) {
    return response_json(host, k_list_adjustments, list_adjustments_request(adjustment_id),
                         "palomir.v1.ListAdjustmentsResponse");
}

// Counts matches that do not overlap, because each search resumes behind the previous match: "aa"
// in "aaaa" is found at 0 and at 2, then not again, which gives 2. `part` must not be empty, since
// an empty text is found at every position and the search would never advance.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(ModuleMethods, ListAdjustmentsAnswersTheWholeCatalogueInCatalogueOrder) {
    TestHost host;
    // No bytes at all are a valid encoding of a message with every field at its default, so this
    // request names no adjustment and asks for all of them.
    const CallLog::Entry completion = host.call_and_wait(k_list_adjustments, "");
    ASSERT_FALSE(completion.failed);
    const auto response = parse_message("palomir.v1.ListAdjustmentsResponse", completion.bytes);
    ASSERT_NE(response, nullptr);
    const pb::FieldDescriptor* field = response->GetDescriptor()->FindFieldByName("adjustments");
    std::vector<std::string> ids;
    for (int i = 0; i < response->GetReflection()->FieldSize(*response, field); ++i) {
        const pb::Message& adjustment =
            response->GetReflection()->GetRepeatedMessage(*response, field, i);
        ids.push_back(adjustment.GetReflection()->GetString(
            adjustment, adjustment.GetDescriptor()->FindFieldByName("id")));
    }
    // The expected ids come from the descriptors rather than from a list written here, so a new
    // adjustment needs no change in this test. Comparing the vectors makes a missing, repeated or
    // swapped id fail.
    std::vector<std::string> catalogue;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        catalogue.emplace_back(descriptor->id);
    }
    EXPECT_EQ(ids, catalogue);
}

TEST(ModuleMethods, ListAdjustmentsAnswersOneAdjustmentWithItsParameterSchemas) {
    TestHost host;
    const std::string white_balance = list_adjustments_json(host, "white_balance");
    EXPECT_TRUE(white_balance.starts_with(R"({"adjustments":[{"id":"white_balance","version":1,)"))
        << white_balance;
    // The list must hold the adjustment once; together with the start of the text checked above,
    // this shows that it is the first entry and is not repeated.
    EXPECT_EQ(occurrences(white_balance, R"("id":"white_balance")"), 1u);
    // A number with its six numbers, a unit and a display scale, shown only in
    // custom mode.
    EXPECT_NE(white_balance.find(
                  R"("number":{"hardMinimum":2000,"hardMaximum":50000,"softMinimum":2000,)"
                  R"("softMaximum":50000,"defaultValue":5500,"step":10,"unit":"UNIT_KELVIN",)"
                  R"("displayScale":"DISPLAY_SCALE_LOGARITHMIC"},)"
                  R"("visibility":{"parameter":"mode","values":["custom"]}})"),
              std::string::npos)
        << white_balance;
    // An enumeration value with the values it implies.
    EXPECT_NE(white_balance.find(
                  R"({"id":"daylight","labelKey":"adjustment.white_balance.mode.daylight",)"
                  R"("labelEn":"Daylight","implies":[{"parameter":"temperature_k","number":5500},)"
                  R"({"parameter":"tint","number":10}]})"),
              std::string::npos)
        << white_balance;
    EXPECT_NE(white_balance.find(R"("defaultValue":"as_shot")"), std::string::npos);
    EXPECT_EQ(occurrences(white_balance, R"("visibility")"), 2u) << "temperature and tint only";
    EXPECT_NE(white_balance.find(R"("uiGroup":"UI_GROUP_COLOR")"), std::string::npos);
    EXPECT_NE(white_balance.find(R"("badgeCategory":"BADGE_CATEGORY_BASIC")"), std::string::npos);

    const std::string tone_curve = list_adjustments_json(host, "tone_curve");
    // The first curve point prints as {} because its x and y are both 0, the default that the JSON
    // leaves out; the second is (1, 1). The default curve therefore runs straight from corner to
    // corner.
    EXPECT_NE(tone_curve.find(R"("curve":{"defaultValue":{"points":[{},{"x":1,"y":1}],)"
                              R"("interpolation":"CURVE_INTERPOLATION_MONOTONE_SPLINE"}})"),
              std::string::npos)
        << tone_curve;

    const std::string lut = list_adjustments_json(host, "lut");
    // The brace directly after the kind shows that the reference has no other field away from its
    // default.
    EXPECT_NE(lut.find(R"("reference":{"kind":"lut"})"), std::string::npos) << lut;
    EXPECT_EQ(occurrences(lut, R"("visibility")"), 0u) << lut;
}

// Ids are matched with their letter case, and the error's details give back the id exactly as the
// caller wrote it.
TEST(ModuleMethods, ListAdjustmentsRefusesAnIdInAnotherLetterCase) {
    TestHost host;
    const CallLog::Entry completion =
        host.call_and_wait(k_list_adjustments, list_adjustments_request("Exposure"));
    ASSERT_TRUE(completion.failed);
    const WireError error = decode_error(completion.bytes);
    EXPECT_EQ(error.code, "NOT_FOUND");
    EXPECT_EQ(error.message, "the engine has no such adjustment");
    EXPECT_EQ(error.details,
              (std::map<std::string, std::string>{{"entity", "adjustment"}, {"id", "Exposure"}}));
}

// The byte 0x0a announces field 1 with wire type 2, and 0x05 is its length. The literal is split
// before "ab" because a hexadecimal escape takes in every hexadecimal digit that follows it. A
// parser must also step over unknown fields by their length, so these bytes fail for a request
// type whether or not it has a field 1.
TEST(ModuleMethods, UndecodableRequestsNameTheirRequestType) {
    // A length-delimited field that claims five bytes and has two.
    const std::string truncated(
        "\x0a\x05"
        "ab",
        4);
    TestHost host;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {k_list_adjustments, "palomir.v1.ListAdjustmentsRequest"},
        {k_list_local_parameters, "palomir.v1.ListLocalParametersRequest"},
        {k_list_operators, "palomir.v1.ListOperatorsRequest"},
    };
    for (const auto& [method, type] : cases) {
        // The trace adds the method to any failure in this round; the ASSERT below ends the whole
        // test, so the methods after a failing one are not tried.
        SCOPED_TRACE(method);
        const CallLog::Entry completion = host.call_and_wait(method, truncated);
        ASSERT_TRUE(completion.failed);
        const WireError error = decode_error(completion.bytes);
        EXPECT_EQ(error.code, "INVALID_ARGUMENT");
        EXPECT_EQ(error.message, "the request is not a valid " + type + " message");
        EXPECT_EQ(error.details, (std::map<std::string, std::string>{
                                     {"argument", "request"}, {"reason", "invalid encoding"}}));
    }
}

TEST(ModuleMethods, ListLocalParametersAnswersParametersWithTheirGroups) {
    TestHost host;
    const std::string json =
        response_json(host, k_list_local_parameters, "", "palomir.v1.ListLocalParametersResponse");
    // An empty list would be left out of the JSON and give {}, so this start also proves that
    // there is at least one parameter.
    EXPECT_TRUE(json.starts_with(R"({"parameters":[{"parameter":{"id":)")) << json;
    EXPECT_NE(json.find(R"("uiGroup":"UI_GROUP_)"), std::string::npos) << json;
}

TEST(ModuleMethods, ListOperatorsAnswersRetouchAsSixAndGeometryAsFiveInRegistryOrder) {
    TestHost host;
    const std::string json =
        response_json(host, k_list_operators, "", "palomir.v1.ListOperatorsResponse");
    const std::size_t retouch =
        json.find(R"({"id":"retouch","version":2,"stage":"PIPELINE_STAGE_RETOUCH"})");
    const std::size_t warp =
        json.find(R"({"id":"warp","version":3,"stage":"PIPELINE_STAGE_GEOMETRY"})");
    // Both searches must be checked before the positions are compared: npos is the largest
    // std::size_t, so a missing warp would otherwise count as coming after retouch.
    ASSERT_NE(retouch, std::string::npos) << json;
    ASSERT_NE(warp, std::string::npos) << json;
    EXPECT_LT(retouch, warp) << "the pipeline retouches before it warps";
}

}  // namespace
}  // namespace palomir::testing
