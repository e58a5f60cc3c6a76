// The update glue against a fake updater on a virtual clock: the replies it
// keeps and gives, the phases it reports, the gate, the counting and the
// feed parameters.
#include "palomir/shell/software_updates.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"

namespace palomir::shell {
namespace {

using settings::FoundChoice;
using settings::FoundItem;
using settings::FoundState;
using Kind = settings::UpdateModel::Phase::Kind;

// Runs no check itself: start() returns what the constructor was given, and the two check calls
// only count. A test plays out a check by calling the glue's callbacks, such as updateFound or
// cycleFinished, itself.
class FakeUpdater final : public settings::Updater {
  public:
    explicit FakeUpdater(bool starts) : starts_(starts) {}
    bool start() override { return starts_; }
    void setChecksAutomatically(bool checks) override { checksAutomatically = checks; }
    bool downloadsAutomatically() const override { return downloads; }
    void setDownloadsAutomatically(bool value) override { downloads = value; }
    std::optional<QDateTime> lastCheckDate() const override { return lastCheck; }
    bool isBusy() const override { return busy; }
    void checkForUpdates() override { ++userChecks; }
    void checkInBackground() override { ++backgroundChecks; }

    // Begins as false so that finding it true after make() proves the glue switched it on.
    bool checksAutomatically = false;
    bool downloads = false;
    bool busy = false;
    std::optional<QDateTime> lastCheck;
    int userChecks = 0;
    int backgroundChecks = 0;

  private:
    bool starts_;
};

// Keeps the pages that get as far as openChecked, in order. The plain http page in the Proceeding
// test is expected not to get here.
class RecordingOpener final : public settings::URLOpener {
  public:
    std::vector<QUrl> opened;

  protected:
    bool openChecked(const QUrl& page) override {
        opened.push_back(page);
        return true;
    }
};

// In the local zone, because the tests compare calendar days such as "2026-12-28" with what the
// glue derives from date().
const QDateTime base(QDate(2026, 12, 28), QTime(9, 0), QTimeZone::systemTimeZone());

// Tests drive the glue from both ends: calls on glue play the updater, calls on model play the
// user. The glue is declared after the model, preferences, clock and opener it refers to, so it is
// destroyed before them.
class SoftwareUpdatesTest : public ::testing::Test {
  protected:
    // Moves the clock in steps of 10 s, letting the gate run after each.
    void advance(std::chrono::seconds span) {
        // Runs what make() left queued before time moves; the gate's wait is on the clock only
        // once pending events have run.
        palomir::testing::runPending();
        for (std::chrono::seconds done{0}; done < span; done += std::chrono::seconds(10)) {
            // The last step is cut to what is left, so the total is exact: 25 s becomes 10, 10 and
            // 5, and advance(9 s) really stops one second before the gate's first check.
            clock.advance(std::min(std::chrono::seconds(10), span - done));
            palomir::testing::runPending();
        }
    }
    // May be called once per case. The fake, and its counts, are new each time, while the model,
    // preferences, clock and recorders carry over. The new glue is built before the assignment
    // destroys the old one, so the old one's end must not detach the new one from the shared
    // model.
    void make(bool starts = true) {
        settings::UpdaterFactory factory = [this, starts](settings::UpdaterUser&, const QUrl&) {
            auto updater = std::make_unique<FakeUpdater>(starts);
            // A plain pointer to an object handed over to the glue's side: use it only while that
            // glue lives and its updater has started.
            fake = updater.get();
            return updater;
        };
        // The values the feed parameter test expects back; the system version "26.1" is sent there
        // as "26".
        settings::UsageEnvironment environment{QStringLiteral("1.0"), QStringLiteral("26.1"),
                                               QStringLiteral("Chip"), QStringLiteral("ja")};
        glue = std::make_unique<SoftwareUpdates>(
            model, QUrl(QStringLiteral("https://updates.example/feed")), QStringLiteral("2026-11"),
            factory,
            SoftwareUpdates::Surroundings{preferences, clock, opener, [this] { return date(); },
                                          environment});
    }
    // The wall clock is start plus the virtual clock's reading, so days and waits move together: a
    // start of 23:20 and 45 minutes of advance() give 00:05 on the next day.
    QDateTime date() const {
        return start.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
    }
    // A found update; the reply is recorded.
    void find(const FoundItem& item, bool userInitiated, bool installing = false) {
        FoundState state;
        state.userInitiated = userInitiated;
        state.installing = installing;
        // Each answer is appended, so a reply given twice shows up as a second entry.
        glue->updateFound(item, state, [this](FoundChoice choice) { replies.push_back(choice); });
    }
    // Passing a page is what makes the item information only.
    static FoundItem item(QString build, std::optional<QUrl> page = std::nullopt) {
        FoundItem found;
        // The build is what the skip key is compared with and stores. The display version is "2.0"
        // throughout, so tests tell two items apart by this text alone.
        found.versionText = std::move(build);
        found.displayVersion = QStringLiteral("2.0");
        found.description = QStringLiteral("Notes");
        found.descriptionFormat = QStringLiteral("html");
        found.isInformationOnly = page.has_value();
        found.informationPage = std::move(page);
        return found;
    }
    // Gives nothing both when the key is missing and when its value is not a string.
    std::optional<QString> skipped() const {
        auto value = preferences.value(QStringLiteral("updates.skipsWhenFound"));
        if (!value || !value->get<QString>()) return std::nullopt;
        return *value->get<QString>();
    }

    // Read on each call of date(); a test that needs another time of day sets it before make().
    QDateTime start = base;
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    RecordingOpener opener;
    settings::UpdateModel model{QStringLiteral("1.0"), preferences};
    FakeUpdater* fake = nullptr;
    std::unique_ptr<SoftwareUpdates> glue;
    std::vector<FoundChoice> replies;
};

// Also checks that the gate's wait on the clock lives exactly as long as a glue with a started
// updater.
TEST_F(SoftwareUpdatesTest, StartedUpdaterIsAttachedAndAFailedOneMarksTheModelUnavailable) {
    make(true);
    EXPECT_EQ(model.driver(), glue.get());
    EXPECT_TRUE(fake->checksAutomatically);
    EXPECT_EQ(glue->updater(), fake);
    palomir::testing::runPending();
    EXPECT_EQ(clock.pending(), 1u);  // the gate waits
    // Emptying the clock here also lets the last count of this test speak for the failed glue
    // alone.
    glue.reset();
    EXPECT_EQ(clock.pending(), 0u);  // and goes with the glue
    settings::UpdateModel other(QStringLiteral("1.0"), preferences);
    auto failing = [](settings::UpdaterUser&, const QUrl&) {
        return std::make_unique<FakeUpdater>(false);
    };
    SoftwareUpdates failed(other, QUrl(QStringLiteral("https://updates.example/feed")), QString(),
                           failing,
                           SoftwareUpdates::Surroundings{
                               preferences, clock, opener, {}, settings::UsageEnvironment{}});
    EXPECT_EQ(other.driver(), nullptr);
    EXPECT_TRUE(other.isUnavailable());
    EXPECT_EQ(other.phase().kind, Kind::failed);
    EXPECT_EQ(failed.updater(), nullptr);
    palomir::testing::runPending();
    EXPECT_EQ(clock.pending(), 0u);  // no gate
}

// A stored build is good for one find. It silences a background find of the same build, but not
// one the user asked for, and it is cleared in every case, even when another build turns up.
TEST_F(SoftwareUpdatesTest, SkipKeyWithBackgroundAndUserChecks) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool userInitiated;
        bool skippedAtOnce;
    };
    const Case cases[] = {
        {"background finds the stored build", QStringLiteral("200"), false, true},
        {"user finds the stored build", QStringLiteral("200"), true, false},
        {"background finds another build", QStringLiteral("199"), false, false},
        {"nothing stored", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        replies.clear();
        // The case with nothing stored relies on the case before it having used up its key.
        if (c.stored)
            preferences.set(client::PreferenceValue(*c.stored),
                            QStringLiteral("updates.skipsWhenFound"));
        find(item(QStringLiteral("200")), c.userInitiated);
        EXPECT_EQ(skipped(), std::nullopt);
        EXPECT_EQ(replies, c.skippedAtOnce ? std::vector<FoundChoice>{FoundChoice::skip}
                                           : std::vector<FoundChoice>{});
        EXPECT_EQ(model.phase().kind, c.skippedAtOnce ? Kind::idle : Kind::available);
        // The card comes up by itself only for a background find; after a user's check the phase
        // changes without it.
        EXPECT_EQ(model.presentsCard(), !c.skippedAtOnce && !c.userInitiated);
        // The model is shared by the cases, so the card and the found update are cleared before
        // the next one.
        model.setPresentsCard(false);
        model.finishUpToDate();
    }
}

// With a reply pending, the updater is told to skip and nothing is stored; the key is written only
// when there is no one left to answer.
TEST_F(SoftwareUpdatesTest, SkipWithAndWithoutAPendingReply) {
    make();
    find(item(QStringLiteral("200")), true);
    model.skip();
    EXPECT_EQ(replies, std::vector<FoundChoice>{FoundChoice::skip});
    EXPECT_EQ(skipped(), std::nullopt);
    model.skip();  // the reply is used up: the build is stored instead
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(skipped(), QStringLiteral("200"));
}

// One call, proceed(), takes a different path depending on what the updater last left open, and
// starts a user check only when nothing is open.
TEST_F(SoftwareUpdatesTest, Proceeding) {
    enum class Pending { none, informationHttps, informationHttp, reply, retryQuit, installNow };
    struct Case {
        const char* name;
        Pending pending;
        std::vector<QUrl> opened;
        std::vector<FoundChoice> replies;
        int retries;
        int installs;
        int userChecks;
    };
    const QUrl https(QStringLiteral("https://example.org/2.0"));
    // Not opened, yet the updater still gets its dismiss and the card still closes, so the update
    // session is not left waiting for an answer.
    const QUrl http(QStringLiteral("http://example.org/2.0"));
    const Case cases[] = {
        {"information only, https",
         Pending::informationHttps,
         {https},
         {FoundChoice::dismiss},
         0,
         0,
         0},
        {"information only, http", Pending::informationHttp, {}, {FoundChoice::dismiss}, 0, 0, 0},
        {"a pending reply", Pending::reply, {}, {FoundChoice::install}, 0, 0, 0},
        {"a pending quit retry", Pending::retryQuit, {}, {}, 1, 0, 0},
        {"install at quit", Pending::installNow, {}, {}, 0, 1, 0},
        {"nothing pending", Pending::none, {}, {}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        opener.opened.clear();
        replies.clear();
        int retries = 0;
        int installs = 0;
        switch (c.pending) {
            case Pending::informationHttps:
                // The finds in this switch are background ones, which put the card up; otherwise
                // the check that a page closes it would prove little.
                find(item(QStringLiteral("200"), https), false);
                break;
            case Pending::informationHttp:
                find(item(QStringLiteral("200"), http), false);
                break;
            case Pending::reply:
                find(item(QStringLiteral("200")), false);
                break;
            case Pending::retryQuit:
                find(item(QStringLiteral("200")), false);
                // The find above left a reply open. The case expects no replies at all, so moving
                // on to installing must drop that reply and leave the retry as the only thing
                // proceed() can run.
                glue->installing(false, [&] { ++retries; });
                EXPECT_EQ(model.phase().kind, Kind::quitBlocked);
                break;
            case Pending::installNow:
                // Returning true tells the updater that the glue has taken the install action and
                // will run it on proceed().
                EXPECT_TRUE(
                    glue->willInstallOnQuit(item(QStringLiteral("200")), [&] { ++installs; }));
                EXPECT_EQ(model.phase().kind, Kind::ready);
                break;
            case Pending::none:
                break;
        }
        const bool hasPage =
            c.pending == Pending::informationHttps || c.pending == Pending::informationHttp;
        // Read before proceed(), since the expectation for installable releases is that the call
        // leaves the card unchanged.
        const bool presented = model.presentsCard();
        model.proceed();
        EXPECT_EQ(opener.opened, std::vector<QUrl>(c.opened.begin(), c.opened.end()));
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(installs, c.installs);
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(fake->userChecks, c.userChecks);
        // A page closes the card; an installable release leaves it as it was.
        EXPECT_EQ(model.presentsCard(), hasPage ? false : presented);
        if (c.retries + c.installs > 0) {
            model.proceed();  // a pending action is used once
            EXPECT_EQ(retries, c.retries);
            EXPECT_EQ(installs, c.installs);
        }
    }
}

// A proceed() with nothing open starts a check and is remembered as a wish to install, which
// answers the next find without asking again. An information-only item has nothing to install, so
// its reply stays open.
TEST_F(SoftwareUpdatesTest, ProceedingWithNothingPendingInstallsWhatIsFoundUnlessInformationOnly) {
    for (bool informationOnly : {false, true}) {
        SCOPED_TRACE(informationOnly);
        make();
        replies.clear();
        model.proceed();
        EXPECT_EQ(fake->userChecks, 1);
        find(informationOnly
                 ? item(QStringLiteral("200"), QUrl(QStringLiteral("https://example.org")))
                 : item(QStringLiteral("200")),
             true);
        EXPECT_EQ(replies, informationOnly ? std::vector<FoundChoice>{}
                                           : std::vector<FoundChoice>{FoundChoice::install});
    }
    // An update found already installing uses up the wish too.
    make();
    replies.clear();
    model.proceed();
    find(item(QStringLiteral("200")), true, true);
    EXPECT_EQ(model.phase().kind, Kind::ready);
    // If the wish had outlived the find above, this one would be answered with install at once.
    find(item(QStringLiteral("201")), true);
    EXPECT_TRUE(replies.empty());
}

// Blocks are sizes to add up, not running totals: 100 of 200 gives 0.5, while 100 + 200 = 300 of
// 200 is held at 1.0. Without a known length there is no fraction.
TEST_F(SoftwareUpdatesTest, DownloadProgress) {
    struct Case {
        std::uint64_t expected;
        std::vector<std::uint64_t> blocks;
        std::optional<double> fraction;
    };
    const Case cases[] = {{0, {100}, std::nullopt}, {200, {100}, 0.5}, {200, {100, 200}, 1.0}};
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        int cancels = 0;
        glue->downloadStarted([&] { ++cancels; });
        // The same glue serves all cases, so a new download must forget the old count: keeping the
        // 100 of the first case would make the second 200 of 200, or 1.0 instead of 0.5.
        EXPECT_EQ(model.phase(), settings::UpdateModel::Phase(Kind::downloading));
        if (c.expected != 0) glue->downloadLengthKnown(c.expected);
        for (std::uint64_t block : c.blocks) glue->downloadReceived(block);
        EXPECT_EQ(model.phase(), settings::UpdateModel::Phase(Kind::downloading, c.fraction));
        model.cancelDownload();
        // The cancel action is used up by the first call; a second must not reach the updater.
        model.cancelDownload();
        EXPECT_EQ(cancels, 1);
    }
}

// The error code is the same in each case; the reason alone picks the phase, and a missing reason
// counts as up to date. The acknowledgement has to arrive within the call, exactly once.
TEST_F(SoftwareUpdatesTest, NoUpdateReasons) {
    struct Case {
        std::optional<int> reason;
        Kind phase;
    };
    const Case cases[] = {
        {3, Kind::systemTooOld}, {2, Kind::upToDate}, {std::nullopt, Kind::upToDate}};
    make();
    for (const Case& c : cases) {
        int acknowledged = 0;
        glue->noUpdateFound(settings::UpdaterError(settings::kUpdaterErrorDomain, 1001, c.reason),
                            [&] { ++acknowledged; });
        EXPECT_EQ(model.phase().kind, c.phase);
        EXPECT_EQ(acknowledged, 1);
    }
}

// Finding no update is an answer from the feed, so it counts like success. The code matters only
// within the updater's own domain: 1001 from another domain does not count.
TEST_F(SoftwareUpdatesTest, CycleErrorsCountTheDayOnlyWhenAnswered) {
    struct Case {
        const char* name;
        std::optional<settings::UpdaterError> error;
        bool counted;
    };
    const Case cases[] = {
        {"no error", std::nullopt, true},
        {"no update", settings::UpdaterError(settings::kUpdaterErrorDomain, 1001), true},
        {"unreadable feed", settings::UpdaterError(settings::kUpdaterErrorDomain, 1002), false},
        {"transport", settings::UpdaterError(settings::kUpdaterErrorDomain, 7), false},
        {"another domain", settings::UpdaterError(QStringLiteral("palomir.backend"), 1001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preferences outlive make(), so a day counted by one case would otherwise still be there
        // for the next.
        preferences.removeValue(QStringLiteral("updates.countedDay"));
        preferences.removeValue(QStringLiteral("updates.first"));
        make();
        EXPECT_EQ(isCountableOutcome(c.error), c.counted);
        fake->lastCheck = date();
        // The parameters are built before the cycle ends, here and in the other tests that expect
        // a counted day; keep that order when adding cases.
        glue->feedParameters(false);
        glue->cycleFinished(c.error);
        EXPECT_EQ(preferences.stringValue(QStringLiteral("updates.countedDay"), QString()),
                  c.counted ? QStringLiteral("2026-12-28") : QString());
        // The time of the last check is taken over even when the day is not counted.
        EXPECT_EQ(model.lastCheck(), fake->lastCheck);
    }
}

// Building the parameters does not count the day; cycleFinished does. Until then "day" and "first"
// are sent, afterwards only the four that describe the installation. "installed" is the text given
// to the glue's constructor, not the version "1.0" of the environment.
TEST_F(SoftwareUpdatesTest, FeedParametersAreTheCopyCheckItemsOfTheDayInOrder) {
    make();
    using P = settings::FeedParameter;
    auto p = [](const char* name, const char* value) {
        return P{QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(name),
                 QString::fromUtf8(value)};
    };
    EXPECT_EQ(glue->feedParameters(true),
              (std::vector<P>{p("installed", "2026-11"), p("system", "26"), p("chip", "Chip"),
                              p("language", "ja"), p("day", "2026-12-28"), p("first", "new")}));
    glue->cycleFinished(std::nullopt);
    EXPECT_EQ(glue->feedParameters(true),
              (std::vector<P>{p("installed", "2026-11"), p("system", "26"), p("chip", "Chip"),
                              p("language", "ja")}));
    // The address stays bare; parameters are handed over separately.
    EXPECT_EQ(glue->feedAddress(), QStringLiteral("https://updates.example/feed"));
}

// The gate opens 10 s after start and then every 15 minutes. A check needs an uncounted day, an
// idle updater, and either an hour since the last try or a new day.
TEST_F(SoftwareUpdatesTest, GateChecksOnceAnHourUntilTheDayIsCounted) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Late enough that midnight falls within an hour of the first check, which separates the day
    // rule from the hour rule.
    start = QDateTime(QDate(2026, 12, 28), QTime(23, 20), QTimeZone::systemTimeZone());
    make();
    advance(seconds(9));
    EXPECT_EQ(fake->backgroundChecks, 0);
    advance(seconds(1));
    EXPECT_EQ(fake->backgroundChecks, 1);  // 10 s after start, 23:20:10
    advance(minutes(30));                  // gates at 23:35 and 23:50: the same hour and day
    EXPECT_EQ(fake->backgroundChecks, 1);
    advance(minutes(15));  // 00:05, the next day, within the hour: another
    EXPECT_EQ(fake->backgroundChecks, 2);
    advance(minutes(60));  // still uncounted an hour on: tried again
    EXPECT_EQ(fake->backgroundChecks, 3);
    // An answered check counts the day: no more checks that day.
    glue->feedParameters(false);
    glue->cycleFinished(std::nullopt);
    // 24 gates pass from 01:05:10 to 07:05:10; only the counted day holds them back.
    advance(minutes(6 * 60));
    EXPECT_EQ(fake->backgroundChecks, 3);
    // A busy updater is left alone, also on the next day.
    fake->busy = true;
    // Runs past midnight into an uncounted day, so from there on being busy is the only thing that
    // stops a check.
    advance(minutes(24 * 60));
    EXPECT_EQ(fake->backgroundChecks, 3);
    fake->busy = false;
    // Gates passed while busy do not start a new hour: the very next one checks.
    advance(minutes(15));
    EXPECT_EQ(fake->backgroundChecks, 4);
}

// Tags are removed before entities are decoded, so an escaped &lt;b&gt; survives as the literal
// text <b>. Decoding happens once: &amp;lt; ends as &lt; and not as <. Only the script tags go,
// not the text between them. Plain text is just trimmed, with its angle brackets kept.
TEST_F(SoftwareUpdatesTest, ReleaseNotesAreCleanedIntoPlainText) {
    struct Case {
        const char* format;
        const char* description;
        const char* notes;
    };
    const Case cases[] = {
        {"html", "<b>x</b>", "x"},
        {"html", "&amp;lt;", "&lt;"},
        {"html",
         " a\n<script>alert(1)</script>\n&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; &#39;s&#39; ",
         "a\nalert(1)\n<b>bold</b> \"q\" 's'"},
        {"plain-text", " <b>x</b> ", "<b>x</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        FoundItem found = item(QStringLiteral("200"));
        found.descriptionFormat = QString::fromUtf8(c.format);
        found.description = QString::fromUtf8(c.description);
        EXPECT_EQ(releaseOf(found).notes, QString::fromUtf8(c.notes));
    }
    // With neither description nor page, a release still comes out, carrying just the display
    // version.
    FoundItem bare = item(QStringLiteral("200"));
    bare.description.reset();
    EXPECT_EQ(releaseOf(bare),
              (settings::UpdateModel::Release{QStringLiteral("2.0"), QString(), std::nullopt}));
}

TEST_F(SoftwareUpdatesTest, ErrorsDismissalAndFront) {
    make();
    // A user-initiated find does not raise the card, so the card seen after bringToFront() is that
    // call's doing.
    find(item(QStringLiteral("200")), true);
    int acknowledged = 0;
    glue->updaterFailed(settings::UpdaterError(settings::kUpdaterErrorDomain, 5),
                        [&] { ++acknowledged; });
    EXPECT_EQ(model.phase().kind, Kind::failed);
    EXPECT_EQ(acknowledged, 1);
    model.later();  // the reply was dropped
    EXPECT_TRUE(replies.empty());
    glue->bringToFront();
    EXPECT_TRUE(model.presentsCard());  // the release is still held
    glue->dismissInstallation();
    // Dismissal must not wipe the error before the user has seen it; the next find replaces it.
    EXPECT_EQ(model.phase().kind, Kind::failed);
    find(item(QStringLiteral("201")), true, true);
    EXPECT_EQ(model.phase().kind, Kind::ready);
}

}  // namespace
}  // namespace palomir::shell
