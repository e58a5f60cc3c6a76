// Jobs on the wire: the job service's methods, how a job and its item results
// print (times present only once they happened, counts as quoted 64-bit text),
// and the built-in lists of job types and item reasons.

#include <google/protobuf/struct.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "palomir/v1/job_service.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::same_json;
using testing::to_api_json;

// Checks jobs in three ways: the service and file by reflection, jobs and item results by their
// JSON, and two JSON data tables against the schema and each other. Times in the job cases are
// offsets from one fixed second, built by this helper, so the expected text can be worked out by
// hand. The job type table is checked against the API's methods, and the item reason table against
// the job types and the outcome enumeration. Adding a job type or reason therefore means changing
// the table and the size expected here together.
google::protobuf::Timestamp at(std::int64_t seconds, std::int32_t nanos) {
    google::protobuf::Timestamp time;
    time.set_seconds(seconds);
    time.set_nanos(nanos);
    return time;
}

// 2024-05-01T17:03:09Z
constexpr std::int64_t k_submitted = 1714582989;

TEST(JobService, MethodsAndTheirAccessInOrder) {
    const testing::MethodRow expected[] = {
        {"ListJobs", v1::METHOD_ACCESS_READ},
        {"GetJob", v1::METHOD_ACCESS_READ},
        {"GetJobItems", v1::METHOD_ACCESS_READ},
        {"CancelJob", v1::METHOD_ACCESS_WRITE},
    };
    const auto* service = testing::service("JobService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, expected);
}

TEST(JobServiceFile, ImportsAndDeclaresInOrder) {
    const auto* file = testing::schema_file("job_service");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(testing::import_names(*file),
              (std::vector<std::string>{"google/protobuf/timestamp.proto", "palomir/v1/error.proto",
                                        "palomir/v1/method_options.proto"}));
    // Messages come first and enumerations after them, so JobState and ItemOutcome close the list
    // whatever their place in the file.
    std::vector<std::string> declared = testing::message_names(*file);
    for (const auto& name : testing::enumeration_names(*file)) declared.push_back(name);
    EXPECT_EQ(declared,
              (std::vector<std::string>{"Job", "ItemResult", "ListJobsRequest", "ListJobsResponse",
                                        "GetJobRequest", "GetJobResponse", "GetJobItemsRequest",
                                        "GetJobItemsResponse", "CancelJobRequest",
                                        "CancelJobResponse", "JobState", "ItemOutcome"}));
    testing::expect_plain_file(*file);
}

TEST(Job, PrintsCountsAsQuotedTextAndOnlyTheTimesThatHappened) {
    struct Case {
        const char* what;
        std::function<v1::Job()> make;
        const char* json;
    };
    const Case cases[] = {
        {"queued: no start, no end, no failure; microsecond time",
         [] {
             // The total of 3 prints as "3" because counts are 64-bit. With only the submission
             // time set, startedAt, finishedAt and failure must be missing from the text, not null
             // or zero.
             v1::Job job;
             job.set_job_id("17");
             job.set_type("export");
             job.set_state(v1::JOB_STATE_QUEUED);
             job.set_total(3);
             *job.mutable_submitted_at() = at(k_submitted, 123456000);
             return job;
         },
         R"({"jobId":"17","type":"export","state":"JOB_STATE_QUEUED","phase":"","done":"0",)"
         R"("total":"3","succeeded":"0","failed":"0","skipped":"0","cancelled":"0",)"
         R"("submittedAt":"2024-05-01T17:03:09.123456Z","itemProgress":0,"currentItem":""})"},
        {"cancelled while queued: an end but no start",
         [] {
             // The end lies one second and 500000000 nanoseconds after submission: 17:03:09
             // becomes 17:03:10.500. A start time must not be made up for a job that never ran.
             v1::Job job;
             job.set_job_id("18");
             job.set_type("import");
             job.set_state(v1::JOB_STATE_CANCELLED);
             *job.mutable_submitted_at() = at(k_submitted, 0);
             *job.mutable_finished_at() = at(k_submitted + 1, 500000000);
             return job;
         },
         R"({"jobId":"18","type":"import","state":"JOB_STATE_CANCELLED","phase":"","done":"0",)"
         R"("total":"0","succeeded":"0","failed":"0","skipped":"0","cancelled":"0",)"
         R"("submittedAt":"2024-05-01T17:03:09Z","finishedAt":"2024-05-01T17:03:10.500Z",)"
         R"("itemProgress":0,"currentItem":""})"},
        {"failed: the failure with its details",
         [] {
             // The start is 1000 nanoseconds after submission, the smallest step that microseconds
             // can show, and prints as .000001; the end is 60 seconds after it, at 17:04:09.
             v1::Job job;
             job.set_job_id("19");
             job.set_type("install_models");
             job.set_state(v1::JOB_STATE_FAILED);
             job.set_phase("depth");
             job.set_done(1);
             job.set_failed(1);
             // mutable_failure() makes the failure present. Its details are never filled, yet
             // print as {}, because a map prints even when it is empty.
             auto& failure = *job.mutable_failure();
             failure.set_code(v1::ERROR_CODE_INTERNAL);
             failure.set_message("the host that ran the job stopped before the job ended");
             *job.mutable_submitted_at() = at(k_submitted, 0);
             *job.mutable_started_at() = at(k_submitted, 1000);
             *job.mutable_finished_at() = at(k_submitted + 60, 0);
             return job;
         },
         R"({"jobId":"19","type":"install_models","state":"JOB_STATE_FAILED","phase":"depth",)"
         R"("done":"1","total":"0","succeeded":"0","failed":"1","skipped":"0","cancelled":"0",)"
         R"("failure":{"code":"ERROR_CODE_INTERNAL","message":"the host that ran the job )"
         R"(stopped before the job ended","details":{}},)"
         R"("submittedAt":"2024-05-01T17:03:09Z","startedAt":"2024-05-01T17:03:09.000001Z",)"
         R"("finishedAt":"2024-05-01T17:04:09Z","itemProgress":0,"currentItem":""})"},
    };
    for (const auto& c : cases) {
        const v1::Job job = c.make();
        // Checked without stopping, so a wrong print still lets the reading half run for the same
        // case.
        EXPECT_TRUE(same_json(to_api_json(job), c.json)) << c.what;

        v1::Job back;
        ASSERT_TRUE(testing::from_strict_json(c.json, &back)) << c.what;
        // A time that was absent has to stay absent: a Timestamp that is present but zero adds
        // bytes of its own and would fail this comparison.
        EXPECT_EQ(back.SerializeAsString(), job.SerializeAsString()) << c.what;
    }
}

TEST(ItemResult, PrintsNoErrorWhenNothingWentWrong) {
    v1::ItemResult skipped;
    skipped.set_item("42");
    skipped.set_outcome(v1::ITEM_OUTCOME_SKIPPED);
    skipped.set_reason("file_exists");
    skipped.set_output("/exports/a.jpg");
    // The expected text has no error member at all. An empty error object would suggest to a
    // client that something had gone wrong with an item that was merely skipped.
    EXPECT_TRUE(same_json(to_api_json(skipped),
                          R"({"item":"42","outcome":"ITEM_OUTCOME_SKIPPED","reason":"file_exists",)"
                          R"("output":"/exports/a.jpg"})"));
    // Asks for presence directly; calling mutable_error() instead would create the error that this
    // check denies.
    EXPECT_FALSE(skipped.has_error());
}

using ListValue = google::protobuf::ListValue;

// Copies the texts of a JSON list in order. A value that is not a list gives an empty vector, and
// an entry that is not a string gives empty text, since the accessors fall back to defaults.
std::vector<std::string> strings_of(const google::protobuf::Value& value) {
    std::vector<std::string> strings;
    for (const auto& entry : value.list_value().values()) strings.push_back(entry.string_value());
    return strings;
}

TEST(JobTypes, ListsEveryTypeOnceWithMethodsOfTheApi) {
    const auto list = testing::data_table<ListValue>("job_types.json");
    // The size is fixed so that a new job type is noticed here, and so that index 20 below is the
    // last entry.
    ASSERT_EQ(list.values_size(), 21);
    std::set<std::string> types;
    for (const auto& entry : list.values()) {
        const auto& fields = entry.struct_value().fields();
        // Exactly two members, so a stray one fails. Both must also carry the names read below,
        // since at() on a protobuf map ends the program when the key is missing.
        ASSERT_EQ(fields.size(), 2u);
        const std::string type = fields.at("type").string_value();
        // insert() reports false in second when the type is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(types.insert(type).second) << type << " twice";
        for (const auto& path : strings_of(fields.at("methods"))) {
            // Paths join service and method with a slash, while the pool looks up full names
            // joined by dots: palomir.v1.ExportService/StartExport is looked up as
            // palomir.v1.ExportService.StartExport.
            const auto slash = path.find('/');
            // Must stop here when there is no slash: npos + 1 wraps to 0, and the lookup would be
            // made with the whole path doubled.
            ASSERT_NE(slash, std::string::npos) << path;
            const auto* method = testing::pool().FindMethodByName(path.substr(0, slash) + "." +
                                                                  path.substr(slash + 1));
            EXPECT_NE(method, nullptr) << type << ": " << path;
        }
    }
    // The first and last entries fix the ends of the table; the names checked after them need only
    // be present somewhere.
    EXPECT_EQ(list.values(0).struct_value().fields().at("type").string_value(), "import");
    EXPECT_EQ(list.values(20).struct_value().fields().at("type").string_value(),
              "delete_lens_profile");
    for (const char* type : {"export", "merge", "paste_settings", "undo_batch", "read_metadata"}) {
        EXPECT_TRUE(types.count(type)) << type;
    }
}

TEST(JobItemReasons, NameKnownJobsAndOutcomes) {
    const auto list = testing::data_table<ListValue>("job_item_reasons.json");
    ASSERT_EQ(list.values_size(), 12);

    // The known types are gathered first, from the same table the previous test checks, so that
    // each reason's jobs can be looked up while the reasons are read.
    std::set<std::string> types;
    const auto type_list = testing::data_table<ListValue>("job_types.json");
    for (const auto& entry : type_list.values()) {
        types.insert(entry.struct_value().fields().at("type").string_value());
    }
    const auto* outcomes = testing::enumeration("ItemOutcome");
    ASSERT_NE(outcomes, nullptr);

    std::set<std::string> reasons;
    for (const auto& entry : list.values()) {
        const auto& fields = entry.struct_value().fields();
        ASSERT_EQ(fields.size(), 3u);
        const std::string reason = fields.at("reason").string_value();
        // A reason may appear in one entry only; one that applies to several jobs lists them
        // together under jobs.
        EXPECT_TRUE(reasons.insert(reason).second) << reason << " twice";
        for (const auto& job : strings_of(fields.at("jobs"))) {
            EXPECT_TRUE(types.count(job)) << reason << ": " << job;
        }
        // The table stores the outcome by its enumeration name. An unknown name gives null, which
        // has to stop the test before the number is read.
        const auto* outcome = outcomes->FindValueByName(fields.at("outcome").string_value());
        ASSERT_NE(outcome, nullptr) << reason;
        // A reason explains why an item ended without failing.
        EXPECT_TRUE(outcome->number() == v1::ITEM_OUTCOME_SKIPPED ||
                    outcome->number() == v1::ITEM_OUTCOME_SUCCEEDED)
            << reason;
    }
    const auto& first = list.values(0).struct_value().fields();
    EXPECT_EQ(first.at("reason").string_value(), "not_a_photo");
    EXPECT_EQ(first.at("outcome").string_value(), "ITEM_OUTCOME_SKIPPED");
    // Index 11 is the last of the twelve entries required above, so a reason added at the end has
    // to change both the size and these checks.
    const auto& last = list.values(11).struct_value().fields();
    EXPECT_EQ(last.at("reason").string_value(), "partial");
    EXPECT_EQ(strings_of(last.at("jobs")), std::vector<std::string>{"merge"});
    // The last reason goes with success and the first with a skip, so the two ends cover both
    // outcomes that the loop allows.
    EXPECT_EQ(last.at("outcome").string_value(), "ITEM_OUTCOME_SUCCEEDED");
}

}  // namespace
}  // namespace palomir
