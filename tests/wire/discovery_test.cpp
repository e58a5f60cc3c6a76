/*
 * Checks how the discovery record, a socket path and a process id, is written as JSON and read
 * from host.json in a catalog folder. Most tests use a TempDir as the catalog, put something at
 * host.json and call read_discovery_file. That call has three outcomes kept apart here: a record,
 * success without a record when nothing is there, and an error naming the file and the reason.
 */
#include "palomir/wire/discovery.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "temp_dir.hpp"

namespace palomir::wire {
namespace {

namespace fs = std::filesystem;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;

constexpr std::string_view members_reason = "the file does not hold \"socket\" and \"pid\"";

// Builds the error with discovery_file_error itself, so the reading tests check the path and the
// reason; the wording around them is pinned by the DiscoveryFileError test.
Error expected_error(const fs::path& catalog, std::string_view reason) {
    return discovery_file_error(catalog / "host.json", std::string(reason));
}

TEST(DiscoveryJson, IsOneLineWithTheSocketAsAJsonString) {
    const Discovery discovery{.socket_path = "/run/a \"b\" \\c\xc3\xa9/host.sock", .pid = 4242};
    EXPECT_EQ(discovery_json(discovery),
              "{\"socket\":\"/run/a \\\"b\\\" \\\\c\xc3\xa9/host.sock\",\"pid\":4242}\n");
}

TEST(ReadDiscoveryFile, ReadsBackWhatWasWritten) {
    const TempDir dir;
    // 2147483647 is the largest 32-bit process id and must be read; the refusal table holds the
    // number one above it. The name needs escapes for its quotes and backslash.
    const Discovery written{.socket_path = dir / "a \"quoted\" \\ name\xc3\xa9.sock",
                            .pid = 2147483647};
    write_text_file(dir / "host.json", discovery_json(written));

    const Result<std::optional<Discovery>> read = read_discovery_file(dir.path());
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->socket_path, written.socket_path);
    EXPECT_EQ((*read)->pid, written.pid);
}

TEST(ReadDiscoveryFile, GivesNoRecordWithoutAFile) {
    const TempDir dir;
    // A missing file and a missing catalog folder give the same answer, success with no record, so
    // a caller need not check for the folder first.
    for (const fs::path& catalog : {dir.path(), dir / "no such catalog"}) {
        const Result<std::optional<Discovery>> read = read_discovery_file(catalog);
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_FALSE(read->has_value());
    }
}

struct AcceptedFile {
    std::string_view text;
    std::int32_t pid;
};

// What counts is the value and not its spelling: 4242.0 and 1e3 are whole numbers and pass, "\/s"
// decodes to "/s", and members of other names are ignored.
TEST(ReadDiscoveryFile, ReadsAnyJsonObjectThatHoldsSocketAndPid) {
    const AcceptedFile cases[] = {
        {R"({"socket":"/s","pid":7})", 7},
        {"{ \"pid\" : 4242.0 ,\n \"socket\" : \"/s\" }\n\n", 4242},
        {R"({"socket":"/s","pid":1,"extra":{"x":[1]},"more":null})", 1},
        {R"({"socket":"\/s","pid":1e3})", 1000},
    };
    for (const AcceptedFile& c : cases) {
        SCOPED_TRACE(c.text);
        // A new folder for each row, so no row can read the file of the one before.
        const TempDir dir;
        write_text_file(dir / "host.json", c.text);
        const Result<std::optional<Discovery>> read = read_discovery_file(dir.path());
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ((*read)->socket_path, "/s");
        EXPECT_EQ((*read)->pid, c.pid);
    }
}

struct RefusedFile {
    std::string_view text;
    std::string_view reason;
};

// The first six rows are no single JSON object, the rest are objects with a bad or missing member.
// A pid must be a JSON number, whole, above zero and at most 2147483647, so 0, 12.5 and "4242" all
// fail.
TEST(ReadDiscoveryFile, RefusesContentThatIsNoDiscoveryRecord) {
    const RefusedFile cases[] = {
        {"", "the file is not a JSON object"},
        {"\n", "the file is not a JSON object"},
        {"[1,2]", "the file is not a JSON object"},
        {R"("socket")", "the file is not a JSON object"},
        {"socket=/s pid=7", "the file is not a JSON object"},
        {R"({"socket":"/s","pid":7} trailing)", "the file is not a JSON object"},
        {R"({"socket":"/s","pid":0})", members_reason},
        {R"({"socket":"/s","pid":-5})", members_reason},
        {R"({"socket":"/s","pid":12.5})", members_reason},
        {R"({"socket":"/s","pid":"4242"})", members_reason},
        {R"({"socket":"/s","pid":null})", members_reason},
        {R"({"socket":"/s","pid":2147483648})", members_reason},
        {R"({"socket":"/s"})", members_reason},
        {R"({"socket":5,"pid":7})", members_reason},
        {R"({"pid":7})", members_reason},
        {R"({})", members_reason},
    };
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.text);
        const TempDir dir;
        write_text_file(dir / "host.json", c.text);
        const Result<std::optional<Discovery>> read = read_discovery_file(dir.path());
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), expected_error(dir.path(), c.reason));
    }
}

TEST(ReadDiscoveryFile, RefusesAFolderInPlaceOfTheFile) {
    const TempDir dir;
    fs::create_directory(dir / "host.json");
    const Result<std::optional<Discovery>> read = read_discovery_file(dir.path());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), expected_error(dir.path(), "the file cannot be read"));
}

TEST(ReadDiscoveryFile, RefusesAPathWhoseStatusCannotBeDetermined) {
    const TempDir dir;
    // Linux takes names of at most 255 bytes, so looking this one up fails with "name too long"
    // and not "no such file". The reader must report that instead of answering that there is no
    // record.
    const fs::path catalog = dir / std::string(300, 'c');  // longer than a name may be
    const Result<std::optional<Discovery>> read = read_discovery_file(catalog);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(
        read.error(),
        expected_error(catalog, std::make_error_code(std::errc::filename_too_long).message()));
}

// In a child process: from here on, run as nobody when started as root, so that
// permissions apply.
void drop_root() {
    if (::geteuid() != 0) return;
    // The user id goes last, since without root the process may no longer change its groups.
    // Setting the real, effective and saved ids together leaves no root id to return to.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
        std::fputs("cannot drop root\n", stderr);
        std::_Exit(2);
    }
}

TEST(ReadDiscoveryFile, RefusesAFileThatCannotBeOpened) {
    const TempDir dir;
    // mkdtemp gives the folder to its owner alone; nobody needs the right to pass through it, or
    // the lookup would fail before the file's own permissions mattered.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    write_text_file(dir / "host.json", R"({"socket":"/s","pid":7})");
    fs::permissions(dir / "host.json", fs::perms::none);

    // The statement runs in a child, so the parent keeps its rights. Exit code 0 stands for the
    // expected refusal, and the empty pattern accepts whatever is printed.
    EXPECT_EXIT(
        {
            drop_root();
            const Result<std::optional<Discovery>> read = read_discovery_file(dir.path());
            const bool refused =
                !read.ok() && read.error() == expected_error(dir.path(), "the file cannot be read");
            if (!refused) {
                std::fputs(read.ok() ? "read\n" : describe_error(read.error()).c_str(), stderr);
            }
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DiscoveryFileError, NamesTheFileAndTheReason) {
    EXPECT_EQ(discovery_file_error("/c/host.json", "r"),
              Error(ErrorCode::file_read_failed, "the catalog's discovery file cannot be read")
                  .with_detail("path", "/c/host.json")
                  .with_detail("reason", "r"));
}

}  // namespace
}  // namespace palomir::wire
