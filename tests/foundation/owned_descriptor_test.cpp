/*
 * Follows the two ends of a pipe through move construction and move assignment of OwnedDescriptor,
 * asking the system after each step which end is still open.
 */
#include "palomir/foundation/owned_descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace palomir {
namespace {

// Reading the flags fails on a closed number and changes nothing on an open one. A closed number
// can be given out again, so nothing may be opened between closing and asking.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(OwnedDescriptor, MovingHandsTheDescriptorOverAndItIsClosedOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int first = fds[0];
    const int second = fds[1];
    {
        OwnedDescriptor a(first);
        OwnedDescriptor b(std::move(a));
        EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): emptied by the move
        EXPECT_EQ(b.get(), first);

        OwnedDescriptor c(second);
        c = std::move(b);  // closes c's own first
        EXPECT_FALSE(is_open(second));
        EXPECT_EQ(c.get(), first);
        EXPECT_TRUE(is_open(first));
    }
    EXPECT_FALSE(is_open(first));
}

}  // namespace
}  // namespace palomir
