/*
 * Checks that a token reads as cancelled once its own stop state or the parent stop token it was
 * built from has stopped. A stop passes from parent to child and between copies, but not from
 * child to parent. The last two tests cross threads, one to see where callbacks run and one to see
 * that a polling reader notices the stop.
 */
#include "palomir/foundation/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace palomir {
namespace {

TEST(CancellationToken, AFreshTokenIsNotCancelledUntilItsOwnSourceStops) {
    CancellationToken token;
    EXPECT_FALSE(token.is_cancelled());
    EXPECT_TRUE(token.request_stop());
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_FALSE(token.request_stop()) << "the second request finds the stop already made";
}

TEST(CancellationToken, ReadsCancelledWhenEitherStateStops) {
    std::stop_source parent;
    CancellationToken parent_stops(parent.get_token());
    CancellationToken own_stops(parent.get_token());
    EXPECT_FALSE(parent_stops.is_cancelled());

    own_stops.request_stop();
    EXPECT_TRUE(own_stops.is_cancelled());
    EXPECT_FALSE(parent.stop_requested()) << "a token's own stop does not reach its parent";
    EXPECT_FALSE(parent_stops.is_cancelled());

    parent.request_stop();
    EXPECT_TRUE(parent_stops.is_cancelled());
}

TEST(CancellationToken, AnEmptyParentNeverCancels) {
    const CancellationToken token{std::stop_token()};
    EXPECT_FALSE(token.is_cancelled());
}

TEST(CancellationToken, CopiesShareTheStopAndChildrenFollowIt) {
    CancellationToken token;
    const CancellationToken copy = token;
    const CancellationToken child(token.stop_token());
    token.request_stop();
    EXPECT_TRUE(copy.is_cancelled());
    EXPECT_TRUE(child.is_cancelled());
}

TEST(CancellationToken, CallbacksRunOnTheRequestingThread) {
    CancellationToken token;
    std::thread::id ran_on;
    // Registered before the stop is requested: a stop callback built after the stop would run at
    // once on the constructing thread.
    const std::stop_callback callback(token.stop_token(),
                                      [&] { ran_on = std::this_thread::get_id(); });
    std::thread requester([&] { token.request_stop(); });
    // Read before join(), after which get_id() returns the id that stands for no thread.
    const std::thread::id requester_id = requester.get_id();
    requester.join();
    EXPECT_EQ(ran_on, requester_id);
}

TEST(CancellationToken, AStopMadeOnAnotherThreadIsSeen) {
    CancellationToken token;
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        while (!token.is_cancelled()) std::this_thread::yield();
        seen.store(true);
    });
    token.request_stop();
    // Returns once the watcher has left its loop, so a stop that went unseen would hang here.
    watcher.join();
    EXPECT_TRUE(seen.load());
}

}  // namespace
}  // namespace palomir
