/*
 * Submits recorded command lists to a device queue, blocks until they have run, and returns the
 * GPU start and end times or an error. A queue holds plain pointers to its attached residency sets
 * and counts itself in the attachments of each one, so every attach must be matched by one detach,
 * whether by explicit removal, move assignment or destruction. The queue's mutex guards that list
 * and the checks and commit of a submission, but not the run itself. The Device factories at the
 * end create the queues and command lists used here.
 */
#include <fmt/format.h>

#include <unordered_set>

#include "metal_objects.hpp"
#include "worker_pool.hpp"

namespace palomir::gpu {

namespace {

void check_committed(const ResidencySet::Impl& set) {
    PALOMIR_CHECK(!set.has_uncommitted_changes(),
                  fmt::format("residency set '{}' has uncommitted changes; commit them before "
                              "submitting work that uses the set",
                              set.name));
}

// Passes when each distinct resource the list uses is covered by a set attached to the queue or by
// one the list brought itself. Coverage counts either directly or through the heap the resource
// was allocated from, so a set holding only the heap covers the resources placed in it.
void check_residency(const CommandQueue::Impl& queue, const CommandList::Impl& list) {
    const auto held_by = [](const std::vector<const ResidencySet::Impl*>& sets,
                            const detail::UsedResource& used) {
        for (const ResidencySet::Impl* set : sets) {
            if (set->contains(used.resource) ||
                (used.heap != nullptr && set->contains(used.heap))) {
                return true;
            }
        }
        return false;
    };
    std::unordered_set<const detail::Allocation*> seen;
    for (const detail::UsedResource& used : list.used_resources) {
        // A resource bound many times is looked up once: insert returns false for a pointer
        // already seen. With uses A, B, A the third entry is skipped.
        if (!seen.insert(used.resource).second) continue;
        const bool resident =
            held_by(queue.residency_sets, used) || held_by(list.residency_sets, used);
        PALOMIR_CHECK(resident, fmt::format("{} '{}' used by command list '{}' is not in a "
                                            "residency set attached to command queue '{}' or used "
                                            "by the command list",
                                            used.kind, used.name, list.name, queue.name));
    }
}

}  // namespace

// Undoes what add_residency_set did for each attached set. The callers hold the mutex, since this
// does not lock. It dereferences the stored pointers, so a set has to outlive its attachment.
void CommandQueue::Impl::detach_all() {
    for (const ResidencySet::Impl* set : residency_sets) {
        queue->remove_residency_set(set->set.get());
        set->attachments.fetch_sub(1);
    }
    residency_sets.clear();
}

CommandQueue::CommandQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->queue, "a CommandQueue needs a device command queue");
}

CommandQueue::CommandQueue(CommandQueue&& other) noexcept = default;

// The sets of the queue being replaced are detached first; otherwise their attachment counts would
// stay raised for a queue that is gone. A moved-from target has a null impl_ and nothing to
// detach.
CommandQueue& CommandQueue::operator=(CommandQueue&& other) noexcept {
    if (this == &other) return *this;
    if (impl_ != nullptr) {
        // The inner block ends the lock before impl_ is replaced, because the assignment destroys
        // the Impl that owns this mutex.
        const std::lock_guard lock(impl_->mutex);
        impl_->detach_all();
    }
    impl_ = std::move(other.impl_);
    return *this;
}

CommandQueue::~CommandQueue() {
    if (impl_ == nullptr) return;
    // The guard is a local, so it unlocks at the end of this body, before the impl_ member and its
    // mutex are destroyed.
    const std::lock_guard lock(impl_->mutex);
    impl_->detach_all();
}

// The duplicate and capacity checks come before the first change, and the device queue, the
// pointer list and the set's count are then updated together. A set can appear at most once per
// queue, which lets removal erase a single match.
void CommandQueue::add_residency_set(const ResidencySet& set) {
    Impl& queue = detail::checked_impl(*this);
    const ResidencySet::Impl* attached = &detail::checked_impl(set);
    const std::lock_guard lock(queue.mutex);
    PALOMIR_GPU_CHECK("!std::ranges::contains(queue.residency_sets, attached)",
                      !detail::contains(queue.residency_sets, attached),
                      fmt::format("residency set '{}' is already attached to command queue '{}'",
                                  attached->name, queue.name));
    PALOMIR_CHECK(queue.residency_sets.size() < k_max_residency_sets,
                  fmt::format("command queue '{}' already has the maximum number of residency sets",
                              queue.name));
    queue.queue->add_residency_set(attached->set.get());
    queue.residency_sets.push_back(attached);
    attached->attachments.fetch_add(1);
}

// Mirror of add_residency_set: the same three places are updated, and the set must currently be
// attached to this queue.
void CommandQueue::remove_residency_set(const ResidencySet& set) {
    Impl& queue = detail::checked_impl(*this);
    const ResidencySet::Impl* attached = &detail::checked_impl(set);
    const std::lock_guard lock(queue.mutex);
    const auto match = std::ranges::find(queue.residency_sets, attached);
    PALOMIR_CHECK(match != queue.residency_sets.end(),
                  fmt::format("residency set '{}' is not attached to command queue '{}'",
                              attached->name, queue.name));
    queue.queue->remove_residency_set(attached->set.get());
    queue.residency_sets.erase(match);
    attached->attachments.fetch_sub(1);
}

// Checks, encoding end and commit happen under the lock; the blocking run follows outside it,
// using the ticket that commit handed out. The list must still be recording, so one already
// submitted has to be put back into that state first.
Result<SubmissionTiming> CommandQueue::submit_and_wait(CommandList& list) {
    Impl& queue = detail::checked_impl(*this);
    CommandList::Impl& work = detail::checked_impl(list);
    PALOMIR_CHECK(work.recording,
                  "CommandQueue::submit_and_wait: the command list is not recording");

    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(queue.mutex);
        for (const ResidencySet::Impl* set : queue.residency_sets) check_committed(*set);
        for (const ResidencySet::Impl* set : work.residency_sets) check_committed(*set);
        check_residency(queue, work);
        // Encoding is closed only after the checks above have looked at the list.
        work.end_encoding();
        detail::CommandBuffer& buffer = *work.command_buffer;
        // Rebuilt for each submission, so entries from an earlier one do not linger. The list's
        // own constants set goes first, then the sets it uses; sets attached to the queue are not
        // repeated here.
        buffer.residency_sets.clear();
        buffer.residency_sets.push_back(work.constants_set.get());
        for (const ResidencySet::Impl* set : work.residency_sets) {
            buffer.residency_sets.push_back(set->set.get());
        }
        buffer.open = false;
        ticket = queue.queue->commit();
    }
    // Runs on this thread once the buffers committed earlier have run; the
    // queue's lock is free meanwhile.
    const detail::CommitFeedback feedback = queue.queue->run(ticket, *work.command_buffer);
    // Done before the result is examined, so the list is finished and the timeline entry is noted
    // for failed runs as well as successful ones.
    work.finish_submission();
    if (detail::WorkerPool& pool = *work.core->pool; pool.records_timeline()) {
        pool.note(TimelineEntry{.kind = TimelineKind::list,
                                .label = work.name,
                                .start = feedback.gpu_start,
                                .end = feedback.gpu_end,
                                .recorded = work.began});
    }
    if (feedback.failed) {
        return Error(ErrorCode::gpu_execution_failed,
                     fmt::format("GPU execution of command list '{}' failed: {}", work.name,
                                 feedback.reason))
            .with_detail("command_list", work.name)
            .with_detail("reason", feedback.reason)
            .with_detail("metal_domain", feedback.domain)
            .with_detail("metal_code", feedback.code);
    }
    return SubmissionTiming{feedback.gpu_start, feedback.gpu_end};
}

const std::string& CommandQueue::name() const { return detail::checked_impl(*this).name; }

Result<CommandQueue> Device::create_command_queue(std::string name) {
    const Impl& self = detail::checked_impl(*this);
    // Captures name by reference, so it may only be called before name is moved into the Impl
    // below.
    const auto failed = [&](const std::string& reason) {
        return Error(ErrorCode::internal,
                     fmt::format("cannot create command queue '{}': {}", name, reason))
            .with_detail("command_queue", name)
            .with_detail("reason", reason);
    };
    if (std::optional<std::string> reason = self.device->fault(FaultPoint::command_queue)) {
        return failed(*reason);
    }
    auto impl = std::make_unique<CommandQueue::Impl>();
    // The device queue is given name while it is still intact; the move comes afterwards.
    impl->queue = std::make_unique<detail::DeviceQueue>(self.device, name);
    impl->name = std::move(name);
    return CommandQueue(std::move(impl));
}

// The list is created from the device alone and is tied to no queue; the queue is chosen when it
// is submitted.
Result<CommandList> Device::create_command_list(std::string name) {
    const Impl& self = detail::checked_impl(*this);
    return detail::create_command_list(self.device, std::move(name));
}

}  // namespace palomir::gpu
