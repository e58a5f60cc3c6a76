#ifndef PALOMIR_PALOMIR_SURFACE_H
#define PALOMIR_PALOMIR_SURFACE_H

/*
 * A picture in shared memory: a memfd block mapped read-write into this
 * process, with its size, pixel format and row pitch. The backend renders
 * viewport frames into surfaces and hands them to the application without a
 * copy; another process can map the same memory from the descriptor.
 *
 * This header is plain C (C11 or C++) and needs no library symbol: every
 * function below is static inline, so a program that loads the backend library
 * reads, retains and releases surfaces without linking anything but libc.
 *
 * Ownership: the backend creates a surface with malloc and holds one
 * reference. Whoever keeps a surface beyond the call that lent it to them takes
 * a reference with palomir_surface_retain and gives it back with
 * palomir_surface_release; the release that drops the last reference, on
 * either side, unmaps the memory, closes the descriptor and frees the record.
 * A surface lent to a callback without a reference is valid only while that
 * callback runs.
 *
 * Threads: the counters are atomic, so retain, release and the use count may
 * be called from any thread at once. The pixels themselves are not guarded:
 * the backend writes a picture before it lends it out and does not write a
 * surface that is in use.
 *
 * The fields are the layout the backend and the receiver share; read them
 * through the accessors and never write them.
 */

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats, each valued as its four-character code (first character in
 * the highest byte). Channels are in the order R, G, B, A in memory. */
enum {
    /* 4 x 16-bit half float, 8 bytes per pixel: "RGhA". */
    PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT = 0x52476841,
    /* 4 x 32-bit float, 16 bytes per pixel: "RGfA". */
    PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT = 0x52476641
};

typedef struct palomir_surface {
    /* Start of the mapping, page-aligned; pixel (x, y) begins at
     * base + y * bytes_per_row + x * bytes per pixel. */
    void* base;
    /* Bytes mapped at base and held by the descriptor: at least
     * bytes_per_row * height (whole pages for surfaces the backend creates). */
    uint64_t size;
    /* Bytes from the start of one row to the start of the next. */
    uint64_t bytes_per_row;
    /* The memfd behind the mapping, close-on-exec, its size sealed. */
    int32_t fd;
    uint32_t width;
    uint32_t height;
    /* One of PALOMIR_PIXEL_FORMAT_*. */
    uint32_t pixel_format;
    /* Atomic. References held; the record lives while it is above 0. */
    uint32_t references;
    /* Atomic. How many holders currently show or read the picture; the
     * backend renders only into surfaces whose use count is 0. Counts uses in
     * this process only. */
    uint32_t use_count;
} palomir_surface;

#ifdef __cplusplus
static_assert(sizeof(palomir_surface) == 48, "palomir_surface is 48 bytes");
#else
_Static_assert(sizeof(palomir_surface) == 48, "palomir_surface is 48 bytes");
#endif

static inline void* palomir_surface_base(const palomir_surface* surface) { return surface->base; }
static inline uint64_t palomir_surface_size(const palomir_surface* surface) {
    return surface->size;
}
static inline uint64_t palomir_surface_bytes_per_row(const palomir_surface* surface) {
    return surface->bytes_per_row;
}
/* Borrowed: stays open while the surface lives. Duplicate it to keep it or to
 * send it to another process. */
static inline int palomir_surface_fd(const palomir_surface* surface) { return surface->fd; }
static inline uint32_t palomir_surface_width(const palomir_surface* surface) {
    return surface->width;
}
static inline uint32_t palomir_surface_height(const palomir_surface* surface) {
    return surface->height;
}
static inline uint32_t palomir_surface_pixel_format(const palomir_surface* surface) {
    return surface->pixel_format;
}

/* Takes one more reference. The caller must hold a reference or be inside the
 * callback that lent the surface. */
static inline void palomir_surface_retain(palomir_surface* surface) {
    __atomic_fetch_add(&surface->references, 1, __ATOMIC_RELAXED);
}

/* Gives back one reference; the last one unmaps, closes and frees the surface.
 * NULL does nothing. */
static inline void palomir_surface_release(palomir_surface* surface) {
    if (surface == NULL) return;
    /* Release so this holder's accesses happen before the unmapping; acquire so
     * the last holder sees everyone else's. */
    if (__atomic_sub_fetch(&surface->references, 1, __ATOMIC_ACQ_REL) != 0) return;
    munmap(surface->base, (size_t)surface->size);
    close(surface->fd);
    free(surface);
}

/* Marks one more use of the picture (for example while it is on screen). Each
 * increment is balanced by one decrement, by a holder of a reference. */
static inline void palomir_surface_increment_use_count(palomir_surface* surface) {
    __atomic_fetch_add(&surface->use_count, 1, __ATOMIC_ACQ_REL);
}
static inline void palomir_surface_decrement_use_count(palomir_surface* surface) {
    __atomic_fetch_sub(&surface->use_count, 1, __ATOMIC_ACQ_REL);
}
/* Nonzero while some holder marks the picture in use. */
static inline int palomir_surface_is_in_use(const palomir_surface* surface) {
    return __atomic_load_n(&surface->use_count, __ATOMIC_ACQUIRE) != 0;
}

#ifdef __cplusplus
}
#endif

#endif /* PALOMIR_PALOMIR_SURFACE_H */
