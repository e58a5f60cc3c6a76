// The library's selection on its own, over plain pages, an unread lens and a
// scripted host that holds every call until the test answers it: clicks and
// piles with what they tell, the count of explicit and all-but selections,
// and the pruning of photos a filter hides.

#include "palomir/library/library_selection.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using testing::kCount;
using testing::kWhere;

QSet<QString> idSet(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

class LibrarySelectionTest : public ::testing::Test {
  protected:
    LibrarySelectionTest()
        : selection_(
              harness_.host(),
              [this](client::Task<> task) { return scope_.start(std::move(task)); },
              [this](const client::PalomirError& error) { reported_.push_back(error); }, filter_,
              pages_, lens_) {}

    // Photos "a" … in display order; `more` leaves a further page to load.
    void load(const QStringList& ids, std::int64_t total, bool more = false) {
        PhotoPages::Photos photos;
        for (const QString& id : ids) {
            palomir::v1::VersionSummary photo;
            photo.set_version_id(id.toStdString());
            photos.push_back(photo);
        }
        PhotoPages::Places places = PhotoPages::placesOf(photos);
        pages_.replace(std::move(photos), std::move(places));
        pages_.setTotal(total);
        pages_.setCursor(more ? "next" : "");
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    LibraryFilter filter_;
    PhotoPages pages_;
    LibraryLens lens_{clock_};
    std::vector<client::PalomirError> reported_;
    client::TaskScope scope_;
    LibrarySelection selection_;
};

TEST_F(LibrarySelectionTest, ClicksChangeTheSelectionInDisplayOrderAndChooseThePhoto) {
    load({"a", "b", "c", "d"}, 4);
    QSignalSpy changed(&selection_, &LibrarySelection::changed);
    QSignalSpy chose(&selection_, &LibrarySelection::chose);

    selection_.select("b", false, false);
    selection_.select("d", false, true);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"b", "c", "d"}));
    EXPECT_EQ(selection_.value().anchor, QString("b"));
    selection_.select("c", true, false);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"b", "d"}));
    selection_.select("d", false, false);
    // A click that changes nothing is told all the same.
    selection_.select("d", false, false);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"d"}));
    EXPECT_EQ(changed.count(), 5);
    ASSERT_EQ(chose.count(), 5);
    EXPECT_EQ(chose.at(1).at(0).toString(), "d");
    EXPECT_EQ(selection_.selectionCount(), 1);
}

TEST_F(LibrarySelectionTest, PilesSelectTogetherAndAOnePhotoPileIsAClick) {
    load({"a", "b", "c"}, 3);
    QSignalSpy chose(&selection_, &LibrarySelection::chose);

    selection_.selectPile({"a", "c"}, std::nullopt, false);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"a", "c"}));
    selection_.selectPile({"b", "c"}, QString("c"), true);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"a", "b", "c"}));
    selection_.selectPile({"b"}, std::nullopt, true);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"a", "c"}));
    selection_.selectPile({}, std::nullopt, false);

    ASSERT_EQ(chose.count(), 3);
    EXPECT_EQ(chose.at(0).at(0).toString(), "a");
    EXPECT_EQ(chose.at(1).at(0).toString(), "c");
    EXPECT_EQ(chose.at(2).at(0).toString(), "b");
    EXPECT_TRUE(selection_.isSelectedInLens("a"));
    EXPECT_FALSE(selection_.isSelectedInLens("b"));
}

TEST_F(LibrarySelectionTest, AnAllButSelectionIsCountedByTheBackendForItsQuery) {
    load({"a", "b", "c"}, 10, true);
    selection_.setSelection(PhotoSelection(PhotoSelection::Mode::all({"a"}), std::nullopt));
    // Until the backend answers: the total less the exclusions.
    EXPECT_EQ(selection_.selectionCount(), 9);
    const std::vector<std::uint64_t> held = harness_.held(kCount);
    ASSERT_EQ(held.size(), 1u);
    const auto asked = harness_.requests<palomir::v1::CountVersionsRequest>(kCount);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].selector().has_query());

    QSignalSpy changed(&selection_, &LibrarySelection::changed);
    palomir::v1::CountVersionsResponse response;
    response.set_count(7);
    harness_.answer(held[0], response);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selection_.selectionCount(), 7);
    // Another selection is no longer the one counted.
    selection_.setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    EXPECT_EQ(selection_.selectionCount(), 10);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(LibrarySelectionTest, HiddenPhotosLeaveAnExplicitSelection) {
    // Everything of the filter loaded: the unlisted ones go at once.
    load({"a", "b", "c"}, 3);
    selection_.setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"a", "x"}), QString("a")));
    selection_.dropHiddenFromSelection(filter_.query());
    EXPECT_EQ(selection_.value().mode.ids, idSet({"a"}));
    EXPECT_EQ(selection_.value().anchor, QString("a"));

    // More to load: the backend says which of the unlisted ones the query yields.
    load({"a"}, 3, true);
    selection_.setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"a", "y", "z"}), std::nullopt));
    selection_.dropHiddenFromSelection(filter_.query());
    EXPECT_EQ(selection_.value().mode.ids.size(), 3);
    const std::vector<std::uint64_t> held = harness_.held(kWhere);
    ASSERT_EQ(held.size(), 1u);
    palomir::v1::QueryWhereAndWhenResponse yielded;
    for (const char* id : {"a", "y"}) yielded.add_versions()->set_version_id(id);
    harness_.answer(held[0], yielded);
    EXPECT_EQ(selection_.value().mode.ids, idSet({"a", "y"}));

    // An all-selection covers only what the query yields anyway.
    selection_.setSelection(PhotoSelection(PhotoSelection::Mode::all({"q"}), std::nullopt));
    selection_.dropHiddenFromSelection(filter_.query());
    EXPECT_EQ(selection_.value().mode.ids, idSet({"q"}));
}

}  // namespace
}  // namespace palomir::library
