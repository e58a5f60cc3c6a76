// What the application allows the clients of the catalog's socket, held by the
// host: read-only refusals, the folder exports must land in, and the
// in-process method that sets both, which the socket never reaches. Real
// catalog, real socket, real files.

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import_pictures.hpp"
#include "merge_fixture.hpp"
#include "palomir/host/agent_access.pb.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/v1/system_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using socket_test::LineClient;
using testing::detail_text;

// The name carries its full package, palomir.host rather than palomir.v1. socket_call sends names
// that begin with "palomir." unchanged, so this one constant serves both the in-process call in
// set_access and the attempts over the socket.
constexpr std::string_view k_set_agent_access = "palomir.host.AgentAccess/Set";

// Answers are matched as raw text, not parsed. The fragments looked for therefore depend on the
// field order and the compact spacing, without blanks, that the host writes.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The id of a process that has ended, so that a temporary name of it counts as
// abandoned.
pid_t ended_process_id() {
    // The child leaves through _exit, which runs no exit handlers or static destructors, so the
    // copy of the test program neither reports results nor tidies up what belongs to the parent.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Waiting also reaps the child. Until then it would stay a zombie, whose id the system still
    // holds, and would not yet count as gone.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Each test starts with a host whose catalog holds two frames. The tests play two callers against
// it: the application, through set_access and the inherited call, which go to the host in process,
// and an agent, through socket_call on a connection opened at its first use.
class AgentAccessTest : public testing::MergeHostTest {
  protected:
    // The base class prepares its folders and state first, then both frames are added before the
    // host starts. The ids that add_frame returns are kept, because the selectors in the requests
    // name versions by id.
    void SetUp() override {
        MergeHostTest::SetUp();
        version_ = add_frame("a.dng", {});
        second_ = add_frame("b.dng", {});
        start_host();
    }

    // A request states both settings together. Leaving out export_root sends an empty one, which
    // lifts a folder limit set earlier, so a test that wants to keep the folder must pass it again
    // each time.
    Status set_access(bool read_only, const std::filesystem::path& export_root = {}) {
        host::SetAgentAccessRequest request;
        request.set_read_only(read_only);
        request.set_export_root(export_root.string());
        // The request goes to the host as serialized protobuf bytes, past the socket. Only the
        // failure is handed on; the bytes of a successful answer are dropped.
        Result<std::string> answer =
            testing::call_and_wait(*host_, k_set_agent_access, request.SerializeAsString());
        if (!answer.ok()) return answer.error();
        return Status();
    }

    // The connection is made on the first call and then reused. Since a restriction belongs to its
    // connection, a test resets client_ to shed it, and the next socket_call connects anew through
    // here. The check is an EXPECT because an ASSERT can stand only in a function that returns
    // void.
    LineClient& client() {
        if (!client_) {
            client_.emplace(socket_test::catalog_socket(sockets_, catalog_id_));
            EXPECT_TRUE(client_->connected());
        }
        return *client_;
    }

    // The socket's answer line to a call of `method` ("Service/Method").
    std::string socket_call(std::string_view method, const std::string& params = "{}") {
        // The ids start at 1 in each test and go on climbing when the connection is replaced, so
        // no two calls made through this method share one.
        const int id = ++next_id_;
        // A bare "SystemService/GetInfo" becomes "palomir.v1.SystemService/GetInfo", while a name
        // that already begins with "palomir." goes out as given. params is pasted in as it stands,
        // so it must be valid JSON. The doubled braces are fmt's escape for single ones.
        EXPECT_TRUE(client().write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", id,
                        method.starts_with("palomir.") ? std::string(method)
                                                       : "palomir.v1." + std::string(method),
                        params)));
        // The comma after the id belongs to the prefix: without it the search for id 1 would also
        // accept the answer to id 10. Lines that begin otherwise, such as stream messages, are
        // passed over.
        const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
        return client()
            .read_line_where([&](const std::string& seen) { return seen.starts_with(prefix); })
            .value_or("<no answer>");
    }

    // The rating is 3 for the first frame. The read-only test lets the application store a 4
    // before it sends this over the socket, so there is a real change to count.
    std::string set_rating_params() const {
        return fmt::format(R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}},"rating":3}})",
                           version_);
    }
    // The destination is pasted into the JSON without escaping, which suits paths that hold no
    // quotes or backslashes. It is not normalized either: dot-dot parts and links reach the host
    // as the test wrote them.
    std::string export_params(const std::filesystem::path& destination) const {
        return fmt::format(
            R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}},)"
            R"("settings":{{"format":"EXPORT_FORMAT_PNG","bitsPerChannel":8,)"
            R"("colorSpace":"EXPORT_COLOR_SPACE_SRGB","size":{{"mode":"RESIZE_MODE_ORIGINAL"}},)"
            R"("destination":"{}","collisionPolicy":"COLLISION_POLICY_UNIQUE_NAME"}}}})",
            version_, destination.string());
    }

    // The job id of a socket answer that started one; "" otherwise.
    static std::string job_of(const std::string& answer) {
        // The key with its colon and the opening quote is 9 characters long, so the id starts 9
        // after the match: from "jobId":"42" the result is 42. An answer that reports an error has
        // no such key and gives the empty string, which callers assert against.
        const std::size_t key = answer.find(R"("jobId":")");
        if (key == std::string::npos) return {};
        const std::size_t start = key + 9;
        return answer.substr(start, answer.find('"', start) - start);
    }

    std::string version_;
    std::string second_;
    // Optional so that a test can drop the connection in the middle and get a fresh one from
    // client(), free of what the old one was restricted to.
    std::optional<LineClient> client_;
    int next_id_ = 0;
};

// A refusal has to show three things at once: the error code, the sentence and the structured
// detail, the last two naming the refused method. The method is passed without its package, as in
// "CatalogService/SetRating", since the expected texts add palomir.v1 themselves.
bool refused_as_read_only(const std::string& line, std::string_view method) {
    return contains(line, R"("error":{"code":700,)") &&
           contains(line, fmt::format("agents may only read: palomir.v1.{} changes the catalog",
                                      method)) &&
           contains(line, fmt::format(R"("method":{{"stringValue":"palomir.v1.{}"}})", method));
}

// Tried first with nothing restricted, then with the application's read-only access in force, so
// that the second attempt would have something to lift if it got through.
TEST_F(AgentAccessTest, TheSocketDoesNotKnowTheInProcessMethod) {
    const std::string answer =
        socket_call(k_set_agent_access, R"({"readOnly":false,"exportRoot":""})");
    EXPECT_TRUE(contains(answer, R"("error":{"code":2,)")) << answer;
    // And it changed nothing: writes are still served.
    ASSERT_TRUE(set_access(true).ok());
    // This asks for exactly what would give the agent its writes back. The refused rating that
    // follows shows the access is still the one the application set.
    EXPECT_TRUE(contains(socket_call(k_set_agent_access, R"({"readOnly":false})"),
                         R"("error":{"code":2,)"));
    EXPECT_TRUE(refused_as_read_only(socket_call("CatalogService/SetRating", set_rating_params()),
                                     "CatalogService/SetRating"));
}

// The steps build on one another: the socket's writes are refused, its reads still work, the
// application writes meanwhile, and once the access is cleared the socket's same rating is
// accepted.
TEST_F(AgentAccessTest, ReadOnlyRefusesTheSocketsWritesAndServesTheApplication) {
    ASSERT_TRUE(set_access(true).ok());

    for (const std::string_view method :
         {"CatalogService/SetRating", "ExportService/StartExport"}) {
        // Both methods get complete parameters of their own kind, so that the answer comes from
        // the read-only rule and not from a malformed request.
        const std::string params = method == "CatalogService/SetRating"
                                       ? set_rating_params()
                                       : export_params(pictures_ / "Exports");
        const std::string answer = socket_call(method, params);
        EXPECT_TRUE(refused_as_read_only(answer, method)) << answer;
    }
    // The refusal must come before the export does any work, and creating the destination folder
    // would be the first trace of it.
    EXPECT_FALSE(std::filesystem::exists(pictures_ / "Exports"));

    // READ methods and subscriptions are served; GetInfo tells the socket it
    // may only read.
    const std::string info = socket_call("SystemService/GetInfo");
    EXPECT_TRUE(contains(info, R"("readOnly":true)")) << info;
    EXPECT_TRUE(contains(
        socket_call("CatalogService/GetVersion", fmt::format(R"({{"versionId":"{}"}})", version_)),
        R"("result")"));
    // Sent by hand because the line awaited is a stream message, which does not begin with the
    // answer prefix that socket_call looks for. The id 900 keeps clear of the counter's small
    // numbers.
    ASSERT_TRUE(client().write_line(
        R"({"jsonrpc":"2.0","id":900,"method":"palomir.v1.EventService/Subscribe",)"
        R"("params":{"types":["EVENT_TYPE_HOST_STATE_CHANGED"]}})"));
    // Both marks must stand on the same line. The answer to the subscription itself may come first
    // and is skipped by the predicate.
    EXPECT_TRUE(client()
                    .read_line_where([](const std::string& line) {
                        return contains(line, "palomir.stream.message") &&
                               contains(line, "HOST_STATE_RUNNING");
                    })
                    .has_value());

    // The application's own calls: GetInfo as before, and SetRating served.
    const Result<v1::GetInfoResponse> own =
        call<v1::GetInfoResponse>("palomir.v1.SystemService/GetInfo", v1::GetInfoRequest());
    ASSERT_TRUE(own.ok());
    // The same method told the socket true a moment ago. The value describes what the caller may
    // do, not a state of the host, so the application reads false while agents are held to
    // reading.
    EXPECT_FALSE(own->read_only());
    v1::SetRatingRequest rating;
    rating.mutable_selector()->mutable_versions()->add_version_ids(version_);
    rating.set_rating(4);
    const Result<v1::SetRatingResponse> rated =
        call<v1::SetRatingResponse>("palomir.v1.CatalogService/SetRating", rating);
    ASSERT_TRUE(rated.ok()) << describe_error(rated.error());
    EXPECT_EQ(rated->changed(), 1);

    // Cleared: the socket's writes are served again.
    ASSERT_TRUE(set_access(false).ok());
    const std::string served = socket_call("CatalogService/SetRating", set_rating_params());
    // The count stands in quotes because protobuf's JSON form writes 64-bit integers as strings.
    // The version had the application's 4, so the socket's 3 changes one.
    EXPECT_TRUE(contains(served, R"("result":{"changed":"1"})")) << served;
    EXPECT_TRUE(contains(socket_call("SystemService/GetInfo"), R"("readOnly":false)"));
}

// The access is kept by the host and not by the catalog, so closing and opening again must not
// reset it. No socket connection exists before the reopening: client() makes the first one at the
// socket_call below.
TEST_F(AgentAccessTest, TheAccessOutlivesReopeningTheCatalog) {
    ASSERT_TRUE(set_access(true).ok());
    ASSERT_TRUE(call<v1::CloseCatalogResponse>("palomir.v1.CatalogService/CloseCatalog",
                                               v1::CloseCatalogRequest())
                    .ok());
    v1::OpenCatalogRequest open;
    open.set_path((top_ / "Catalog.palomir").string());
    ASSERT_TRUE(call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open).ok());
    const std::string answer = socket_call("CatalogService/SetRating", set_rating_params());
    EXPECT_TRUE(refused_as_read_only(answer, "CatalogService/SetRating")) << answer;
}

// Each case sets the folder, asks for one export over the socket and checks either the file
// written or the refusal. The state of the disk is checked once after all of them, so a trace left
// by any refused case would show there.
TEST_F(AgentAccessTest, SocketExportsLandOnlyInTheRoot) {
    namespace fs = std::filesystem;
    const fs::path root = top_ / "Agent Exports";
    const fs::path outside = top_ / "Elsewhere";
    // The root holds a real folder and a link that leads to a folder beside the root. The link's
    // own path lies inside, so only following it reveals that an export through it would land
    // outside.
    fs::create_directories(root / "existing");
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "leads-out");
    // A leftover of an ended process, which the tidying before an export
    // would remove.
    const std::string leftover = fmt::format(".a.png.palomir-{}-2.tmp", ended_process_id());
    // The leftover serves as a probe: if a refused export had got as far as tidying its
    // destination, this file would be missing from the listing of the outside folder at the end.
    palomir::testing::write_text_file(outside / leftover, "partial");

    // A preset whose destination lies outside.
    const std::string saved =
        socket_call("ExportService/SaveExportPreset",
                    fmt::format(R"({{"name":"Out","settings":{{"format":"EXPORT_FORMAT_PNG",)"
                                R"("bitsPerChannel":8,"colorSpace":"EXPORT_COLOR_SPACE_SRGB",)"
                                R"("size":{{"mode":"RESIZE_MODE_ORIGINAL"}},"destination":"{}",)"
                                R"("collisionPolicy":"COLLISION_POLICY_UNIQUE_NAME"}}}})",
                                outside.string()));
    // Saving a preset that points outside is allowed, and only using it over the socket is
    // refused. Its id, 1, is named again by the case below and by the application's own export.
    ASSERT_TRUE(contains(saved, R"("exportPresetId":"1")")) << saved;
    // This request contains no destination at all. The host has to look it up in the preset and
    // hold that one to the root, or a saved preset would be a way around the folder.
    const std::string by_preset = fmt::format(
        R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}},"exportPresetId":"1"}})", version_);

    // A refused case leaves written empty; the field is read only where accepted is true.
    struct Case {
        std::string name;
        fs::path export_root;
        std::string params;
        bool accepted;
        fs::path written;  // where the accepted export's file goes
    };
    // From the root, new2/../.. leads to the root and then to its parent, and existing/../.. does
    // the same through a folder that exists. "Agent Exports 2" starts with the same characters as
    // the root, so comparing the paths as plain text would admit it; the comparison has to go by
    // whole path components. A root that does not exist admits nothing, not even itself.
    const std::vector<Case> cases = {
        {"inside", root, export_params(root / "existing"), true, root / "existing"},
        {"the root itself", root, export_params(root), true, root},
        {"a missing folder inside", root, export_params(root / "new" / "deeper"), true,
         root / "new" / "deeper"},
        {"dot-dot out of a missing folder",
         root,
         export_params(root / "new2" / ".." / ".."),
         false,
         {}},
        {"dot-dot out of an existing folder",
         root,
         export_params(root / "existing" / ".." / ".."),
         false,
         {}},
        {"a link leading out", root, export_params(root / "leads-out" / "sub"), false, {}},
        {"a sibling sharing the root's prefix",
         root,
         export_params(top_ / "Agent Exports 2"),
         false,
         {}},
        {"a preset's destination outside", root, by_preset, false, {}},
        {"a missing root", top_ / "Gone", export_params(top_ / "Gone"), false, {}},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.name);
        // read_only stays false throughout, so a refusal can only come from the folder rule.
        ASSERT_TRUE(set_access(false, check.export_root).ok());
        const std::string answer = socket_call("ExportService/StartExport", check.params);
        if (check.accepted) {
            // An ASSERT, since the slicing below counts on the key being there: it takes the text
            // from 9 characters after the match up to the next quote.
            ASSERT_TRUE(contains(answer, R"("jobId")")) << answer;
            const std::string job = answer.substr(
                answer.find(R"("jobId":")") + 9, answer.find('"', answer.find(R"("jobId":")") + 9) -
                                                     (answer.find(R"("jobId":")") + 9));
            // The answer only says that the job has started, so the folder is looked at after the
            // job has ended. is_empty throws when the folder is missing, which makes the line
            // below also prove that "new/deeper" was created.
            EXPECT_EQ(testing::finished_job(*host_, job).first.state(), v1::JOB_STATE_SUCCEEDED);
            EXPECT_FALSE(fs::is_empty(check.written));
        } else {
            // The refusal is the answer to the call itself, with no job started, and it names the
            // destination as the argument at fault even where a preset supplied it.
            EXPECT_TRUE(contains(answer, "ERROR_CODE_INVALID_ARGUMENT")) << answer;
            EXPECT_TRUE(contains(answer, R"("argument":{"stringValue":"destination"})")) << answer;
            EXPECT_TRUE(
                contains(answer, "the destination lies outside the folder agents may export into"))
                << answer;
        }
    }
    // Nothing was written or tidied outside, and no missing folder was made.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), fs::directory_iterator()),
              std::vector<fs::path>{outside / leftover});
    EXPECT_FALSE(fs::exists(top_ / "Agent Exports 2"));
    EXPECT_FALSE(fs::exists(top_ / "Gone"));
    // This folder was named only on the way through the dot-dot parts. Working out where such a
    // path leads must not create it.
    EXPECT_FALSE(fs::exists(root / "new2"));

    // The application exports outside whatever agents are given.
    v1::StartExportRequest own;
    // The last case left the missing "Gone" as the agents' folder, under which the socket can
    // export nowhere. The application's export goes through the preset to the outside folder all
    // the same.
    own.mutable_selector()->mutable_versions()->add_version_ids(version_);
    own.set_export_preset_id("1");
    const Result<v1::StartExportResponse> started =
        call<v1::StartExportResponse>("palomir.v1.ExportService/StartExport", own);
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    EXPECT_EQ(testing::finished_job(*host_, started->job_id()).first.state(),
              v1::JOB_STATE_SUCCEEDED);
}

TEST_F(AgentAccessTest, AgentsRemovePhotosFromTheCatalogButNeverDeleteTheirFiles) {
    namespace fs = std::filesystem;
    // Agents have the widest access there is here, writing allowed and no folder set, so the
    // refusals below do not depend on any setting.
    ASSERT_TRUE(set_access(false).ok());
    const std::string selected =
        fmt::format(R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}}}})", version_);
    // Both requests aim at the folder that holds the two frames, so a deletion that slipped
    // through would take real files. The JSON names the field deleteFilesBelow, while the error
    // detail gives its protobuf name, delete_files_below.
    const struct {
        const char* method;
        std::string params;
    } deleting[] = {
        {"CatalogService/RemoveFromCatalog",
         fmt::format(
             R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}},"deleteFilesBelow":"{}"}})",
             version_, pictures_.string())},
        {"CatalogService/RemoveFolder", fmt::format(R"({{"folder":"{}","deleteFilesBelow":"{}"}})",
                                                    pictures_.string(), pictures_.string())},
    };
    for (const auto& c : deleting) {
        SCOPED_TRACE(c.method);
        const std::string answer = socket_call(c.method, c.params);
        EXPECT_TRUE(contains(answer, "ERROR_CODE_INVALID_ARGUMENT")) << answer;
        EXPECT_TRUE(contains(answer, R"("argument":{"stringValue":"delete_files_below"})"))
            << answer;
        EXPECT_TRUE(contains(answer, "agents may not delete files from disk")) << answer;
    }
    EXPECT_TRUE(fs::exists(pictures_ / "a.dng"));
    EXPECT_TRUE(fs::exists(pictures_ / "b.dng"));

    // Removal from the catalog alone goes ahead and leaves the file.
    const std::string removed = socket_call("CatalogService/RemoveFromCatalog", selected);
    // The removal runs as a job, so the file and the catalog are checked only after finished_job
    // has returned.
    const std::string job = job_of(removed);
    ASSERT_FALSE(job.empty()) << removed;
    EXPECT_EQ(testing::finished_job(*host_, job).first.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_TRUE(fs::exists(pictures_ / "a.dng"));
    // The other half of the result: the photo's file is still on disk, but the catalog no longer
    // knows the version.
    const std::string gone =
        socket_call("CatalogService/GetVersion", fmt::format(R"({{"versionId":"{}"}})", version_));
    EXPECT_TRUE(contains(gone, "ERROR_CODE_NOT_FOUND")) << gone;

    // The application deletes what the user asks it to.
    v1::RemoveFromCatalogRequest own;
    // The first frame has already left the catalog, so the application's deletion is shown on the
    // second.
    own.mutable_selector()->mutable_versions()->add_version_ids(second_);
    own.set_delete_files_below(pictures_.string());
    const Result<v1::RemoveFromCatalogResponse> started =
        call<v1::RemoveFromCatalogResponse>("palomir.v1.CatalogService/RemoveFromCatalog", own);
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    EXPECT_EQ(testing::finished_job(*host_, started->job_id()).first.state(),
              v1::JOB_STATE_SUCCEEDED);
    EXPECT_FALSE(fs::exists(pictures_ / "b.dng"));
}

// Only the place the copies go to is limited. The card being read lies outside the root, and the
// import into the root still succeeds.
TEST_F(AgentAccessTest, AnAgentsImportCopiesLandOnlyInTheRoot) {
    namespace fs = std::filesystem;
    const fs::path card = top_ / "Card";
    const fs::path root = top_ / "Agent Exports";
    const fs::path outside = top_ / "Elsewhere";
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "leads-out");
    testing::write_jpeg(card / "c.jpg", 3);
    const auto importing = [&](const fs::path& destination) {
        return fmt::format(R"({{"folder":"{}","files":["{}"],"copy":{{"destination":"{}",)"
                           R"("folderTemplate":""}},"actor":"ACTOR_MCP"}})",
                           card.string(), (card / "c.jpg").string(), destination.string());
    };
    ASSERT_TRUE(set_access(false, root).ok());
    // The three destinations reach the same real folder: directly, through the link inside the
    // root, and by dot-dot from the root. One check that it stayed empty therefore covers them
    // all.
    for (const fs::path& destination : {outside, root / "leads-out", root / ".." / "Elsewhere"}) {
        SCOPED_TRACE(destination);
        const std::string answer =
            socket_call("CatalogService/StartImport", importing(destination));
        EXPECT_TRUE(contains(answer, "ERROR_CODE_INVALID_ARGUMENT")) << answer;
        EXPECT_TRUE(
            contains(answer, "the destination lies outside the folder agents may export into"))
            << answer;
    }
    EXPECT_TRUE(fs::is_empty(outside));

    // Inside the root the copy is made there.
    const std::string answer =
        socket_call("CatalogService/StartImport", importing(root / "Copies"));
    const std::string job = job_of(answer);
    ASSERT_FALSE(job.empty()) << answer;
    EXPECT_EQ(testing::finished_job(*host_, job).first.state(), v1::JOB_STATE_SUCCEEDED);
    // "Copies" did not exist before, so the import made the folder as well as the file in it.
    EXPECT_TRUE(fs::exists(root / "Copies" / "c.jpg"));
    EXPECT_TRUE(fs::is_empty(outside));
}

// A merge request names no destination, since the merged file goes beside its frames. The folder
// rule can therefore not refuse the call for an argument: the job starts and its single item
// fails.
TEST_F(AgentAccessTest, AnAgentsMergedPhotoLandsOnlyInTheRoot) {
    namespace fs = std::filesystem;
    v1::StartMergeRequest request;
    request.add_version_ids(version_);
    request.add_version_ids(second_);
    *request.mutable_settings() = settings_of(v1::MERGE_KIND_EXPOSURE);
    std::string params;
    // The request is filled in as a message and converted, so that the settings from the fixture
    // reach the socket in protobuf's own JSON form.
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(request, &params).ok());
    // Looks at the folder anew at each call, so the same helper shows that no merged file exists
    // after the refusal and exactly one after the success.
    const auto merged_files = [&] {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(pictures_)) {
            if (entry.path().filename().string().find("-HDR") != std::string::npos) {
                found.push_back(entry.path());
            }
        }
        return found;
    };

    // The frames lie outside the agents' folder: the merged file would too.
    ASSERT_TRUE(set_access(false, top_ / "Agent Exports").ok());
    // Setting the access does not require the folder to exist. It is created here because a
    // missing root would refuse everything, and the failure has to come from where the frames lie.
    fs::create_directories(top_ / "Agent Exports");
    std::string answer = socket_call("MergeService/StartMerge", params);
    std::string job = job_of(answer);
    ASSERT_FALSE(job.empty()) << answer;
    auto [refused, refused_items] = testing::finished_job(*host_, job);
    ASSERT_EQ(refused_items.size(), 1U);
    EXPECT_EQ(refused_items[0].outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(refused_items[0].error().message(),
              "the destination lies outside the folder agents may export into");
    EXPECT_TRUE(merged_files().empty());

    // A folder holding the frames holds the merged file.
    ASSERT_TRUE(set_access(false, pictures_).ok());
    // The same parameters as before; only the folder has changed. As the refused run left no file,
    // the count of one belongs to this merge.
    answer = socket_call("MergeService/StartMerge", params);
    job = job_of(answer);
    ASSERT_FALSE(job.empty()) << answer;
    auto [merged, merged_items] = testing::finished_job(*host_, job);
    ASSERT_EQ(merged_items.size(), 1U);
    EXPECT_EQ(merged_items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED)
        << merged_items[0].error().message();
    EXPECT_EQ(merged_files().size(), 1U);
}

// The helper passes its --read-only and --export-root on this way: the host
// holds the connection to them on top of what the application allows.
TEST_F(AgentAccessTest, AConnectionRestrictsItselfToReadingWithoutTouchingOthers) {
    // Unlike Set, this method of the host's own package is answered on the socket. It acts on the
    // connection that calls it and answers with an empty result.
    constexpr std::string_view restrict_method = "palomir.host.AgentAccess/Restrict";
    EXPECT_TRUE(contains(socket_call(restrict_method, R"({"readOnly":true})"), R"("result":{})"));
    EXPECT_TRUE(refused_as_read_only(socket_call("CatalogService/SetRating", set_rating_params()),
                                     "CatalogService/SetRating"));
    // The application has restricted nothing in this test, so the true comes from the connection's
    // own request. GetInfo reports the two limits combined.
    EXPECT_TRUE(contains(socket_call("SystemService/GetInfo"), R"("readOnly":true)"));
    // Asking for less changes nothing: a restriction never widens.
    EXPECT_TRUE(contains(socket_call(restrict_method, R"({"readOnly":false})"), R"("result":{})"));
    EXPECT_TRUE(refused_as_read_only(socket_call("CatalogService/SetRating", set_rating_params()),
                                     "CatalogService/SetRating"));

    // Another connection, and the application, are not restricted.
    LineClient other(socket_test::catalog_socket(sockets_, catalog_id_));
    // The first connection is still open and still restricted while this one writes, which shows
    // that the limit belongs to the connection and not to the host or the catalog. Ids may repeat
    // across connections, so 1 is free here.
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/SetRating","params":{}}})",
        set_rating_params())));
    const std::optional<std::string> served = other.read_line_where(
        [](const std::string& line) { return line.starts_with(R"({"jsonrpc":"2.0","id":1,)"); });
    ASSERT_TRUE(served.has_value());
    EXPECT_TRUE(contains(*served, R"("result":{"changed":"1"})")) << *served;

    // The application's own call of the method is refused: its calls are
    // never restricted.
    host::RestrictAgentAccessRequest own;
    own.set_read_only(true);
    // The two methods mirror each other: the socket is refused Set, and the in-process side is
    // refused Restrict.
    const Result<std::string> refused =
        testing::call_and_wait(*host_, restrict_method, own.SerializeAsString());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::method_unavailable);

    // The restriction ends with its connection: a new one may write.
    client_.reset();
    LineClient fresh(socket_test::catalog_socket(sockets_, catalog_id_));
    ASSERT_TRUE(fresh.connected());
    ASSERT_TRUE(fresh.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":2,"method":"palomir.v1.CatalogService/SetRating","params":{}}})",
        set_rating_params())));
    const std::optional<std::string> again = fresh.read_line_where(
        [](const std::string& line) { return line.starts_with(R"({"jsonrpc":"2.0","id":2,)"); });
    ASSERT_TRUE(again.has_value());
    // The other connection has already stored this rating, so only the presence of a result is
    // checked and not how many versions changed.
    EXPECT_TRUE(contains(*again, R"("result")")) << *again;
}

// An export must lie inside the application's folder and inside every folder the connection has
// asked for, so each further root can only take space away.
TEST_F(AgentAccessTest, AConnectionsExportRootNarrowsTheApplicationsAndNeverWidensIt) {
    namespace fs = std::filesystem;
    constexpr std::string_view restrict_method = "palomir.host.AgentAccess/Restrict";
    const fs::path allowed = top_ / "Allowed";
    const fs::path inner = allowed / "Inner";
    const fs::path apart = top_ / "Apart";
    // Creating the inner folder creates the allowed one around it. "Apart" shares only the parent
    // with them.
    for (const fs::path& folder : {inner, apart}) fs::create_directories(folder);
    const auto restricted = [&](const fs::path& root) {
        return fmt::format(R"({{"exportRoot":"{}"}})", root.string());
    };

    // Without a value for application an empty root is sent, which means no limit from that side.
    // The roots in connection are sent one after the other on the same connection.
    struct Case {
        std::string name;
        std::optional<fs::path> application;  // what the application allows
        std::vector<fs::path> connection;     // what the connection asks, in turn
        fs::path destination;
        bool accepted;
    };
    // With Allowed from the application and Inner from the connection, Allowed/Other passes the
    // first but not the second and is refused; swapping the two gives the same. With Allowed and
    // Apart, a destination in Apart satisfies the connection but not the application, so nothing
    // is left to export into. Asking for Inner and then Allowed keeps Inner, so the order cannot
    // be used to widen.
    const std::vector<Case> cases = {
        {"inside the connection's own root", std::nullopt, {inner}, inner, true},
        {"beside the connection's own root", std::nullopt, {inner}, allowed, false},
        {"the deeper root holds", allowed, {inner}, allowed / "Other", false},
        {"inside both", allowed, {inner}, inner / "Deeper", true},
        {"the application's deeper root holds", inner, {allowed}, allowed / "Other", false},
        {"roots that share nothing admit nothing", allowed, {apart}, apart, false},
        {"a second root narrows further", std::nullopt, {allowed, inner}, allowed / "Other", false},
        {"a second root cannot widen", std::nullopt, {inner, allowed}, allowed / "Other", false},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.name);
        ASSERT_TRUE(set_access(false, check.application.value_or(fs::path())).ok());
        client_.reset();  // a fresh connection, unrestricted
        for (const fs::path& root : check.connection) {
            // Each request is answered with success, even where it widens nothing or leaves no
            // folder that could be exported into. The effect shows only in the export that
            // follows.
            ASSERT_TRUE(contains(socket_call(restrict_method, restricted(root)), R"("result":{})"));
        }
        const std::string answer =
            socket_call("ExportService/StartExport", export_params(check.destination));
        if (check.accepted) {
            EXPECT_TRUE(contains(answer, R"("jobId")")) << answer;
        } else {
            EXPECT_TRUE(
                contains(answer, "the destination lies outside the folder agents may export into"))
                << answer;
        }
    }
    EXPECT_FALSE(fs::exists(allowed / "Other"));

    // A root that is not absolute is refused, and restricts nothing.
    client_.reset();
    // Clears the application's side as the reset cleared the connection's, so that the export
    // below would be refused only if the relative root had been taken on.
    ASSERT_TRUE(set_access(false).ok());
    const std::string relative = socket_call(restrict_method, R"({"exportRoot":"exports"})");
    EXPECT_TRUE(contains(relative, R"("argument":{"stringValue":"export_root"})")) << relative;
    EXPECT_TRUE(
        contains(socket_call("ExportService/StartExport", export_params(apart)), R"("jobId")"));
}

// The check is called directly here, without a host: destination first, root second. Neither "a"
// nor "b" exists, so a destination is judged by the part of its path that does, with links
// followed on both sides.
TEST(CheckExportRoot, TakesTheRootsRealPathAndRefusesRelativeDestinations) {
    const palomir::testing::TempDir temp;
    const std::filesystem::path real = temp.path() / "real";
    std::filesystem::create_directories(real);
    std::filesystem::create_symlink(real, temp.path() / "alias");
    // A root given through a link holds what lies in its target.
    EXPECT_TRUE(detail::check_export_root(real / "a", temp.path() / "alias").ok());
    // Appending an empty component ends the path with a separator, as in "alias/b/", and this
    // spelling must be accepted like the plain one.
    EXPECT_TRUE(detail::check_export_root(temp.path() / "alias" / "b" / "", real).ok());
    // What a relative path means depends on the working directory of the process, so it is refused
    // even though it is spelled like a folder inside the root.
    const Status relative = detail::check_export_root("real/a", real);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(detail_text(relative.error(), "argument"), "destination");
}

// The length 5 given to std::string counts the NUL and the four characters after it; without it
// the string would end at the NUL and the test would check the bare root. System calls read a path
// only up to its NUL, so the checked path and the one used could differ.
TEST(CheckExportRoot, RefusesADestinationWithANul) {
    const palomir::testing::TempDir temp;
    // Up to its NUL the destination names the root itself.
    const std::filesystem::path destination = temp.path().string() + std::string("\0/etc", 5);
    const Status refused = detail::check_export_root(destination, temp.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "argument"), "destination");
}

}  // namespace
}  // namespace palomir::service
