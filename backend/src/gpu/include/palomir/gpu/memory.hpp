#pragma once

// Memory objects of the compute layer: buffers, textures and placement heaps,
// and the values that describe them. All memory is page-aligned host memory
// that the layer's kernels read and write in place.
//
// Ownership: each Buffer, Texture and Heap owns its memory from creation to
// destruction; a texture placed in a heap keeps the heap's memory alive, and a
// buffer that wraps shared page-aligned memory keeps that memory alive. A
// surface texture owns one reference to its Surface.
// Threads: the handles take no lock. A handle is used by one thread at a time;
// CPU access to a buffer's bytes or a shared texture's pixels waits for no
// device work, so read results only after CommandQueue::submit_and_wait has
// returned for the work that wrote them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/objects.hpp"

namespace palomir {
class Surface;
}

namespace palomir::gpu {

enum class PixelFormat : std::uint8_t {
    rgba32_float = 0,  // 16 bytes per pixel
    rgba16_float = 1,  // 8 bytes per pixel
    r32_float = 2,     // 4 bytes per pixel; not for surface textures
};

// 16, 8 or 4; ends the process for a value outside the enumeration.
std::size_t bytes_per_pixel(PixelFormat format);

enum class StorageMode : std::uint8_t {
    shared = 0,       // the CPU reads and writes the pixels too
    gpu_private = 1,  // only kernels and copies touch them
};

enum class TextureUsage : std::uint8_t {
    shader_read = 0,
    shader_write = 1,
    shader_read_write = 2,
};

struct TextureDescriptor {
    std::uint32_t width = 0;   // 1 to DeviceInfo::max_texture_size
    std::uint32_t height = 0;  // same range
    PixelFormat format = PixelFormat::rgba32_float;
    StorageMode storage = StorageMode::shared;
    TextureUsage usage = TextureUsage::shader_read;
    std::string name;  // used in every message about the texture
};

struct HeapDescriptor {
    std::size_t size = 0;  // bytes
    std::string name;
};

// The bytes and the alignment that a texture needs inside a placement heap.
struct HeapAllocation {
    std::size_t size = 0;
    std::size_t alignment = 0;
};

class Buffer {
  public:
    struct Impl;
    explicit Buffer(std::unique_ptr<Impl> impl);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    // The bytes the buffer stands for (for wrapped memory, the requested size,
    // not the whole pages underneath).
    std::size_t size() const;
    std::span<std::byte> bytes();
    std::span<const std::byte> bytes() const;
    const std::string& name() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

class Texture {
  public:
    struct Impl;
    explicit Texture(std::unique_ptr<Impl> impl);
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    ~Texture();

    const TextureDescriptor& descriptor() const;
    // bytes_per_pixel(format) * width * height.
    std::uint64_t pixel_bytes() const;
    // Copy every pixel in or out, rows back to back without padding. Shared
    // storage only, and exactly pixel_bytes() bytes (contract checks). Runs on
    // the calling thread.
    void write_pixels(std::span<const std::byte> pixels);
    void read_pixels(std::span<std::byte> pixels) const;
    // The pixels in place, pixel_bytes() bytes, for reading without a copy.
    // Shared storage with rows back to back (not a surface texture) only
    // (contract checks).
    std::span<const std::byte> pixels() const;
    // The surface of a surface texture, without a reference for the caller
    // (retain it to keep it beyond the texture), or null.
    Surface* surface() const;
    // A texture over the `width` x `height` rectangle at (x, y) of this one's
    // memory, with its format, storage and usage: kernels and copies that
    // write one write the other, so a result can be rendered in place. The
    // view keeps the memory alive and is resident whenever this texture (or
    // the heap it lies in) is; adding it to a residency set adds the texture
    // it views. The rectangle is not empty and lies within the texture
    // (contract check). A view of a view covers the first texture's memory.
    Texture view(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

class Heap {
  public:
    struct Impl;
    explicit Heap(std::unique_ptr<Impl> impl);
    Heap(Heap&& other) noexcept;
    Heap& operator=(Heap&& other) noexcept;
    ~Heap();

    std::size_t size() const;
    const std::string& name() const;

    // A gpu_private texture over the heap's memory at `offset`, which must be a
    // multiple of the texture's alignment and leave room for the texture
    // (contract checks; Device::heap_texture_allocation gives both). Textures
    // at overlapping offsets share bytes: the caller decides which may.
    Result<Texture> create_texture(const TextureDescriptor& descriptor, std::size_t offset);

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::gpu
