// The record of files the host writes itself: lexical path matching, notes
// consumed by take, the lifetime of a note and the bound on their number, over
// long runs of notes and takes in any order.

#include "palomir/service/own_writes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace palomir::service::detail {
namespace {

using std::chrono::seconds;
using Clock = OwnWrites::Clock;

TEST(OwnWrites, ANoteIsTakenOnceUnderAnySpellingOfItsPath) {
    OwnWrites writes;
    EXPECT_FALSE(writes.take("/a/b"));
    writes.note("/a/b");
    EXPECT_TRUE(writes.take("/a/./b"));
    EXPECT_FALSE(writes.take("/a/b"));
    // Noted twice, still one note.
    writes.note("/a/c/../b");
    writes.note("/a/b");
    EXPECT_TRUE(writes.take("/a/b"));
    EXPECT_FALSE(writes.take("/a/b"));
}

TEST(OwnWrites, ANoteLivesSixHundredSecondsAfterItWasLastNoted) {
    const Clock::time_point start = Clock::now();
    struct Case {
        seconds age;
        bool held;
    };
    for (const Case c :
         {Case{seconds(599), true}, Case{seconds(600), true}, Case{seconds(601), false}}) {
        OwnWrites writes;
        writes.note("/a/b", start);
        EXPECT_EQ(writes.take("/a/b", start + c.age), c.held) << c.age.count();
    }
    // Noting again renews the time.
    OwnWrites writes;
    writes.note("/a/b", start);
    writes.note("/a/b", start + seconds(500));
    EXPECT_TRUE(writes.take("/a/b", start + seconds(1000)));
}

TEST(OwnWrites, ARenewedOldestNoteHoldsBackOlderOnesBehindIt) {
    const Clock::time_point start = Clock::now();
    OwnWrites writes;
    writes.note("/first", start);
    writes.note("/second", start + seconds(10));
    writes.note("/first", start + seconds(700));
    // The front entry is alive, so the expired one behind it is still held.
    EXPECT_TRUE(writes.take("/second", start + seconds(705)));
}

TEST(OwnWrites, TheTenThousandAndFirstNoteDropsTheOldest) {
    const Clock::time_point now = Clock::now();
    OwnWrites writes;
    for (int i = 0; i <= 10'000; ++i) writes.note("/p/" + std::to_string(i), now);
    EXPECT_FALSE(writes.take("/p/0", now));
    for (int i = 1; i <= 10'000; ++i) {
        ASSERT_TRUE(writes.take("/p/" + std::to_string(i), now)) << i;
    }
}

TEST(OwnWrites, NotesTakenBehindAHeldOldestOneLeaveNoTraceBehind) {
    const Clock::time_point start = Clock::now();
    OwnWrites writes;
    writes.note("/held", start);
    writes.note("/kept", start);
    // Every one taken while the oldest note stays alive and holds the rest back.
    for (int i = 0; i < 100'000; ++i) {
        const std::string path = "/p/" + std::to_string(i);
        writes.note(path, start);
        ASSERT_TRUE(writes.take(path, start)) << i;
    }
    EXPECT_LE(writes.places(), 2 * 2 + 64 + 1);
    // The notes still held survive the dropping of the taken ones' places.
    writes.note("/later", start);
    EXPECT_TRUE(writes.take("/kept", start));
    EXPECT_TRUE(writes.take("/held", start));
    EXPECT_TRUE(writes.take("/later", start));
    EXPECT_EQ(writes.places(), 0U);
}

TEST(OwnWrites, AnyRunOfNotesAndTakesAnswersWhatWasNotedAndNotYetTaken) {
    const Clock::time_point now = Clock::now();
    OwnWrites writes;
    // Without expiry or the bound, a take answers true exactly for the paths
    // noted since they were last taken.
    std::set<int> noted;
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t below) {
        state = state * 1'664'525U + 1'013'904'223U;
        return (state >> 8) % below;
    };
    for (int step = 0; step < 200'000; ++step) {
        const int path = static_cast<int>(next(5'000));
        const std::string text = "/out/" + std::to_string(path) + ".jpg";
        // Notes outnumber takes early on, takes later, so the record grows,
        // shrinks and grows again.
        const bool noting = next(100) < (step % 50'000 < 25'000 ? 70U : 30U);
        if (noting) {
            writes.note(text, now);
            noted.insert(path);
        } else {
            ASSERT_EQ(writes.take(text, now), noted.erase(path) == 1) << step << " " << path;
        }
    }
    for (int path = 0; path < 5'000; ++path) {
        ASSERT_EQ(writes.take("/out/" + std::to_string(path) + ".jpg", now), noted.contains(path))
            << path;
    }
    EXPECT_EQ(writes.places(), 0U);
}

TEST(OwnWrites, NotesOfALongRunExpireFromTheOldestWhileTheLaterOnesStay) {
    const Clock::time_point start = Clock::now();
    OwnWrites writes;
    // One note a second for fifty minutes: the last ten minutes' are held.
    constexpr int k_notes = 3'000;
    for (int i = 0; i < k_notes; ++i) {
        writes.note("/out/" + std::to_string(i), start + seconds(i));
    }
    const Clock::time_point end = start + seconds(k_notes - 1);
    for (int i = 0; i < k_notes; ++i) {
        const bool young = end - (start + seconds(i)) <= OwnWrites::k_lifetime;
        ASSERT_EQ(writes.take("/out/" + std::to_string(i), end), young) << i;
    }
    EXPECT_EQ(writes.places(), 0U);
}

}  // namespace
}  // namespace palomir::service::detail
