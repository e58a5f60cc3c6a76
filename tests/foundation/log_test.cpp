/*
 * Checks the exact text the log writes to standard error, when it drops or hides a message, and
 * how broken contracts end the process. The level and privacy switches belong to the whole
 * process, so the Log fixture saves them before a test and puts them back afterwards. Its helper
 * captures standard error around a single write, while the threaded test captures around all its
 * writers. Tests of fatal cases run in a child process and match what it prints before it dies.
 */
#include "palomir/foundation/log.hpp"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "palomir/foundation/check.hpp"

namespace palomir::log {
namespace {

class Log : public ::testing::Test {
  protected:
    // Runs before each test, so the defaults of the two fields are never what TearDown restores.
    void SetUp() override {
        saved_level_ = minimum_level();
        saved_private_ = shows_private_data();
    }
    // Runs even after a failed assertion has left the test body early, so a changed switch cannot
    // leak into the next test.
    void TearDown() override {
        set_minimum_level(saved_level_);
        set_shows_private_data(saved_private_);
    }

    // Returns exactly what one write call sent to standard error, or an empty string if it was
    // dropped. Only one capture can be open at a time, so this must not be called while another is
    // running.
    static std::string written(Category category, Level level, std::string_view text,
                               Privacy privacy) {
        ::testing::internal::CaptureStderr();
        write(category, level, text, privacy);
        return ::testing::internal::GetCapturedStderr();
    }

  private:
    Level saved_level_ = Level::notice;
    bool saved_private_ = false;
};

TEST_F(Log, WritesOneLineWithCategoryAndLevel) {
    set_minimum_level(Level::debug);
    EXPECT_EQ(
        written(Category::host, Level::notice, "removed 2 temporary files", Privacy::public_data),
        "palomir host notice: removed 2 temporary files\n");
}

TEST_F(Log, HidesPrivateTextUnlessShowingPrivateDataIsOn) {
    set_shows_private_data(false);
    EXPECT_EQ(written(Category::io, Level::error, "/home/a/secret.raw", Privacy::private_data),
              "palomir io error: <private>\n");
    set_shows_private_data(true);
    EXPECT_EQ(written(Category::io, Level::error, "/home/a/secret.raw", Privacy::private_data),
              "palomir io error: /home/a/secret.raw\n");
}

TEST_F(Log, APublicMessageKeepsBackOnlyItsPrivatePart) {
    for (const bool shown : {false, true}) {
        set_shows_private_data(shown);
        // Built inside the loop, after the switch is set, so the result does not depend on whether
        // the private part is hidden when the text is made or when it is written.
        const std::string text = "serving the API at " + private_part("/run/user/1/palomir/s.sock");
        EXPECT_EQ(written(Category::host, Level::notice, text, Privacy::public_data),
                  shown ? "palomir host notice: serving the API at /run/user/1/palomir/s.sock\n"
                        : "palomir host notice: serving the API at <private>\n");
    }
}

TEST_F(Log, DropsMessagesBelowTheRecordedLevel) {
    set_minimum_level(Level::notice);
    // A dropped message leaves nothing at all, not even a prefix or a line end.
    EXPECT_EQ(written(Category::engine, Level::debug, "tile 3", Privacy::public_data), "");
    EXPECT_EQ(written(Category::engine, Level::info, "tile 3", Privacy::public_data), "");
    EXPECT_NE(written(Category::engine, Level::fault, "tile 3", Privacy::public_data), "");
}

TEST_F(Log, ConcurrentWritersKeepTheirLinesWhole) {
    set_minimum_level(Level::debug);
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            // Each thread repeats its own letter, a to h, so a line mixed from two writers shows
            // up as two different letters.
            const std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i)
                write(Category::jobs, Level::info, text, Privacy::public_data);
        });
    }
    // All writers must be done before the capture ends, or late lines would be missing from the
    // count.
    for (auto& writer : writers) writer.join();
    const std::string out = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        // This has to stop the test: npos + 1 is 0, so going on would start the scan again from
        // the beginning without end.
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(start, end - start);
        const std::string prefix = "palomir jobs info: ";
        // Also has to stop the test, as the next check needs a line at least as long as the
        // prefix: back on an empty line is undefined.
        ASSERT_EQ(line.substr(0, prefix.size()), prefix);
        // The last letter tells which thread wrote the line; the rest must be 200 of the same.
        EXPECT_EQ(line.substr(prefix.size()), std::string(200, line.back()));
        ++lines;
        start = end + 1;
    }
    // 8 threads with 50 messages each.
    EXPECT_EQ(lines, 400u);
}

TEST(LogNames, CategoriesInTheirFixedOrder) {
    const char* names[] = {"foundation", "io",    "color",    "gpu",    "pipeline",
                           "operators",  "masks", "document", "engine", "catalog",
                           "jobs",       "ai",    "api",      "host"};
    // Casting from the index ties each name to its number, so reordering the categories fails
    // here.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(category_name(static_cast<Category>(i)), names[i]);
}

TEST(LogDeath, OutOfRangeValuesEndTheProcessWithTheirName) {
    // The categories run from 0 to 13, so 14 is the first value past the end. The anchors ^ and $
    // require the message to be all that the process prints.
    EXPECT_DEATH(write(static_cast<Category>(14), Level::error, "x", Privacy::public_data),
                 "^palomir: invalid palomir::log::Category value\n$");
    EXPECT_DEATH(write(Category::io, static_cast<Level>(5), "x", Privacy::public_data),
                 "^palomir: invalid palomir::log::Level value\n$");
    EXPECT_DEATH(write(Category::io, Level::error, "x", static_cast<Privacy>(2)),
                 "^palomir: invalid palomir::log::Privacy value\n$");
    EXPECT_DEATH((void)category_name(static_cast<Category>(-1)),
                 "invalid palomir::log::Category value");
}

TEST(ContractDeath, ReportsFileLineConditionAndMessage) {
    // The condition appears as it is written in the source, and its plus sign is escaped for the
    // pattern. The line number is left open, so edits above do not break the test.
    EXPECT_DEATH(PALOMIR_CHECK(1 + 1 == 3, "arithmetic holds"),
                 "^tests/foundation/log_test\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3: "
                 "arithmetic holds\n$");
}

TEST(ContractDeath, ALocationWithoutDataGivesAnEmptyFileAndLineZero) {
    EXPECT_DEATH(report_assertion_failure("false", "never", std::source_location()),
                 "^:0: assertion failed: false: never\n$");
}

}  // namespace
}  // namespace palomir::log
