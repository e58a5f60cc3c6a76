/*
 * Builds float pixel surfaces in shared memory for the viewport tests and lets a test write pixels
 * and watch the counts. makeSurface maps the memory and fills in the record, setPixel and fill
 * write through that mapping, and TestSurface owns the first reference and releases it when it
 * goes out of scope.
 */
#pragma once

// Surfaces on a memfd, as the backend makes them, filled by the test. The
// test holds one reference; the last release unmaps and frees the record.

#include <qfloat16.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "palomir/client/palomir_frame.hpp"
#include "palomir/palomir_surface.h"

namespace palomir::viewport::testing {

// Stored as given, without clamping or premultiplying, so a test passes colours in the form the
// surface should hold.
struct Rgba {
    float r, g, b, a;
};

// A surface of `format`; rows are padded to a multiple of 64 bytes. An
// unknown format is laid out with 8 bytes a pixel.
inline palomir_surface* makeSurface(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t format) {
    const std::uint64_t pixel = format == PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT ? 16 : 8;
    // Ten half-float pixels take 80 bytes and are padded to 128, so code that assumes tightly
    // packed rows reads wrong pixels.
    const std::uint64_t row = (width * pixel + 63) / 64 * 64;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: three such rows are 384 bytes and take one page.
    const std::uint64_t size = (row * height + page - 1) / page * page;
    const int fd = ::memfd_create("viewport-test", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) std::abort();
    // Zeroed, so fields not set below, use_count among them, start at zero.
    auto* surface = static_cast<palomir_surface*>(std::calloc(1, sizeof(palomir_surface)));
    surface->base = base;
    surface->size = size;
    surface->bytes_per_row = row;
    surface->fd = fd;
    surface->width = width;
    surface->height = height;
    surface->pixel_format = format;
    surface->references = 1;
    return surface;
}

// The caller keeps x and y inside the surface. Rows are found by bytes_per_row, not by width,
// because of the padding.
inline void setPixel(palomir_surface* surface, std::uint32_t x, std::uint32_t y, Rgba c) {
    auto* row = static_cast<unsigned char*>(surface->base) + y * surface->bytes_per_row;
    if (surface->pixel_format == PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT) {
        const float values[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(row + x * 16, values, 16);
    } else {
        // Rounds to the nearest half float, so reading a pixel back may not give exactly the value
        // passed in.
        const qfloat16 values[4] = {qfloat16(c.r), qfloat16(c.g), qfloat16(c.b), qfloat16(c.a)};
        std::memcpy(row + x * 8, values, 8);
    }
}

inline void fill(palomir_surface* surface,
                 const std::function<Rgba(std::uint32_t, std::uint32_t)>& at) {
    for (std::uint32_t y = 0; y < surface->height; ++y)
        for (std::uint32_t x = 0; x < surface->width; ++x) setPixel(surface, x, y, at(x, y));
}

// The test's reference, held apart from any use.
struct TestSurface {
    palomir_surface* record;
    TestSurface(std::uint32_t width, std::uint32_t height,
                std::uint32_t format = PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT)
        : record(makeSurface(width, height, format)) {}
    // Gives up only the test's own reference; the record stays while others hold theirs.
    ~TestSurface() { palomir_surface_release(record); }
    TestSurface(const TestSurface&) = delete;
    TestSurface& operator=(const TestSurface&) = delete;

    void fillWith(Rgba c) {
        fill(record, [&](std::uint32_t, std::uint32_t) { return c; });
    }
    std::shared_ptr<client::SurfaceUse> use() const {
        return std::make_shared<client::SurfaceUse>(record);
    }
    // Read atomically, since another thread may change the counts while a test looks at them.
    std::uint32_t useCount() const { return __atomic_load_n(&record->use_count, __ATOMIC_ACQUIRE); }
    std::uint32_t references() const {
        return __atomic_load_n(&record->references, __ATOMIC_ACQUIRE);
    }
};

}  // namespace palomir::viewport::testing
