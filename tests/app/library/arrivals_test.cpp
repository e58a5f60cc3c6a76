/*
 * Follows items of the Arrivals model from waiting to importing to removed, and checks what
 * callbacks, transfers, thumbnailer and signals hear on the way. The fakes do no work of their
 * own: the transfer notes each cancel, and the thumbnailer keeps each completion until a test
 * calls it with an image or an error. The fixture's callbacks gather arrivals and failures in two
 * lists. Thumbnail calls are started through the event loop, so tests run pending events before
 * they read the requests or use a completion.
 */
#include "palomir/library/arrivals.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <utility>
#include <vector>

#include "event_loop.hpp"

namespace palomir::library {
namespace {

using client::CallCompletion;
using client::PalomirError;

// Records each cancel, and what the model still held at that moment.
class FakeTransfer final : public ArrivalTransfer {
  public:
    explicit FakeTransfer(const Arrivals* arrivals) : arrivals_(arrivals) {}
    void cancel(const QUuid& id) override {
        cancelled.push_back(id);
        const auto& items = arrivals_->items();
        // True if the id is still in the items or still has a transfer. False therefore means the
        // model had dropped both before it called cancel().
        heldAtCancel.push_back(std::any_of(items.begin(), items.end(),
                                           [&](const auto& item) { return item.id == id; }) ||
                               arrivals_->transfers().count(id) > 0);
    }
    std::vector<QUuid> cancelled;
    // Runs parallel to `cancelled`: entry n belongs to the n-th cancelled id.
    std::vector<bool> heldAtCancel;

  private:
    // Not owned. cancel() reads through it, so the model must be alive whenever a transfer is
    // cancelled.
    const Arrivals* arrivals_;
};

class FakeThumbnailer final : public ArrivalThumbnailer {
  public:
    struct Request {
        QUrl file;
        QSizeF points;
        double scale;
        // Empty until the call is started; a test may dereference it only after that.
        std::optional<CallCompletion<QImage>> complete;
    };
    client::Call<QImage> thumbnail(const QUrl& file, QSizeF points, double scale) override {
        requests.push_back(Request{file, points, scale, std::nullopt});
        // The index is captured instead of a reference, because a later push_back may move the
        // requests to new storage.
        const std::size_t index = requests.size() - 1;
        return client::Call<QImage>(
            [this, index](CallCompletion<QImage> complete) {
                requests[index].complete.emplace(std::move(complete));
            },
            {});
    }
    std::vector<Request> requests;
};

QUrl fileUrl(const char* name) { return QUrl::fromLocalFile(QStringLiteral("/arrived/") + name); }

class ArrivalsTest : public ::testing::Test {
  protected:
    // Without a transfer the item gets a fake of its own. Pass one to inspect its cancels or to
    // share it among several items.
    QUuid addItem(const QString& name = QStringLiteral("photo.jpg"),
                  std::shared_ptr<ArrivalTransfer> transfer = {}) {
        Arrivals::Item item(QUuid::createUuid(), name);
        // Copied before the item is moved into the model.
        const QUuid id = item.id;
        arrivals.add(std::move(item),
                     transfer ? std::move(transfer) : std::make_shared<FakeTransfer>(&arrivals));
        return id;
    }
    // Returns nullptr when the id is not listed. The pointer leads into the model's own list, so
    // look the item up again after the list changes.
    const Arrivals::Item* find(const QUuid& id) const {
        for (const auto& item : arrivals.items()) {
            if (item.id == id) return &item;
        }
        return nullptr;
    }

    // Declared ahead of `arrivals`, whose initializer reads it; members are initialized in order
    // of declaration.
    std::shared_ptr<FakeThumbnailer> thumbnailer = std::make_shared<FakeThumbnailer>();
    Arrivals arrivals{thumbnailer};
    struct Arrived {
        QUuid id;
        QUrl file;
        bool copied;
    };
    std::vector<Arrived> arrived;
    std::vector<QString> failed;

    void SetUp() override {
        arrivals.setOnArrival([this](const QUuid& id, const QUrl& file, bool copied) {
            arrived.push_back({id, file, copied});
        });
        arrivals.setOnFailure([this](const QString& name) { failed.push_back(name); });
    }
};

TEST(TileAspectRatio, IsPreviewWidthOverHeightOrFourThirds) {
    struct Case {
        std::optional<QSize> pixels;
        double ratio;
    };
    // No size gives 4/3. A height of 0 counts as 1, so 300 by 0 gives 300.0 and nothing is divided
    // by zero.
    const Case cases[] = {
        {std::nullopt, 1.3333333333333333},
        {QSize(300, 0), 300.0},
        {QSize(640, 480), 640.0 / 480.0},
        {QSize(320, 640), 0.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(tileAspectRatio(c.pixels), c.ratio);
    Arrivals::Item item;
    EXPECT_DOUBLE_EQ(item.aspectRatio(), 4.0 / 3.0);
    item.preview = QImage(640, 320, QImage::Format_RGB32);
    EXPECT_DOUBLE_EQ(item.aspectRatio(), 2.0);
}

TEST_F(ArrivalsTest, AnArrivalWaitsThenImportsThenGoes) {
    // The test keeps its own share, so the cancel record can still be read after the model lets
    // the transfer go.
    auto transfer = std::make_shared<FakeTransfer>(&arrivals);
    const QUuid id = addItem(QString(), transfer);
    const QUuid other = addItem();
    ASSERT_EQ(arrivals.items().size(), 2u);
    EXPECT_EQ(arrivals.items()[0].id, id);
    EXPECT_FALSE(find(id)->fraction.has_value());
    EXPECT_FALSE(find(id)->preview.has_value());
    EXPECT_EQ(arrivals.transfers().at(id), transfer);
    EXPECT_EQ(arrivals.waitingCount(), 2);

    arrivals.setFraction(1.5, id);  // not clamped
    EXPECT_EQ(find(id)->fraction, 1.5);
    arrivals.setFraction(0.25, id);
    arrivals.setName(QStringLiteral("IMG_1.HEIC"), id);
    EXPECT_EQ(find(id)->name, QStringLiteral("IMG_1.HEIC"));
    // Both items are selected, so the arrival has to take only its own id out of the selection.
    arrivals.select(id, false);
    arrivals.select(other, true);

    arrivals.arrive(id, fileUrl("IMG_1.HEIC"), true);
    const Arrivals::Item* item = find(id);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isImporting);
    // Arriving sets the fraction to 1.0 outright, here from 0.25.
    EXPECT_EQ(item->fraction, 1.0);
    EXPECT_EQ(arrivals.selection(), QSet<QUuid>{other});
    EXPECT_EQ(arrivals.waitingCount(), 1);
    EXPECT_EQ(arrivals.transfers().count(id), 0u);
    EXPECT_TRUE(transfer->cancelled.empty());  // let go, not cancelled
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].id, id);
    EXPECT_EQ(arrived[0].file, fileUrl("IMG_1.HEIC"));
    EXPECT_TRUE(arrived[0].copied);

    // Without a preview, the arrived file is asked for one at 320 points, scale 2.
    palomir::testing::runPending();
    ASSERT_EQ(thumbnailer->requests.size(), 1u);
    EXPECT_EQ(thumbnailer->requests[0].file, fileUrl("IMG_1.HEIC"));
    EXPECT_EQ(thumbnailer->requests[0].points, QSizeF(320, 320));
    EXPECT_EQ(thumbnailer->requests[0].scale, 2.0);

    // Cancelling an importing item changes nothing.
    QSignalSpy itemsSpy(&arrivals, &Arrivals::itemsChanged);
    QSignalSpy selectionSpy(&arrivals, &Arrivals::selectionChanged);
    arrivals.cancel({id});
    EXPECT_NE(find(id), nullptr);
    EXPECT_EQ(itemsSpy.count(), 0);
    EXPECT_EQ(selectionSpy.count(), 0);

    // Unlike remove(), this reports no failure; `failed` is still empty at the end.
    arrivals.removeItems({id});
    EXPECT_EQ(find(id), nullptr);
    EXPECT_EQ(arrivals.selection(), QSet<QUuid>{other});
    EXPECT_TRUE(failed.empty());
}

TEST_F(ArrivalsTest, AFailedArrivalIsRemovedAndReportedByName) {
    auto transfer = std::make_shared<FakeTransfer>(&arrivals);
    const QUuid id = addItem(QStringLiteral("DSC_0042.NEF"), transfer);
    arrivals.select(id, false);
    // The transfer has already failed by itself, so it is dropped without a cancel, and the
    // failure callback gets the item's name.
    arrivals.remove(id);
    EXPECT_TRUE(arrivals.items().empty());
    EXPECT_TRUE(arrivals.selection().isEmpty());
    EXPECT_TRUE(arrivals.transfers().empty());
    EXPECT_TRUE(transfer->cancelled.empty());
    EXPECT_EQ(failed, std::vector<QString>{QStringLiteral("DSC_0042.NEF")});
}

TEST_F(ArrivalsTest, ReportsAfterACancelChangeNothingAndTellNobody) {
    auto transfer = std::make_shared<FakeTransfer>(&arrivals);
    const QUuid id = addItem(QStringLiteral("a.jpg"), transfer);
    const QUuid kept = addItem(QStringLiteral("b.jpg"));
    arrivals.cancel({id});
    EXPECT_EQ(transfer->cancelled, std::vector<QUuid>{id});
    // The item and its transfer are forgotten before cancel() is called, so a report made from
    // inside cancel() would find nothing to change.
    EXPECT_EQ(transfer->heldAtCancel, std::vector<bool>{false});

    QSignalSpy itemsSpy(&arrivals, &Arrivals::itemsChanged);
    // Each kind of report a transfer can still make for a cancelled id, none of which may bring
    // the item back or reach a callback.
    arrivals.setFraction(0.5, id);
    arrivals.setName(QStringLiteral("late.jpg"), id);
    arrivals.arrive(id, fileUrl("a.jpg"), false);
    arrivals.remove(id);
    palomir::testing::runPending();
    EXPECT_EQ(itemsSpy.count(), 0);
    EXPECT_TRUE(arrived.empty());
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(thumbnailer->requests.empty());
    // Still the one cancel from above: remove() for an unknown id does not cancel again.
    EXPECT_EQ(transfer->cancelled.size(), 1u);
    ASSERT_EQ(arrivals.items().size(), 1u);
    EXPECT_EQ(arrivals.items()[0].id, kept);
}

TEST_F(ArrivalsTest, ABatchTransferIsCancelledOnceForEachOfItsIds) {
    auto batch = std::make_shared<FakeTransfer>(&arrivals);
    const QUuid a = addItem(QStringLiteral("a"), batch);
    const QUuid b = addItem(QStringLiteral("b"), batch);
    const QUuid c = addItem(QStringLiteral("c"), batch);
    auto single = std::make_shared<FakeTransfer>(&arrivals);
    const QUuid importing = addItem(QStringLiteral("d"), single);
    // Arriving drops this item's transfer and marks it importing, so cancelAll() below has to pass
    // it over.
    arrivals.arrive(importing, fileUrl("d"), false);
    arrivals.select(a, false);

    // Cancels one id of the batch; the shared transfer has to stay in place for a and c.
    arrivals.cancel({b});
    EXPECT_EQ(batch->cancelled, std::vector<QUuid>{b});
    arrivals.cancelAll();
    // One cancel for b and then one each for a and c. A total of three shows that b was not
    // cancelled twice.
    ASSERT_EQ(batch->cancelled.size(), 3u);
    // Compared as a set, since the order in which cancelAll() goes through the ids is left open.
    EXPECT_EQ(QSet<QUuid>(batch->cancelled.begin(), batch->cancelled.end()),
              (QSet<QUuid>{a, b, c}));
    EXPECT_EQ(batch->heldAtCancel, std::vector<bool>(3, false));
    EXPECT_TRUE(single->cancelled.empty());
    ASSERT_EQ(arrivals.items().size(), 1u);
    EXPECT_EQ(arrivals.items()[0].id, importing);
    EXPECT_TRUE(arrivals.selection().isEmpty());
    EXPECT_TRUE(arrivals.transfers().empty());

    // Only importing items left: nothing changes.
    QSignalSpy itemsSpy(&arrivals, &Arrivals::itemsChanged);
    arrivals.cancelAll();
    EXPECT_EQ(itemsSpy.count(), 0);
    EXPECT_EQ(arrivals.items().size(), 1u);
}

TEST_F(ArrivalsTest, CancellingTheSelectionItselfDropsItsWaitingItems) {
    const QUuid a = addItem();
    const QUuid b = addItem();
    const QUuid c = addItem();
    arrivals.select(a, false);
    arrivals.select(c, true);
    // The ids passed in are the model's own selection, which this same call empties. Both a and c
    // must go, even though the selection shrinks on the way.
    arrivals.cancel(arrivals.selection());
    ASSERT_EQ(arrivals.items().size(), 1u);
    EXPECT_EQ(arrivals.items()[0].id, b);
    EXPECT_TRUE(arrivals.selection().isEmpty());
}

TEST_F(ArrivalsTest, SelectionAndTargets) {
    const QUuid a = addItem();
    const QUuid b = addItem();
    const QUuid c = addItem();
    QSignalSpy spy(&arrivals, &Arrivals::selectionChanged);
    // With false the id replaces the whole selection; with true it is toggled in or out of it.
    arrivals.select(a, false);
    arrivals.select(b, true);
    EXPECT_EQ(arrivals.selection(), (QSet<QUuid>{a, b}));
    // An id within the selection stands for all of it, while one outside, like c, stands only for
    // itself.
    EXPECT_EQ(arrivals.targets(a), (QSet<QUuid>{a, b}));
    EXPECT_EQ(arrivals.targets(c), QSet<QUuid>{c});

    arrivals.select(c, true);
    arrivals.select(c, true);
    EXPECT_EQ(arrivals.selection(), (QSet<QUuid>{a, b}));
    // One notice each for a, b, c added and c taken out again.
    EXPECT_EQ(spy.count(), 4);
    arrivals.setSelection({a, b});  // equal: no notice
    EXPECT_EQ(spy.count(), 4);

    arrivals.select(c, false);
    EXPECT_EQ(arrivals.selection(), QSet<QUuid>{c});
    // c is already the whole selection, so the count stays at the 5 reached by the call before.
    arrivals.select(c, false);
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(ArrivalsTest, RemoveItemsDropsOnlyListedItemsAndKeepsTheOrder) {
    const QUuid a = addItem(QStringLiteral("a"));
    const QUuid b = addItem(QStringLiteral("b"));
    const QUuid c = addItem(QStringLiteral("c"));
    const QUuid d = addItem(QStringLiteral("d"));
    arrivals.select(b, false);
    // Ids that are not listed are passed over, and b and d are not neighbours, so the gaps have to
    // close without reordering a and c.
    arrivals.removeItems({QUuid::createUuid(), b, d, QUuid::createUuid()});
    ASSERT_EQ(arrivals.items().size(), 2u);
    EXPECT_EQ(arrivals.items()[0].id, a);
    EXPECT_EQ(arrivals.items()[1].id, c);
    // Quiet: selection and transfers are the owner's to settle.
    EXPECT_EQ(arrivals.selection(), QSet<QUuid>{b});
    // All four remain, those of b and d included.
    EXPECT_EQ(arrivals.transfers().size(), 4u);
}

TEST_F(ArrivalsTest, PreviewsAreAskedOnlyWhileAtMost120ItemsAreListed) {
    std::vector<QUuid> ids;
    for (int i = 0; i < 120; ++i) ids.push_back(addItem());
    // Exactly 120 items are listed, which is still allowed.
    arrivals.requestPreview(fileUrl("120.jpg"), ids[0]);
    palomir::testing::runPending();
    EXPECT_EQ(thumbnailer->requests.size(), 1u);
    ids.push_back(addItem());
    // ids[0] is listed and still has no preview, so only the 121st item can be what stops this
    // request.
    arrivals.requestPreview(fileUrl("121.jpg"), ids[0]);
    palomir::testing::runPending();
    EXPECT_EQ(thumbnailer->requests.size(), 1u);
}

TEST_F(ArrivalsTest, APreviewIsStoredWhileItsItemLivesAndReplacesAnEarlierOne) {
    const QUuid id = addItem();
    const QUuid gone = addItem();
    arrivals.requestPreview(fileUrl("a.jpg"), id);
    // A repeat for the same file and item is not merged with the first: four calls give four
    // requests.
    arrivals.requestPreview(fileUrl("a.jpg"), id);
    arrivals.requestPreview(fileUrl("b.jpg"), gone);
    arrivals.requestPreview(fileUrl("failing.jpg"), id);
    palomir::testing::runPending();
    ASSERT_EQ(thumbnailer->requests.size(), 4u);
    // Cancelled while its request is open, so the completion of requests[2] comes too late.
    arrivals.cancel({gone});

    QSignalSpy itemsSpy(&arrivals, &Arrivals::itemsChanged);
    (*thumbnailer->requests[0].complete)(QImage(300, 600, QImage::Format_RGB32));
    ASSERT_TRUE(palomir::testing::runUntil([&] { return itemsSpy.count() == 1; }));
    // 300 by 600 gives 0.5; the second image, 600 by 300, then replaces it and gives 2.0.
    EXPECT_DOUBLE_EQ(find(id)->aspectRatio(), 0.5);
    (*thumbnailer->requests[1].complete)(QImage(600, 300, QImage::Format_RGB32));
    ASSERT_TRUE(palomir::testing::runUntil([&] { return itemsSpy.count() == 2; }));
    EXPECT_DOUBLE_EQ(find(id)->aspectRatio(), 2.0);
    // The notice carries the item's position, 0, as `id` was added first.
    EXPECT_EQ(itemsSpy.at(1).at(0).value<ArrivalsChange>(),
              ArrivalsChange(ArrivalsChange::Kind::updated, 0));

    // Late for a cancelled item, or failed: nothing changes.
    (*thumbnailer->requests[2].complete)(QImage(10, 10, QImage::Format_RGB32));
    (*thumbnailer->requests[3].complete)(PalomirError(4, "unreadable"));
    palomir::testing::runPending();
    EXPECT_EQ(itemsSpy.count(), 2);
    EXPECT_DOUBLE_EQ(find(id)->aspectRatio(), 2.0);

    // An item with a preview is not asked again on arrival.
    arrivals.arrive(id, fileUrl("a.jpg"), false);
    palomir::testing::runPending();
    EXPECT_EQ(thumbnailer->requests.size(), 4u);
}

TEST(Arrivals, APreviewCompletingAfterTheModelIsGoneIsDropped) {
    auto thumbnailer = std::make_shared<FakeThumbnailer>();
    // Held by pointer so the model can be destroyed while its request is still open.
    auto arrivals = std::make_unique<Arrivals>(thumbnailer);
    Arrivals::Item item;
    const QUuid id = item.id;
    arrivals->add(std::move(item), std::make_shared<FakeTransfer>(arrivals.get()));
    arrivals->requestPreview(fileUrl("a.jpg"), id);
    palomir::testing::runPending();
    ASSERT_EQ(thumbnailer->requests.size(), 1u);
    // The test's share keeps the thumbnailer and its stored completion alive past the model.
    // Nothing is expected afterwards: the test passes if the late completion does not touch the
    // destroyed model.
    arrivals.reset();
    (*thumbnailer->requests[0].complete)(QImage(10, 10, QImage::Format_RGB32));
    palomir::testing::runPending();
}

}  // namespace
}  // namespace palomir::library
