/*
 * Keeps the set of allocations that command queues and command lists can name as resident. Each
 * add or remove resolves its handle to a shared allocation and edits one map under the set's
 * mutex, marking the set as changed until commit is called. An attachment count guards the
 * object's lifetime: it has to be zero before the set is destroyed or overwritten.
 */
#include <fmt/format.h>

#include "metal_objects.hpp"

namespace palomir::gpu {

namespace {

void check_detached(const ResidencySet::Impl* impl) {
    PALOMIR_CHECK(impl->attachments.load() == 0,
                  "a ResidencySet must not be destroyed while it is attached to a command queue "
                  "or a recording command list");
}

// A view stands for the texture whose memory it covers.
std::shared_ptr<const detail::Allocation> allocation_of(const Texture& texture) {
    // Adding or removing a view therefore acts on the whole viewed texture. A texture placed in a
    // heap yields its own entry, not the heap's.
    const std::shared_ptr<detail::TextureMemory>& memory = detail::checked_impl(texture).texture;
    if (memory->viewed) return memory->viewed;
    return memory;
}
std::shared_ptr<const detail::Allocation> allocation_of(const Buffer& buffer) {
    return detail::checked_impl(buffer).buffer;
}
std::shared_ptr<const detail::Allocation> allocation_of(const Heap& heap) {
    return detail::checked_impl(heap).heap;
}

// The map holds a shared pointer, so a resource's memory stays alive while it is in the set, even
// after its handle is gone. Entries are not counted: adding a texture twice and removing it once
// leaves it out. Removing an absent resource changes nothing in the map but still marks the set as
// changed.
template <typename Resource>
void change(ResidencySet::Impl& self, const Resource& resource, bool add) {
    std::shared_ptr<const detail::Allocation> allocation = allocation_of(resource);
    const std::lock_guard lock(self.mutex);
    if (add) {
        self.set->allocations.try_emplace(allocation.get(), allocation);
    } else {
        self.set->allocations.erase(allocation.get());
    }
    self.uncommitted_changes = true;
}

}  // namespace

bool ResidencySet::Impl::has_uncommitted_changes() const {
    const std::lock_guard lock(mutex);
    return uncommitted_changes;
}

bool ResidencySet::Impl::contains(const detail::Allocation* allocation) const {
    const std::lock_guard lock(mutex);
    return set->allocations.contains(allocation);
}

ResidencySet::ResidencySet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->set, "a ResidencySet needs a device residency set");
}

// The Impl keeps its address when the handle moves, so the Impl pointers that queues and lists
// store stay valid, and an attached set may be moved from.
ResidencySet::ResidencySet(ResidencySet&& other) noexcept = default;

ResidencySet& ResidencySet::operator=(ResidencySet&& other) noexcept {
    if (this == &other) return *this;
    // The assignment below destroys the set held so far, so that one must be detached, just as in
    // the destructor.
    if (impl_ != nullptr) check_detached(impl_.get());
    impl_ = std::move(other.impl_);
    return *this;
}

ResidencySet::~ResidencySet() {
    if (impl_ != nullptr) check_detached(impl_.get());
}

void ResidencySet::add(const Texture& texture) {
    change(detail::checked_impl(*this), texture, true);
}
void ResidencySet::add(const Buffer& buffer) { change(detail::checked_impl(*this), buffer, true); }
void ResidencySet::add(const Heap& heap) { change(detail::checked_impl(*this), heap, true); }
void ResidencySet::remove(const Texture& texture) {
    change(detail::checked_impl(*this), texture, false);
}
void ResidencySet::remove(const Buffer& buffer) {
    change(detail::checked_impl(*this), buffer, false);
}
void ResidencySet::remove(const Heap& heap) { change(detail::checked_impl(*this), heap, false); }

void ResidencySet::commit() {
    Impl& self = detail::checked_impl(*this);
    const std::lock_guard lock(self.mutex);
    // Only the flag changes: adds and removes have already reached the map, and `contains` sees
    // them before a commit.
    self.uncommitted_changes = false;
}

bool ResidencySet::has_uncommitted_changes() const {
    return detail::checked_impl(*this).has_uncommitted_changes();
}

const std::string& ResidencySet::name() const { return detail::checked_impl(*this).name; }

Result<ResidencySet> Device::create_residency_set(std::string name) {
    const Impl& self = detail::checked_impl(*this);
    if (std::optional<std::string> reason = self.device->fault(FaultPoint::residency_set)) {
        return Error(ErrorCode::internal,
                     fmt::format("cannot create residency set '{}': {}", name, *reason))
            .with_detail("residency_set", name)
            .with_detail("reason", *reason);
    }
    auto impl = std::make_unique<ResidencySet::Impl>();
    impl->set = std::make_unique<detail::DeviceResidencySet>();
    // Copied here because the next line moves `name` away.
    impl->set->label = name;
    impl->name = std::move(name);
    return ResidencySet(std::move(impl));
}

}  // namespace palomir::gpu
