/*
 * Creates reference-counted pixel surfaces backed by a sealed memfd, so that a descriptor can
 * share the picture with another process. create makes and reserves new memory, while
 * map_descriptor checks a given descriptor against the claimed layout and duplicates it; both end
 * in adopt, which maps the memory and builds the record. That record has the exact layout of the C
 * one, and its counts are changed in place through the C functions or atomics. SurfaceRef holds
 * one reference and drops it on reset.
 */
#include "palomir/foundation/surface.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir {

// C code frees a surface as the plain record, so the C++ object must be exactly
// that record and need no destructor.
static_assert(sizeof(Surface) == sizeof(palomir_surface));
static_assert(std::is_standard_layout_v<Surface>);
static_assert(std::is_trivially_destructible_v<Surface>);

namespace {

// Rows start on cache-line boundaries so that row-wise vector loops never split
// a line between two rows.
constexpr std::uint64_t k_row_alignment = 64;

// Mappings and descriptor sizes are signed 64-bit on Linux.
constexpr std::uint64_t k_max_bytes = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

Error system_failure(std::string message, int error_number) {
    return Error(ErrorCode::out_of_memory, std::move(message))
        .with_detail("errno", static_cast<std::int64_t>(error_number))
        .with_detail("reason", std::system_category().message(error_number));
}

// The bytes that height rows of bytes_per_row take, rounded up to whole pages;
// an error when that is not addressable.
Result<std::uint64_t> picture_bytes(std::uint32_t width, std::uint32_t height,
                                    std::uint64_t bytes_per_row) {
    if (width == 0 || height == 0) {
        return invalid_argument(width == 0 ? "width" : "height", "zero",
                                "a surface is at least one pixel wide and one pixel high");
    }
    const std::uint64_t page = PageAlignedBuffer::page_size();
    std::uint64_t rows = 0;
    // The multiplication is tested for overflow first, and staying a page below k_max_bytes leaves
    // room for the rounding in the return and for a later cast to off_t.
    if (__builtin_mul_overflow(bytes_per_row, std::uint64_t{height}, &rows) ||
        rows > k_max_bytes - page) {
        return invalid_argument("height", "too large", "a surface of this size cannot be addressed")
            .with_detail("width", static_cast<std::int64_t>(width))
            .with_detail("height", static_cast<std::int64_t>(height));
    }
    return (rows + page - 1) / page * page;
}

}  // namespace

std::size_t bytes_per_pixel(SurfacePixelFormat format) {
    switch (format) {
        case SurfacePixelFormat::rgba16_float:
            return 8;
        case SurfacePixelFormat::rgba32_float:
            return 16;
    }
    PALOMIR_CHECK(false, "a surface pixel format is one of the enumeration");
    return 0;
}

Surface::Surface(void* base, std::uint64_t size, std::uint64_t bytes_per_row, int fd,
                 std::uint32_t width, std::uint32_t height, SurfacePixelFormat format)
    : palomir_surface{
          base, size, bytes_per_row, fd, width, height, static_cast<std::uint32_t>(format), 1, 0} {}

// The order of steps matters: the memory gets its full size before F_SEAL_GROW forbids growth, and
// the seals are in place before the surface, and with it the descriptor, reaches a caller.
Result<SurfaceRef> Surface::create(std::uint32_t width, std::uint32_t height,
                                   SurfacePixelFormat format) {
    // Widened to 64 bits first, so no 32-bit width can overflow the row. 100 rgba16_float pixels
    // pack into 800 bytes and get a stride of 832, thirteen cache lines; a zero width gives 0 here
    // and is rejected by picture_bytes.
    const std::uint64_t packed_row = std::uint64_t{width} * bytes_per_pixel(format);
    const std::uint64_t bytes_per_row =
        (packed_row + k_row_alignment - 1) / k_row_alignment * k_row_alignment;
    Result<std::uint64_t> size = picture_bytes(width, height, bytes_per_row);
    if (!size.ok()) return std::move(size).error();

    OwnedDescriptor fd(::memfd_create("palomir-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0) return system_failure("cannot create the memory of a surface", errno);
    // Reserving the pages now turns a lack of memory into this error instead of
    // a SIGBUS at the first write.
    if (const int failed = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(*size)); failed != 0) {
        return system_failure("cannot reserve the memory of a surface", failed)
            .with_detail("requested_bytes", static_cast<std::int64_t>(*size));
    }
    // A process the descriptor is sent to cannot shrink the memory under this
    // process's mapping.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        return system_failure("cannot seal the memory of a surface", errno);
    }
    return adopt(fd.release(), *size, width, height, format, bytes_per_row);
}

Result<SurfaceRef> Surface::map_descriptor(int fd, std::uint32_t width, std::uint32_t height,
                                           SurfacePixelFormat format, std::uint64_t bytes_per_row) {
    if (bytes_per_row < std::uint64_t{width} * bytes_per_pixel(format)) {
        return invalid_argument("bytes_per_row", "shorter than a row of pixels",
                                "a surface row holds its pixels");
    }
    Result<std::uint64_t> needed = picture_bytes(width, height, bytes_per_row);
    if (!needed.ok()) return std::move(needed).error();

    // The seal is checked before the size: once shrinking is ruled out, the size fstat reads
    // cannot fall later and leave mapped rows without memory. A descriptor that does not support
    // seals gives a negative result and is refused too.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        return invalid_argument("fd", "not sealed against shrinking",
                                "a surface descriptor is a memfd whose size cannot shrink");
    }
    struct stat status {};
    // picture_bytes has already shown that this product does not overflow. The exact bytes are
    // compared, not the page-rounded size, so a memfd that ends mid-page after the last row is
    // accepted.
    if (::fstat(fd, &status) != 0 || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) < bytes_per_row * height) {
        return invalid_argument("fd", "too small for the picture",
                                "a surface descriptor holds every row of the picture");
    }
    // The surface owns a duplicate, so the caller's fd stays open and remains the caller's to
    // close. F_DUPFD_CLOEXEC keeps the copy out of programs started by exec.
    OwnedDescriptor own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (own.get() < 0) return system_failure("cannot duplicate a surface descriptor", errno);
    return adopt(own.release(), static_cast<std::uint64_t>(status.st_size), width, height, format,
                 bytes_per_row);
}

Result<SurfaceRef> Surface::adopt(int fd, std::uint64_t size, std::uint32_t width,
                                  std::uint32_t height, SurfacePixelFormat format,
                                  std::uint64_t bytes_per_row) {
    // Owning the descriptor from the first line closes it on each failure below; only the finished
    // record takes it over through release.
    OwnedDescriptor owned(fd);
    void* base =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        return system_failure("cannot map the memory of a surface", errno)
            .with_detail("requested_bytes", static_cast<std::int64_t>(size));
    }
    void* storage = std::malloc(sizeof(Surface));
    if (storage == nullptr) {
        ::munmap(base, static_cast<std::size_t>(size));
        return Error(ErrorCode::out_of_memory, "cannot allocate the record of a surface");
    }
    auto* surface =
        new (storage) Surface(base, size, bytes_per_row, owned.release(), width, height, format);
    return SurfaceRef(surface);
}

// Rows lie a full stride apart, padding included: with a stride of 832, row 2 starts at byte 1664.
std::byte* Surface::row(std::uint32_t y) const {
    PALOMIR_CHECK(y < height(), "a surface row lies within the picture");
    return static_cast<std::byte*>(base) + std::uint64_t{y} * bytes_per_row();
}

void Surface::retain() { palomir_surface_retain(this); }

void Surface::release() { palomir_surface_release(this); }

void Surface::increment_use_count() { palomir_surface_increment_use_count(this); }

void Surface::decrement_use_count() {
    // The fetch returns the count before the subtraction, so 0 here means a decrement without a
    // matching increment.
    const std::uint32_t before = __atomic_fetch_sub(&use_count, 1, __ATOMIC_ACQ_REL);
    PALOMIR_CHECK(before != 0, "a surface's use count is decremented only after an increment");
}

// Wrapping the pointer takes over a reference without adding one, so the count is raised first;
// null gives an empty SurfaceRef.
SurfaceRef SurfaceRef::retain(Surface* surface) {
    if (surface != nullptr) surface->retain();
    return SurfaceRef(surface);
}

void SurfaceRef::reset() {
    // surface_ is cleared before release runs, so the reference is given back once however often
    // reset is called.
    if (surface_ != nullptr) std::exchange(surface_, nullptr)->release();
}

}  // namespace palomir
