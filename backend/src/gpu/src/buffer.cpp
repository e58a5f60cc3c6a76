/*
 * Allocates or wraps page-aligned memory and hands it out as Buffer handles. The two Device paths,
 * fresh memory and wrapped memory, both end in a detail::BufferMemory that shares ownership of the
 * pages and a Buffer::Impl that adds the requested size and the name. The accessors then read that
 * Impl through detail::checked_impl. Expected failures come back as an Error in the Result, while
 * broken preconditions are contract checks.
 */
#include <fmt/format.h>

#include "metal_objects.hpp"

namespace palomir::gpu {

Buffer::Buffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->buffer, "a Buffer needs a device buffer");
    // The size may be smaller than the device length, because memory is mapped in whole pages:
    // with 4096-byte pages, 5000 requested bytes lie in a mapping of 8192.
    PALOMIR_CHECK(impl_->size <= impl_->buffer->length(),
                  "a Buffer's size must not exceed its device buffer");
}

Buffer::Buffer(Buffer&& other) noexcept = default;
Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}
Buffer::~Buffer() = default;

std::size_t Buffer::size() const { return detail::checked_impl(*this).size; }

std::span<std::byte> Buffer::bytes() {
    const Impl& self = detail::checked_impl(*this);
    // The span covers the requested size, not the mapping, and does not keep the memory alive.
    return {self.buffer->contents, self.size};
}

std::span<const std::byte> Buffer::bytes() const {
    const Impl& self = detail::checked_impl(*this);
    return {self.buffer->contents, self.size};
}

const std::string& Buffer::name() const { return detail::checked_impl(*this).name; }

Result<Buffer> Device::create_buffer(std::size_t size, std::string name) {
    const Impl& self = detail::checked_impl(*this);
    if (Status valid =
            detail::check_buffer_size("buffer", "size", size, self.info.max_buffer_length);
        !valid) {
        return std::move(valid).error();
    }
    std::optional<PageAlignedBuffer> memory;
    // An injected fault leaves `memory` empty, so it takes the same out_of_memory path as a failed
    // allocation.
    if (!self.device->fault(FaultPoint::buffer)) memory = detail::allocate_device_memory(size);
    if (!memory) {
        return Error(ErrorCode::out_of_memory,
                     fmt::format("cannot allocate buffer '{}' of {} bytes", name, size))
            .with_detail("requested_bytes", static_cast<std::int64_t>(size));
    }
    auto buffer = std::make_shared<detail::BufferMemory>();
    buffer->label = name;
    // The address and the mapped size are read before the next step moves the PageAlignedBuffer
    // away; `contents` relies on the move keeping the pages where they are.
    buffer->contents = memory->data();
    buffer->mapped = memory->mapped_size();
    buffer->memory = std::make_shared<const PageAlignedBuffer>(std::move(*memory));
    auto impl = std::make_unique<Buffer::Impl>();
    impl->buffer = std::move(buffer);
    impl->size = size;
    impl->name = std::move(name);
    return Buffer(std::move(impl));
}

// Takes the memory by value, so it is given up by the caller even when wrapping fails.
Result<Buffer> Device::wrap_buffer(PageAlignedBuffer memory, std::string name) {
    return wrap_shared_buffer(std::make_shared<const PageAlignedBuffer>(std::move(memory)),
                              std::move(name));
}

Result<Buffer> Device::wrap_shared_buffer(std::shared_ptr<const PageAlignedBuffer> memory,
                                          std::string name) {
    PALOMIR_CHECK(memory != nullptr, "wrapped memory exists");
    const Impl& self = detail::checked_impl(*this);
    const std::uint64_t mapped = memory->mapped_size();
    // The limit applies to the whole mapping: 5000 bytes in an 8192-byte mapping are refused under
    // a limit of 8000. Either case fails check_buffer_size, which is what makes the unconditional
    // error() below valid.
    if (memory->size() == 0 || mapped > self.info.max_buffer_length) {
        return detail::check_buffer_size("wrapped memory", "memory",
                                         memory->size() == 0 ? 0 : mapped,
                                         self.info.max_buffer_length)
            .error();
    }
    if (self.device->fault(FaultPoint::wrap_buffer)) {
        return Error(ErrorCode::internal,
                     fmt::format("the device did not accept {} bytes of page-aligned memory for "
                                 "buffer '{}'",
                                 mapped, name))
            .with_detail("buffer", name);
    }
    auto buffer = std::make_shared<detail::BufferMemory>();
    buffer->label = name;
    // Device memory is writable by kernels whatever the CPU side promised;
    // callers wrap memory they mean kernels to read.
    buffer->contents = const_cast<std::byte*>(memory->data());
    buffer->mapped = mapped;
    // Read before `memory` is moved from, since the pointer is null afterwards.
    const std::size_t size = memory->size();
    buffer->memory = std::move(memory);
    auto impl = std::make_unique<Buffer::Impl>();
    impl->buffer = std::move(buffer);
    impl->size = size;
    impl->name = std::move(name);
    return Buffer(std::move(impl));
}

}  // namespace palomir::gpu
