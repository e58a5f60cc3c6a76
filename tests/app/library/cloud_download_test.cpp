// Cloud downloads over a fake provider whose reads end from threads of its
// own: a landed download imports the file where it lies, a failed one
// removes its arrival with a report naming the file, a cancelled one
// evicts the file and reports nothing even when its read fails afterwards,
// and progress after the end changes nothing.

#include "palomir/library/cloud_download.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "arriving_fakes.hpp"
#include "event_loop.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::FakeCloudProvider;

// Joins a fake provider to a real Arrivals and records what Arrivals reports: landed files in
// arrived_, names of failed ones in failed_. The tests drive the provider by hand and then run the
// event loop until the effect shows.
class CloudDownloadTest : public ::testing::Test {
  protected:
    CloudDownloadTest() {
        arrivals_->setOnArrival([this](const QUuid& id, const QUrl& file, bool copied) {
            arrived_.push_back({id, file, copied});
        });
        arrivals_->setOnFailure([this](const QString& name) { failed_.push_back(name); });
    }
    // Runs before the members are destroyed, so no thread of the provider is still at work when
    // they go.
    ~CloudDownloadTest() override { provider_->joinThreads(); }

    // Gives null past the end. The pointer leads into the list of arrivals, so the tests ask again
    // after each change instead of keeping it.
    const Arrivals::Item* item(std::size_t n) const {
        return n < arrivals_->items().size() ? &arrivals_->items()[n] : nullptr;
    }

    struct Arrived {
        QUuid id;
        QUrl file;
        bool copied;
    };
    std::shared_ptr<FakeCloudProvider> provider_ = std::make_shared<FakeCloudProvider>();
    // Held by pointer so that a test can destroy the arrivals while a download is still running.
    std::unique_ptr<Arrivals> arrivals_ = std::make_unique<Arrivals>(nullptr);
    std::vector<Arrived> arrived_;
    std::vector<QString> failed_;
    const QUrl a_ = QUrl::fromLocalFile("/cloud/Trip/a.jpg");
    const QUrl b_ = QUrl::fromLocalFile("/cloud/Trip/b.jpg");
};

TEST_F(CloudDownloadTest, EachFileGetsAnArrivalAndADownloadThatLandsItInPlace) {
    CloudDownload::begin({a_, b_}, *arrivals_, provider_);
    ASSERT_EQ(arrivals_->items().size(), 2u);
    EXPECT_EQ(item(0)->name, "a.jpg");
    EXPECT_EQ(item(1)->name, "b.jpg");
    EXPECT_FALSE(item(0)->isImporting);
    // No fraction is known until the provider publishes one.
    EXPECT_EQ(item(0)->fraction, std::nullopt);
    ASSERT_EQ(provider_->reads.size(), 2u);
    EXPECT_TRUE(provider_->listensTo(a_));
    // Copied now, to show later that the landed file is reported under the id its arrival began
    // with.
    const QUuid id = item(0)->id;

    provider_->publish(a_, 0.25);
    // The fraction is published outside the event loop, so the test runs the loop until it reaches
    // the item.
    ASSERT_TRUE(runUntil([&] { return item(0)->fraction == 0.25; }));
    // Reads are numbered in the order of the files given to begin, so 0 is a_; false means the
    // read did not fail.
    provider_->endRead(0, false);
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 1; }));
    EXPECT_EQ(arrived_[0].id, id);
    EXPECT_EQ(arrived_[0].file, a_);
    // Not a copy: the file is imported from its place in the cloud folder.
    EXPECT_FALSE(arrived_[0].copied);
    // Landing does not remove the item; it stays in the list and turns to importing.
    EXPECT_TRUE(item(0)->isImporting);
    EXPECT_FALSE(provider_->listensTo(a_));
    EXPECT_TRUE(failed_.empty());
    EXPECT_TRUE(provider_->evicted.empty());
}

TEST_F(CloudDownloadTest, AFailedReadRemovesTheArrivalAndReportsTheFile) {
    CloudDownload::begin({a_}, *arrivals_, provider_);
    provider_->endRead(0, true);
    ASSERT_TRUE(runUntil([&] { return !failed_.empty(); }));
    EXPECT_EQ(failed_, std::vector<QString>{"a.jpg"});
    EXPECT_TRUE(arrivals_->items().empty());
    EXPECT_TRUE(arrived_.empty());
    EXPECT_FALSE(provider_->listensTo(a_));
}

TEST_F(CloudDownloadTest, CancellingStopsTheReadEvictsTheFileAndReportsNothingLater) {
    CloudDownload::begin({a_, b_}, *arrivals_, provider_);
    const QUuid id = item(0)->id;
    arrivals_->cancel({id});
    // Checked with no run of the event loop since cancel, so the read is stopped, the file evicted
    // and the listener dropped within that call. The read of b_ goes on.
    EXPECT_TRUE(provider_->reads[0].second->cancelled);
    EXPECT_FALSE(provider_->reads[1].second->cancelled);
    EXPECT_EQ(provider_->evicted, std::vector<QUrl>{a_});
    EXPECT_FALSE(provider_->listensTo(a_));
    // The cancelled read ends with an error afterwards.
    provider_->endRead(0, true);
    // Joining first makes sure the read has ended and posted whatever it will post; runPending
    // then delivers it. Only after both does an empty failed_ prove that nothing was reported.
    provider_->joinThreads();
    runPending();
    EXPECT_TRUE(failed_.empty());
    ASSERT_EQ(arrivals_->items().size(), 1u);
    EXPECT_EQ(item(0)->name, "b.jpg");
}

TEST_F(CloudDownloadTest, ProgressAfterTheEndChangesNothing) {
    CloudDownload::begin({a_}, *arrivals_, provider_);
    // The only transfer belongs to a_. The shared pointer keeps the download alive after its
    // arrival is removed, so finish can be called on it directly.
    const auto download =
        std::dynamic_pointer_cast<CloudDownload>(arrivals_->transfers().begin()->second);
    ASSERT_TRUE(download);
    // A fraction already on its way when the download lands.
    provider_->publish(a_, 0.5);
    provider_->endRead(0, false);
    provider_->joinThreads();
    runPending();
    ASSERT_EQ(arrived_.size(), 1u);
    // The landing leaves the fraction at 1.0, not at the 0.5 published just before it.
    EXPECT_EQ(item(0)->fraction, 1.0);
    // And once the arrival is gone.
    download->finish(false);
    arrivals_->removeItems({item(0)->id});
    provider_->publish(a_, 0.7);
    provider_->joinThreads();
    runPending();
    EXPECT_TRUE(arrivals_->items().empty());
    EXPECT_EQ(arrived_.size(), 1u);
}

TEST_F(CloudDownloadTest, WithTheArrivalsGoneTheEndIsDroppedSilently) {
    CloudDownload::begin({a_}, *arrivals_, provider_);
    // The arrivals go while the read is still open, so its failure finds nobody to tell. failed_
    // belongs to the fixture and would still show a late report.
    arrivals_.reset();
    provider_->endRead(0, true);
    provider_->joinThreads();
    runPending();
    EXPECT_TRUE(failed_.empty());
}

TEST(NoCloudProviderTest, NoFileNeedsADownloadHere) {
    NoCloudProvider provider;
    EXPECT_FALSE(provider.needsDownload(QUrl::fromLocalFile("/any/photo.jpg")));
    // With nothing to download there is no progress to follow, so subscribing gives null.
    EXPECT_EQ(provider.subscribe(QUrl::fromLocalFile("/any/photo.jpg"), [](double) {}), nullptr);
}

}  // namespace
}  // namespace palomir::library
