/*
 * Creates textures over four kinds of memory and copies their pixels to and from the CPU. Each
 * creator validates the descriptor or rectangle, gets a TextureMemory from texture_memory, then
 * sets its owner and base address: own pages, a surface, a range of a heap, or part of another
 * texture. make_texture wraps the result in a handle. Pixel access relies on `base` and
 * `bytes_per_row` alone, so it works alike for each kind, provided the storage is shared.
 */
#include <fmt/format.h>

#include <cstring>

#include "metal_objects.hpp"

namespace palomir::gpu {

namespace {

// Fills in the shape but leaves `base` null and no owner set; the caller must supply both. The row
// length assumes rows back to back, so creators whose rows lie further apart overwrite it. At 16
// bytes per pixel, a width of 100 gives 1600.
std::shared_ptr<detail::TextureMemory> texture_memory(const TextureDescriptor& descriptor) {
    auto texture = std::make_shared<detail::TextureMemory>();
    texture->label = descriptor.name;
    texture->width = descriptor.width;
    texture->height = descriptor.height;
    texture->format = descriptor.format;
    texture->bytes_per_row = std::uint64_t{bytes_per_pixel(descriptor.format)} * descriptor.width;
    return texture;
}

// `surface` is null except for surface textures, and it is what Texture::surface later returns.
Texture make_texture(std::shared_ptr<detail::TextureMemory> memory,
                     const TextureDescriptor& descriptor, SurfaceRef surface) {
    auto impl = std::make_unique<Texture::Impl>();
    impl->texture = std::move(memory);
    impl->descriptor = descriptor;
    impl->surface = std::move(surface);
    return Texture(std::move(impl));
}

}  // namespace

Texture::Texture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->texture, "a Texture needs a device texture");
}

Texture::Texture(Texture&& other) noexcept = default;
Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}
Texture::~Texture() = default;

const TextureDescriptor& Texture::descriptor() const {
    return detail::checked_impl(*this).descriptor;
}

// Computed from the descriptor, so gaps between rows are not counted, and a view counts just its
// own rectangle.
std::uint64_t Texture::pixel_bytes() const {
    return detail::texture_bytes(detail::checked_impl(*this).descriptor);
}

void Texture::write_pixels(std::span<const std::byte> pixels) {
    const Impl& self = detail::checked_impl(*this);
    PALOMIR_CHECK(self.descriptor.storage == StorageMode::shared,
                  "Texture::write_pixels requires shared storage");
    // The row loop has no bounds test of its own and relies on this exact size.
    PALOMIR_CHECK(pixels.size() == pixel_bytes(),
                  "Texture::write_pixels needs exactly pixel_bytes() bytes");
    const detail::TextureMemory& memory = *self.texture;
    const std::size_t row_bytes = bytes_per_pixel(memory.format) * memory.width;
    // Goes row by row because the texture's rows may lie further apart than the caller's packed
    // ones. For a view 10 pixels wide in a texture 100 wide, at 16 bytes per pixel, each step
    // copies 160 bytes but advances 1600 in the texture.
    for (std::uint32_t y = 0; y < memory.height; ++y) {
        std::memcpy(memory.base + y * memory.bytes_per_row, pixels.data() + y * row_bytes,
                    row_bytes);
    }
}

void Texture::read_pixels(std::span<std::byte> pixels) const {
    const Impl& self = detail::checked_impl(*this);
    PALOMIR_CHECK(self.descriptor.storage == StorageMode::shared,
                  "Texture::read_pixels requires shared storage");
    PALOMIR_CHECK(pixels.size() == pixel_bytes(),
                  "Texture::read_pixels needs exactly pixel_bytes() bytes");
    const detail::TextureMemory& memory = *self.texture;
    const std::size_t row_bytes = bytes_per_pixel(memory.format) * memory.width;
    // The reverse of write_pixels: strided rows in the texture, packed rows in `pixels`.
    for (std::uint32_t y = 0; y < memory.height; ++y) {
        std::memcpy(pixels.data() + y * row_bytes, memory.base + y * memory.bytes_per_row,
                    row_bytes);
    }
}

// Gives direct access to the texture's memory without a copy, so the span must not be used after
// that memory is released.
std::span<const std::byte> Texture::pixels() const {
    const Impl& self = detail::checked_impl(*this);
    PALOMIR_CHECK(self.descriptor.storage == StorageMode::shared,
                  "Texture::pixels requires shared storage");
    const detail::TextureMemory& memory = *self.texture;
    // One span cannot skip gaps between rows. A view narrower than its texture fails here, even
    // with a single row, and has to go through read_pixels.
    PALOMIR_CHECK(memory.bytes_per_row == bytes_per_pixel(memory.format) * memory.width,
                  "Texture::pixels requires rows back to back");
    return {memory.base, pixel_bytes()};
}

// The pointer is borrowed from the handle. It is null for a view too, even a view of a surface
// texture.
Surface* Texture::surface() const { return detail::checked_impl(*this).surface.get(); }

Texture Texture::view(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height) const {
    const Impl& self = detail::checked_impl(*this);
    const detail::TextureMemory& memory = *self.texture;
    // Widened to 64 bits so that the sums cannot wrap: x = 4294967295 with width 2 would come to 1
    // in 32 bits and pass.
    PALOMIR_CHECK(
        width > 0 && height > 0 && std::uint64_t{x} + width <= memory.width &&
            std::uint64_t{y} + height <= memory.height,
        fmt::format("a view of {}x{} at ({}, {}) lies within texture '{}' of {}x{}", width, height,
                    x, y, self.descriptor.name, memory.width, memory.height));
    // Storage, format and the other fields carry over, so a view of a shared texture can be read
    // and written by the CPU as well.
    TextureDescriptor descriptor = self.descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.name =
        fmt::format("{} ({}x{} at {}, {})", self.descriptor.name, width, height, x, y);
    auto view = texture_memory(descriptor);
    // Gives the view the same `tracked` memory as its texture, so commands on either are ordered
    // against each other.
    view->heap = memory.heap;
    // A view of a view refers straight to the underlying texture, which keeps `viewed` one level
    // deep. The shared pointer also keeps the pixels alive after the original handle is gone.
    view->viewed = memory.viewed ? memory.viewed : self.texture;
    // Replaces the packed row length: the view steps through memory by the full rows of the
    // texture it covers.
    view->bytes_per_row = memory.bytes_per_row;
    // `memory.base` already includes the offset of an outer view, so nested views add up. With
    // rows of 1600 bytes and 16 bytes per pixel, (2, 3) lies 3 * 1600 + 2 * 16 = 4832 bytes
    // further on.
    view->base =
        memory.base + y * memory.bytes_per_row + std::uint64_t{x} * bytes_per_pixel(memory.format);
    return make_texture(std::move(view), descriptor, {});
}

Result<Texture> Device::create_texture(const TextureDescriptor& descriptor) {
    const Impl& self = detail::checked_impl(*this);
    // A size out of range is an ordinary error for the caller, whereas the descriptor check after
    // it ends the process.
    if (Status size = detail::check_texture_size(descriptor, self.info.max_texture_size); !size) {
        return std::move(size).error();
    }
    detail::check_descriptor_values(descriptor);
    const std::uint64_t bytes = detail::texture_bytes(descriptor);
    std::optional<PageAlignedBuffer> pixels;
    // Every pixel of a texture is written before it is read, so its memory
    // may be a released texture's.
    if (!self.device->fault(FaultPoint::texture)) {
        pixels = detail::allocate_device_memory(bytes, BulkContent::written_in_full);
    }
    if (!pixels) {
        return Error(
                   ErrorCode::out_of_memory,
                   fmt::format("cannot allocate texture '{}' of {} bytes", descriptor.name, bytes))
            .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
    }
    auto memory = texture_memory(descriptor);
    memory->own = std::move(*pixels);
    // Taken from `own` after the move, since that is the buffer that lives as long as the texture.
    memory->base = memory->own.data();
    return make_texture(std::move(memory), descriptor, {});
}

Result<Texture> Device::create_surface_texture(const TextureDescriptor& descriptor) {
    const Impl& self = detail::checked_impl(*this);
    if (Status size = detail::check_texture_size(descriptor, self.info.max_texture_size); !size) {
        return std::move(size).error();
    }
    PALOMIR_CHECK(descriptor.storage == StorageMode::shared,
                  "surface textures must use StorageMode::shared");
    PALOMIR_CHECK(
        descriptor.format == PixelFormat::rgba16_float ||
            descriptor.format == PixelFormat::rgba32_float,
        "surface textures support PixelFormat::rgba16_float and PixelFormat::rgba32_float");
    detail::check_descriptor_values(descriptor);
    // The check above leaves two formats, so anything but rgba32_float is rgba16_float here.
    const SurfacePixelFormat format = descriptor.format == PixelFormat::rgba32_float
                                          ? SurfacePixelFormat::rgba32_float
                                          : SurfacePixelFormat::rgba16_float;
    const std::uint64_t bytes = detail::texture_bytes(descriptor);
    // Starts as a failure, so an injected fault is reported just like a failed allocation.
    Result<SurfaceRef> surface = Error(ErrorCode::out_of_memory, "injected");
    if (!self.device->fault(FaultPoint::surface)) {
        surface = Surface::create(descriptor.width, descriptor.height, format);
    }
    if (!surface) {
        return Error(ErrorCode::out_of_memory,
                     fmt::format("cannot allocate surface texture '{}' of {} bytes",
                                 descriptor.name, bytes))
            .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
    }
    // Simulates a failure after the surface exists; returning releases the surface again.
    if (self.device->fault(FaultPoint::surface_texture)) {
        return Error(ErrorCode::internal, "the device did not create a texture for a surface")
            .with_detail("texture", descriptor.name);
    }
    auto memory = texture_memory(descriptor);
    // Two references are kept: this one ties the pixels to the device memory, and the handle's
    // serves Texture::surface. It is copied before the last line moves the original away.
    memory->surface = *surface;
    memory->base = (*surface)->bytes().data();
    // The surface decides its own row length, which need not equal the packed one.
    memory->bytes_per_row = (*surface)->bytes_per_row();
    return make_texture(std::move(memory), descriptor, std::move(surface).value());
}

// Tells a caller how much of a heap a texture takes, by the same rounding Heap::create_texture
// applies. A 100x10 texture at 16 bytes per pixel has 16000 bytes and takes 16128, the next
// multiple of 256.
Result<HeapAllocation> Device::heap_texture_allocation(const TextureDescriptor& descriptor) const {
    const Impl& self = detail::checked_impl(*this);
    if (Status size = detail::check_texture_size(descriptor, self.info.max_texture_size); !size) {
        return std::move(size).error();
    }
    PALOMIR_CHECK(descriptor.storage == StorageMode::gpu_private,
                  "heap textures must use StorageMode::gpu_private");
    detail::check_descriptor_values(descriptor);
    return HeapAllocation{
        .size = align_up(detail::texture_bytes(descriptor), detail::k_heap_alignment),
        .alignment = detail::k_heap_alignment};
}

// Places a texture at a caller-chosen offset without reserving the range. Overlap with other
// textures is not tested: aliased textures share bytes, and ordering their use goes by the heap as
// a whole.
Result<Texture> Heap::create_texture(const TextureDescriptor& descriptor, std::size_t offset) {
    const Impl& self = detail::checked_impl(*this);
    if (Status size = detail::check_texture_size(descriptor, self.max_texture_size); !size) {
        return std::move(size).error();
    }
    PALOMIR_CHECK(descriptor.storage == StorageMode::gpu_private,
                  "heap textures must use StorageMode::gpu_private");
    detail::check_descriptor_values(descriptor);
    const struct {
        std::size_t size;
        std::size_t align;
    } requirement{align_up(detail::texture_bytes(descriptor), detail::k_heap_alignment),
                  detail::k_heap_alignment};
    const std::size_t heap_size = self.heap->size;
    PALOMIR_CHECK(offset % requirement.align == 0,
                  fmt::format("heap texture offset {} is not a multiple of the texture's "
                              "alignment {}",
                              offset, requirement.align));
    // Compares with the space left instead of adding, which could overflow; testing `offset` first
    // keeps the subtraction from wrapping. In a heap of 65536 bytes, 16128 bytes fit at offset
    // 49152 (16384 left) but not at 49664 (15872 left).
    PALOMIR_CHECK(offset <= heap_size && requirement.size <= heap_size - offset,
                  fmt::format("a heap texture of {} bytes at offset {} does not end within heap "
                              "'{}' of {} bytes",
                              requirement.size, offset, self.name, heap_size));
    if (self.device->fault(FaultPoint::heap_texture)) {
        return Error(ErrorCode::internal, "the device did not create a texture in a placement heap")
            .with_detail("heap", self.name)
            .with_detail("texture", descriptor.name);
    }
    auto memory = texture_memory(descriptor);
    // Shares ownership, so the texture stays valid after the Heap handle is destroyed.
    memory->heap = self.heap;
    memory->base = self.heap->memory.data() + offset;
    return make_texture(std::move(memory), descriptor, {});
}

}  // namespace palomir::gpu
