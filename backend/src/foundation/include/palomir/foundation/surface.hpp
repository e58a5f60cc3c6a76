#pragma once

// A picture in shared memory that crosses to the application without a copy:
// the C++ face of the C record palomir_surface (palomir/palomir_surface.h). A
// Surface IS that record, so a Surface* converts to the palomir_surface* the C
// interface hands out, and a reference taken or dropped on either side counts
// the same.
//
// Ownership: a Surface is reference counted and freed by its last release;
// SurfaceRef holds one reference and is the usual way to own one. A plain
// Surface* is a borrowed view, valid while its lender holds a reference.
// Threads: references and the use count may be taken and dropped from any
// thread; the pixels are not guarded (one writer before the picture is lent,
// readers afterwards).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "palomir/foundation/error.hpp"
#include "palomir/palomir_surface.h"

namespace palomir {

enum class SurfacePixelFormat : std::uint32_t {
    rgba16_float = PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT,  // 8 bytes per pixel
    rgba32_float = PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT,  // 16 bytes per pixel
};

// 8 or 16; ends the process for a value outside the enumeration.
std::size_t bytes_per_pixel(SurfacePixelFormat format);

class SurfaceRef;

class Surface : private palomir_surface {
  public:
    // A new zero-filled surface of width x height pixels whose rows start on
    // 64-byte boundaries; the memory is reserved now, so writing it later never
    // faults for lack of memory. Errors: INVALID_ARGUMENT for a zero width or
    // height or a picture too large to address; OUT_OF_MEMORY when the system
    // refuses the memory or the descriptor.
    static Result<SurfaceRef> create(std::uint32_t width, std::uint32_t height,
                                     SurfacePixelFormat format);

    // Maps a surface that another process created, from its descriptor and
    // layout (sent alongside). The descriptor is duplicated; the caller keeps
    // its own. Errors: INVALID_ARGUMENT when the descriptor is not a memfd
    // whose size is sealed against shrinking or is too small for the layout,
    // or when the layout itself is impossible; OUT_OF_MEMORY when the mapping
    // is refused.
    static Result<SurfaceRef> map_descriptor(int fd, std::uint32_t width, std::uint32_t height,
                                             SurfacePixelFormat format,
                                             std::uint64_t bytes_per_row);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::uint32_t width() const { return palomir_surface::width; }
    std::uint32_t height() const { return palomir_surface::height; }
    SurfacePixelFormat pixel_format() const {
        return static_cast<SurfacePixelFormat>(palomir_surface::pixel_format);
    }
    std::uint64_t bytes_per_row() const { return palomir_surface::bytes_per_row; }
    // Borrowed; open while the surface lives.
    int fd() const { return palomir_surface::fd; }
    // The whole mapping: bytes_per_row() * height() bytes of rows, then padding
    // up to a whole page.
    std::span<std::byte> bytes() const {
        return {static_cast<std::byte*>(base), static_cast<std::size_t>(size)};
    }
    // The first byte of row `y` (below height()).
    std::byte* row(std::uint32_t y) const;

    void retain();
    // Gives back one reference; the last one unmaps and frees this surface.
    void release();

    // The use count: a holder that shows or reads the picture marks it in use,
    // and the renderer does not reuse a surface while it is.
    void increment_use_count();
    // Ends the process when the count is already 0.
    void decrement_use_count();
    bool is_in_use() const { return palomir_surface_is_in_use(this); }

    // The same object as the C record.
    palomir_surface* c_surface() { return this; }
    const palomir_surface* c_surface() const { return this; }

  private:
    // Surfaces live in malloc'ed storage and are freed by C code as the plain
    // record (so a Surface stays trivially destructible); only create and
    // map_descriptor make them.
    Surface(void* base, std::uint64_t size, std::uint64_t bytes_per_row, int fd,
            std::uint32_t width, std::uint32_t height, SurfacePixelFormat format);

    static Result<SurfaceRef> adopt(int fd, std::uint64_t size, std::uint32_t width,
                                    std::uint32_t height, SurfacePixelFormat format,
                                    std::uint64_t bytes_per_row);
};

// Owns one reference to a Surface, or none. Copying retains, destroying
// releases. One SurfaceRef is used by one thread at a time; separate SurfaceRefs
// to the same surface may be used on different threads.
class SurfaceRef {
  public:
    SurfaceRef() = default;
    // Takes a new reference to `surface` (null gives an empty SurfaceRef).
    static SurfaceRef retain(Surface* surface);

    SurfaceRef(const SurfaceRef& other) : SurfaceRef(retain(other.surface_)) {}
    SurfaceRef(SurfaceRef&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}
    SurfaceRef& operator=(SurfaceRef other) noexcept {
        std::swap(surface_, other.surface_);
        return *this;
    }
    ~SurfaceRef() { reset(); }

    // Drops the reference, if any.
    void reset();

    Surface* get() const { return surface_; }
    Surface* operator->() const { return surface_; }
    Surface& operator*() const { return *surface_; }
    explicit operator bool() const { return surface_ != nullptr; }

  private:
    friend class Surface;
    // Adopts a reference the caller already holds.
    explicit SurfaceRef(Surface* adopted) : surface_(adopted) {}

    Surface* surface_ = nullptr;
};

}  // namespace palomir
