// The thumbnail store over a scripted backend that holds every GetThumbnail
// call until the test answers it: levels, shared requests, the budget and its
// evictions, invalidations, withdrawals and failed loads. Also the decoding.

#include "palomir/library/thumbnail_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"

namespace palomir::library {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Key = ThumbnailStore::Key;

constexpr const char* kGetThumbnail = "palomir.v1.CatalogService/GetThumbnail";

// Draws one flat colour at quality 100, so that the loss of the JPEG stays small enough to compare
// colours after decoding. With a colour space given, the values of the colour are kept and only
// tagged, not converted.
std::string jpeg(QSize size, QColor color, std::optional<QColorSpace> space = std::nullopt) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (space) image.setColorSpace(*space);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", 100));
    return bytes.toStdString();
}

// What the store pays for a decoded RGB32 picture of that size.
std::int64_t cost(QSize size) { return std::int64_t{size.width()} * 4 * size.height(); }

// The answer to a GetThumbnail call that succeeds. It is handed over on release, so each test
// decides in which order calls end. Width and height repeat the size of the encoded picture.
FakeBackend::Answer picture(
    QSize size, QColor color = Qt::gray,
    palomir::v1::ThumbnailOrigin origin = palomir::v1::THUMBNAIL_ORIGIN_RENDER) {
    palomir::v1::GetThumbnailResponse response;
    response.set_image(jpeg(size, color));
    response.set_format("jpeg");
    response.set_width(static_cast<std::uint32_t>(size.width()));
    response.set_height(static_cast<std::uint32_t>(size.height()));
    response.set_origin(origin);
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

// The second argument marks the answer as an error, so the bytes are a serialized Error and not a
// response.
FakeBackend::Answer failure(palomir::v1::ErrorCode code) {
    palomir::v1::Error error;
    error.set_code(code);
    error.set_message("nothing to show yet");
    return FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString());
}

// The response itself parses and counts as a success; only its image bytes cannot be decoded. The
// failure therefore arises in the store and not in the call.
FakeBackend::Answer undecodable() {
    palomir::v1::GetThumbnailResponse response;
    response.set_image("these bytes are no picture");
    response.set_origin(palomir::v1::THUMBNAIL_ORIGIN_RENDER);
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

// One caller's request: its task, and its result once it has one.
struct Caller {
    // The handle is for withdrawing the request. The result is shared with the coroutine that
    // fills it, so copies of a Caller see the same answer.
    client::TaskHandle handle;
    std::shared_ptr<std::optional<ThumbnailResult>> result;

    bool done() const { return result->has_value(); }
    // Only to be called once done() is true and the result is a picture.
    const Thumbnail& thumbnail() const { return (*result)->value(); }
};

client::Task<> receive(client::Task<ThumbnailResult> asked,
                       std::shared_ptr<std::optional<ThumbnailResult>> into) {
    ThumbnailResult result = co_await std::move(asked);
    into->emplace(std::move(result));
}

// A failed call leaves the holder empty, so the wait in contents() runs out and reports it.
client::Task<> read(client::Call<ThumbnailStore::Contents> call,
                    std::shared_ptr<std::optional<ThumbnailStore::Contents>> into) {
    client::Result<ThumbnailStore::Contents> contents = co_await std::move(call);
    if (contents.ok()) into->emplace(std::move(contents).value());
}

// Requests are started with ask, which does not wait. call(n) waits until the n-th request has
// reached the fake backend, answer(n) releases it and waits for the callers, and contents() then
// shows what the store has kept. Calls are numbered from 1 in the order sent, over the whole test.
class ThumbnailStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes each GetThumbnail call stay open until it is released. The empty body is a
        // placeholder, as release is given the answer to send.
        fake_.script(kGetThumbnail, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
    }

    Caller ask(ThumbnailStore& store, const std::string& version, std::uint32_t size) {
        auto result = std::make_shared<std::optional<ThumbnailResult>>();
        client::TaskHandle handle =
            scope_.start(receive(store.thumbnail(version, size, host_), result));
        return Caller{handle, result};
    }

    // Asks and waits for the answer, which must be a picture.
    Thumbnail hit(ThumbnailStore& store, const std::string& version, std::uint32_t size) {
        Caller caller = ask(store, version, size);
        EXPECT_TRUE(runUntil([&] { return caller.done(); }));
        EXPECT_TRUE(caller.done() && (*caller.result)->ok());
        return caller.thumbnail();
    }

    // The store's state is read through a call of its own, so the event loop has to turn before
    // the snapshot is there. It is a copy: later changes need a new reading.
    ThumbnailStore::Contents contents(const ThumbnailStore& store) {
        auto into = std::make_shared<std::optional<ThumbnailStore::Contents>>();
        scope_.start(read(store.contents(), into));
        EXPECT_TRUE(runUntil([&] { return into->has_value(); }));
        return into->value_or(ThumbnailStore::Contents());
    }

    // The id of the n-th GetThumbnail call (from 1), once it has come.
    std::uint64_t call(std::size_t n) {
        EXPECT_TRUE(runUntil([&] { return fake_.sent().size() >= n; }));
        const std::vector<FakeBackend::Sent> sent = fake_.sent();
        // An id of 0 stands for a call that never came, which the tests check with ASSERT_NE.
        return sent.size() >= n ? sent[n - 1].id : 0;
    }

    // Does not wait: the n-th call must already have been sent, or the request comes back empty.
    palomir::v1::GetThumbnailRequest requestOf(std::size_t n) {
        palomir::v1::GetThumbnailRequest request;
        const std::vector<FakeBackend::Sent> sent = fake_.sent();
        if (sent.size() >= n) {
            EXPECT_TRUE(request.ParseFromString(sent[n - 1].request));
        }
        return request;
    }

    // Answers the n-th call and waits until the callers have their results.
    void answer(std::size_t n, FakeBackend::Answer reply,
                const std::vector<const Caller*>& callers) {
        // call(n) waits for the request first, so a test may answer right after asking. The
        // ASSERTs leave only this helper, not the test that called it.
        ASSERT_TRUE(fake_.release(call(n), std::move(reply)));
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(callers.begin(), callers.end(),
                               [](const Caller* c) { return c->done(); });
        }));
    }

    std::size_t calls() {
        // Lets pending work run before counting, so that a request about to be sent is counted
        // too. Otherwise a test that expects no further call could pass too early.
        runPending();
        return fake_.sent().size();
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    // Last, so destroyed first: its tasks go before the host and the fake backend they use.
    client::TaskScope scope_;
};

TEST(ThumbnailStoreLevelTest, EverySizeGetsTheSmallestLevelThatCoversIt) {
    struct Case {
        std::uint32_t size;
        std::uint32_t level;
    };
    // The pairs 256/257 and 1024/1025 test both sides of a step: an exact fit keeps its level, one
    // pixel more takes the next. Size 0 gets the smallest level, and 5000 stays at the largest,
    // 2048, though that does not cover it.
    for (const Case& c : {Case{0, 256}, Case{1, 256}, Case{256, 256}, Case{257, 512},
                          Case{512, 512}, Case{1024, 1024}, Case{1025, 2048}, Case{5000, 2048}}) {
        EXPECT_EQ(ThumbnailStore::level(c.size), c.level) << c.size;
    }
}

TEST(ThumbnailStoreLevelTest, TheBaseBudgetIsAThirtySecondOfTheMachinesMemory) {
    // Widened to 64 bits before the multiplication. A machine with 16 GiB gets a base budget of
    // 512 MiB.
    const std::int64_t memory = std::int64_t{::sysconf(_SC_PHYS_PAGES)} * ::sysconf(_SC_PAGE_SIZE);
    EXPECT_EQ(ThumbnailStore::baseLimit(), memory / 32);
}

TEST_F(ThumbnailStoreTest, ConcurrentCallersOfOneLevelShareOneRequestAndOnePicture) {
    // A budget of 1 GiB is far more than these pictures cost, so no eviction disturbs what is
    // tested.
    ThumbnailStore store(1 << 30);
    Caller first = ask(store, "7", 200);
    // 200 and 250 both round up to level 256, so the two requests have the same key and the second
    // joins the load of the first.
    Caller second = ask(store, "7", 250);
    answer(1, picture(QSize(256, 170)), {&first, &second});
    EXPECT_EQ(calls(), 1u);
    const palomir::v1::GetThumbnailRequest request = requestOf(1);
    EXPECT_EQ(request.version_id(), "7");
    EXPECT_EQ(request.long_edge(), 256u);
    EXPECT_FALSE(request.histogram());
    // One decoded picture, shared.
    EXPECT_EQ(first.thumbnail().image.cacheKey(), second.thumbnail().image.cacheKey());
    EXPECT_TRUE(first.thumbnail().isRender);
    const ThumbnailStore::Contents held = contents(store);
    EXPECT_EQ(held.entryBytes,
              (std::map<Key, std::int64_t>{{Key("7", 256), cost(QSize(256, 170))}}));
    EXPECT_EQ(held.bytes, cost(QSize(256, 170)));
    EXPECT_TRUE(held.loads.empty());
    // The clock moves one step for each request, the joining one included: two requests give 2,
    // although there was one load.
    EXPECT_EQ(held.clock, 2);
}

TEST_F(ThumbnailStoreTest, TwoLevelsOfOneVersionMakeTwoRequestsAndTwoEntries) {
    ThumbnailStore store(1 << 30);
    Caller small = ask(store, "7", 256);
    // Waits until the small request is sent before the large one is asked for, so that call 1 is
    // the small level and call 2 the large one.
    ASSERT_NE(call(1), 0u);
    Caller large = ask(store, "7", 600);
    // Answered in reverse order: each load has to find its own callers and its own entry by its
    // key, not by its turn.
    answer(2, picture(QSize(1024, 683)), {&large});
    answer(1, picture(QSize(256, 171)), {&small});
    EXPECT_EQ(calls(), 2u);
    EXPECT_EQ(requestOf(1).long_edge(), 256u);
    EXPECT_EQ(requestOf(2).long_edge(), 1024u);
    EXPECT_EQ(small.thumbnail().image.size(), QSize(256, 171));
    EXPECT_EQ(large.thumbnail().image.size(), QSize(1024, 683));
    const ThumbnailStore::Contents held = contents(store);
    EXPECT_EQ(held.entryBytes,
              (std::map<Key, std::int64_t>{{Key("7", 256), cost(QSize(256, 171))},
                                           {Key("7", 1024), cost(QSize(1024, 683))}}));
    EXPECT_EQ(held.bytes, cost(QSize(256, 171)) + cost(QSize(1024, 683)));
}

TEST_F(ThumbnailStoreTest, OnlyTheFullRenderIsARender) {
    struct Case {
        palomir::v1::ThumbnailOrigin origin;
        bool isRender;
    };
    ThumbnailStore store(1 << 30);
    std::size_t n = 0;
    for (const Case& c : {Case{palomir::v1::THUMBNAIL_ORIGIN_RENDER, true},
                          Case{palomir::v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW, false},
                          Case{palomir::v1::THUMBNAIL_ORIGIN_PARTIAL_RENDER, false},
                          Case{palomir::v1::THUMBNAIL_ORIGIN_UNSPECIFIED, false}}) {
        // Each case takes a new version, so no request is a hit from the case before, and n is
        // also the number of its call.
        Caller caller = ask(store, std::to_string(++n), 256);
        answer(n, picture(QSize(16, 16), Qt::gray, c.origin), {&caller});
        EXPECT_EQ(caller.thumbnail().isRender, c.isRender) << c.origin;
    }
}

// Three pictures of one size; the budget holds two. A hit makes no call and
// refreshes its entry, so the entry that was not asked for since goes first.
TEST_F(ThumbnailStoreTest, AHitMakesNoCallAndKeepsItsEntryLongerThanOnesNotAskedForSince) {
    const QSize size(64, 64);
    // A 64 × 64 picture costs 64 * 4 * 64 = 16384 bytes, so the budget is 32768.
    ThumbnailStore store(2 * cost(size));
    for (std::size_t n = 1; n <= 2; ++n) {
        Caller caller = ask(store, std::to_string(n), 256);
        answer(n, picture(size), {&caller});
    }
    (void)hit(store, "1", 256);
    EXPECT_EQ(calls(), 2u);
    ThumbnailStore::Contents held = contents(store);
    // The two loads were asked for at clock 1 and 2; the hit moved the clock to 3 and gave that
    // value to version 1. Version 2 is now the older one, although it was loaded later.
    EXPECT_EQ(held.entryUsed,
              (std::map<Key, std::int64_t>{{Key("1", 256), 3}, {Key("2", 256), 2}}));

    Caller third = ask(store, "3", 256);
    answer(3, picture(size), {&third});
    held = contents(store);
    // The third picture brings the total to 49152 bytes against 32768. The entry with the lowest
    // clock, version 2 at 2, goes, and the remaining two fit exactly, so a total equal to the
    // budget is allowed.
    EXPECT_EQ(held.entryUsed,
              (std::map<Key, std::int64_t>{{Key("1", 256), 3}, {Key("3", 256), 4}}));
    EXPECT_EQ(held.bytes, 2 * cost(size));
    (void)hit(store, "1", 256);
    // Still three calls: version 1 was answered from the cache, which shows that the earlier hit
    // saved it.
    EXPECT_EQ(calls(), 3u);
}

TEST_F(ThumbnailStoreTest, ALoweredBudgetEvictsAtOnceAndARaisedOneLoadsNothingBack) {
    const QSize size(64, 64);
    const std::int64_t base = 4 * cost(size);
    ThumbnailStore store(base);
    for (std::size_t n = 1; n <= 4; ++n) {
        Caller caller = ask(store, std::to_string(n), 256);
        answer(n, picture(size), {&caller});
    }
    // Four pictures of 16384 bytes fill the base of 65536. The fraction gives 39321 after the cut
    // to a whole number: three pictures (49152) are too many, two (32768) fit. No request is
    // needed to start the eviction.
    store.setLimitFraction(0.6);
    ThumbnailStore::Contents held = contents(store);
    EXPECT_EQ(held.limit, static_cast<std::int64_t>(0.6 * static_cast<double>(base)));
    // The two most recently used stay.
    EXPECT_EQ(held.entryUsed,
              (std::map<Key, std::int64_t>{{Key("3", 256), 3}, {Key("4", 256), 4}}));
    EXPECT_EQ(held.bytes, 2 * cost(size));

    // The fraction applies to the base and not to the lowered limit, so 1.0 restores the full
    // budget.
    store.setLimitFraction(1.0);
    held = contents(store);
    EXPECT_EQ(held.limit, base);
    EXPECT_EQ(held.entryUsed.size(), 2u);
    EXPECT_EQ(calls(), 4u);
}

TEST_F(ThumbnailStoreTest, APictureLargerThanTheWholeBudgetIsHandedOverAndEvictedWithAllOthers) {
    // The budget is 40000 bytes. The small picture costs 4096 and fits; the large one costs 262144
    // and could not fit even alone. Eviction goes on from the oldest entry until the total fits,
    // which here takes the small one and then the large one itself.
    ThumbnailStore store(cost(QSize(100, 100)));
    Caller small = ask(store, "1", 256);
    answer(1, picture(QSize(32, 32)), {&small});
    Caller large = ask(store, "2", 256);
    answer(2, picture(QSize(256, 256)), {&large});
    // Eviction takes the picture from the cache only; the caller holds its own image and keeps it.
    EXPECT_EQ(large.thumbnail().image.size(), QSize(256, 256));
    const ThumbnailStore::Contents held = contents(store);
    EXPECT_TRUE(held.entryBytes.empty());
    EXPECT_EQ(held.bytes, 0);
}

TEST_F(ThumbnailStoreTest, InvalidatingWithNothingInFlightForgetsEveryLevelAndLeavesNoGeneration) {
    ThumbnailStore store(1 << 30);
    Caller small = ask(store, "7", 256);
    answer(1, picture(QSize(256, 171)), {&small});
    Caller large = ask(store, "7", 512);
    answer(2, picture(QSize(512, 341)), {&large});
    // A second version at the same level shows that the invalidation goes by version and spares
    // the others.
    Caller other = ask(store, "8", 256);
    answer(3, picture(QSize(256, 171)), {&other});

    store.invalidate("7");
    const ThumbnailStore::Contents held = contents(store);
    EXPECT_EQ(held.entryBytes,
              (std::map<Key, std::int64_t>{{Key("8", 256), cost(QSize(256, 171))}}));
    EXPECT_EQ(held.bytes, cost(QSize(256, 171)));
    // A generation is only needed to recognise loads that began before the invalidation. With none
    // in flight there is nothing to compare, so nothing is recorded.
    EXPECT_TRUE(held.generations.empty());

    Caller again = ask(store, "7", 256);
    answer(4, picture(QSize(256, 171)), {&again});
    EXPECT_EQ(calls(), 4u);
}

TEST_F(ThumbnailStoreTest, AResultMadeStaleByAnInvalidationReachesItsWaitersButIsNotCached) {
    ThumbnailStore store(1 << 30);
    Caller caller = ask(store, "7", 256);
    // The load must be under way before the invalidation, or no result could become stale.
    ASSERT_NE(call(1), 0u);
    store.invalidate("7");
    ThumbnailStore::Contents held = contents(store);
    // The load in flight began under an earlier generation than the 1 recorded now. That
    // difference is what keeps its result out of the cache.
    EXPECT_EQ(held.generations, (std::map<std::string, std::int64_t>{{"7", 1}}));

    answer(1, picture(QSize(256, 171)), {&caller});
    EXPECT_EQ(caller.thumbnail().image.size(), QSize(256, 171));
    held = contents(store);
    EXPECT_TRUE(held.entryBytes.empty());
    EXPECT_TRUE(held.loads.empty());
    // The last load of the version takes the generation with it when it ends, so the map does not
    // grow with every version ever invalidated.
    EXPECT_TRUE(held.generations.empty());

    Caller again = ask(store, "7", 256);
    answer(2, picture(QSize(256, 171)), {&again});
    EXPECT_EQ(calls(), 2u);
    EXPECT_EQ(contents(store).entryBytes.size(), 1u);
}

// A request after an invalidation does not join the load that began before it
// (which would bring the old picture): it makes a call of its own and gets the
// new picture, which alone is cached, whichever answer comes first.
TEST_F(ThumbnailStoreTest, ARequestAfterAnInvalidationMakesANewCallAndGetsTheNewPicture) {
    // The two pictures share a long edge, and so a level, but differ in height. That tells them
    // apart by size and by cost: 102400 bytes for the old, 204800 for the new.
    const QSize oldSize(256, 100);
    const QSize newSize(256, 200);
    for (const bool oldAnswersFirst : {true, false}) {
        SCOPED_TRACE(oldAnswersFirst ? "the old answer first" : "the new answer first");
        ThumbnailStore store(1 << 30);
        // The fake backend serves both rounds while the store is new in each, so calls are counted
        // from here: the second round starts at 2 and its calls are numbers 3 and 4.
        const std::size_t before = calls();
        Caller old = ask(store, "7", 256);
        ASSERT_NE(call(before + 1), 0u);
        store.invalidate("7");
        Caller renewed = ask(store, "7", 256);
        ASSERT_NE(call(before + 2), 0u);
        if (oldAnswersFirst) {
            answer(before + 1, picture(oldSize), {&old});
            answer(before + 2, picture(newSize), {&renewed});
        } else {
            // The harder order: the new picture is already cached when the old answer arrives, and
            // the late one must not replace it.
            answer(before + 2, picture(newSize), {&renewed});
            answer(before + 1, picture(oldSize), {&old});
        }
        EXPECT_EQ(old.thumbnail().image.size(), oldSize);
        EXPECT_EQ(renewed.thumbnail().image.size(), newSize);
        const ThumbnailStore::Contents held = contents(store);
        EXPECT_EQ(held.entryBytes, (std::map<Key, std::int64_t>{{Key("7", 256), cost(newSize)}}));
        EXPECT_EQ(held.bytes, cost(newSize));
        EXPECT_TRUE(held.loads.empty());
        // Checked after both loads have ended, since a generation is needed as long as an older
        // load could still deliver.
        EXPECT_TRUE(held.generations.empty());
        EXPECT_EQ(hit(store, "7", 256).image.size(), newSize);
        EXPECT_EQ(calls(), before + 2);
    }
}

TEST_F(ThumbnailStoreTest, AWaiterThatWithdrawsLeavesTheLoadToTheOtherAndStillGetsThePicture) {
    ThumbnailStore store(1 << 30);
    Caller withdrawing = ask(store, "7", 256);
    Caller staying = ask(store, "7", 256);
    ASSERT_NE(call(1), 0u);
    withdrawing.handle.cancel();
    // The number in loads is the count of waiters for that key. Cancelling takes effect through
    // the event loop, so the test waits for the count to fall from 2 to 1; answering earlier might
    // reach both as ordinary waiters.
    ASSERT_TRUE(runUntil([&] {
        return contents(store).loads == std::map<Key, int>{{Key("7", 256), 1}};
    }));
    answer(1, picture(QSize(256, 171)), {&withdrawing, &staying});
    // One waiter was left, so the withdrawal did not pass on to the backend. The one that withdrew
    // still receives the shared picture, as the equal cache keys show.
    EXPECT_TRUE(fake_.counts().cancels.empty());
    EXPECT_EQ(withdrawing.thumbnail().image.cacheKey(), staying.thumbnail().image.cacheKey());
    EXPECT_EQ(contents(store).entryBytes.size(), 1u);
}

TEST_F(ThumbnailStoreTest, TheOnlyWaiterWithdrawingCancelsTheBackendCallAndCachesNothing) {
    ThumbnailStore store(1 << 30);
    Caller caller = ask(store, "7", 256);
    const std::uint64_t id = call(1);
    ASSERT_NE(id, 0u);
    caller.handle.cancel();
    ASSERT_TRUE(runUntil([&] { return caller.done(); }));
    // With the count of waiters at 0 the load has no purpose left, so the call with exactly this
    // id is cancelled at the backend.
    EXPECT_EQ(fake_.counts().cancels, std::vector<std::uint64_t>{id});
    ASSERT_FALSE((*caller.result)->ok());
    // The failure is a variant of a backend error or an undecodable picture. get_if gives null for
    // the other kind, which is checked before the code is read.
    const auto* error = std::get_if<client::PalomirError>(&(*caller.result)->error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, palomir::v1::ERROR_CODE_CANCELLED);
    const ThumbnailStore::Contents held = contents(store);
    EXPECT_TRUE(held.entryBytes.empty());
    EXPECT_TRUE(held.loads.empty());
    EXPECT_TRUE(held.generations.empty());
    // The next request starts afresh.
    Caller again = ask(store, "7", 256);
    // Numbered 2, because the cancelled request was sent and still counts as the first call.
    answer(2, picture(QSize(256, 171)), {&again});
    EXPECT_TRUE((*again.result)->ok());
}

// Each load is invalidated while in flight, so it has a generation to leave.
TEST_F(ThumbnailStoreTest, FailedAndUndecodableLoadsReachEveryWaiterAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        FakeBackend::Answer reply;
        ThumbnailFailure failure;
    };
    // One case fails in the call, the other in the decoding after a successful call. Both must
    // clear up in the same way.
    const std::vector<Case> cases = {
        {"nothing to show yet", failure(palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED),
         ThumbnailFailure(client::PalomirError(palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED,
                                               "nothing to show yet"))},
        {"no picture", undecodable(), ThumbnailFailure(UndecodableThumbnail())},
    };
    ThumbnailStore store(1 << 30);
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A version of its own for each case, within one store, so the second case also shows that
        // the first left nothing that disturbs it.
        const std::string version = std::to_string(++n);
        Caller first = ask(store, version, 256);
        Caller second = ask(store, version, 256);
        ASSERT_NE(call(n), 0u);
        store.invalidate(version);
        answer(n, c.reply, {&first, &second});
        for (const Caller* caller : {&first, &second}) {
            ASSERT_FALSE((*caller->result)->ok());
            EXPECT_EQ((*caller->result)->error(), c.failure);
        }
        const ThumbnailStore::Contents held = contents(store);
        EXPECT_TRUE(held.entryBytes.empty());
        EXPECT_TRUE(held.loads.empty());
        EXPECT_TRUE(held.generations.empty());
        EXPECT_EQ(held.bytes, 0);
    }
}

TEST_F(ThumbnailStoreTest, ACallerStillWaitingWhenTheStoreGoesReceivesCancelled) {
    // Declared outside the block, because its result is read after the store has been destroyed at
    // the end of it.
    Caller caller;
    {
        ThumbnailStore store(1 << 30);
        caller = ask(store, "7", 256);
        ASSERT_NE(call(1), 0u);
    }
    ASSERT_TRUE(runUntil([&] { return caller.done(); }));
    ASSERT_FALSE((*caller.result)->ok());
    EXPECT_EQ((*caller.result)->error(), ThumbnailFailure(client::PalomirError::cancelled()));
    // Destroying the store also cancels the request that was still open at the backend.
    EXPECT_EQ(fake_.counts().cancels.size(), 1u);
}

// The function is taken by value and so lives in the coroutine until the call has ended. It
// receives whether the call succeeded.
client::Task<> whenSent(client::Call<void> sent, std::function<void(bool)> then) {
    client::Status status = co_await std::move(sent);
    then(status.ok());
}

// The library holds its other calls back until the thumbnails of a screen are
// on their way: the backend answers in the order it is asked.
TEST_F(ThumbnailStoreTest, SentEndsOnceEveryLoadAskedBeforeItHasSentItsRequest) {
    ThumbnailStore store(1 << 30);
    Caller first = ask(store, "7", 200);
    Caller second = ask(store, "8", 600);
    Caller third = ask(store, "9", 1000);
    // Asked again while its load is in flight: joins it, sends nothing more.
    Caller again = ask(store, "7", 256);
    std::optional<std::size_t> sentThen;
    bool ok = false;
    scope_.start(whenSent(store.sent(), [&](bool done) {
        ok = done;
        // The count is taken at the moment sent() ends. Reading it after runUntil could include
        // requests that went out later and hide an early end.
        sentThen = fake_.sent().size();
    }));
    ASSERT_TRUE(runUntil([&] { return sentThen.has_value(); }));
    EXPECT_TRUE(ok);
    // Four requests were asked for, but two of them share version 7 at level 256, which leaves
    // three to send. None has been answered yet, so sent() waits for the sending and not for the
    // pictures.
    EXPECT_EQ(*sentThen, 3u);
    EXPECT_EQ(calls(), 3u);
    // With nothing asked it ends at once.
    sentThen.reset();
    scope_.start(whenSent(store.sent(), [&](bool) { sentThen = fake_.sent().size(); }));
    ASSERT_TRUE(runUntil([&] { return sentThen.has_value(); }));
    EXPECT_EQ(*sentThen, 3u);
    // The joined request is answered by call 1 together with the first, so three answers serve
    // four callers.
    answer(1, picture(QSize(256, 170)), {&first, &again});
    answer(2, picture(QSize(512, 340)), {&second});
    answer(3, picture(QSize(1024, 680)), {&third});
}

// Display P3 (200, 60, 50) is linear (0.578, 0.0452, 0.0319); the P3-to-sRGB
// matrix gives linear sRGB (0.698, 0.0228, 0.0201), which encodes as about
// (218, 42, 39). An untagged picture keeps its values.
TEST(ThumbnailDecodeTest, ATaggedPictureBecomesSRGBAndAnUntaggedOneStaysAsItIs) {
    struct Case {
        const char* name;
        std::optional<QColorSpace> space;
        QColor expected;
        bool tagged;
    };
    // Both cases encode the same numbers; only the tag differs, so any difference in the decoded
    // colour comes from the conversion.
    const QColor p3(200, 60, 50);
    for (const Case& c :
         {Case{"Display P3", QColorSpace(QColorSpace::DisplayP3), QColor(218, 42, 39), true},
          Case{"untagged", std::nullopt, p3, false}}) {
        SCOPED_TRACE(c.name);
        const std::optional<Thumbnail> decoded =
            ThumbnailStore::decode(jpeg(QSize(16, 16), p3, c.space), true);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(decoded->isRender);
        // A converted picture carries the sRGB tag, while an untagged one stays without a colour
        // space and is not given an assumed one.
        EXPECT_EQ(decoded->image.colorSpace().isValid(), c.tagged);
        if (c.tagged) {
            EXPECT_EQ(decoded->image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        }
        // One pixel from the middle stands for the flat colour. The tolerance of 3 takes up the
        // rounding of the JPEG and of the conversion, and is far smaller than the shift from 200
        // to 218 in red.
        const QColor pixel = decoded->image.pixelColor(8, 8);
        EXPECT_NEAR(pixel.red(), c.expected.red(), 3);
        EXPECT_NEAR(pixel.green(), c.expected.green(), 3);
        EXPECT_NEAR(pixel.blue(), c.expected.blue(), 3);
    }
}

TEST(ThumbnailDecodeTest, BytesThatAreNoPictureGiveNothing) {
    // No bytes at all, bytes of no picture format, and a JPEG cut off after 20 bytes, which begins
    // correctly but ends before its picture data. The last shows that a valid beginning is not
    // enough.
    for (const std::string& bytes :
         {std::string(), std::string("no picture"), jpeg(QSize(8, 8), Qt::red).substr(0, 20)}) {
        EXPECT_FALSE(ThumbnailStore::decode(bytes, false).has_value());
    }
}

}  // namespace
}  // namespace palomir::library
