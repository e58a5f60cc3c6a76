#pragma once

// Memory for large buffers that are written in full right after they are
// made: whole files, decoded photos, rendered pictures. On these machines the
// first touch of fresh memory costs far more than writing it, so such buffers
// are never zero-filled by us, and from 2 MiB on they carry the advice to be
// backed by transparent huge pages (one fault for 2 MiB instead of 512).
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

// The least size that is given the huge-page advice: one huge page.
inline constexpr std::size_t k_huge_page_advice_bytes = std::size_t{2} << 20;

// Asks the system to back the buffer with transparent huge pages when it maps
// at least k_huge_page_advice_bytes. Advice only: where the system has no
// transparent huge pages the memory works the same with small pages. Pages
// touched before the call keep their small pages.
void advise_huge_pages(const PageAlignedBuffer& buffer) noexcept;

// PageAlignedBuffer::allocate followed by advise_huge_pages; its errors.
Result<PageAlignedBuffer> allocate_bulk(std::size_t size);

namespace detail {

// `bytes` bytes aligned for any fundamental type, from a mapping with the
// huge-page advice from k_huge_page_advice_bytes on and from the heap below.
// Throws std::bad_alloc when the memory cannot be had.
void* allocate_bulk_bytes(std::size_t bytes);

// Gives back what allocate_bulk_bytes(bytes) returned.
void release_bulk_bytes(void* start, std::size_t bytes) noexcept;

}  // namespace detail

// A std::vector allocator for buffers that are written in full after they are
// sized: resize() and the size constructor leave new elements
// default-initialised (unwritten, for numbers) instead of zero-filling them,
// and large buffers come from huge-page-advised mappings. Values passed in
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
