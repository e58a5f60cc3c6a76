// The application's own method for what socket clients may do, through the
// C interface: it is set and cleared there, a relative root is refused, and
// the application's own calls stay unrestricted whatever it allows agents.

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "test_host.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

namespace pb = google::protobuf;

using Details = std::map<std::string, std::string>;

constexpr const char* k_set_agent_access = "palomir.host.AgentAccess/Set";

std::string agent_access(bool read_only, const std::string& export_root) {
    const std::unique_ptr<pb::Message> request = new_message("palomir.host.SetAgentAccessRequest");
    const pb::Descriptor& type = *request->GetDescriptor();
    request->GetReflection()->SetBool(request.get(), type.FindFieldByName("read_only"), read_only);
    request->GetReflection()->SetString(request.get(), type.FindFieldByName("export_root"),
                                        export_root);
    return request->SerializeAsString();
}

bool get_info_read_only(const TestHost& host) {
    const CallLog::Entry info = host.call_and_wait(k_get_info);
    EXPECT_FALSE(info.failed);
    const std::unique_ptr<pb::Message> response =
        parse_message("palomir.v1.GetInfoResponse", info.bytes);
    EXPECT_NE(response, nullptr);
    if (response == nullptr) return false;
    return response->GetReflection()->GetBool(
        *response, response->GetDescriptor()->FindFieldByName("read_only"));
}

TEST(AgentAccess, IsSetAndClearedWhileTheApplicationsCallsStayUnrestricted) {
    TestHost host;
    struct Case {
        bool read_only;
        std::string export_root;
    };
    for (const Case& access : {Case{true, "/srv/exports"}, Case{true, ""},
                               Case{false, "/srv/exports"}, Case{false, ""}}) {
        SCOPED_TRACE(access.export_root + (access.read_only ? " read-only" : " writable"));
        const CallLog::Entry set = host.call_and_wait(
            k_set_agent_access, agent_access(access.read_only, access.export_root));
        ASSERT_FALSE(set.failed) << decode_error(set.bytes).message;
        EXPECT_NE(parse_message("palomir.host.SetAgentAccessResponse", set.bytes), nullptr);
        // The application is told the host's own state, never the agents'.
        EXPECT_FALSE(get_info_read_only(host));
        // A WRITE method gets past the access checks to its own refusal (no
        // catalog is open), never READ_ONLY_HOST.
        const WireError rating =
            decode_error(host.call_and_wait("palomir.v1.CatalogService/SetRating").bytes);
        EXPECT_NE(rating.code, "READ_ONLY_HOST");
        EXPECT_NE(rating.code, "");
    }
}

TEST(AgentAccess, RefusesARootThatIsNotAbsoluteAndAMalformedRequest) {
    TestHost host;
    const WireError relative = decode_error(
        host.call_and_wait(k_set_agent_access, agent_access(true, "exports/web")).bytes);
    EXPECT_EQ(relative.code, "INVALID_ARGUMENT");
    EXPECT_EQ(relative.details.at("argument"), "export_root");

    // A length-delimited field that claims five bytes and has two.
    const WireError malformed =
        decode_error(host.call_and_wait(k_set_agent_access, std::string_view("\x12\x05"
                                                                             "ab",
                                                                             4))
                         .bytes);
    EXPECT_EQ(malformed.code, "INVALID_ARGUMENT");
    EXPECT_EQ(malformed.details.at("argument"), "request");
}

TEST(AgentAccess, IsNoStreamingMethod) {
    TestHost host;
    CallLog log;
    const std::uint64_t call = host.call_stream(k_set_agent_access, agent_access(true, ""), log);
    ASSERT_TRUE(log.wait_for_completion(call));
    const std::optional<CallLog::Entry> completion = log.completion_of(call);
    ASSERT_TRUE(completion.has_value());
    EXPECT_TRUE(completion->failed);
    EXPECT_EQ(decode_error(completion->bytes).code, "INVALID_ARGUMENT");
}

}  // namespace
}  // namespace palomir::testing
