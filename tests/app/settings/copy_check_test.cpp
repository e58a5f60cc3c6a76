// The check parameters and the daily counting kept in the preferences, and
// the phases the update model settles to.
#include "palomir/settings/copy_check.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/settings/update_model.hpp"
#include "recorders.hpp"

namespace palomir::settings {
namespace {

using Pairs = std::vector<CopyCheck::Pair>;

// The pairs sent with each check, due or not. Vectors compare element by element, so this order is
// part of what the tests demand. The default "26" is what should remain of the "26.1" in
// environment().
Pairs always(const char* system = "26") {
    return {{QStringLiteral("installed"), QStringLiteral("2026-11")},
            {QStringLiteral("system"), QString::fromUtf8(system)},
            {QStringLiteral("chip"), QStringLiteral("Chip")},
            {QStringLiteral("language"), QStringLiteral("en")}};
}

// Takes the first list by value, so the extra pairs go to the end of a copy. The day and first
// pairs are therefore expected after the four constant ones.
Pairs with(Pairs pairs, std::vector<CopyCheck::Pair> more) {
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
}

UsageEnvironment environment(const char* system = "26.1") {
    return {QStringLiteral("1.0"), QString::fromUtf8(system), QStringLiteral("Chip"),
            QStringLiteral("en")};
}

// The fallback text lets a key without a stored string show up as "(none)" in a failure instead of
// looking like an empty string.
QString text(const client::PreferenceStore& preferences, const char* key) {
    return preferences.stringValue(QString::fromUtf8(key), QStringLiteral("(none)"));
}

const QString day1 = QStringLiteral("2026-12-28");
const QString day2 = QStringLiteral("2026-12-29");
const CopyCheck::Pair dayPair(const QString& day) { return {QStringLiteral("day"), day}; }
const CopyCheck::Pair firstPair(const char* value) {
    return {QStringLiteral("first"), QString::fromUtf8(value)};
}

// Follows one copy through its states. The constructor writes "new" or "known"; the first answered
// check sends that mark with the day and turns it into "counted". From then on a query on day1 has
// four pairs, and one on day2 has five, with the day but without the mark.
TEST(CopyCheck, ANewCopyIsCountedOnceADayAndMarkedOnceInItsLife) {
    for (bool known : {false, true}) {
        SCOPED_TRACE(known);
        client::MemoryPreferenceStore preferences;
        CopyCheck check(preferences, QStringLiteral("2026-11"), known, environment());
        const char* mark = known ? "known" : "new";
        EXPECT_EQ(text(preferences, "updates.first"), QString::fromUtf8(mark));
        EXPECT_EQ(check.queryItems(day1), with(always(), {dayPair(day1), firstPair(mark)}));
        // Only this call changes the store: the query before it merely remembers what was sent.
        // Without the commit, the next query on day1 would carry both pairs again.
        check.commit(true);
        EXPECT_EQ(text(preferences, "updates.first"), QStringLiteral("counted"));
        EXPECT_EQ(text(preferences, "updates.countedDay"), day1);
        EXPECT_EQ(check.queryItems(day1), always());
        EXPECT_EQ(check.queryItems(day2), with(always(), {dayPair(day2)}));
        // A second made check leaves the counted mark alone.
        CopyCheck again(preferences, QStringLiteral("2026-11"), !known, environment());
        EXPECT_EQ(text(preferences, "updates.first"), QStringLiteral("counted"));
    }
}

// Covers the gap between sending and recording: queryItems notes the day it put in the query, and
// commit writes that day only if the check was answered.
TEST(CopyCheck, UnansweredChecksRecordNothingAndTheSentDayIsTheOneRecorded) {
    client::MemoryPreferenceStore preferences;
    // An integer under a key that should hold text. It must neither break the reading nor count as
    // a day already recorded.
    preferences.set(client::PreferenceValue(std::int64_t{5}), QStringLiteral("updates.countedDay"));
    CopyCheck check(preferences, QStringLiteral("2026-11"), false, environment("26"));
    EXPECT_TRUE(check.isDue(day1));  // a value of another type counts as absent
    EXPECT_EQ(check.queryItems(day1), with(always(), {dayPair(day1), firstPair("new")}));
    // An unanswered check leaves the mark at "new", so the same query on day1 goes out again with
    // both extra pairs.
    check.commit(false);
    EXPECT_EQ(text(preferences, "updates.first"), QStringLiteral("new"));
    EXPECT_EQ(check.queryItems(day1), with(always(), {dayPair(day1), firstPair("new")}));
    // Replaces the day waiting from the query above, so the commit writes 2026-12-29 and not
    // 2026-12-28.
    check.queryItems(day2);  // only the later call is committed
    check.commit(true);
    EXPECT_EQ(text(preferences, "updates.countedDay"), day2);
    // The first answered commit used up the waiting day, so a repeated one has nothing to write
    // and the stored day stays.
    check.commit(true);  // nothing waits any more
    EXPECT_EQ(text(preferences, "updates.countedDay"), day2);
}

TEST(CopyCheck, SystemMajorVersion) {
    // What is sent ends before the first dot: "24.04.1" gives "24", "12" has no dot and stays
    // whole, and an empty text stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"26.1", "26"}, {"12", "12"}, {"", ""}, {"24.04.1", "24"}};
    for (const auto& [system, sent] : cases) {
        client::MemoryPreferenceStore preferences;
        // With the mark already spent, the expected list is just the constant pairs and the day,
        // which leaves the system text as the only thing that differs between cases.
        preferences.set(client::PreferenceValue(QStringLiteral("counted")),
                        QStringLiteral("updates.first"));
        CopyCheck check(preferences, QStringLiteral("2026-11"), false, environment(system));
        EXPECT_EQ(check.queryItems(day1), with(always(sent), {dayPair(day1)})) << system;
    }
}

TEST(CopyCheck, ACountedCopyWritesOnlyTheDay) {
    testing::RecordingStore preferences;
    preferences.set(client::PreferenceValue(QStringLiteral("counted")),
                    QStringLiteral("updates.first"));
    CopyCheck check(preferences, QStringLiteral("2026-11"), true, environment());
    // Cleared after construction, so that the seeding above and whatever the constructor did
    // cannot appear among the writes of the commit.
    preferences.log->clear();
    // Due: the day goes, the spent mark does not; the commit records the day alone.
    EXPECT_EQ(check.queryItems(day1), with(always(), {dayPair(day1)}));
    check.commit(true);
    EXPECT_EQ(*preferences.log, (testing::Log{QStringLiteral("set updates.countedDay")}));
    EXPECT_EQ(text(preferences, "updates.first"), QStringLiteral("counted"));
    // Not due: the four pairs, and nothing waits for a commit.
    EXPECT_FALSE(check.isDue(day1));
    EXPECT_EQ(check.queryItems(day1), always());
    check.commit(true);
    // Still the one entry from the first commit. A query that was not due leaves nothing waiting,
    // even though this commit reports an answer.
    EXPECT_EQ(preferences.log->size(), 1u);
}

TEST(CurrentDayText, LocalDate) {
    // One minute before local midnight, so a conversion to UTC would show in any zone behind it:
    // at UTC-5 this moment is already 04:59 on 8 March. The month and day also need their leading
    // zeros.
    const QDateTime date(QDate(2026, 3, 7), QTime(23, 59), QTimeZone::systemTimeZone());
    EXPECT_EQ(currentDayText(date), QStringLiteral("2026-03-07"));
}

TEST(UpdateModel, SettlePhaseKeepsOutcomesAndOtherwiseFollowsTheRelease) {
    using Kind = UpdateModel::Phase::Kind;
    // Brings a model into one phase and names the kind it should settle to, with a release on
    // offer and without one.
    struct Case {
        std::function<void(UpdateModel&)> into;
        Kind withRelease;
        Kind without;
    };
    const UpdateModel::Release release{QStringLiteral("2.0"), QString(), std::nullopt};
    // The first four cases are work in progress, which cannot outlast the settling: they return to
    // the offer if there is one and to idle otherwise. The last three are outcomes, which stay as
    // they are.
    const Case cases[] = {
        {[](UpdateModel& m) { m.beginChecking(); }, Kind::available, Kind::idle},
        {[](UpdateModel& m) { m.setDownloadProgress(0.5); }, Kind::available, Kind::idle},
        {[](UpdateModel& m) { m.blockQuit(); }, Kind::available, Kind::idle},
        {[](UpdateModel& m) { m.beginInstalling(); }, Kind::available, Kind::idle},
        {[](UpdateModel& m) { m.fail(); }, Kind::failed, Kind::failed},
        {[](UpdateModel& m) { m.markUnavailable(); }, Kind::failed, Kind::failed},
        {[](UpdateModel& m) { m.finishUpToDate(); }, Kind::upToDate, Kind::upToDate},
    };
    for (const Case& c : cases) {
        for (bool held : {true, false}) {
            client::MemoryPreferenceStore preferences;
            UpdateModel model(QStringLiteral("1.0"), preferences);
            // Offered before the case runs, so that the case has the last word on the phase from
            // which settlePhase starts.
            if (held) model.offer(release, false);
            c.into(model);
            model.settlePhase();
            // Up to date clears the release, so it settles the same either way.
            EXPECT_EQ(model.phase().kind, held ? c.withRelease : c.without);
        }
    }
}

}  // namespace
}  // namespace palomir::settings
