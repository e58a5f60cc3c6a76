// The usage records: their JSON both ways, the state in the typed store, the
// day text in local time and the environment read from files.
#include "palomir/settings/usage_records.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "palomir/client/settings_preference_store.hpp"
#include "palomir/settings/usage_state_store.hpp"
#include "pinned_time_zone.hpp"

namespace palomir::settings {
namespace {

// The process's time zone set for one scope.
using PinnedZone = palomir::testing::PinnedTimeZone;

// The trailing Z in the texts makes the parsed time UTC, so an instant stays the same whichever
// zone a test has pinned.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// The four values are positional: app, system, chip, language. They are all QString, so a change
// in the member order would still compile and put texts under the wrong keys, which the expected
// JSON below would show.
UsageEnvironment environment() {
    return UsageEnvironment{QStringLiteral("2.0 (118)"), QStringLiteral("12"),
                            QStringLiteral("Test CPU"), QStringLiteral("ja")};
}

// Both ends of the middle classes are tried, so a boundary moved by one fails: 99 is still "1-99"
// and 100 is already "100-999". An absent count gives "?" and stays distinct from a count of 0,
// while a negative count falls in with "0".
TEST(UsageRecords, SizeClassesOfPhotoCounts) {
    const struct {
        std::optional<std::int64_t> photos;
        const char* library;
    } cases[] = {{std::nullopt, "?"},
                 {-5, "0"},
                 {0, "0"},
                 {1, "1-99"},
                 {99, "1-99"},
                 {100, "100-999"},
                 {999, "100-999"},
                 {1000, "1000-9999"},
                 {9999, "1000-9999"},
                 {10000, "10000+"},
                 {INT64_MAX, "10000+"}};
    for (const auto& c : cases) {
        UsageDay day;
        day.photos = c.photos;
        EXPECT_EQ(UsageReport::of(day, QStringLiteral("2026-01")).library, QLatin1String(c.library))
            << (c.photos ? std::to_string(*c.photos) : "absent");
    }
}

// The uses are listed here with "call." before "adjust." and must come out the other way round.
// The exact photo count never reaches the report: 1234 appears just as the class "1000-9999".
TEST(UsageRecords, ReportBytesAreSortedCompactJson) {
    UsageDay day{.date = QStringLiteral("2026-03-09"),
                 .minutes = 42,
                 .connections = 2,
                 .photos = 1234,
                 .uses = {{QStringLiteral("call.ApplyOperations"), 3},
                          {QStringLiteral("adjust.exposure"), 5}},
                 .environment = environment()};
    // The comparison is byte for byte, so it fixes the key order, the missing whitespace and the
    // number form as well as the values. "firstMonth" comes from the second argument of of(), not
    // from the day.
    EXPECT_EQ(
        *UsageReport::of(day, QStringLiteral("2025-11")).jsonData(),
        QByteArray(
            R"j({"app":"2.0 (118)","chip":"Test CPU","connections":2,"day":"2026-03-09",)j"
            R"j("firstMonth":"2025-11","format":1,"language":"ja","library":"1000-9999",)j"
            R"j("minutes":42,"system":"12","uses":{"adjust.exposure":5,"call.ApplyOperations":3}})j"));

    // No environment: "?" in each of its four fields; empty uses stay an object.
    day.environment.reset();
    // The photo count is not part of the environment and has to be cleared on its own; that is
    // what turns "library" into a fifth "?".
    day.photos.reset();
    day.uses.clear();
    EXPECT_EQ(
        *UsageReport::of(day, QStringLiteral("2025-11")).jsonData(),
        QByteArray(
            R"({"app":"?","chip":"?","connections":2,"day":"2026-03-09","firstMonth":"2025-11",)"
            R"("format":1,"language":"?","library":"?","minutes":42,"system":"?","uses":{}})"));
}

// Half of a surrogate pair is a legal QChar but has no UTF-8 form. The encoders must give no
// result at all for it, so that a replacement character is not written silently.
TEST(UsageRecords, AReportWithATextThatCannotBeWrittenHasNoBytes) {
    UsageDay day;
    day.date = QStringLiteral("2026-03-09");
    // The bad text is a key of the uses here, so checking the values of the report's fields would
    // not be enough.
    day.uses.emplace(QString(QChar(0xd800)), 1);
    EXPECT_FALSE(UsageReport::of(day, QStringLiteral("2026-03")).jsonData());
    UsageState state;
    // The other half of a pair, this time in a plain field of the state, which goes through the
    // second encoder.
    state.firstMonth = QString(QChar(0xdc00));
    EXPECT_FALSE(encodeUsageState(state));
}

TEST(UsageRecords, StateRoundTripsAndLeavesAbsentFieldsOut) {
    // The sealed bytes are not a real ciphertext: encoding and decoding a state carries them along
    // without opening them.
    const UsageEnvelope envelope{1, QStringLiteral("0123456789abcdef"), QByteArray(32, '\x01'),
                                 QByteArray("sealed bytes")};
    // The values sit on edges. Photos is 0, which must come back as a present zero and not as
    // absent; 1440 is the number of minutes in 24 hours; and the same envelope is pending twice,
    // so decoding must keep both the duplicate and the count.
    const UsageState full{.sharing = UsageSharing::shared,
                          .firstMonth = QStringLiteral("2025-12"),
                          .day = UsageDay{.date = QStringLiteral("2026-01-02"),
                                          .minutes = 1440,
                                          .connections = 7,
                                          .photos = 0,
                                          .uses = {{QStringLiteral("edit.turnPhoto"), 9}},
                                          .environment = environment()},
                          .pending = {envelope, envelope}};
    // decodeUsageState returns an optional. An empty one is unequal to any state, so this one
    // comparison also fails when decoding is refused.
    EXPECT_EQ(decodeUsageState(*encodeUsageState(full)), full);

    const UsageState bare{.sharing = UsageSharing::declined,
                          .firstMonth = QStringLiteral("2025-12"),
                          .day = {},
                          .pending = {}};
    const QByteArray bytes = *encodeUsageState(bare);
    // The search includes the quotes, so it finds the key and not a part of some other text.
    EXPECT_FALSE(bytes.contains("\"day\"")) << bytes.toStdString();
    // This check for compact output works because none of the texts in the bare state contains a
    // space.
    EXPECT_FALSE(bytes.contains(' '));
    EXPECT_EQ(decodeUsageState(bytes), bare);
}

// Decoding is all or nothing: one bad field anywhere, even inside the day, leaves no state, so a
// caller never gets a half-filled one. Unknown keys such as "other" are ignored, 3.0 passes as the
// integer 3, and the date's form is not checked, since "d" restores.
TEST(UsageRecords, StateDocumentsThatRestoreAndThoseDiscardedWhole) {
    const char* base64Bytes = "AAEC";  // 00 01 02
    const struct {
        const char* document;
        bool restores;
    } cases[] = {
        {R"({"sharing":"undecided","firstMonth":"2026-01","pending":[]})", true},
        {R"({"sharing":"shared","firstMonth":"2026-01","pending":[],"other":true,)"
         R"("day":{"date":"2026-01-05","minutes":3,"connections":0,"uses":{}}})",
         true},
        {R"({"sharing":"shared","firstMonth":"2026-01","pending":[],"day":{"date":"d","minutes":3.0,)"
         R"("connections":0,"uses":{"a":1}}})",
         true},
        // Missing pending, sharing in other letter case or unknown, missing firstMonth.
        {R"({"sharing":"undecided","firstMonth":"2026-01"})", false},
        {R"({"sharing":"Shared","firstMonth":"2026-01","pending":[]})", false},
        {R"({"sharing":"maybe","firstMonth":"2026-01","pending":[]})", false},
        {R"({"sharing":"shared","pending":[]})", false},
        // Malformed JSON, not an object.
        {R"({"sharing":"shared",)", false},
        {R"([])", false},
        // Numbers that are not integral or do not fit 64 bits, texts for numbers.
        {R"({"sharing":"shared","firstMonth":"m","pending":[],"day":{"date":"d","minutes":1.5,"connections":0,"uses":{}}})",
         false},
        {R"({"sharing":"shared","firstMonth":"m","pending":[],"day":{"date":"d","minutes":1,"connections":1e300,"uses":{}}})",
         false},
        {R"({"sharing":"shared","firstMonth":"m","pending":[],"day":{"date":"d","minutes":1,"connections":0,"uses":{"a":"1"}}})",
         false},
        {R"({"sharing":"shared","firstMonth":"m","pending":[],"day":{"date":"d","minutes":1,"connections":0,"photos":null,"uses":{}}})",
         false},
        // A day whose environment lacks a field.
        {R"({"sharing":"shared","firstMonth":"m","pending":[],"day":{"date":"d","minutes":1,"connections":0,"uses":{},)"
         R"("environment":{"app":"a","system":"s","chip":"c"}}})",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUsageState(QByteArray(c.document)).has_value(), c.restores) << c.document;
    }

    // Envelope byte fields: strict standard base64 only.
    const struct {
        // Two bytes take three characters and one "=". Those characters hold 18 bits for 16, so
        // the last two bits must be zero: "AAE=" gives 00 01, while the F of "AAF=" ends in a set
        // bit and is refused. "-" and "_" belong to the URL alphabet. An empty text is valid and
        // means no bytes.
        const char* encapsulated;
        bool restores;
    } envelopes[] = {{base64Bytes, true}, {"", true},        {"AAE=", true},  {"AAE", false},
                     {"AA E", false},     {"AAEC\n", false}, {"AA-_", false}, {"AAF=", false},
                     {"AAE==", false},    {"=AAE", false}};
    for (const auto& c : envelopes) {
        // The first piece is wrapped in a QByteArray because two plain literals cannot be joined
        // with +. The other envelope fields are valid and constant, so the encapsulated text alone
        // decides the outcome.
        const QByteArray document =
            QByteArray(
                R"({"sharing":"shared","firstMonth":"m","pending":[{"format":1,"key":"k",)") +
            R"("encapsulated":")" + c.encapsulated + R"(","sealed":"AAEC"}]})";
        EXPECT_EQ(decodeUsageState(document).has_value(), c.restores) << c.encapsulated;
    }
}

TEST(UsageRecords, AStateDocumentWithoutOptionalFieldsRestoresThemAbsent) {
    const std::optional<UsageState> state = decodeUsageState(
        R"({"sharing":"shared","firstMonth":"2026-01","pending":[{"format":1,"key":"k","encapsulated":"AAEC","sealed":""}],)"
        R"("day":{"date":"2026-01-05","minutes":3,"connections":1,"uses":{"call.X":2}}})");
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->day);
    // An absent count must not turn into 0 on the way back: the report would then say "0" for the
    // library instead of "?".
    EXPECT_FALSE(state->day->photos);
    EXPECT_FALSE(state->day->environment);
    EXPECT_EQ(state->day->uses, (UsageCounts{{QStringLiteral("call.X"), 2}}));
    ASSERT_EQ(state->pending.size(), 1u);
    // The length is given because the first byte is zero; without it the literal would be read as
    // a C string and end up empty.
    EXPECT_EQ(state->pending[0].encapsulated, QByteArray("\x00\x01\x02", 3));
    EXPECT_TRUE(state->pending[0].sealed.isEmpty());
}

TEST(UsageRecords, TheStateLivesAsBytesInTheTypedStore) {
    // The store over the test's private configuration folder, read back by a
    // second store as a later run would.
    const UsageState state{
        .sharing = UsageSharing::shared,
        .firstMonth = QStringLiteral("2026-01"),
        .day = {},
        .pending = {UsageEnvelope{1, QStringLiteral("k"), QByteArray(32, '\0'), QByteArray("x")}}};
    {
        // The block ends this store's life before the second one is opened, so what is read later
        // comes from what was saved and not from a live object.
        client::SettingsPreferenceStore preferences;
        // This needs a configuration folder without an earlier "usage" value; a leftover from
        // another test would fail here.
        EXPECT_FALSE(restoreUsageState(preferences));
        saveUsageState(preferences, state);
        // An assertion that stops the test, because the next line dereferences the value.
        ASSERT_TRUE(preferences.value(QStringLiteral("usage")));
        // The stored type matters as well as the content: restoring accepts bytes and refuses a
        // text, as the later check shows.
        EXPECT_TRUE(preferences.value(QStringLiteral("usage"))->get<QByteArray>());
        preferences.sync();
    }
    client::SettingsPreferenceStore later;
    EXPECT_EQ(restoreUsageState(later), state);

    // A text under the key, even of a valid document, is not restored.
    later.set(client::PreferenceValue(QString::fromUtf8(*encodeUsageState(state))),
              QStringLiteral("usage"));
    EXPECT_FALSE(restoreUsageState(later));
    // A state that cannot be encoded removes the key.
    UsageState unwritable;
    unwritable.firstMonth = QString(QChar(0xd800));
    // The key still holds the text set above, so its absence afterwards shows that a failed save
    // removes the old value and does not leave it standing.
    saveUsageState(later, unwritable);
    EXPECT_FALSE(later.value(QStringLiteral("usage")));
}

// In these zone texts the sign is the POSIX one: the hours to add to local time to reach UTC. A
// minus therefore lies ahead of UTC and a plus behind it.
TEST(UsageRecords, DayTextAndFirstMonthFollowTheLocalZone) {
    {
        // Thirteen hours ahead of UTC: the last noon of 2025 is New Year's Day.
        const PinnedZone zone("AHEAD-13");
        EXPECT_EQ(currentDayText(utc("2025-12-31T12:00:00Z")), QStringLiteral("2026-01-01"));
        EXPECT_EQ(UsageState::fresh(utc("2025-12-31T12:00:00Z")).firstMonth,
                  QStringLiteral("2026-01"));
        // 09:00 plus thirteen hours is 22:00 on the same day, so a zone ahead of UTC does not move
        // every instant to the next date.
        EXPECT_EQ(currentDayText(utc("2026-03-09T09:00:00Z")), QStringLiteral("2026-03-09"));
    }
    {
        const PinnedZone zone("BEHIND+5");
        // 03:00 minus five hours is 22:00 the evening before, which takes the day, the month and
        // the year back together.
        EXPECT_EQ(currentDayText(utc("2026-01-01T03:00:00Z")), QStringLiteral("2025-12-31"));
        const UsageState fresh = UsageState::fresh(utc("2026-01-01T03:00:00Z"));
        EXPECT_EQ(fresh.firstMonth, QStringLiteral("2025-12"));
        // A fresh state carries no decision, so sharing has to be chosen later and is never
        // assumed.
        EXPECT_EQ(fresh.sharing, UsageSharing::undecided);
        EXPECT_FALSE(fresh.day);
        EXPECT_TRUE(fresh.pending.empty());
    }
}

TEST(UsageRecords, SharingTextsAreExact) {
    EXPECT_EQ(usageSharing(QStringLiteral("shared")), UsageSharing::shared);
    EXPECT_EQ(usageSharing(QStringLiteral("declined")), UsageSharing::declined);
    EXPECT_EQ(usageSharing(QStringLiteral("undecided")), UsageSharing::undecided);
    EXPECT_FALSE(usageSharing(QStringLiteral("SHARED")));
    // An empty text gives no value; it is not read as undecided.
    EXPECT_FALSE(usageSharing(QString()));
}

// GoogleTest builds a new fixture for each test, so every test writes into a temporary folder of
// its own, removed when the fixture is destroyed.
class UsageEnvironmentTest : public ::testing::Test {
  protected:
    QString write(const char* name, const QByteArray& content) {
        QString path = folder_.filePath(QString::fromLatin1(name));
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The file is closed, and its buffer flushed, when it goes out of scope here, so the
        // reader finds the full content at the returned path.
        return path;
    }

    QTemporaryDir folder_;
};

TEST_F(UsageEnvironmentTest, ReadFromTheFilesItIsGiven) {
    // Two processors with different names: the first "model name" must win. The tab before the
    // colon belongs to neither key nor value, and the spaces inside the value are kept.
    const QString cpuinfo =
        write("cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 "
              "CPU @ 3.00GHz\n\nprocessor\t: 1\nmodel name\t: Second\n");
    const QString osRelease =
        write("os-release",
              "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
              "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12\"\n");
    // Version and build arrive separately and leave joined as "2.0 (118)"; the quotes around the
    // system version are dropped.
    const UsageEnvironment found = UsageEnvironment::current({.version = QStringLiteral("2.0"),
                                                              .build = QStringLiteral("118"),
                                                              .language = QStringLiteral("zh-Hans"),
                                                              .osRelease = osRelease,
                                                              .cpuinfo = cpuinfo});
    EXPECT_EQ(found, (UsageEnvironment{QStringLiteral("2.0 (118)"), QStringLiteral("12"),
                                       QStringLiteral("Intel(R) Core(TM) i7 CPU @ 3.00GHz"),
                                       QStringLiteral("zh-Hans")}));
}

TEST_F(UsageEnvironmentTest, FilesThatSayNothingGiveQuestionMarks) {
    const struct {
        const char* name;
        QByteArray content;
        // An empty model name stays an empty text, while an empty VERSION_ID becomes "?"; the last
        // case holds this difference. A byte that is not UTF-8 becomes U+FFFD, and the bytes
        // around it survive.
        const char* chip;
        const char* system;
    } cases[] = {
        {"empty", "", "?", "?"},
        {"other keys", "processor : 0\nNAME=Debian\n", "?", "?"},
        {"unquoted", "model name:ARM\nVERSION_ID=22.04\n", "ARM", "22.04"},
        {"invalid utf-8",
         "model name : A\xff"
         "B\nVERSION_ID='3.19'\n",
         "A\xef\xbf\xbd"
         "B",
         "3.19"},
        {"empty values", "model name :\nVERSION_ID=\"\"\n", "", "?"},
    };
    for (const auto& c : cases) {
        // Both readers get the same file, so each must also pass over the lines meant for the
        // other.
        const QString path = write(c.name, c.content);
        EXPECT_EQ(UsageEnvironment::chipName(path), QString::fromUtf8(c.chip)) << c.name;
        EXPECT_EQ(UsageEnvironment::systemVersion(path), QString::fromUtf8(c.system)) << c.name;
    }
    // A file that cannot be opened gives the same "?" as one without the key; the caller gets no
    // separate error.
    EXPECT_EQ(UsageEnvironment::chipName(folder_.filePath(QStringLiteral("missing"))),
              QStringLiteral("?"));
    EXPECT_EQ(UsageEnvironment::systemVersion(folder_.filePath(QStringLiteral("missing"))),
              QStringLiteral("?"));
}

TEST(UsageEnvironment, AppTextAndTheRunningEnvironment) {
    EXPECT_EQ(UsageEnvironment::appText(QStringLiteral("2.0"), QStringLiteral("118")),
              QStringLiteral("2.0 (118)"));
    // The two parts fall back to "?" independently of each other.
    EXPECT_EQ(UsageEnvironment::appText(QString(), QString()), QStringLiteral("? (?)"));
    // No language given: English.
    EXPECT_EQ(UsageEnvironment::current(UsageEnvironment::Sources{}).language,
              QStringLiteral("en"));
    // This reads the machine the test runs on, so just the shape of the result can be checked: the
    // closing bracket of the app text and a chip that is not empty.
    const UsageEnvironment running = UsageEnvironment::current();
    EXPECT_TRUE(running.app.endsWith(QLatin1Char(')'))) << running.app.toStdString();
    EXPECT_EQ(running.language, QStringLiteral("en"));
    EXPECT_FALSE(running.chip.isEmpty());
}

}  // namespace
}  // namespace palomir::settings
