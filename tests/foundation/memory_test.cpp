/*
 * Checks how much memory the process may use, how pressure is judged from system text, and the
 * watch that reports changes of pressure. The size and parsing tests run tables of inputs against
 * functions that take their files, numbers or text as arguments, so results do not depend on the
 * machine. The watch tests point a MemoryPressureWatch at files in a temporary folder, replace
 * those files, and wait until the handler has run. The handler runs on the watch's own thread, so
 * what it shares with the test is guarded by a mutex or atomic, and it must outlive the watch.
 */
#include "palomir/foundation/memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace palomir {
namespace {

using namespace std::chrono_literals;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;

constexpr std::uint64_t k_gib = std::uint64_t{1} << 30;
constexpr std::uint64_t k_max_u64 = std::numeric_limits<std::uint64_t>::max();

// ---- physical memory ----------------------------------------------------------

TEST(PhysicalMemoryBytes, IsPositiveAndAtMostTheMachinesMemory) {
    const auto machine = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t bytes = physical_memory_bytes();
    // The machine's memory is only an upper bound, because a control group can allow the process
    // less.
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, machine);
}

TEST(PhysicalMemoryBytes, IsBoundedByTheTightestLimitOfTheProcesssControlGroups) {
    struct Case {
        const char* name;
        std::optional<std::string> listing;         // the /proc/self/cgroup text; none: missing
        std::map<std::string, std::string> limits;  // memory.max text by group folder
        // What the machine itself reports, in bytes. Zero means unknown, and the result then stays
        // 0 even if a group has a limit.
        std::uint64_t system;
        std::uint64_t expected;
    };
    // The entry of the unified hierarchy, marked by the number 0 and an empty controller list.
    // Lines of older hierarchies name a controller and do not count.
    const std::string service_line = "0::/app.slice/palomir.service\n";
    // The expected value is the smallest of the system memory and the limits of the group and its
    // parents. With 2097152 on app.slice and max on the service, the parent decides. Text that is
    // not wholly a number is ignored, so 12abc counts as no limit and not as 12.
    const std::vector<Case> cases = {
        {"own limit",
         service_line,
         {{"app.slice/palomir.service", "1048576\n"}},
         8 * k_gib,
         1048576},
        {"no limit", service_line, {{"app.slice/palomir.service", "max\n"}}, 8 * k_gib, 8 * k_gib},
        {"limit above the machine",
         service_line,
         {{"app.slice/palomir.service", "17179869184"}},
         8 * k_gib,
         8 * k_gib},
        {"parent limit is tighter",
         service_line,
         {{"app.slice", "2097152\n"}, {"app.slice/palomir.service", "max\n"}},
         8 * k_gib,
         2097152},
        {"own limit is tighter",
         service_line,
         {{"app.slice", "2097152\n"}, {"app.slice/palomir.service", "1048576\n"}},
         8 * k_gib,
         1048576},
        {"limit of the root folder", "0::/\n", {{"", "4096\n"}}, 8 * k_gib, 4096},
        {"unified line after the legacy ones",
         "4:memory:/legacy\n1:cpu:/\n0::/app.slice/palomir.service\n",
         {{"app.slice/palomir.service", "1048576\n"}},
         8 * k_gib,
         1048576},
        {"legacy hierarchy only",
         "4:memory:/app.slice/palomir.service\n",
         {{"app.slice/palomir.service", "1048576\n"}},
         8 * k_gib,
         8 * k_gib},
        {"no listing",
         std::nullopt,
         {{"app.slice/palomir.service", "1048576\n"}},
         8 * k_gib,
         8 * k_gib},
        {"limit that is no number",
         service_line,
         {{"app.slice/palomir.service", "12abc\n"}},
         8 * k_gib,
         8 * k_gib},
        {"empty limit", service_line, {{"app.slice/palomir.service", ""}}, 8 * k_gib, 8 * k_gib},
        // A group outside the namespace must not be looked up beside the mount.
        {"group above the root",
         "0::/../outside\n",
         {{"../outside", "1048576\n"}},
         8 * k_gib,
         8 * k_gib},
        {"system memory unknown", service_line, {{"app.slice/palomir.service", "1048576\n"}}, 0, 0},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that limits written for one case cannot bound the next.
        const TempDir dir;
        const std::filesystem::path listing = dir / "proc-self-cgroup";
        // One level below fs, so that the group ../outside lands in fs/outside, beside the root
        // but still within the temporary folder.
        const std::filesystem::path root = dir / "fs" / "cgroup";
        std::filesystem::create_directories(root);
        // Without a listing the file is left out altogether, which is different from an empty one.
        if (c.listing) write_text_file(listing, *c.listing);
        for (const auto& [group, text] : c.limits)
            write_text_file(root / group / "memory.max", text);

        EXPECT_EQ(detail::physical_memory_bytes(c.system, listing, root), c.expected) << c.name;
    }
}

// ---- parsing pressure sources -------------------------------------------------

std::string psi_text(double some, double full) {
    // Only the two avg10 figures vary. The totals are far above any threshold, so a parser that
    // picked the wrong field would give a wrong level.
    return fmt::format(
        "some avg10={:.2f} avg60=0.00 avg300=0.00 total=123456\n"
        "full avg10={:.2f} avg60=0.00 avg300=0.00 total=7890\n",
        some, full);
}

std::string meminfo_text(std::uint64_t total_kib, std::uint64_t available_kib) {
    // MemFree stands between the two lines that matter with a fixed value, so mistaking it for
    // MemAvailable would show.
    return fmt::format(
        "MemTotal:       {} kB\nMemFree:         1234 kB\nMemAvailable:   {} kB\n"
        "Buffers:           0 kB\n",
        total_kib, available_kib);
}

TEST(PressureFromPsi, FullStallsAreCriticalAndSomeStallsAWarning) {
    struct Case {
        std::string text;
        std::optional<MemoryPressure> expected;
    };
    // A some value from 10 is a warning and a full value from 30 is critical, both limits
    // included: 9.99 is normal, and 80 with a full value of 29.99 is still only a warning. The
    // full line may be missing, but the some line may not. A figure that is negative, not finite
    // or followed by other characters voids the whole text, even if the other line is good.
    const std::vector<Case> cases = {
        {psi_text(0.0, 0.0), MemoryPressure::normal},
        {psi_text(9.99, 0.0), MemoryPressure::normal},
        {psi_text(10.0, 0.0), MemoryPressure::warning},
        {psi_text(80.0, 29.99), MemoryPressure::warning},
        {psi_text(30.0, 30.0), MemoryPressure::critical},
        {psi_text(100.0, 100.0), MemoryPressure::critical},
        {"some avg10=12.00 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::warning},
        {"some avg10=12.00 avg60=0.00 avg300=0.00 total=1", MemoryPressure::warning},
        {"", std::nullopt},
        {"full avg10=40.00 avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg60=40.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg10=abc avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg10=12.5x avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg10=-1.00 avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg10=nan avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
        {"some avg10=0.00 total=1\nfull avg10=inf total=1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::pressure_from_psi(c.text), c.expected) << c.text;
    }
}

TEST(PressureFromMeminfo, LittleAvailableMemoryIsAWarningAndVeryLittleCritical) {
    struct Case {
        std::string text;
        std::optional<MemoryPressure> expected;
    };
    // Less than a tenth available is a warning and less than a twentieth critical, so of 1000 kB,
    // 100 is normal, 99 and 50 are warnings and 49 is critical. The largest totals guard against
    // overflow: 20 times the 64-bit maximum wraps to 2^64 - 20, which is below the total and would
    // make fully available memory look critical. A total of zero or one too large for 64 bits
    // gives no level.
    const std::vector<Case> cases = {
        {meminfo_text(1000, 500), MemoryPressure::normal},
        {meminfo_text(1000, 100), MemoryPressure::normal},
        {meminfo_text(1000, 99), MemoryPressure::warning},
        {meminfo_text(1000, 50), MemoryPressure::warning},
        {meminfo_text(1000, 49), MemoryPressure::critical},
        {meminfo_text(1000, 0), MemoryPressure::critical},
        {meminfo_text(k_max_u64, k_max_u64), MemoryPressure::normal},
        {meminfo_text(k_max_u64, k_max_u64 / 21), MemoryPressure::critical},
        {"MemTotal: 1000 kB\n", std::nullopt},
        {"MemAvailable: 1000 kB\n", std::nullopt},
        {meminfo_text(0, 0), std::nullopt},
        {"MemTotal: 1000 kB\nMemAvailable: lots kB\n", std::nullopt},
        {"MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::pressure_from_meminfo(c.text), c.expected) << c.text;
    }
}

// ---- the watch ----------------------------------------------------------------

// Collects the levels a handler is given, and where it was called.
class MemoryRecorder {
  public:
    // The returned handler keeps a pointer to this recorder, so the recorder must be declared
    // before the watch and destroyed after it.
    MemoryPressureWatch::Handler handler() {
        return [this](MemoryPressure level) {
            // Linux thread names hold at most 15 characters and a closing zero, so 16 bytes are
            // enough.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex_);
            levels_.push_back(level);
            thread_names_.emplace_back(name);
            thread_ids_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }

    // Waits, generously, until `count` calls have been recorded.
    bool wait_for_calls(std::size_t count) {
        // Asks for at least count, so calls that came before the wait also satisfy it. The result
        // is false only if the time runs out first.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return levels_.size() >= count; });
    }

    // Returns a copy made under the lock, so the caller can read it while the watch thread may
    // still be adding.
    std::vector<MemoryPressure> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    std::vector<std::string> thread_names() const {
        std::lock_guard lock(mutex_);
        return thread_names_;
    }
    std::vector<std::thread::id> thread_ids() const {
        std::lock_guard lock(mutex_);
        return thread_ids_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MemoryPressure> levels_;
    std::vector<std::string> thread_names_;
    std::vector<std::thread::id> thread_ids_;
};

class MemoryPressureWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Memory looks critically short to the fallback source, so a watch that
        // read it while the pressure file is readable would report it.
        replace_file(meminfo_path(), meminfo_text(1000, 10));
        replace_file(pressure_path(), psi_text(0.0, 0.0));
    }

    // Writes a whole file at once, so the watch never reads half of one.
    void replace_file(const std::filesystem::path& path, const std::string& text) {
        // In the same folder as the target, so the rename replaces the target in one step. The
        // name is shared by all calls, so two threads must not call this at the same time.
        const std::filesystem::path next = dir_ / "next";
        write_text_file(next, text);
        std::filesystem::rename(next, path);
    }

    std::filesystem::path pressure_path() const { return dir_ / "pressure"; }
    std::filesystem::path meminfo_path() const { return dir_ / "meminfo"; }

    MemoryPressureWatch::Options options() const {
        MemoryPressureWatch::Options options;
        options.pressure_path = pressure_path();
        options.meminfo_path = meminfo_path();
        // Short, so that a change is noticed soon and the tests spend little time waiting.
        options.interval = 2ms;
        return options;
    }

    TempDir dir_;
};

TEST_F(MemoryPressureWatchTest, ReportsEachChangeOfLevelOnceOnItsOwnThread) {
    MemoryRecorder recorder;
    {
        // The watch is destroyed at the end of this block, before the records are compared, so no
        // call can still add to them.
        MemoryPressureWatch watch(recorder.handler(), options());

        replace_file(pressure_path(), psi_text(12.0, 0.0));
        // Waiting before the next replacement matters: a level that is overwritten between two
        // readings is never seen, and its call would not come.
        ASSERT_TRUE(recorder.wait_for_calls(1));
        // There is nothing to wait for here, as no call is expected. Whether the watch reads this
        // text or misses it, the outcome is the same.
        replace_file(pressure_path(), psi_text(45.0, 5.0));  // still a warning
        replace_file(pressure_path(), psi_text(60.0, 35.0));
        ASSERT_TRUE(recorder.wait_for_calls(2));
        replace_file(pressure_path(), psi_text(1.0, 0.0));
        ASSERT_TRUE(recorder.wait_for_calls(3));
        // Exactly at the threshold. A warning was reported before, but normal came in between, so
        // this is a new change.
        replace_file(pressure_path(), psi_text(10.0, 0.0));
        ASSERT_TRUE(recorder.wait_for_calls(4));
    }
    // Normal at the start was no change, and the repeated warning no new level.
    EXPECT_EQ(recorder.levels(),
              (std::vector<MemoryPressure>{MemoryPressure::warning, MemoryPressure::critical,
                                           MemoryPressure::normal, MemoryPressure::warning}));
    // This is 15 characters long, the most a Linux thread name can hold.
    for (const std::string& name : recorder.thread_names()) EXPECT_EQ(name, "palomir.memory-");
    for (const std::thread::id id : recorder.thread_ids()) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST_F(MemoryPressureWatchTest, ReadsMeminfoWhileThePressureFileCannotBeRead) {
    std::filesystem::remove(pressure_path());
    // 80 of 1000 is 8 percent, a warning. The first reading is reported at once because the watch
    // counts from normal.
    replace_file(meminfo_path(), meminfo_text(1000, 80));
    MemoryRecorder recorder;
    {
        MemoryPressureWatch watch(recorder.handler(), options());
        ASSERT_TRUE(recorder.wait_for_calls(1));

        // A pressure file without pressure lines is no better than none.
        replace_file(pressure_path(), "not a pressure file\n");
        // 3 percent, so critical; the call arrives only if the unusable pressure file is passed
        // over.
        replace_file(meminfo_path(), meminfo_text(1000, 30));
        ASSERT_TRUE(recorder.wait_for_calls(2));

        // Once the pressure file is readable again it wins over meminfo.
        replace_file(pressure_path(), psi_text(0.5, 0.0));
        // Meminfo still says critical, so a report of normal can come only from the pressure file.
        ASSERT_TRUE(recorder.wait_for_calls(3));
    }
    EXPECT_EQ(recorder.levels(),
              (std::vector<MemoryPressure>{MemoryPressure::warning, MemoryPressure::critical,
                                           MemoryPressure::normal}));
}

// The handler is held inside its call until a second thread has been started to destroy the watch.
// It then works on for a while, and the destructor must not return before it is done.
TEST_F(MemoryPressureWatchTest, DestructionWaitsForAHandlerCallInProgress) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool go = false;
    std::atomic<bool> finished = false;
    auto watch = std::make_unique<MemoryPressureWatch>(
        [&](MemoryPressure) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            // One condition variable serves both directions; the test on go keeps the handler
            // waiting through wake-ups that are not meant for it.
            changed.wait(lock, [&] { return go; });
            // Released before the sleep, so the handler is busy without holding the lock.
            lock.unlock();
            std::this_thread::sleep_for(20ms);  // still busy while the destructor waits
            finished = true;
        },
        options());
    replace_file(pressure_path(), psi_text(50.0, 50.0));
    {
        std::unique_lock lock(mutex);
        // Makes sure the call is in progress before destruction begins; otherwise the watch could
        // be destroyed without ever calling the handler.
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return entered; }));
    }

    // Needs no lock: the other thread writes it, and this one reads it only after join.
    bool finished_when_destroyed = false;
    // On a thread of its own, because the destructor blocks until the handler returns, and the
    // handler returns only once this thread sets go.
    std::thread destroyer([&] {
        watch.reset();
        finished_when_destroyed = finished;
    });
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    changed.notify_all();
    destroyer.join();
    EXPECT_TRUE(finished_when_destroyed);
}

TEST_F(MemoryPressureWatchTest, NoHandlerCallFollowsDestructionWhilePressureKeepsChanging) {
    // The handler holds a copy of this pointer, so the use count shows whether the handler still
    // exists.
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls = 0;
    std::atomic<bool> keep_writing = true;
    std::atomic<int> writes_after_destruction = 0;
    std::atomic<bool> destroyed = false;

    // The local variable hides the method of the same name, even within its own initializer, so
    // this-> is needed.
    auto options = this->options();
    options.interval = 1ms;
    auto watch = std::make_unique<MemoryPressureWatch>([token, &calls](MemoryPressure) { ++calls; },
                                                       options);

    std::thread writer([&] {
        for (int i = 0; keep_writing; ++i) {
            // Alternates between warning and normal, so nearly any reading can be a change. Some
            // texts are replaced unread, which is why the test waits for three calls and not three
            // writes. Only this thread replaces files while it runs.
            replace_file(pressure_path(), i % 2 == 0 ? psi_text(50.0, 0.0) : psi_text(0.0, 0.0));
            // Counts only the writes made once the watch is gone.
            if (destroyed) ++writes_after_destruction;
        }
    });
    while (calls < 3) std::this_thread::yield();

    watch.reset();
    // Taken after the destructor has returned and before destroyed is set, so the writes counted
    // from then on all come after this number was read.
    const int calls_at_destruction = calls;
    destroyed = true;
    // The handler is gone with the watch, so nothing can call it any more.
    EXPECT_EQ(token.use_count(), 1);
    while (writes_after_destruction < 200) std::this_thread::yield();
    // The 200 further writes gave a watch that was still running many changes to report; the count
    // below must not have moved.
    keep_writing = false;
    writer.join();
    EXPECT_EQ(calls, calls_at_destruction);
}

TEST(MemoryPressureWatchDeathTest, AnEmptyHandlerIsAContractFailure) {
    // The constructor itself makes the check, so no thread or pressure file is needed. The
    // brackets are escaped because the message is matched as a pattern.
    EXPECT_DEATH(MemoryPressureWatch{MemoryPressureWatch::Handler()},
                 "assertion failed: static_cast<bool>\\(handler\\): a memory pressure watch has "
                 "a handler");
}

void throw_runtime_error() { throw std::runtime_error("the cache could not be shed"); }
// Not derived from std::exception, so there is no message to read from it.
void throw_int() { throw 42; }

TEST(MemoryPressureWatchDeathTest, AHandlerThatThrowsEndsTheProcess) {
    struct Case {
        void (*thrower)();
        const char* report;
    };
    // A standard exception is reported by its own message, anything else by a fixed text.
    for (const Case c : {Case{throw_runtime_error, "the cache could not be shed"},
                         Case{throw_int, "an exception of unknown type escaped a handler"}}) {
        // The main thread of the child only sleeps, so the process can end only through the
        // exception thrown on the watch thread. A some value of 20 is a warning, which triggers
        // the first call.
        EXPECT_DEATH(
            {
                // The dying process cannot clean up after itself, so the handler
                // removes the folder before it throws.
                auto dir = std::make_unique<TempDir>();
                write_text_file(*dir / "pressure", psi_text(20.0, 0.0));
                MemoryPressureWatch::Options options;
                options.pressure_path = *dir / "pressure";
                options.meminfo_path = *dir / "meminfo";
                options.interval = 2ms;
                const std::filesystem::path folder = dir->path();
                MemoryPressureWatch watch(
                    [folder, c](MemoryPressure) {
                        // With an error code the removal does not throw for file system errors,
                        // which would otherwise put a different exception in place of the expected
                        // one.
                        std::error_code ignored;
                        std::filesystem::remove_all(folder, ignored);
                        c.thrower();
                    },
                    options);
                for (;;) std::this_thread::sleep_for(1s);
            },
            std::string("assertion failed: memory pressure handlers do not throw: ") + c.report);
    }
}

}  // namespace
}  // namespace palomir
