/*
 * Follows a ResidencySet through its two kinds of state: whether it has changes waiting for
 * commit(), and how many queues and recording command lists are attached to it. Adding and
 * removing resources alters the first, while attaching to a queue or using the set in a list
 * alters the second. The count has to be back at zero before a set is destroyed or assigned over,
 * which the death test enforces.
 */
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

namespace palomir::gpu {
namespace {

using testing::attachments;

TEST(ResidencySet, ChangesStayUncommittedUntilCommit) {
    Device device = testing::make_device();
    Result<ResidencySet> set = device.create_residency_set("executor residency");
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->name(), "executor residency");
    // A new set starts with nothing to commit, so an empty one can be attached and used straight
    // away.
    EXPECT_FALSE(set->has_uncommitted_changes());
    Texture texture = testing::texture(device, testing::shared_texture(1, 1, "t"));
    set->add(texture);
    EXPECT_TRUE(set->has_uncommitted_changes());
    // commit() clears the mark but keeps the contents; the removal that follows is a new change
    // and needs a commit of its own.
    set->commit();
    EXPECT_FALSE(set->has_uncommitted_changes());
    set->remove(texture);
    EXPECT_TRUE(set->has_uncommitted_changes());
    // Removing what the set does not hold still marks it.
    set->commit();
    set->remove(texture);
    EXPECT_TRUE(set->has_uncommitted_changes());
}

TEST(ResidencySet, AHeapMakesItsTexturesResident) {
    Device device = testing::make_device();
    Result<ResidencySet> set = device.create_residency_set("s");
    Result<Heap> heap = device.create_heap({4096, "heap"});
    ASSERT_TRUE(set.ok() && heap.ok());
    // The set records the heap's underlying object, not the textures placed in it. No commit is
    // needed before contains() sees it.
    set->add(*heap);
    const ResidencySet::Impl& impl = detail::checked_impl(*set);
    EXPECT_TRUE(impl.contains(detail::checked_impl(*heap).heap.get()));
}

TEST(ResidencySet, CountsQueuesAndRecordingListsThatUseIt) {
    Device device = testing::make_device();
    Result<ResidencySet> set = device.create_residency_set("s");
    Result<CommandQueue> queue = device.create_command_queue("q");
    Result<CommandList> list = device.create_command_list("l");
    ASSERT_TRUE(set.ok() && queue.ok() && list.ok());
    queue->add_residency_set(*set);
    list->begin();
    list->use_residency_set(*set);
    // One attachment comes from the queue and one from the recording list.
    EXPECT_EQ(attachments(*set), 2);
    // Submitting ends the recording, which releases the list's attachment and leaves the queue's.
    // That one lasts until the set is removed from the queue.
    ASSERT_TRUE(queue->submit_and_wait(*list).ok());
    EXPECT_EQ(attachments(*set), 1);
    queue->remove_residency_set(*set);
    EXPECT_EQ(attachments(*set), 0);
}

TEST(ResidencySet, ADestroyedQueueDetachesItsSets) {
    Device device = testing::make_device();
    Result<ResidencySet> set = device.create_residency_set("s");
    ASSERT_TRUE(set.ok());
    {
        // The queue lives in an inner block so that its destructor runs while the set still exists
        // and the count can be read afterwards.
        Result<CommandQueue> queue = device.create_command_queue("q");
        ASSERT_TRUE(queue.ok());
        queue->add_residency_set(*set);
        EXPECT_EQ(attachments(*set), 1);
    }
    EXPECT_EQ(attachments(*set), 0);
}

TEST(ResidencySet, CreationFailureNamesTheSet) {
    DeviceOptions options;
    options.faults = testing::fail_at({FaultPoint::residency_set});
    Device device = testing::make_device(options);
    const Result<ResidencySet> set = device.create_residency_set("s");
    ASSERT_FALSE(set.ok());
    // The message carries the set's name and then the device's reason, here the default text of an
    // injected fault.
    EXPECT_EQ(set.error().message(), "cannot create residency set 's': injected fault");
    EXPECT_EQ(set.error().details().at("residency_set"), DetailValue("s"));
}

TEST(ResidencySetDeathTest, DestroyingOrReplacingAnAttachedSetIsAContractFailure) {
    const char* report =
        "assertion failed: impl->attachments.load\\(\\) == 0: a ResidencySet must not be "
        "destroyed while it is attached to a command queue or a recording command list";
    // The whole setup sits inside the death statement, so it happens in the child process and the
    // parent never owns an attached set.
    EXPECT_DEATH(
        {
            Device device = testing::make_device();
            Result<CommandQueue> queue = device.create_command_queue("q");
            auto set =
                std::make_unique<ResidencySet>(testing::take(device.create_residency_set("s")));
            queue->add_residency_set(*set);
            set.reset();
        },
        report);
    EXPECT_DEATH(
        {
            Device device = testing::make_device();
            Result<CommandList> list = device.create_command_list("l");
            ResidencySet set = testing::take(device.create_residency_set("s"));
            list->begin();
            list->use_residency_set(set);
            set = testing::take(device.create_residency_set("other"));
        },
        report);
}

}  // namespace
}  // namespace palomir::gpu
