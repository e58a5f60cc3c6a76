#pragma once

// Memory for large buffers that are written in full right after they are
// made: whole files, decoded photos, rendered pictures, the render's images.
// On these machines the first touch of fresh memory costs far more than
// writing it, so such buffers are never zero-filled by us.
//
// Only the memory a render writes and reads over and over (its heaps, which
// every segment's nodes place their images in) asks for transparent huge
// pages (BulkPages::huge), from 2 MiB on and mapped from a huge-page
// boundary, so that only its last part below a huge page is left to small
// pages: there each TLB entry reaches 512 times as far. Everything else is
// written once and read a few times in order, and keeps the system's small
// pages. These virtual machines hand the host every free 2 MiB block a
// moment after it is freed, so a huge page usually comes from memory the
// host has taken back, and its first touch pays the host's faults for all of
// it (about 7 ms a huge page measured, where the small pages a program that
// ran before has just freed cost 2 ms for as much).
//
// Buffers of 2 MiB and more whose every byte is written before any is read
// (BulkContent::written_in_full: the textures a render writes, a file's
// bytes) are not given back to the system when released: the process keeps
// their pages, already touched, and hands them out again to the next such
// buffer, so that a photo rendered after another (an export's next photo)
// writes over pages the system need not clear again. Everything else is
// mapped fresh and unmapped when released, so that a buffer filled bit by bit
// takes memory only as it is filled. What is kept never lets the process hold
// more than it would without it: with the kept buffers in use it never comes
// to more than the most such buffers in use at once; the process's resident
// memory with it stays a margin below the most it held without it, as seen
// at every bulk request and release, and any fresh bulk buffer first makes
// room for all its bytes; and there is a limit. release_kept_bulk_memory
// gives it all back.
//
// Free functions and a stateless allocator: any thread, several at once.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir {

// The least size of a BulkPages::huge buffer that is given the huge-page
// advice: one huge page.
inline constexpr std::size_t k_huge_page_advice_bytes = std::size_t{2} << 20;

// What a bulk buffer is handed out as.
enum class BulkContent {
    // Fresh zeros from the system that take memory only where they are
    // written; unmapped when released. For buffers written bit by bit or in
    // part, and for those that need zeros.
    fresh,
    // Whatever was there: zeros, or what a released buffer wrote. For buffers
    // whose every byte is written before any is read; kept when released.
    written_in_full,
};

// The pages a bulk buffer is backed by.
enum class BulkPages {
    // The system's small pages: a buffer written once and read a few times.
    small,
    // Transparent huge pages from k_huge_page_advice_bytes on, where the
    // system has them: working memory written and read over and over. Only
    // with BulkContent::fresh (kept memory has small pages).
    huge,
};

// A page-aligned buffer of `size` bytes (mapped_size() is `size` rounded up
// to whole pages); from k_huge_page_advice_bytes on a `written_in_full`
// buffer may be memory kept from a released one. The errors of
// PageAlignedBuffer::allocate.
Result<PageAlignedBuffer> allocate_bulk(std::size_t size, BulkContent content = BulkContent::fresh,
                                        BulkPages pages = BulkPages::small);

// The kept memory and what it is kept for, for tests and benchmarks.
struct BulkMemoryUse {
    std::size_t kept_bytes = 0;    // released buffers' memory, kept for the next ones
    std::size_t kept_ranges = 0;   // the pieces it is in
    std::size_t in_use_bytes = 0;  // the buffers handed out and not yet released
    std::size_t peak_bytes = 0;    // the most in use at once since the last release of all
    std::size_t limit_bytes = 0;   // the most that is kept
};
BulkMemoryUse bulk_memory_use();

// Gives every kept piece back to the system and restarts the peak from what
// is in use now; the bytes given back. For the ends of renders and jobs and
// for memory pressure: the next buffers are mapped fresh.
std::size_t release_kept_bulk_memory() noexcept;

// The process is about to take `bytes` of memory of its own outside bulk
// buffers (a library's buffers, say): kept memory makes room for them now,
// as it would at the next request or release once they are held.
void make_room_for_other_memory(std::size_t bytes) noexcept;

// The most that is kept from now on (what is kept above it goes back at
// once); the default is k_default_bulk_keep_limit.
void set_bulk_keep_limit(std::size_t bytes) noexcept;
inline constexpr std::size_t k_default_bulk_keep_limit = std::size_t{1} << 30;

// The room below the most the process held without kept memory that kept
// memory leaves free (taking effect at the next request or release): the
// rest of the process grows between the moments the bound is checked (its
// small buffers, pages written bit by bit), and in an export by no more than
// a few MiB at once. The default is k_default_bulk_keep_room.
void set_bulk_keep_room(std::size_t bytes) noexcept;
inline constexpr std::size_t k_default_bulk_keep_room = std::size_t{16} << 20;

namespace detail {

// `bytes` bytes aligned for any fundamental type, from a fresh mapping of
// small pages from k_huge_page_advice_bytes on and from the heap below.
// Throws std::bad_alloc when the memory cannot be had.
void* allocate_bulk_bytes(std::size_t bytes);

// Gives back what allocate_bulk_bytes(bytes) returned.
void release_bulk_bytes(void* start, std::size_t bytes) noexcept;

// Keeps the memory of a PageAlignedBuffer that allocate_bulk handed out as
// `written_in_full` (its mapped size) for the next such buffers.
void give_back_bulk_memory(std::byte* start, std::size_t mapped_size) noexcept;

}  // namespace detail

// A std::vector allocator for buffers that are written in full after they are
// sized: resize() and the size constructor leave new elements
// default-initialised (unwritten, for numbers) instead of zero-filling them,
// and large buffers come from mappings of their own. Values passed in
// (resize(n, value), assign, push_back) are stored as usual.
template <typename T>
class BulkAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "bulk memory holds types of fundamental alignment");

  public:
    using value_type = T;

    BulkAllocator() noexcept = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(detail::allocate_bulk_bytes(count * sizeof(T)));
    }
    void deallocate(T* start, std::size_t count) noexcept {
        detail::release_bulk_bytes(start, count * sizeof(T));
    }

    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        if constexpr (sizeof...(Arguments) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
        }
    }

    template <typename U>
    friend bool operator==(const BulkAllocator& /*a*/, const BulkAllocator<U>& /*b*/) noexcept {
        return true;
    }
};

// Bytes of a large buffer, such as a picture's samples.
using BulkBytes = std::vector<std::uint8_t, BulkAllocator<std::uint8_t>>;

}  // namespace palomir
