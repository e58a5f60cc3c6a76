// The library's marks on their own over a scripted host and plain pages: a
// rating or flag shows at once on the loaded photos the command acts on (the
// one photo asked for, else the owner's scope) and goes out with the owner's
// selector as it was; a refused mark is told and reloads, a stored flag
// refreshes the sources.

#include "palomir/library/library_marks.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <set>
#include <string>
#include <vector>

#include "model_harness.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::v1::VersionSummary;

constexpr const char* kSetRatingCall = "palomir.v1.CatalogService/SetRating";
constexpr const char* kSetFlagCall = "palomir.v1.CatalogService/SetFlag";

// Three loaded photos, a, b and c, and an owner whose callbacks only count or gather, except
// `change`, which starts the task at once. A test sees what was shown, sent, told and reloaded
// without a real library.
class LibraryMarksTest : public ::testing::Test {
  protected:
    // Runs after `marks_` has been built on the still empty pages, so the marks must work on what
    // the pages hold at the time of a command. All photos start with rating 1 and no flag, which
    // makes each change visible.
    void SetUp() override {
        PhotoPages::Photos photos;
        for (const char* id : {"a", "b", "c"}) {
            VersionSummary photo;
            photo.set_version_id(id);
            photo.set_rating(1);
            photo.set_flag(palomir::v1::FLAG_UNFLAGGED);
            photos.push_back(photo);
        }
        // The places must be worked out before the photos are moved into the pages on the next
        // line.
        PhotoPages::Places places = PhotoPages::placesOf(photos);
        pages_.replace(std::move(photos), std::move(places));
    }

    LibraryMarks::Owner owner() {
        LibraryMarks::Owner made;
        // The given photo alone, or else the whole scope. It must agree with `isActedOn` below, or
        // the photos shown as changed would not be those named to the backend.
        made.selector = [this](const std::optional<QString>& only) {
            palomir::v1::AssetSelector selector;
            if (only) {
                selector.mutable_versions()->add_version_ids(only->toStdString());
            } else {
                for (const std::string& id : scope_)
                    selector.mutable_versions()->add_version_ids(id);
            }
            return selector;
        };
        made.isActedOn = [this](const QString& id) { return scope_.count(id.toStdString()) > 0; };
        made.change = [this](client::Task<> task) { tasks_.start(std::move(task)); };
        made.report = [this](const client::PalomirError& error) {
            reported_.push_back(error.message);
        };
        made.reload = [this] { ++reloads_; };
        made.refreshSources = [this] { ++refreshes_; };
        return made;
    }

    std::vector<std::uint32_t> ratings() const {
        std::vector<std::uint32_t> out;
        for (const VersionSummary& photo : pages_.photos()) out.push_back(photo.rating());
        return out;
    }

    std::vector<palomir::v1::Flag> flags() const {
        std::vector<palomir::v1::Flag> out;
        for (const VersionSummary& photo : pages_.photos()) out.push_back(photo.flag());
        return out;
    }

    ModelHarness harness_;
    PhotoPages pages_;
    // Leaves out b, the middle one, so a mark that spread over the whole range from a to c would
    // be noticed.
    std::set<std::string> scope_{"a", "c"};
    std::vector<std::string> reported_;
    int reloads_ = 0;
    int refreshes_ = 0;
    client::TaskScope tasks_;
    // Last, because `owner()` hands out callbacks on the members above, which must exist before it
    // and outlast it.
    LibraryMarks marks_{harness_.host(), owner(), pages_};
};

TEST_F(LibraryMarksTest, ARatingShowsAtOnceOnTheOnePhotoAskedForAndGoesOutForIt) {
    QSignalSpy told(&pages_, &PhotoPages::photosChanged);
    marks_.setRating(4, QStringLiteral("b"));
    // Shown before the backend has answered.
    EXPECT_EQ(ratings(), (std::vector<std::uint32_t>{1, 4, 1}));
    // One signal for the whole change, naming only the place of b, index 1, so that the other
    // photos need no update.
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.at(0).at(0).value<PhotosChange>(),
              PhotosChange(PhotosChange::Kind::updated, 1, 1));

    const std::vector<std::uint64_t> sent = harness_.held(kSetRatingCall);
    ASSERT_EQ(sent.size(), 1U);
    const auto request = harness_.requests<palomir::v1::SetRatingRequest>(kSetRatingCall)[0];
    EXPECT_EQ(request.rating(), 4U);
    ASSERT_EQ(request.selector().versions().version_ids_size(), 1);
    EXPECT_EQ(request.selector().versions().version_ids(0), "b");
    harness_.answer(sent[0], palomir::v1::SetRatingResponse());
    EXPECT_TRUE(reported_.empty());
    // A stored rating is already on show and calls for neither a reload nor a refresh of the
    // sources.
    EXPECT_EQ(reloads_, 0);
    EXPECT_EQ(refreshes_, 0);
}

TEST_F(LibraryMarksTest, AStoredFlagOverTheScopeRefreshesTheSources) {
    marks_.setFlag(palomir::v1::FLAG_PICKED, std::nullopt);
    // Photos a and c are in the scope and change at once; b keeps its flag.
    EXPECT_EQ(flags(),
              (std::vector<palomir::v1::Flag>{palomir::v1::FLAG_PICKED, palomir::v1::FLAG_UNFLAGGED,
                                              palomir::v1::FLAG_PICKED}));
    const std::vector<std::uint64_t> sent = harness_.held(kSetFlagCall);
    ASSERT_EQ(sent.size(), 1U);
    const auto request = harness_.requests<palomir::v1::SetFlagRequest>(kSetFlagCall)[0];
    // Both photos travel in a single call, not in one call each.
    EXPECT_EQ(request.selector().versions().version_ids_size(), 2);
    harness_.answer(sent[0], palomir::v1::SetFlagResponse());
    // The refresh comes with the backend's answer to a flag. A rating, as tested above, brings
    // none.
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(reloads_, 0);
}

TEST_F(LibraryMarksTest, ARefusedMarkIsToldAndReloadsInsteadOfRefreshing) {
    marks_.setFlag(palomir::v1::FLAG_REJECTED, std::nullopt);
    const std::vector<std::uint64_t> flagged = harness_.held(kSetFlagCall);
    ASSERT_EQ(flagged.size(), 1U);
    harness_.fail(flagged[0], palomir::v1::ERROR_CODE_INTERNAL, "read only");
    EXPECT_EQ(reported_, std::vector<std::string>{"read only"});
    // The pages already show the flag that was refused, and the reload is what brings back the
    // stored state. The sources are left alone, as nothing was stored.
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(refreshes_, 0);

    marks_.setRating(5, std::nullopt);
    const std::vector<std::uint64_t> rated = harness_.held(kSetRatingCall);
    ASSERT_EQ(rated.size(), 1U);
    harness_.fail(rated[0], palomir::v1::ERROR_CODE_INTERNAL, "read only");
    // A refused rating reloads just as a refused flag does, which brings the total to two.
    EXPECT_EQ(reloads_, 2);
}

}  // namespace
}  // namespace palomir::library
