#pragma once

// What the tools share: typed calls of the host, the selectors and the job
// following that several of them use, and how their arguments are read.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/helper/json_reader.hpp"
#include "palomir/helper/json_values.hpp"
#include "palomir/helper/json_writer.hpp"
#include "palomir/helper/tool.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::helper::detail {

template <class Response>
Result<Response> call(ToolContext& context, std::string_view method,
                      const google::protobuf::Message& request) {
    Response response;
    if (Status called = context.catalog.call(method, request, response, &context.cancel);
        !called.ok()) {
        return std::move(called).error();
    }
    return response;
}

// A call whose result is passed on as the host wrote it: `params_json` is
// the request's JSON, the result is read only as JSON.
Result<JsonObject> call_object(ToolContext& context, std::string_view method,
                               std::string_view params_json);

inline std::string json_of(const google::protobuf::Message& message) {
    return wire::to_json(message);
}

// The versions named in the order given.
v1::AssetSelector versions_selector(const std::vector<std::string>& version_ids);

// The revision a change is made against: the argument "expected_revision"
// when given, else the version's current one (read from the host).
Result<std::uint32_t> expected_revision(ToolContext& context, const Struct& arguments,
                                        const std::string& version_id);

// Follows a job until it ends, `limit` passes or the call is cancelled,
// reporting its items done as progress. The job as last read.
Result<v1::Job> follow_job(ToolContext& context, const std::string& job_id,
                           std::chrono::milliseconds limit);

bool job_ended(const v1::Job& job);

// Waits `length`, or less when the call is cancelled; false then.
bool pause(ToolContext& context, std::chrono::milliseconds length);

// "export job 12 succeeded: 3 of 3 done".
std::string job_sentence(const v1::Job& job);

// A job that ended with a failure as the tool's error; the job otherwise.
Result<v1::Job> ended_without_failure(Result<v1::Job> job);

// Schema pieces used by several tools.
inline constexpr std::string_view k_version_id_schema =
    R"({"type":"string","minLength":1,"maxLength":20,"description":"A photo version's id, as find_photos gives it (versionId)."})";

}  // namespace palomir::helper::detail

namespace palomir::helper::detail {

// The operations of an "operations" argument, each read as the catalog's
// JSON form of an operation (palomir.v1.Operation).
Result<std::vector<v1::Operation>> operations_argument(const Struct& arguments);

}  // namespace palomir::helper::detail
