// The storage removals over a real library: nothing is removed before the
// second card's action, the sheet closes before the work starts, and each
// operation frees what the backend and the disk report.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "palomir/settings/storage_removal.hpp"
#include "storage_library.hpp"

namespace palomir::settings {
namespace {

using palomir::testing::runUntil;
using testing::kPatience;
using Case = StorageRemoval::Case;

// The members are destroyed in reverse order: removals_ works on *model_, and model_ was given the
// library's host and its Copies, whose lambda points into library_. Keep library_ first and
// removals_ after model_.
class StorageRemovalRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library_.make());
        model_ = std::make_unique<client::StorageModel>(library_.host());
        model_->setCopies(library_.copies());
        // The count of the copies arrives through the event loop, so without this wait a test
        // could start with a model that knows no copies yet. A failed assertion in SetUp keeps the
        // test's body from running.
        ASSERT_TRUE(runUntil(
            [&] { return model_->copiesCount() == testing::StorageLibrary::kCopies; }, kPatience));
        ASSERT_GT(model_->copiesBytes(), 0u);
        removals_ = std::make_unique<StorageRemovals>(*model_);
        // What the model was doing when the sheet closed.
        QObject::connect(removals_.get(), &StorageRemovals::confirmingChanged, [this] {
            // Only the change to no card at all is recorded, not a card that opens. One false
            // entry means that the sheet closed once and that no freeing ran at that moment.
            if (!removals_->confirming())
                freeingWhenClosed_.push_back(model_->freeing().has_value());
        });
    }

    testing::StorageLibrary library_;
    std::unique_ptr<client::StorageModel> model_;
    std::unique_ptr<StorageRemovals> removals_;
    std::vector<bool> freeingWhenClosed_;
};

TEST_F(StorageRemovalRealTest, KeepOnEitherCardRemovesNothingAndTheNextAskStartsAtTheFirstCard) {
    for (bool secondCard : {false, true}) {
        SCOPED_TRACE(secondCard);
        removals_->ask(Case::copies);
        // act() on the first card only moves on to the second, so the two rounds call keep() once
        // from each card.
        if (secondCard) removals_->act();
        ASSERT_EQ(removals_->confirming(), (StorageRemoval{Case::copies, secondCard}));
        removals_->keep();
        EXPECT_EQ(removals_->confirming(), std::nullopt);
        EXPECT_FALSE(model_->freeing().has_value());
    }
    removals_->ask(Case::library);
    EXPECT_EQ(removals_->confirming(), (StorageRemoval{Case::library, false}));
    removals_->keep();
    // Work that was queued by mistake gets its chance to run here; without this the checks below
    // could pass too early.
    palomir::testing::runPending();
    EXPECT_EQ(library_.copiesFiles().size(), std::size_t(testing::StorageLibrary::kCopies));
    EXPECT_FALSE(model_->freed().has_value());
}

TEST_F(StorageRemovalRealTest,
       HistoriesAfterTwoActionsFreeWhatTheBackendReportsAndEveryButtonWaits) {
    removals_->ask(Case::histories);
    removals_->act();
    EXPECT_FALSE(model_->freeing().has_value()) << "the first card's action removes nothing";
    removals_->act();
    EXPECT_EQ(removals_->confirming(), std::nullopt);
    EXPECT_EQ(freeingWhenClosed_, std::vector<bool>{false})
        << "the sheet closes before the work starts";
    ASSERT_EQ(model_->freeing(), client::StorageModel::Freeing::histories);
    for (Case which : {Case::histories, Case::copies, Case::library})
        EXPECT_FALSE(canAsk(which, *model_));
    // ask() refuses while a freeing runs, so no card opens.
    removals_->ask(Case::copies);
    EXPECT_EQ(removals_->confirming(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, kPatience));
    EXPECT_EQ(model_->failure(), std::nullopt);
    ASSERT_TRUE(model_->freed().has_value());
    // Three edits leave steps behind.
    EXPECT_GT(*model_->freed(), 0u);
    for (Case which : {Case::histories, Case::copies, Case::library})
        EXPECT_TRUE(canAsk(which, *model_));
    removals_->ask(Case::histories);
    removals_->act();
    removals_->act();
    // Asked again, it runs again (what the file gives back then is the backend's to say).
    EXPECT_EQ(model_->freeing(), client::StorageModel::Freeing::histories);
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, kPatience));
    EXPECT_EQ(model_->failure(), std::nullopt);
    EXPECT_TRUE(model_->freed().has_value());
}

TEST_F(StorageRemovalRealTest, CopiesAfterTwoActionsEmptyTheFolderAndFreeItsBytes) {
    // Read before the removal, because copiesBytes() falls to 0 afterwards and freed() has to
    // match the old size.
    const std::uint64_t before = model_->copiesBytes();
    removals_->ask(Case::copies);
    removals_->act();
    EXPECT_EQ(library_.copiesFiles().size(), std::size_t(testing::StorageLibrary::kCopies));
    removals_->act();
    EXPECT_EQ(freeingWhenClosed_, std::vector<bool>{false});
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, kPatience));
    EXPECT_EQ(model_->failure(), std::nullopt);
    EXPECT_TRUE(library_.copiesFiles().isEmpty());
    EXPECT_EQ(model_->freed(), std::optional<std::uint64_t>(before));
    // The end of the freeing does not promise that the model has counted the folder again, so the
    // new figures get their own wait.
    ASSERT_TRUE(runUntil([&] { return model_->copiesCount() == 0 && model_->copiesBytes() == 0; },
                         kPatience));
    // Nothing left to remove.
    EXPECT_FALSE(canAsk(Case::copies, *model_));
    removals_->ask(Case::copies);
    EXPECT_EQ(removals_->confirming(), std::nullopt);
}

TEST_F(StorageRemovalRealTest, TheLibraryDeletionRunsTheApplicationsActionOnceAfterTheSheetCloses) {
    int deletions = 0;
    bool closedFirst = false;
    // The action reads confirming() at the moment it is called. A check after act() has returned
    // could not tell whether the sheet closed before the action or after it.
    model_->setDeletesLibrary([&] {
        ++deletions;
        closedFirst = !removals_->confirming().has_value();
    });
    removals_->ask(Case::library);
    removals_->act();
    EXPECT_EQ(deletions, 0);
    removals_->act();
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(closedFirst);
    // Not a freeing: it ends the program.
    EXPECT_FALSE(model_->freeing().has_value());
}

}  // namespace
}  // namespace palomir::settings
