// palomir_delete_catalog through the loaded library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "backend_library.hpp"
#include "temp_dir.hpp"
#include "wire_schema.hpp"

// POSIX leaves it to the program to declare this variable; it hands the test's environment on to
// the maker.
extern char** environ;

namespace palomir::testing {
namespace {

// The outcome of one call: whether it succeeded, and its error when not.
struct Deletion {
    // The defaults describe a failure without an error, and delete_catalog below overwrites them
    // with what the call reports.
    bool deleted = false;
    WireError error;
};

Deletion delete_catalog(const std::string& package, const std::string& thumbnail_cache) {
    palomir_host_options options{};
    // The option only points into the caller's string, which lives until the call has returned.
    options.thumbnail_cache = thumbnail_cache.c_str();
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    Deletion result;
    result.deleted = backend().delete_catalog(&options, package.c_str(), &error, &error_length);
    // With no error the pointer stays null and the result keeps an empty code. Otherwise the bytes
    // belong to the library, so they are decoded first and then released with its own free.
    if (error != nullptr) {
        result.error = decode_error({reinterpret_cast<const char*>(error), error_length});
        backend().free(error);
    }
    return result;
}

// Makes a catalog in `package` with the maker program; its identity, or the
// empty text when the maker failed.
std::string make_catalog(const std::filesystem::path& package) {
    int pipe_ends[2];
    // Close-on-exec keeps both pipe ends out of the maker. The copy that dup2 makes as its
    // standard output does not inherit the flag and stays open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    const std::string maker = PALOMIR_CAPI_CATALOG_MAKER;
    const std::string path = package.string();
    char* arguments[] = {const_cast<char*>(maker.c_str()), const_cast<char*>(path.c_str()),
                         nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, maker.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    // A read of 0 ends the loop, and it comes only when no write end is open. That is why this
    // process closes its own write end first; otherwise the loop would block after the maker has
    // exited.
    for (ssize_t got; spawned == 0 && (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
        // A read interrupted by a signal is tried again; another error ends the loop.
        if (got < 0 && errno != EINTR) break;
    }
    ::close(pipe_ends[0]);
    int status = 0;
    // A failed spawn is tested first, because waitpid with a pid of -1 would wait for any child.
    // The output counts only after a normal exit with status 0 and with its final newline, which
    // is then cut off: "abc" and a newline become "abc".
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || output.empty() || output.back() != '\n') {
        return {};
    }
    output.pop_back();
    return output;
}

class DeleteCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        identity_ = make_catalog(package_);
        ASSERT_FALSE(identity_.empty());
        std::filesystem::create_directories(thumbnails_ / identity_ / "l0");
    }

    // The paths below are built from dir_, so it must stay declared before them.
    TempDir dir_;
    std::filesystem::path package_ = dir_ / "Photos.palomir";
    std::filesystem::path thumbnails_ = dir_ / "thumbnails";
    std::string identity_;
};

// Deleting where there is no catalog counts as success, and the files in the folder must be left
// alone.
TEST_F(DeleteCatalogTest, AFolderWithoutACatalogIsAlreadyDeleted) {
    write_text_file(dir_ / "Pictures" / "holiday.jpg", "picture");
    const Deletion result = delete_catalog((dir_ / "Pictures").string(), thumbnails_.string());
    EXPECT_TRUE(result.deleted);
    EXPECT_EQ(result.error.code, "");
    EXPECT_EQ(read_text_file(dir_ / "Pictures" / "holiday.jpg"), "picture");
}

// Only the folder named after this catalog's identity goes; the cache folder around it stays.
TEST_F(DeleteCatalogTest, ThePackageGoesWithItsThumbnailFolder) {
    const Deletion result = delete_catalog(package_.string(), thumbnails_.string());
    EXPECT_TRUE(result.deleted) << result.error.message;
    EXPECT_FALSE(std::filesystem::exists(package_));
    EXPECT_FALSE(std::filesystem::exists(thumbnails_ / identity_));
    EXPECT_TRUE(std::filesystem::exists(thumbnails_));
}

TEST_F(DeleteCatalogTest, ALockedPackageIsRefusedAndKept) {
    // Another host holds the package's lock file.
    const int holder = ::open((package_ / "catalog.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file description, so a lock taken here conflicts with
    // another open of the same file even within this process. LOCK_NB makes the test fail at once
    // instead of hanging if the lock is already held.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Deletion result = delete_catalog(package_.string(), thumbnails_.string());
    EXPECT_FALSE(result.deleted);
    EXPECT_EQ(result.error.code, "CATALOG_LOCKED");
    EXPECT_EQ(result.error.message, "another host has this catalog open");
    EXPECT_EQ(result.error.details,
              (std::map<std::string, std::string>{{"path", (package_ / "catalog.lock").string()}}));
    // The refusal must come before anything is removed, so both the database and the thumbnails
    // are still there.
    EXPECT_TRUE(std::filesystem::exists(package_ / "catalog.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(thumbnails_ / identity_ / "l0"));
    ::close(holder);
}

}  // namespace
}  // namespace palomir::testing
