// The library model over a scripted backend that holds every call until the
// test answers it, with preferences in memory: start-up, the filter's
// follow-ups, reloads and their generations, the reveal search, paging and
// moves. Also the next-current choice.

#include "palomir/library/library_model.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/library/current_after_reload.hpp"

namespace palomir::library {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::runPending;
using palomir::testing::runUntil;

using testing::kCount;
using testing::kQuery;

// Runs a LibraryModel against a fake backend in which a call stays open until the test releases it
// with a reply, so the test decides the order in which answers land. The helpers find the n-th
// call of a method, or the n-th count of one kind, wait until it has been sent, and release it by
// its id. A load is a page request plus a count, and answerLoad answers both; further pages send
// no count, so the two numberings drift apart once a test has paged. Calls are counted over the
// whole test, across its models, which is why tests that build several models take a base number
// first. After a release a test polls with runUntil, as some of the work ends later than the
// release itself.
std::vector<palomir::v1::VersionSummary> summaries(int first, int count) {
    std::vector<palomir::v1::VersionSummary> photos;
    for (int i = first; i < first + count; ++i) {
        palomir::v1::VersionSummary photo;
        photo.set_version_id(std::to_string(i));
        photos.push_back(photo);
    }
    return photos;
}

// A page of consecutive ids: page(3, 4) holds 3, 4, 5 and 6. Without a next cursor it is the last
// page, which tells the model that the whole result is loaded.
FakeBackend::Answer page(int first, int count, const std::string& next = {}) {
    palomir::v1::QueryVersionsResponse response;
    for (const auto& photo : summaries(first, count)) *response.add_versions() = photo;
    response.set_next_cursor(next);
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

// The total comes in a reply of its own, so a test can pair three listed photos with a total of
// 900.
FakeBackend::Answer counted(std::int64_t count) {
    palomir::v1::CountVersionsResponse response;
    response.set_count(count);
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

QStringList ids(const std::vector<palomir::v1::VersionSummary>& photos) {
    QStringList list;
    for (const auto& photo : photos) list.push_back(QString::fromStdString(photo.version_id()));
    return list;
}

// Keeps the backend, the host, the event hub, the clock and the preferences for a whole test,
// while the models are made by the test and may come and go.
class LibraryModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_.script(kQuery, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        fake_.script(kCount, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        fake_.script("palomir.v1.EventService/Subscribe",
                     FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        hub_ = std::make_unique<client::EventHub>(host_);
    }

    // The hub is checked because TearDown also runs when SetUp stopped at a failed assertion.
    // After the stop, pending work gets its turn while the members still exist.
    void TearDown() override {
        if (hub_) hub_->stop();
        runPending();
    }

    std::unique_ptr<LibraryModel> make() {
        // The models of one test share the host and the preferences, so a later model sees stored
        // values an earlier one wrote, and its calls are numbered after the earlier one's.
        return std::make_unique<LibraryModel>(host_, *hub_, preferences_,
                                              QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
    }

    // The calls of a method so far, in order.
    std::vector<FakeBackend::Sent> sentTo(const char* method) {
        // Lets queued sends reach the backend first, so that a caller expecting no call is not
        // fooled by one still waiting its turn.
        runPending();
        std::vector<FakeBackend::Sent> calls;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.method == method) calls.push_back(sent);
        }
        return calls;
    }

    // Waits for the n-th call of a method (from 1) and answers it.
    void answer(const char* method, std::size_t n, FakeBackend::Answer reply) {
        // A failed assertion here leaves only this helper. The test goes on, and its own
        // expectations then fail too.
        ASSERT_TRUE(
            runUntil([&] { return fake_.sent().size() > 0 && sentTo(method).size() >= n; }));
        // Calls are counted from 1 and the vector from 0. The release goes by id, so it does not
        // matter which other calls were sent in between.
        ASSERT_TRUE(fake_.release(sentTo(method)[n - 1].id, std::move(reply)));
        runPending();
    }

    // Does not wait: when the n-th request has not been sent, the result is an empty request, and
    // the expectations on its fields fail.
    palomir::v1::QueryVersionsRequest query(std::size_t n) {
        palomir::v1::QueryVersionsRequest request;
        const std::vector<FakeBackend::Sent> calls = sentTo(kQuery);
        if (calls.size() >= n) {
            EXPECT_TRUE(request.ParseFromString(calls[n - 1].request));
        }
        return request;
    }

    // The CountVersions calls of one kind: a load's (the filter's query, which
    // names its sort), or the sources' all, picked and missing counts.
    enum class CountKind { load, all, picked, missing, copies, selection };
    // Tells counts apart by the fields of their requests, as they all go to the same method. The
    // sort is tested before the flags, so a load filtered to picked photos still counts as a load
    // and is not mistaken for the sidebar's picked count.
    std::vector<FakeBackend::Sent> counts(CountKind kind) {
        std::vector<FakeBackend::Sent> calls;
        for (const FakeBackend::Sent& sent : sentTo(kCount)) {
            palomir::v1::CountVersionsRequest request;
            EXPECT_TRUE(request.ParseFromString(sent.request));
            CountKind found = CountKind::load;
            if (!request.has_query()) {
                found = CountKind::all;
            } else if (request.query().sort() != palomir::v1::SORT_ORDER_UNSPECIFIED) {
                // A load and a selection count both carry the filter's sort; the selector is what
                // marks the selection.
                found = request.has_selector() ? CountKind::selection : CountKind::load;
            } else if (!request.query().folder().empty()) {
                found = CountKind::copies;
            } else if (request.query().flags_size() > 0) {
                found = CountKind::picked;
            } else if (request.query().status() != palomir::v1::FILE_STATUS_UNSPECIFIED) {
                found = CountKind::missing;
            }
            if (found == kind) calls.push_back(sent);
        }
        return calls;
    }

    // Counts within one kind, so a test can name the second load's count no matter how many
    // sidebar counts went out before it.
    void answerCount(CountKind kind, std::size_t n, FakeBackend::Answer reply) {
        ASSERT_TRUE(runUntil([&] { return counts(kind).size() >= n; }));
        ASSERT_TRUE(fake_.release(counts(kind)[n - 1].id, std::move(reply)));
        runPending();
    }

    // Answers the first page and count of the n-th load.
    void answerLoad(std::size_t n, FakeBackend::Answer first, std::int64_t total) {
        // Uses one n for both calls, which fits only while every page request so far belonged to a
        // load. After a further page a test has to answer the two separately.
        answer(kQuery, n, std::move(first));
        answerCount(CountKind::load, n, counted(total));
    }

    // Declared first and so destroyed last: the host is built on this object's functions, and the
    // hub on the host.
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    // Time stands still unless a test advances it, so a time limit runs out exactly when the test
    // says so.
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
};

TEST_F(LibraryModelTest, StartsFromThePreferencesAndLoadsTheFirstPageWithItsCount) {
    // A stored value and what the model makes of it at start-up.
    struct Case {
        const char* name;
        std::optional<client::PreferenceValue> rowHeight;
        std::optional<client::PreferenceValue> sort;
        double expectedHeight;
        LibrarySort expectedSort;
    };
    // Heights are held between 60 and 420, so 30 becomes 60 and 1000 becomes 420, and a text
    // instead of a number gives 150. Sort names are matched exactly: "fileName" is taken, while
    // "FileName" falls back to captureTime.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, 150, LibrarySort::captureTime},
        {"too low", client::PreferenceValue(30.0), client::PreferenceValue("fileName"), 60,
         LibrarySort::fileName},
        {"too high", client::PreferenceValue(1000.0), client::PreferenceValue("FileName"), 420,
         LibrarySort::captureTime},
        {"a text", client::PreferenceValue("150"), client::PreferenceValue("editTime"), 150,
         LibrarySort::editTime},
        {"inside", client::PreferenceValue(200.0), std::nullopt, 200, LibrarySort::captureTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are set in each case, since the preferences are shared and a value from the
        // case before would otherwise remain.
        preferences_.set(c.rowHeight, QStringLiteral("library.rowHeight"));
        preferences_.set(c.sort, QStringLiteral("library.sort"));
        const auto before = preferences_.values();
        auto model = make();
        EXPECT_EQ(model->viewSettings().rowHeight(), c.expectedHeight);
        EXPECT_EQ(model->filter().sort, c.expectedSort);
        EXPECT_FALSE(model->viewSettings().showsCaptureData());
        EXPECT_TRUE(model->viewSettings().showsHistograms());
        EXPECT_TRUE(model->pages().isLoading());
        // Nothing is written back at start-up.
        EXPECT_EQ(preferences_.values(), before);
    }
    // The last model's load: page, count, current photo.
    const std::size_t n = sentTo(kQuery).size() + 1;
    auto model = make();
    answerLoad(n, page(1, 3, "more"), 900);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(query(n).limit(), 400u);
    EXPECT_EQ(query(n).cursor(), "");
    EXPECT_EQ(ids(model->pages().photos()), (QStringList{"1", "2", "3"}));
    // The total is the count's 900 and not the three photos on the page.
    EXPECT_EQ(model->pages().total(), 900);
    EXPECT_EQ(model->pages().cursor(), "more");
    EXPECT_EQ(model->pages().arrangement(), 1);
    // With no current photo from before, the first photo of the load becomes current.
    EXPECT_EQ(model->currentID(), QStringLiteral("1"));
}

// The host answers one call at a time in the order they reach it: the first
// page goes out before the load's count and the sidebar's counts, so the grid
// never waits behind a count of the whole library; at start-up the sidebar's
// calls wait for the first page to land.
TEST_F(LibraryModelTest, EachLoadSendsItsFirstPageBeforeAnyCount) {
    // The place of a call among all the calls sent, whatever their method. An unknown id records a
    // failure and yields the number of calls sent.
    const auto position = [&](std::uint64_t id) {
        std::size_t at = 0;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.id == id) return at;
            ++at;
        }
        ADD_FAILURE() << "call " << id << " was not sent";
        return at;
    };
    auto model = make();
    ASSERT_TRUE(runUntil([&] { return counts(CountKind::load).size() == 1; }));
    // Gives a sidebar call sent too early the chance to show up before the test claims there is
    // none.
    runPending();
    EXPECT_TRUE(sentTo(testing::kFolders).empty());
    EXPECT_TRUE(counts(CountKind::missing).empty());
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    ASSERT_TRUE(runUntil([&] { return counts(CountKind::missing).size() == 1; }));
    const std::size_t firstPage = position(sentTo(kQuery).at(0).id);
    // By now this covers the load's own count and the sidebar's counts alike.
    for (const FakeBackend::Sent& count : sentTo(kCount)) EXPECT_LT(firstPage, position(count.id));

    LibraryFilter picked = model->filter();
    picked.flags = FlagFilter::picked;
    model->setFilter(picked);
    // The count is awaited first: if it had been sent alone, the check for two page requests right
    // after would fail.
    ASSERT_TRUE(runUntil([&] { return counts(CountKind::load).size() == 2; }));
    ASSERT_EQ(sentTo(kQuery).size(), 2u);
    EXPECT_LT(position(sentTo(kQuery).at(1).id), position(counts(CountKind::load).at(1).id));
}

TEST_F(LibraryModelTest, AFilterChangeReloadsOnlyWhenItDiffersAndWritesTheSortOnlyWhenThatChanged) {
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    QSignalSpy filterSpy(model.get(), &LibraryModel::filterChanged);

    // Setting an equal filter has to be a complete no-op: no signal, no request and nothing
    // written.
    model->setFilter(model->filter());
    EXPECT_EQ(filterSpy.count(), 0);
    EXPECT_EQ(sentTo(kQuery).size(), 1u);
    EXPECT_TRUE(preferences_.values().empty());

    LibraryFilter text = model->filter();
    text.text = QStringLiteral("  harbour ");
    model->setFilter(text);
    EXPECT_EQ(filterSpy.count(), 1);
    // The generation rises within setFilter itself, before an answer comes. That is how answers to
    // the earlier load can be recognised as outdated.
    EXPECT_EQ(model->pages().generation(), 2);
    EXPECT_TRUE(preferences_.values().empty());
    EXPECT_EQ(sentTo(kQuery).size(), 2u);
    // The text is trimmed for the request, so "  harbour " asks for "harbour".
    EXPECT_EQ(query(2).query().text(), "harbour");

    LibraryFilter descending = model->filter();
    descending.descending = true;
    model->setFilter(descending);
    // A change of direction alone writes both keys, although the sort itself is still captureTime.
    EXPECT_EQ(preferences_.stringValue(QStringLiteral("library.sort"), {}),
              QStringLiteral("captureTime"));
    EXPECT_TRUE(preferences_.boolValue(QStringLiteral("library.descending"), false));
    EXPECT_EQ(sentTo(kQuery).size(), 3u);
}

// What the filter hides leaves the selection: at once when the whole result
// is loaded, through the backend's list of the query's versions when pages
// remain. Paging and a reload after catalog changes keep the selection.
TEST_F(LibraryModelTest, AFilterChangeDropsTheSelectedPhotosItHidesAndPagingKeepsThem) {
    constexpr const char* kWhere = "palomir.v1.CatalogService/QueryWhereAndWhen";
    fake_.script(kWhere, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto model = make();
    answerLoad(1, page(1, 6), 6);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    // Replaces the whole selection. The anchor is the first id given, so the list must not be
    // empty.
    const auto selectOnly = [&](std::initializer_list<const char*> chosen) {
        PhotoSelection selection;
        for (const char* id : chosen) selection.mode.ids.insert(QString::fromLatin1(id));
        selection.anchor = QString::fromLatin1(*chosen.begin());
        model->selection().setSelection(selection);
    };
    // Sorted, because the set's own order is not fixed.
    const auto selected = [&] {
        QStringList list(model->selection().value().mode.ids.begin(),
                         model->selection().value().mode.ids.end());
        list.sort();
        return list;
    };
    const auto refilter = [&](int stars) {
        LibraryFilter filter = model->filter();
        filter.minimumRating = stars;
        model->setFilter(filter);
    };

    // The whole result on one page: 1 and 2 are hidden.
    selectOnly({"1", "2", "3"});
    refilter(3);
    // The page lists 3 to 6 and has no cursor, so the model can see for itself that 1 and 2 are
    // hidden.
    answerLoad(2, page(3, 4), 4);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(selected(), QStringList({"3"}));
    // Only the ids are pruned; the anchor stays at 1 although the filter now hides that photo.
    EXPECT_EQ(model->selection().value().anchor, std::optional<QString>(QStringLiteral("1")));
    EXPECT_TRUE(sentTo(kWhere).empty());

    // A first page of one with more to come: the backend says 5 is yielded, 3 not.
    selectOnly({"3", "4", "5"});
    refilter(4);
    // Only 4 is loaded, so the model cannot tell whether 3 and 5 are hidden or merely on a later
    // page. Dropping them at once would lose 5, which the filter does yield.
    answerLoad(3, page(4, 1, "more"), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(selected(), QStringList({"3", "4", "5"})) << "until the backend answers";
    palomir::v1::QueryWhereAndWhenResponse yielded;
    // The list may name photos that are not selected, such as 6. They must not enter the
    // selection: what remains is the overlap of {3, 4, 5} and {4, 5, 6}.
    for (const char* id : {"4", "5", "6"}) yielded.add_versions()->set_version_id(id);
    answer(kWhere, 1,
           FakeBackend::Answer(FakeBackend::When::onRelease, false, yielded.SerializeAsString()));
    // The answer is decoded off the interface thread.
    ASSERT_TRUE(runUntil([&] { return selected() == QStringList({"4", "5"}); }));
    palomir::v1::QueryWhereAndWhenRequest asked;
    ASSERT_TRUE(asked.ParseFromString(sentTo(kWhere)[0].request));
    // The question carries the filter that caused it, here with a minimum of four stars.
    EXPECT_EQ(asked.query().rating().minimum(), 4);
    EXPECT_EQ(selected(), QStringList({"4", "5"}));

    // A lens's narrowing keeps it: the lens still shows the photos it hides.
    LibraryFilter narrowed = model->filter();
    narrowed.clock = ClockSpan{0, 1, TimeUnit::year};
    model->setFilter(narrowed);
    answerLoad(4, page(6, 1, "more"), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(selected(), QStringList({"4", "5"}));
    // Still the one request from before: the change of the clock span did not ask the backend at
    // all.
    EXPECT_EQ(sentTo(kWhere).size(), 1u);

    // The next page and a reload after a change in the catalog keep it.
    model->loadMoreIfNeeded(0);
    answer(kQuery, 5, page(5, 1));
    ASSERT_TRUE(runUntil([&] { return model->pages().photos().size() == 2; }));
    EXPECT_EQ(selected(), QStringList({"4", "5"}));
    model->reload(true);
    // The sixth page request, the fifth count (a page has none).
    answer(kQuery, 6, page(6, 1));
    answerCount(CountKind::load, 5, counted(1));
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(selected(), QStringList({"4", "5"}));
}

// The backend's list for a filter the user has already left answers nothing:
// the filter shown now keeps the selected photos it shows.
TEST_F(LibraryModelTest, TheListOfAFilterLeftMeanwhileDropsNothingFromTheSelection) {
    constexpr const char* kWhere = "palomir.v1.CatalogService/QueryWhereAndWhen";
    fake_.script(kWhere, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto model = make();
    answerLoad(1, page(1, 6), 6);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    PhotoSelection chosen;
    // Three ids and no anchor; the final check compares the whole selection and not just the ids.
    chosen.mode.ids = {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    model->selection().setSelection(chosen);
    const auto refilter = [&](int stars) {
        LibraryFilter filter = model->filter();
        filter.minimumRating = stars;
        model->setFilter(filter);
    };

    // Four stars, with more pages to come: the backend is asked which photos
    // the filter yields.
    refilter(4);
    answerLoad(2, page(4, 1, "more"), 3);
    // The list has to be on its way before the filter changes again, or there would be no late
    // answer to test.
    ASSERT_TRUE(runUntil([&] { return sentTo(kWhere).size() == 1; }));
    // Back to every rating before it answers: all six are listed again.
    refilter(0);
    // This load lists all six photos on one page, so it drops nothing itself. A loss seen later
    // could only come from the late list.
    answerLoad(3, page(1, 6), 6);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    palomir::v1::QueryWhereAndWhenResponse yielded;
    for (const char* id : {"4", "5"}) yielded.add_versions()->set_version_id(id);
    // Applied to the present filter, this answer would take 3 out of the selection, although 3 is
    // listed again.
    answer(kWhere, 1,
           FakeBackend::Answer(FakeBackend::When::onRelease, false, yielded.SerializeAsString()));
    // A reload's answer, which the host delivers after that one, marks the
    // moment the late list has landed.
    model->reload(true);
    answerLoad(4, page(1, 6), 6);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(model->selection().value(), chosen);
}

// The older load answers last and applies nothing; isLoading stays until the
// newer one has applied its answer.
TEST_F(LibraryModelTest, AnAnswerOfAnOlderGenerationIsAppliedNowhere) {
    auto model = make();
    // Starts a second load while the first is unanswered, so two generations are in flight at
    // once.
    model->reload(false);
    ASSERT_TRUE(runUntil([&] { return sentTo(kQuery).size() == 2; }));
    answerLoad(1, page(1, 3), 3);
    EXPECT_TRUE(model->pages().photos().empty());
    // The first load's page and count are both in by now, yet loading goes on, since it ends only
    // with the newest generation.
    EXPECT_TRUE(model->pages().isLoading());
    answerLoad(2, page(10, 2), 2);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(ids(model->pages().photos()), (QStringList{"10", "11"}));
    EXPECT_EQ(model->pages().total(), 2);
    // The arrangement counts the loads that were applied and not the ones started, so it is 1
    // after two loads.
    EXPECT_EQ(model->pages().arrangement(), 1);
}

TEST_F(LibraryModelTest, AReloadKeepingTheLoadedPhotosAsksForAllOfThem) {
    struct Case {
        int loaded;
        bool keepingLoaded;
        std::uint32_t limit;
    };
    // A reload that keeps the loaded photos asks for as many as are loaded, but for no fewer than
    // the usual 400: 10 loaded give 400, and 1000 loaded give 1000. Without keeping them it asks
    // for 400 whatever is loaded.
    for (const Case& c : {Case{10, true, 400}, Case{1000, true, 1000}, Case{1000, false, 400}}) {
        SCOPED_TRACE(c.loaded);
        const std::size_t n = sentTo(kQuery).size() + 1;
        auto model = make();
        // The scripted page may hold more photos than were asked for, which brings 1000 of them in
        // with a single answer.
        answerLoad(n, page(1, c.loaded), c.loaded);
        ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
        model->reload(c.keepingLoaded);
        ASSERT_TRUE(runUntil([&] { return sentTo(kQuery).size() == n + 1; }));
        EXPECT_EQ(query(n + 1).limit(), c.limit);
        EXPECT_EQ(model->pages().cursor(), "");
        EXPECT_TRUE(model->pages().isLoading());
    }
}

TEST_F(LibraryModelTest, TheRevealSearchFetchesPagesUntilThePhotoIsLoadedAndMakesItCurrent) {
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    // Set before the reload, because it is the load that searches: it goes on fetching pages until
    // this photo turns up.
    model->setRevealing(QStringLiteral("9"));
    model->reload(false);
    answer(kQuery, 2, page(1, 3, "p2"));
    answerCount(CountKind::load, 2, counted(12));
    // A page that repeats a loaded photo adds only the new ones.
    answer(kQuery, 3, page(3, 4, "p3"));
    EXPECT_EQ(query(3).cursor(), "p2");
    // The searching pages have the usual size and start at the cursor of the page before.
    EXPECT_EQ(query(3).limit(), 400u);
    // Photos 7 to 9 arrive, 9 is found, and the search stops although the cursor p4 offers more.
    answer(kQuery, 4, page(7, 3, "p4"));
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_EQ(sentTo(kQuery).size(), 4u);
    EXPECT_EQ(ids(model->pages().photos()),
              (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(model->pages().cursor(), "p4");
    EXPECT_EQ(model->currentID(), QStringLiteral("9"));
    // The whole search counts as one arrangement: the start-up load made it 1 and this reload 2,
    // while the pages fetched in between added nothing.
    EXPECT_EQ(model->pages().arrangement(), 2);
}

TEST_F(LibraryModelTest, FurtherPagesComeNearTheEndOnceAtATimeWithoutRepeats) {
    auto model = make();
    answerLoad(1, page(1, 450, "next"), 1000);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    // Created after the first load, so it records only what the further page changes.
    QSignalSpy photosSpy(&model->pages(), &PhotoPages::photosChanged);
    // The next page is due within the last 100 loaded photos. With 450 loaded that begins at index
    // 350, so 349 asks for nothing.
    model->loadMoreIfNeeded(349);
    EXPECT_EQ(sentTo(kQuery).size(), 1u);
    model->loadMoreIfNeeded(350);
    // Also near the end, but a page is already on its way, and a second request would fetch the
    // same cursor twice.
    model->loadMoreIfNeeded(440);
    EXPECT_TRUE(model->pages().isLoadingMore());
    ASSERT_TRUE(runUntil([&] { return sentTo(kQuery).size() == 2; }));
    runPending();
    EXPECT_EQ(sentTo(kQuery).size(), 2u);
    EXPECT_EQ(query(2).cursor(), "next");
    // Ids 449 to 458, of which 449 and 450 are loaded already. Eight are new, and 450 plus 8 makes
    // 458.
    answer(kQuery, 2, page(449, 10));
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoadingMore(); }));
    EXPECT_EQ(model->pages().photos().size(), 458u);
    EXPECT_EQ(model->pages().cursor(), "");
    // One signal covers the whole page and names the range that was really added, 8 photos from
    // index 450, so a view inserts no rows for the repeats.
    ASSERT_EQ(photosSpy.count(), 1);
    EXPECT_EQ(photosSpy.at(0).at(0).value<PhotosChange>(),
              PhotosChange(PhotosChange::Kind::appended, 450, 8));
    // No cursor: nothing more to ask.
    model->loadMoreIfNeeded(457);
    EXPECT_EQ(sentTo(kQuery).size(), 2u);
}

TEST_F(LibraryModelTest, MovesSelectThePhotoBesideTheCurrentOneAlone) {
    auto model = make();
    answerLoad(1, page(1, 3, "more"), 10);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    model->setCurrentID(std::nullopt);
    // Without a current photo the move counts from the first one, so a step of 1 lands on 2.
    model->move(1);
    EXPECT_EQ(model->currentID(), QStringLiteral("2"));
    EXPECT_TRUE(model->selection().value().isSelected(QStringLiteral("2")));
    // A move past either end stops there: five back from 2 gives 1, and the three steps below
    // reach 3 and stay.
    model->move(-5);
    EXPECT_EQ(model->currentID(), QStringLiteral("1"));
    model->move(1);
    model->move(1);
    model->move(1);
    EXPECT_EQ(model->currentID(), QStringLiteral("3"));
    // Moving replaces the selection, so after all these steps only the photo moved to is selected.
    EXPECT_EQ(model->selection().value().count(3), 1);
    // Near the end of the loaded photos, a move asks for the next page.
    ASSERT_TRUE(runUntil([&] { return sentTo(kQuery).size() == 2; }));
}

// Each property set twice to the same value: the clipboard and the merges are
// told both times, every other one only the first time.
TEST_F(LibraryModelTest, TheClipboardAndMergesAreToldOnEverySetTheOtherPropertiesOnlyOnChange) {
    // Who tells of the property: the model itself or one of its parts.
    using Spy = std::function<std::unique_ptr<QSignalSpy>(LibraryModel&)>;
    // Makes a spy for a signal of the model itself. The spy is built later, once the case has its
    // model.
    const auto own = [](void (LibraryModel::*signal)()) -> Spy {
        return [signal](LibraryModel& m) { return std::make_unique<QSignalSpy>(&m, signal); };
    };
    const auto looks = [](void (LibraryLooks::*signal)()) -> Spy {
        return
            [signal](LibraryModel& m) { return std::make_unique<QSignalSpy>(&m.looks(), signal); };
    };
    // A property, how to set it, which signal to watch, and how many signals two equal sets give
    // in total: 2 when each set tells, 1 when only a change does.
    struct Case {
        const char* name;
        std::function<void(LibraryModel&)> set;
        Spy signal;
        int toldTwice;
    };
    // Declared before the models, which are handed its address.
    client::SettingsClipboard clipboard(host_);
    palomir::v1::Preset preset;
    preset.set_preset_id("1");
    preset.set_name("Warm");
    palomir::v1::Job job;
    job.set_job_id("7");
    job.set_type("import");
    const std::vector<Case> cases{
        {"clipboard", [&](LibraryModel& m) { m.looks().setClipboard(&clipboard); },
         looks(&LibraryLooks::clipboardChanged), 2},
        {"merging", [](LibraryModel& m) { m.merges().setMerging(nullptr); },
         [](LibraryModel& m) {
             return std::make_unique<QSignalSpy>(&m.merges(), &LibraryMerges::mergingChanged);
         },
         2},
        {"mergeRuns", [](LibraryModel& m) { m.merges().mergeRuns().setRuns({}); },
         [](LibraryModel& m) {
             return std::make_unique<QSignalSpy>(&m.merges().mergeRuns(),
                                                 &MergeRuns::mergeRunsChanged);
         },
         2},
        {"changes", [](LibraryModel& m) { m.setChanges(1); }, own(&LibraryModel::changesChanged),
         1},
        {"thumbnailGenerations",
         [](LibraryModel& m) {
             m.thumbnails().setGenerations({{QStringLiteral("1"), 2}});
         },
         [](LibraryModel& m) {
             return std::make_unique<QSignalSpy>(&m.thumbnails(),
                                                 &LibraryThumbnails::generationsChanged);
         },
         1},
        {"histogramOrder",
         [](LibraryModel& m) { m.thumbnails().histograms().setOrder({QStringLiteral("1")}); },
         [](LibraryModel& m) {
             return std::make_unique<QSignalSpy>(&m.thumbnails().histograms(),
                                                 &HistogramCache::histogramsChanged);
         },
         1},
        {"editsTag", [](LibraryModel& m) { m.setEditsTag(true); },
         own(&LibraryModel::editsTagChanged), 1},
        {"presets", [&](LibraryModel& m) { m.looks().setPresets({preset}); },
         looks(&LibraryLooks::presetsChanged), 1},
        {"importing", [&](LibraryModel& m) { m.imports().setImporting(job); },
         [](LibraryModel& m) {
             return std::make_unique<QSignalSpy>(&m.imports(), &ImportFollowing::importingChanged);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so the first set really is a change from the initial value.
        // The spy is attached before it.
        auto model = make();
        const std::unique_ptr<QSignalSpy> told = c.signal(*model);
        c.set(*model);
        EXPECT_EQ(told->count(), 1);
        c.set(*model);
        EXPECT_EQ(told->count(), c.toldTwice);
    }
    // The job set first is not recorded, as the spy comes after it. A job with the same id but
    // another progress is a change, and so is clearing it, which makes two signals.
    auto model = make();
    model->imports().setImporting(job);
    QSignalSpy importing(&model->imports(), &ImportFollowing::importingChanged);
    job.set_done(3);
    model->imports().setImporting(job);
    model->imports().setImporting(std::nullopt);
    EXPECT_EQ(importing.count(), 2);
    EXPECT_FALSE(model->imports().importing().has_value());
}

// An arrived file is noted as landed with where it lies; a failed arrival is
// shown with its name.
TEST_F(LibraryModelTest, ArrivalsLandTheirFilesAndAFailedOneIsShown) {
    auto model = make();
    // Two files are announced; one is then reported as arrived, and the other is taken off while
    // still on its way.
    const Arrivals::Item arriving(QUuid::createUuid(), QStringLiteral("a.jpg"));
    const Arrivals::Item failing(QUuid::createUuid(), QStringLiteral("b.jpg"));
    model->arrivals().add(arriving, nullptr);
    model->arrivals().add(failing, nullptr);
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/copies/a.jpg"));
    model->arrivals().arrive(arriving.id, file, true);
    ASSERT_EQ(model->imports().landed().size(), 1u);
    EXPECT_EQ(model->imports().landed()[0], (LandedImports::Landed{arriving.id, file, true}));
    EXPECT_FALSE(model->failure().has_value());
    // Removing an item that has not arrived is what counts as its failure; there is no separate
    // call for it.
    model->arrivals().remove(failing.id);
    ASSERT_TRUE(model->failure().has_value());
    // The error carries the name b.jpg as its path, which is what identifies the file to the user.
    EXPECT_EQ(*model->failure(),
              client::PalomirError(palomir::v1::ERROR_CODE_FILE_READ_FAILED,
                                   "a photo on its way did not arrive",
                                   client::ErrorDetails{{"path", std::string("b.jpg")}}));
    // The failed item must not appear among the landed files.
    EXPECT_EQ(model->imports().landed().size(), 1u);
}

TEST_F(LibraryModelTest, AFailedFirstPageIsReportedAndACancelledOneIsNot) {
    auto model = make();
    palomir::v1::Error error;
    // The cancelled answer comes first, because a failure shown earlier would hide whether this
    // one was reported.
    error.set_code(palomir::v1::ERROR_CODE_CANCELLED);
    answer(kQuery, 1,
           FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    // The load's count has not been answered. A failed page ends the loading by itself, or the
    // grid would seem busy forever.
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    EXPECT_FALSE(model->failure().has_value());
    model->reload(false);
    error.set_code(palomir::v1::ERROR_CODE_INTERNAL);
    error.set_message("broken");
    answer(kQuery, 2,
           FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "broken");
    EXPECT_TRUE(model->pages().photos().empty());
}

// Only the path and its parent are set; tests that need photo counts add them to the result.
palomir::v1::Folder folder(const std::string& path, const std::string& parent) {
    palomir::v1::Folder made;
    made.set_path(path);
    made.set_parent_path(parent);
    return made;
}

// Wraps a response of whatever type as a successful reply, for methods without a helper of their
// own.
FakeBackend::Answer message(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

using testing::kFolders;
constexpr const char* kEquipment = "palomir.v1.CatalogService/ListEquipment";
constexpr const char* kTags = "palomir.v1.CatalogService/ListTags";

TEST_F(LibraryModelTest, TheSourcesComeFromSixCallsAtOnceAndAFailureKeepsTheOldOnes) {
    auto model = make();
    QSignalSpy spy(model.get(), &LibraryModel::sourcesChanged);
    answerLoad(1, page(1, 3), 3);
    // None of the six has been answered yet, so seeing all of them shows that they were sent
    // together and not one after another.
    ASSERT_TRUE(runUntil([&] {
        return sentTo(kFolders).size() == 1 && sentTo(kEquipment).size() == 1 &&
               sentTo(kTags).size() == 1 && counts(CountKind::all).size() == 1 &&
               counts(CountKind::picked).size() == 1 && counts(CountKind::missing).size() == 1;
    }));
    palomir::v1::CountVersionsRequest picked;
    ASSERT_TRUE(picked.ParseFromString(counts(CountKind::picked)[0].request));
    // The sidebar's picked count asks for that one flag alone.
    ASSERT_EQ(picked.query().flags_size(), 1);
    EXPECT_EQ(picked.query().flags(0), palomir::v1::FLAG_PICKED);

    palomir::v1::ListFoldersResponse folders;
    *folders.add_folders() = folder("/a", "");
    *folders.add_folders() = folder("/a/b", "/a");
    palomir::v1::ListEquipmentResponse equipment;
    equipment.add_cameras()->set_name("X100");
    equipment.add_lenses()->set_name("23mm");
    palomir::v1::ListTagsResponse tags;
    tags.add_tags()->set_name("harbour");
    // Answered out of order: they are awaited in theirs.
    answerCount(CountKind::missing, 1, counted(2));
    answer(kTags, 1, message(tags));
    answer(kFolders, 1, message(folders));
    answer(kEquipment, 1, message(equipment));
    answerCount(CountKind::all, 1, counted(900));
    answerCount(CountKind::picked, 1, counted(12));
    // The six answers are put together and told as a single change, so the sidebar is not redrawn
    // with half of them in place.
    ASSERT_TRUE(runUntil([&] { return spy.count() == 1; }));
    const LibraryModel::Sources& sources = model->sources();
    ASSERT_EQ(sources.folders.size(), 2u);
    ASSERT_EQ(sources.cameras.size(), 1u);
    EXPECT_EQ(sources.cameras[0].name(), "X100");
    ASSERT_EQ(sources.tags.size(), 1u);
    EXPECT_EQ(sources.total, 900);
    EXPECT_EQ(sources.picked, 12);
    EXPECT_EQ(sources.missing, 2);
    // A copy, because sources is a reference to the model's own value and would follow every later
    // change.
    const LibraryModel::Sources loaded = sources;

    // The same answers again change nothing; a failing ListTags keeps them all.
    model->refreshSources();
    ASSERT_TRUE(runUntil(
        [&] { return sentTo(kTags).size() == 2 && counts(CountKind::picked).size() == 2; }));
    palomir::v1::Error error;
    error.set_code(palomir::v1::ERROR_CODE_INTERNAL);
    error.set_message("tags unreadable");
    // The folders and the equipment answer well and only the tags fail. A partial result must not
    // be shown, so the earlier sources have to stay as a whole.
    answer(kFolders, 2, message(folders));
    answer(kTags, 2,
           FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    answer(kEquipment, 2, message(equipment));
    ASSERT_TRUE(runUntil([&] { return model->failure().has_value(); }));
    EXPECT_EQ(model->failure()->message, "tags unreadable");
    EXPECT_EQ(model->sources(), loaded);
    EXPECT_EQ(spy.count(), 1);
    // The counts still in flight were cancelled.
    EXPECT_GE(fake_.counts().cancels.size(), 3u);
}

TEST_F(LibraryModelTest, AFilterOfMissingPhotosGoesBackToAllWhenNoneIsMissing) {
    // The two rounds differ only in the missing count, 1 and then 0, and the filter has to be left
    // alone in the first.
    for (const std::int64_t missing : {std::int64_t{1}, std::int64_t{0}}) {
        SCOPED_TRACE(missing);
        // Calls of the round before stay in the backend's list, so this round's are numbered from
        // here.
        const std::size_t base = sentTo(kFolders).size();
        auto model = make();
        LibraryFilter filter = model->filter();
        filter.source = LibrarySource::missing();
        filter.text = QStringLiteral("x");
        model->setFilter(filter);
        // Includes the model's first load and the one the filter caused. The latter is the newest
        // and the only one whose answer is applied.
        const std::size_t queries = sentTo(kQuery).size();
        // The start-up's sources follow the first page that lands.
        answerLoad(queries, page(1, 1), 1);
        ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
        model->refreshSources();
        // The sources asked for at start-up are call base + 1 and the refresh is base + 2: number
        // 2 in the first round and 4 in the second. Only the refresh gets its answers.
        const std::size_t n = base + 2;
        ASSERT_TRUE(runUntil([&] {
            return sentTo(kFolders).size() == n && counts(CountKind::missing).size() == n &&
                   counts(CountKind::picked).size() == n && counts(CountKind::all).size() == n;
        }));
        answer(kFolders, n, message(palomir::v1::ListFoldersResponse()));
        answer(kEquipment, n, message(palomir::v1::ListEquipmentResponse()));
        answer(kTags, n, message(palomir::v1::ListTagsResponse()));
        answerCount(CountKind::all, n, counted(5));
        answerCount(CountKind::picked, n, counted(0));
        answerCount(CountKind::missing, n, counted(missing));
        ASSERT_TRUE(runUntil([&] { return model->sources().total == 5; }));
        if (missing == 0) {
            // Only the source goes back to all photos; the text the user typed stays, and the
            // changed filter causes exactly one more load.
            EXPECT_EQ(model->filter().source, LibrarySource::all());
            EXPECT_EQ(model->filter().text, QStringLiteral("x"));
            EXPECT_EQ(sentTo(kQuery).size(), queries + 1);
        } else {
            EXPECT_EQ(model->filter().source, LibrarySource::missing());
            EXPECT_EQ(sentTo(kQuery).size(), queries);
        }
        // The model goes before the next round takes its base number, and pending work runs so
        // that no late call is counted there.
        model.reset();
        runPending();
    }
}

TEST_F(LibraryModelTest, TheSelectorFollowsTheGivenPhotoTheSelectionOrTheCurrentPhoto) {
    auto model = make();
    answerLoad(1, page(1, 5), 100);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    const auto versions = [](const palomir::v1::AssetSelector& selector) {
        return std::vector<std::string>(selector.versions().version_ids().begin(),
                                        selector.versions().version_ids().end());
    };
    // The first photo is current after the load.
    EXPECT_EQ(versions(model->selector()), (std::vector<std::string>{"1"}));
    EXPECT_EQ(versions(model->selector(QStringLiteral("4"))), (std::vector<std::string>{"4"}));
    // The current photo is what actions fall back on, but it does not count as selected.
    EXPECT_EQ(model->selection().selectionCount(), 0);
    // Nothing is returned for a photo the action would cover anyway, here the current one; another
    // photo comes back as the single target. The same holds below with a selection: 3 is part of
    // it, 1 is not.
    EXPECT_EQ(model->onlyTarget(QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(model->onlyTarget(QStringLiteral("2")), QStringLiteral("2"));

    model->selection().select(QStringLiteral("3"), false, false);
    model->selection().select(QStringLiteral("2"), true, false);
    // Photo 3 was selected before 2, so the ids are not listed in the order of selecting.
    EXPECT_EQ(versions(model->selector()), (std::vector<std::string>{"2", "3"}));
    // A photo named outright wins over the selection and is not added to it.
    EXPECT_EQ(versions(model->selector(QStringLiteral("5"))), (std::vector<std::string>{"5"}));
    EXPECT_EQ(model->selection().selectionCount(), 2);
    EXPECT_EQ(model->onlyTarget(QStringLiteral("3")), std::nullopt);
    EXPECT_EQ(model->onlyTarget(QStringLiteral("1")), QStringLiteral("1"));

    model->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::all({"1", "4", "9"}), std::nullopt));
    EXPECT_TRUE(model->selector().has_query());
    // The estimate is the total less the exceptions, 100 - 3 = 97. Photo 9 counts as an exception
    // although only 1 to 5 are loaded.
    EXPECT_EQ(model->selection().selectionCount(), 97);
    // The ids listed are the ones left out, so 4 is not acted on while 5 is.
    EXPECT_FALSE(model->isActedOn(QStringLiteral("4")));
    EXPECT_TRUE(model->isActedOn(QStringLiteral("5")));

    model->selection().setSelection(PhotoSelection());
    model->setCurrentID(std::nullopt);
    // With nothing selected and no current photo the selector is an empty list of ids. A query
    // here would make the action reach every photo of the filter.
    EXPECT_TRUE(model->selector().has_versions());
    EXPECT_TRUE(versions(model->selector()).empty());
}

// Two of three loaded photos are selected; the rating shows at once, the
// refused request is shown, and the reload brings the stored ratings back.
TEST_F(LibraryModelTest, ARatingShowsAtOnceAndARefusedOneGoesBackWithTheReload) {
    constexpr const char* kSetRating = "palomir.v1.CatalogService/SetRating";
    fake_.script(kSetRating, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    model->selection().select(QStringLiteral("1"), false, false);
    model->selection().select(QStringLiteral("2"), true, false);
    QSignalSpy photosSpy(&model->pages(), &PhotoPages::photosChanged);
    // No photo is named, so the rating goes to the selection.
    model->marks().setRating(4, std::nullopt);
    EXPECT_EQ(model->pages().photos()[0].rating(), 4u);
    EXPECT_EQ(model->pages().photos()[1].rating(), 4u);
    EXPECT_EQ(model->pages().photos()[2].rating(), 0u);
    // One signal for each changed photo, the second naming index 1 with a length of 1. Photo 3 is
    // not mentioned.
    ASSERT_EQ(photosSpy.count(), 2);
    EXPECT_EQ(photosSpy.at(1).at(0).value<PhotosChange>(),
              PhotosChange(PhotosChange::Kind::updated, 1, 1));
    ASSERT_TRUE(runUntil([&] { return sentTo(kSetRating).size() == 1; }));
    palomir::v1::SetRatingRequest sent;
    ASSERT_TRUE(sent.ParseFromString(sentTo(kSetRating)[0].request));
    EXPECT_EQ(sent.rating(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.selector().versions().version_ids().begin(),
                                       sent.selector().versions().version_ids().end()),
              (std::vector<std::string>{"1", "2"}));

    palomir::v1::Error error;
    error.set_code(palomir::v1::ERROR_CODE_INTERNAL);
    error.set_message("refused");
    answer(kSetRating, 1,
           FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    ASSERT_TRUE(runUntil([&] { return model->failure().has_value(); }));
    EXPECT_EQ(model->failure()->message, "refused");
    // The model reloads by itself after the refusal. This page carries no ratings, as the backend
    // stored none, and it replaces the 4 shown early.
    answerLoad(2, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    for (const auto& photo : model->pages().photos()) EXPECT_EQ(photo.rating(), 0u);

    // A photo that is not loaded changes nothing here; the request names it.
    model->marks().setRating(2, QStringLiteral("77"));
    // The photo may lie on a page not loaded yet, so the request is sent even though nothing in
    // the grid can change.
    ASSERT_TRUE(runUntil([&] { return sentTo(kSetRating).size() == 2; }));
    ASSERT_TRUE(sent.ParseFromString(sentTo(kSetRating)[1].request));
    EXPECT_EQ(sent.selector().versions().version_ids(0), "77");
    for (const auto& photo : model->pages().photos()) EXPECT_EQ(photo.rating(), 0u);
}

TEST_F(LibraryModelTest, AStoredFlagReloadsTheSourcesAndACancelledOneReloadsThePhotosSilently) {
    constexpr const char* kSetFlag = "palomir.v1.CatalogService/SetFlag";
    fake_.script(kSetFlag, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    // The start-up's folder call has to be out already, so that a second one can only come from
    // the stored flag.
    ASSERT_TRUE(runUntil([&] { return sentTo(kFolders).size() == 1; }));
    // The current photo alone: nothing is selected.
    model->marks().setFlag(palomir::v1::FLAG_PICKED, std::nullopt);
    EXPECT_EQ(model->pages().photos()[0].flag(), palomir::v1::FLAG_PICKED);
    EXPECT_EQ(model->pages().photos()[1].flag(), palomir::v1::FLAG_UNSPECIFIED);
    palomir::v1::SetFlagResponse stored;
    stored.set_changed(1);
    answer(kSetFlag, 1, message(stored));
    // A stored flag changes the sidebar's picked count, hence the refresh. The grid shows the flag
    // already, so no page is asked for again.
    ASSERT_TRUE(runUntil([&] { return sentTo(kFolders).size() == 2; }));
    EXPECT_EQ(sentTo(kQuery).size(), 1u);

    model->marks().setFlag(palomir::v1::FLAG_REJECTED, QStringLiteral("2"));
    EXPECT_EQ(model->pages().photos()[1].flag(), palomir::v1::FLAG_REJECTED);
    palomir::v1::Error error;
    error.set_code(palomir::v1::ERROR_CODE_CANCELLED);
    answer(kSetFlag, 2,
           FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    // After a cancelled change the stored flag is uncertain, so the photos are loaded again, but a
    // cancellation is no failure to show. The sources stay as they are, since no flag is known to
    // have changed.
    ASSERT_TRUE(runUntil([&] { return sentTo(kQuery).size() == 2; }));
    EXPECT_FALSE(model->failure().has_value());
    EXPECT_EQ(sentTo(kFolders).size(), 2u);
}

// Turns the end of a wait into a flag the test can read, whether an answer or the time limit ended
// it.
client::Task<> awaitDone(client::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

TEST_F(LibraryModelTest, FinishingWaitsForEachChangeSentJustBeforeButNoLongerThanItsBound) {
    using namespace std::chrono_literals;
    struct Change {
        const char* name;
        const char* method;
        // Each of these calls has to enter its change among the unfinished ones, or finishChanges
        // would return too early.
        std::function<void(LibraryModel&)> send;
    };
    palomir::v1::Preset look;
    look.set_preset_id("look");
    const std::vector<Change> changes = {
        {"a rating", "palomir.v1.CatalogService/SetRating",
         [](LibraryModel& m) { m.marks().setRating(4, std::nullopt); }},
        {"a flag", "palomir.v1.CatalogService/SetFlag",
         [](LibraryModel& m) { m.marks().setFlag(palomir::v1::FLAG_PICKED, std::nullopt); }},
        {"a tag", "palomir.v1.CatalogService/AddTags",
         [](LibraryModel& m) { m.addTag(QStringLiteral("beach"), std::nullopt); }},
        {"a look", "palomir.v1.PresetService/ApplyPreset",
         [look](LibraryModel& m) { m.looks().applyPreset(look, std::nullopt); }},
    };
    for (const Change& change : changes) {
        fake_.script(change.method, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    }
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    client::TaskScope scope;
    bool idle = false;
    // With no change under way the wait ends without the clock moving.
    scope.start(awaitDone(model->finishChanges(5s), &idle));
    runPending();
    EXPECT_TRUE(idle) << "nothing to wait for";

    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Sent and finished on the same turn, as a key and Quit at once.
        change.send(*model);
        bool finished = false;
        // The request has not reached the backend at this point. The change therefore has to count
        // as unfinished from the call that makes it, not from the moment it is sent.
        scope.start(awaitDone(model->finishChanges(5s), &finished));
        ASSERT_TRUE(runUntil([&] { return sentTo(change.method).size() == 1; }));
        // Four seconds is within the bound of five, so only an answer may end the wait now.
        clock_.advance(4s);
        runPending();
        EXPECT_FALSE(finished) << "the change is in flight";
        EXPECT_EQ(model->unfinishedChanges(), 1);
        answer(change.method, 1, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        ASSERT_TRUE(runUntil([&] { return finished; })) << "the answer ends the wait";
        EXPECT_EQ(model->unfinishedChanges(), 0);
    }

    // A backend that never answers holds the end no longer than the bound.
    model->marks().setRating(1, std::nullopt);
    bool bounded = false;
    scope.start(awaitDone(model->finishChanges(5s), &bounded));
    // This is the second rating of the test; the first was answered in the loop.
    ASSERT_TRUE(runUntil([&] { return sentTo(changes[0].method).size() == 2; }));
    // 4.9 seconds leave the wait open and the further 0.1 complete the 5, which pins the bound to
    // its exact value.
    clock_.advance(4900ms);
    runPending();
    EXPECT_FALSE(bounded);
    clock_.advance(100ms);
    ASSERT_TRUE(runUntil([&] { return bounded; }));
    // The bound ends only the waiting. The change itself is still in flight and stays counted.
    EXPECT_EQ(model->unfinishedChanges(), 1);
}

TEST_F(LibraryModelTest, RemovalConfirmationsCountThePhotosInTheCopiesFolder) {
    auto model = make();
    answerLoad(1, page(1, 3), 3);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    QSignalSpy spy(&model->removals(), &PendingRemovals::removalChanged);

    // No catalog folder lies in the copies folder: nothing is asked.
    model->selection().select(QStringLiteral("1"), false, false);
    model->selection().select(QStringLiteral("2"), true, false);
    model->removals().askToRemove(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return model->removals().removal().has_value(); }));
    // No single photo, two photos to remove, none of them in the copies folder.
    EXPECT_EQ(*model->removals().removal(), LibraryModel::Removal(std::nullopt, 2, 0));
    EXPECT_TRUE(counts(CountKind::copies).empty());
    // Cleared, so that the next wait for a removal cannot be met by this one.
    model->removals().setRemoval(std::nullopt);

    LibraryModel::Sources sources;
    // The fixture gives the model /copies as its copies folder, and /copies/Trip lies inside it.
    // From now on a removal may touch copies, so they have to be counted.
    sources.folders = {folder("/photos", ""), folder("/copies/Trip", "/copies")};
    model->setSources(sources);
    model->removals().askToRemove(std::nullopt);
    answerCount(CountKind::copies, 1, counted(1));
    palomir::v1::CountVersionsRequest asked;
    ASSERT_TRUE(asked.ParseFromString(counts(CountKind::copies)[0].request));
    // The query covers the copies folder with its subfolders and the selector names the two
    // photos, so the count is what both have in common.
    EXPECT_EQ(asked.query().folder(), "/copies");
    EXPECT_TRUE(asked.query().include_subfolders());
    EXPECT_EQ(asked.query().any_of_size(), 0);
    EXPECT_EQ(asked.selector().versions().version_ids_size(), 2);
    ASSERT_TRUE(runUntil([&] { return model->removals().removal().has_value(); }));
    EXPECT_EQ(*model->removals().removal(), LibraryModel::Removal(std::nullopt, 2, 1));
    // Setting an equal removal again must not tell anybody.
    const int told = spy.count();
    model->removals().setRemoval(LibraryModel::Removal(std::nullopt, 2, 1));
    EXPECT_EQ(spy.count(), told);

    // One photo from its own menu.
    model->removals().askToRemove(QStringLiteral("3"));
    answerCount(CountKind::copies, 2, counted(0));
    // The earlier removal is still set, so the wait looks for the one that names a single photo.
    ASSERT_TRUE(runUntil([&] { return model->removals().removal()->only.has_value(); }));
    EXPECT_EQ(*model->removals().removal(), LibraryModel::Removal(QStringLiteral("3"), 1, 0));

    palomir::v1::Folder trip = folder("/copies/Trip", "/copies");
    trip.set_versions(0);
    // The folder holds no photos directly and 5 in its subfolders. The confirmation has to speak
    // of 5, since removing a folder takes its subfolders along.
    trip.set_versions_with_subfolders(5);
    model->removals().askToRemoveFolder(trip);
    answerCount(CountKind::copies, 3, counted(3));
    ASSERT_TRUE(asked.ParseFromString(counts(CountKind::copies)[2].request));
    // For a folder there are no ids to name. The folder goes into the query as a further condition
    // beside the copies folder, and no selector is sent.
    ASSERT_EQ(asked.query().any_of_size(), 1);
    EXPECT_EQ(asked.query().any_of(0).folder(), "/copies/Trip");
    EXPECT_FALSE(asked.has_selector());
    ASSERT_TRUE(runUntil([&] { return model->removals().folderRemoval().has_value(); }));
    EXPECT_EQ(*model->removals().folderRemoval(),
              LibraryModel::FolderRemoval(QStringLiteral("/copies/Trip"), 5, 3));

    // A count that finds no such folder is 0, and nothing is shown.
    model->removals().setFolderRemoval(std::nullopt);
    model->removals().askToRemoveFolder(trip);
    palomir::v1::Error error;
    error.set_code(palomir::v1::ERROR_CODE_NOT_FOUND);
    // A folder the catalog does not know holds no copies, so this error stands for 0 and the
    // confirmation still appears.
    answerCount(CountKind::copies, 4,
                FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    ASSERT_TRUE(runUntil([&] { return model->removals().folderRemoval().has_value(); }));
    EXPECT_EQ(model->removals().folderRemoval()->copies, 0);
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LibraryModelTest, AnAllButSelectionIsCountedByTheBackendForItsQuery) {
    auto model = make();
    answerLoad(1, page(1, 5), 100);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }));
    // Explicit selections and all without exceptions need no count.
    model->selection().select(QStringLiteral("1"), false, false);
    model->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    // All without exceptions is simply the total, 100.
    EXPECT_EQ(model->selection().selectionCount(), 100);
    model->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::all({"1", "2", "3"}), std::nullopt));
    // The estimate 100 - 3 shows at once, so the number is never blank while the backend counts.
    EXPECT_EQ(model->selection().selectionCount(), 97);
    // The backend's 98 differs from the estimated 97 on purpose, so the test can see which of the
    // two is shown.
    answerCount(CountKind::selection, 1, counted(98));
    ASSERT_TRUE(runUntil([&] { return model->selection().selectionCount() == 98; }));
    EXPECT_EQ(counts(CountKind::selection).size(), 1u);
    palomir::v1::CountVersionsRequest asked;
    ASSERT_TRUE(asked.ParseFromString(counts(CountKind::selection)[0].request));
    EXPECT_TRUE(asked.selector().has_query());

    // Another filter: the estimate again until its count comes. Back to the
    // first filter, the first count holds again, and the late count of the
    // other filter is dropped.
    LibraryFilter text = model->filter();
    text.text = QStringLiteral("harbour");
    model->setFilter(text);
    // The new filter's load has not been answered, so the estimate still starts from the old total
    // of 100.
    EXPECT_EQ(model->selection().selectionCount(), 97);
    ASSERT_TRUE(runUntil([&] { return counts(CountKind::selection).size() == 2; }));
    model->setFilter(LibraryFilter());
    ASSERT_TRUE(runUntil([&] { return counts(CountKind::selection).size() == 3; }));
    // The first count is remembered with its query and shown again at once, while a fresh count is
    // already under way.
    EXPECT_EQ(model->selection().selectionCount(), 98);
    // This count was made for the harbour text, which is no longer the filter; taking it would
    // show 5 for the wrong query.
    answerCount(CountKind::selection, 2, counted(5));
    EXPECT_EQ(model->selection().selectionCount(), 98);
    // The fresh count for the present filter replaces the remembered 98.
    answerCount(CountKind::selection, 3, counted(96));
    ASSERT_TRUE(runUntil([&] { return model->selection().selectionCount() == 96; }));
}

TEST(LibrarySourcesTest, EqualityIsExactAndFolderDepthsFollowTheParents) {
    LibraryModel::Sources a;
    a.folders = {folder("/a", ""), folder("/a/b", "/a"), folder("/a/b/c", "/a/b"),
                 folder("/x/y", "/x")};
    a.tags.emplace_back();
    a.tags.back().set_name("harbour");
    a.tags.back().set_versions(3);
    // The parent /x is not in the list, yet /x/y gets depth 1, as a folder with a parent is never
    // shown at the top level.
    EXPECT_EQ(a.folderDepths(),
              (std::map<std::string, int>{{"/a", 0}, {"/a/b", 1}, {"/a/b/c", 2}, {"/x/y", 1}}));
    LibraryModel::Sources b = a;
    EXPECT_EQ(a, b);
    // A changed photo count alone makes the sources differ, so that the sidebar is told of new
    // numbers.
    b.tags.back().set_versions(4);
    EXPECT_FALSE(a == b);
    b = a;
    // The order counts too: the same folders in another order are not equal.
    std::swap(b.folders[0], b.folders[1]);
    EXPECT_FALSE(a == b);
    b = a;
    b.missing = 1;
    EXPECT_FALSE(a == b);
}

TEST(CurrentAfterReloadTest, TheNearestSurvivorBeforeThenAfterElseTheFirstPhoto) {
    // The current photo, the ids listed before the reload, the ids listed after it, and the one to
    // become current.
    struct Case {
        const char* name;
        std::optional<QString> current;
        QStringList previous;
        std::vector<int> photos;
        std::optional<QString> expected;
    };
    // The search walks back from the current photo through the previous order and takes the first
    // id still listed: from 3 it tries 2, then 1. Only when none is left does it look at the ones
    // after, and then at the new list's first photo. An empty new list leaves no current photo.
    const std::vector<Case> cases = {
        {"nearest before",
         QStringLiteral("3"),
         {"1", "2", "3", "4"},
         {1, 2, 4},
         QStringLiteral("2")},
        {"further before", QStringLiteral("3"), {"1", "2", "3", "4"}, {1, 4}, QStringLiteral("1")},
        {"after when none before",
         QStringLiteral("1"),
         {"1", "2", "3"},
         {3, 7},
         QStringLiteral("3")},
        {"no survivor", QStringLiteral("2"), {"1", "2"}, {7, 8}, QStringLiteral("7")},
        {"no previous order", QStringLiteral("2"), {}, {7, 8}, QStringLiteral("7")},
        {"no current", std::nullopt, {"1", "2"}, {2}, QStringLiteral("2")},
        {"empty list", QStringLiteral("2"), {"1", "2"}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<palomir::v1::VersionSummary> photos;
        for (const int id : c.photos) {
            photos.emplace_back();
            photos.back().set_version_id(std::to_string(id));
        }
        EXPECT_EQ(currentAfterReload(c.current, c.previous, photos), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace palomir::library
