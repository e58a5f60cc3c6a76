// What the jobs button presents, from the model's fields and its own state:
// the shown job, the other count, the ring's fraction and the texts.

#include "palomir/exporting/jobs_summary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;
using style::RimActivity;

// The defaults make an import with no known size: done, total and item progress are all zero,
// which the tests below use for a running job that still counts as waiting.
v1::Job summaryJob(const std::string& id, v1::JobState state, std::uint64_t done = 0,
                   std::uint64_t total = 0, double item = 0, const std::string& type = "import") {
    v1::Job out;
    out.set_job_id(id);
    out.set_type(type);
    out.set_state(state);
    out.set_done(done);
    out.set_total(total);
    out.set_item_progress(item);
    return out;
}

constexpr auto queued = v1::JOB_STATE_QUEUED;
constexpr auto running = v1::JOB_STATE_RUNNING;
constexpr auto failed = v1::JOB_STATE_FAILED;
constexpr auto succeeded = v1::JOB_STATE_SUCCEEDED;

// One row of the table. The rows are filled by position, so the field order is part of every row:
// the first five after the name are what summarize() gets, the rest is what it has to give back.
struct ShownCase {
    const char* name;
    std::vector<v1::Job> active;
    std::set<std::string> stopping;
    std::optional<v1::Job> failure;
    std::optional<v1::Job> noted;
    // In the rows this reads as: whether the list is open, the ids of the jobs that may be named,
    // and the job held while the list is open.
    JobsButtonState state;
    bool visible;
    // Empty when no job is named and the ring stands alone.
    std::optional<std::string> shownId;
    std::optional<RimActivity> activity;
    // Active jobs apart from the shown one. A shown job that has ended is not among the active
    // ones and takes nothing off: with a active and x shown as failed, this is 1.
    int others;
    // Expected only in rows without active jobs. With a still active, the failed x is shown but
    // has no dot.
    std::optional<RimActivity> dot;
};

// The rows fix the order of choice: a stopping job, then a failure, then a note, then a named
// running job, then a named queued one. An active job whose id is not in the state's set is
// counted but not shown, unless it is stopping.
TEST(JobsSummary, ShownJobOthersAndVisibility) {
    // One of four done makes a a working job; c runs too, but its total of 0 makes it a waiting
    // one.
    const v1::Job a = summaryJob("a", running, 1, 4);
    const v1::Job b = summaryJob("b", queued);
    const v1::Job c = summaryJob("c", running, 0, 0);
    const v1::Job bad = summaryJob("x", failed);
    const v1::Job note = summaryJob("n", succeeded);
    const ShownCase cases[] = {
        {"nothing at all", {}, {}, {}, {}, {}, false, {}, {}, 0, {}},
        {"open list with nothing stays", {}, {}, {}, {}, {true, {}, {}}, true, {}, {}, 0, {}},
        {"unnamed jobs: ring alone", {a, b}, {}, {}, {}, {}, true, {}, {}, 2, {}},
        {"stopping comes first",
         {a, b},
         {"b"},
         bad,
         {},
         {false, {"a", "b"}, {}},
         true,
         "b",
         RimActivity::stopping,
         1,
         {}},
        {"ended before named",
         {a},
         {},
         bad,
         {},
         {false, {"a"}, {}},
         true,
         "x",
         RimActivity::failed,
         1,
         {}},
        {"failure before note",
         {},
         {},
         bad,
         note,
         {},
         true,
         "x",
         RimActivity::failed,
         0,
         RimActivity::failed},
        {"note alone: the note dot",
         {},
         {},
         {},
         note,
         {},
         true,
         "n",
         RimActivity::noted,
         0,
         RimActivity::noted},
        {"running named before queued",
         {b, a},
         {},
         {},
         {},
         {false, {"a", "b"}, {}},
         true,
         "a",
         RimActivity::working,
         1,
         {}},
        {"queued named when none runs",
         {b},
         {},
         {},
         {},
         {false, {"b"}, {}},
         true,
         "b",
         RimActivity::waiting,
         0,
         {}},
        {"first listed of two running",
         {c, a},
         {},
         {},
         {},
         {false, {"a", "c"}, {}},
         true,
         "c",
         RimActivity::waiting,
         1,
         {}},
        {"only named ones are presented",
         {a, c},
         {},
         {},
         {},
         {false, {"c"}, {}},
         true,
         "c",
         RimActivity::waiting,
         1,
         {}},
        // While the list is open the held job stands, whatever the model does.
        {"held ended replaces the model's",
         {},
         {},
         {},
         note,
         {true, {}, Shown{bad, RimActivity::failed}},
         true,
         "x",
         RimActivity::failed,
         0,
         RimActivity::failed},
        {"open list drops a fresh failure",
         {a},
         {},
         bad,
         {},
         {true, {"a"}, {}},
         true,
         "a",
         RimActivity::working,
         0,
         {}},
    };
    // Inside the loop c is the row and hides the job c declared above.
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is an empty detail provider; the texts have their own test below.
        const JobsSummary s = summarize(c.active, c.stopping, c.failure, c.noted, c.state, {});
        EXPECT_EQ(s.visible, c.visible);
        // An absent shown job becomes nullopt here, so it is compared with the row and not
        // dereferenced.
        EXPECT_EQ(s.shown ? std::optional(s.shown->job.job_id()) : std::nullopt, c.shownId);
        EXPECT_EQ(s.shown ? std::optional(s.shown->activity) : std::nullopt, c.activity);
        EXPECT_EQ(s.others, c.others);
        EXPECT_EQ(s.dot, c.dot);
    }
}

// Done counts and the running item's share are added up over all jobs and divided by the summed
// totals: 3 + 0.5 of 10 and 0 of 10 give 3.5 / 20 = 0.175. Without any total the result is 0.1,
// even when an item is at 0.5. Ten of 10 plus 0.9 would pass 1 and is capped.
TEST(JobsSummary, OverallProgress) {
    const struct {
        const char* name;
        std::vector<v1::Job> active;
        double progress;
    } cases[] = {
        {"no active job", {}, 0.1},
        {"no totals", {summaryJob("a", running, 0, 0, 0.5), summaryJob("b", queued)}, 0.1},
        {"sums over jobs",
         {summaryJob("a", running, 3, 10, 0.5), summaryJob("b", queued, 0, 10)},
         3.5 / 20},
        {"capped at 1", {summaryJob("a", running, 10, 10, 0.9)}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(overallProgress(c.active), c.progress);
    }
}

TEST(JobsSummary, DetailAndMainTexts) {
    // Knows merges only. For other types it gives nothing, and what stands in then depends on the
    // state: a running job falls back to its count, a failed one shows no detail.
    const JobDetail mergeTitle = [](const v1::Job& j) -> std::optional<QString> {
        if (j.type() == "merge") return QStringLiteral("Panorama of 3");
        return std::nullopt;
    };
    // With 1 of 3 done its own count would be 1/3, so the row can tell whether the provider's text
    // wins.
    const v1::Job merge = summaryJob("m", running, 1, 3, 0, "merge");
    const struct {
        const char* name;
        v1::Job job;
        std::set<std::string> stopping;
        // Says which way the job enters summarize(): as the failure or as the one active job.
        bool asFailure;
        std::optional<QString> detail;
        QString main;
    } cases[] = {
        {"count", summaryJob("a", running, 3, 10), {}, false, "3/10", "Importing"},
        {"total 1: no count", summaryJob("a", running, 0, 1), {}, false, {}, "Importing"},
        {"total 0: waiting, no count", summaryJob("a", running, 0, 0), {}, false, {}, "Importing"},
        {"queued", summaryJob("a", queued, 0, 5), {}, false, "0/5", "Queued"},
        {"provider replaces the count", merge, {}, false, "Panorama of 3", "Merging"},
        {"stopping: the type name",
         summaryJob("a", running, 3, 10),
         {"a"},
         false,
         "Import",
         "Stopping"},
        {"failed: provider's text or none",
         summaryJob("x", failed, 0, 10, 0, "export"),
         {},
         true,
         {},
         "Export failed"},
        {"failed merge",
         summaryJob("m", failed, 0, 3, 0, "merge"),
         {},
         true,
         "Panorama of 3",
         "Merge failed"},
        {"unknown type", summaryJob("a", running, 0, 0, 0, "mystery"), {}, false, {}, "Working"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<v1::Job> active;
        std::optional<v1::Job> failure;
        if (c.asFailure) {
            failure = c.job;
        } else {
            active.push_back(c.job);
        }
        // The job's own id is in the named set. Without it a running or queued job would not be
        // shown, and there would be no texts to compare.
        const JobsButtonState state{false, {c.job.job_id()}, {}};
        const JobsSummary s = summarize(active, c.stopping, failure, {}, state, mergeTitle);
        // This ends the whole test when no job is shown, so the later rows do not run either.
        ASSERT_TRUE(s.shown);
        EXPECT_EQ(s.detail, c.detail);
        EXPECT_EQ(s.mainText, c.main);
    }
}

}  // namespace
}  // namespace palomir::exporting
