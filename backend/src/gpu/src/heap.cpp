/*
 * Reserves one block of memory for a device and wraps it in a movable handle from which textures
 * are later placed. Device::create_heap validates the size, obtains the memory and fills a
 * HeapMemory held by shared pointer. Textures placed in the heap hold that same pointer, so the
 * block outlives the handle for as long as one of them exists.
 */
#include <fmt/format.h>

#include "metal_objects.hpp"

namespace palomir::gpu {

Heap::Heap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->heap, "a Heap needs a device heap");
}

Heap::Heap(Heap&& other) noexcept = default;
Heap& Heap::operator=(Heap&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}
Heap::~Heap() = default;

std::size_t Heap::size() const { return detail::checked_impl(*this).heap->size; }

const std::string& Heap::name() const { return detail::checked_impl(*this).name; }

Result<Heap> Device::create_heap(const HeapDescriptor& descriptor) {
    const Impl& self = detail::checked_impl(*this);
    if (descriptor.size == 0) {
        return Error(ErrorCode::invalid_argument, "heap size must be positive")
            .with_detail("argument", "size")
            .with_detail("value", std::int64_t{0});
    }
    std::optional<PageAlignedBuffer> memory;
    if (!self.device->fault(FaultPoint::heap)) {
        // Every segment's images are placed in it, written and read again by
        // node after node: the reach of huge pages' TLB entries counts here.
        memory =
            detail::allocate_device_memory(descriptor.size, BulkContent::fresh, BulkPages::huge);
    }
    // An injected fault leaves `memory` empty too, so it takes the same path as a refusal by the
    // system.
    if (!memory) {
        return Error(ErrorCode::out_of_memory, fmt::format("cannot allocate heap '{}' of {} bytes",
                                                           descriptor.name, descriptor.size))
            .with_detail("requested_bytes", static_cast<std::int64_t>(descriptor.size));
    }
    auto heap = std::make_shared<detail::HeapMemory>();
    heap->label = descriptor.name;
    heap->memory = std::move(*memory);
    heap->size = descriptor.size;
    auto impl = std::make_unique<Heap::Impl>();
    impl->heap = std::move(heap);
    // Copied because Heap::create_texture tests texture sizes without a Device at hand.
    impl->max_texture_size = self.info.max_texture_size;
    impl->name = descriptor.name;
    impl->device = self.device;
    return Heap(std::move(impl));
}

}  // namespace palomir::gpu
