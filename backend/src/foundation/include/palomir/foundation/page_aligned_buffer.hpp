#pragma once

// Memory mapped in whole pages: the start is page-aligned and the mapped length a
// whole number of pages, so the GPU layer can wrap it without copying and file
// and picture readers can fill it directly. The system hands the pages out
// zero-filled and backs them lazily. (A large buffer from allocate_bulk may
// instead be memory kept from an earlier one; see bulk_memory.hpp.)
//
// A buffer owns its mapping and is used by one owner, on one thread at a time;
// moving hands the mapping over. Shared read-only use goes through
// std::shared_ptr<const PageAlignedBuffer>. page_size() and align_up() may be
// called from any thread.

#include <cstddef>

#include "palomir/foundation/error.hpp"

namespace palomir {

class PageAlignedBuffer;

namespace detail {
// A buffer over `size` bytes at `data` that the bulk memory handed out; its
// release gives them back there (give_back_bulk_memory).
PageAlignedBuffer adopt_bulk_memory(std::byte* data, std::size_t size);
// A buffer over `size` bytes at `data`, a mapping of their whole pages that
// the bulk memory made; its release unmaps them.
PageAlignedBuffer adopt_fresh_mapping(std::byte* data, std::size_t size);
}  // namespace detail

class PageAlignedBuffer {
  public:
    // An empty buffer: no start, both sizes 0, owning nothing.
    PageAlignedBuffer() = default;

    // Maps `size` bytes rounded up to whole pages. A size of 0 gives an empty
    // buffer. Errors: INVALID_ARGUMENT when the size cannot be rounded up to
    // whole pages in a size_t; OUT_OF_MEMORY when the system refuses the mapping.
    static Result<PageAlignedBuffer> allocate(std::size_t size);

    // The system's page size in bytes, read once per process.
    static std::size_t page_size();

    PageAlignedBuffer(PageAlignedBuffer&& other) noexcept;
    // Releases this buffer's own region first; assigning a buffer to itself
    // does nothing.
    PageAlignedBuffer& operator=(PageAlignedBuffer&& other) noexcept;
    PageAlignedBuffer(const PageAlignedBuffer&) = delete;
    PageAlignedBuffer& operator=(const PageAlignedBuffer&) = delete;
    ~PageAlignedBuffer();

    // Unmaps the region (or gives bulk memory back to be kept) and leaves the
    // buffer empty; does nothing when empty.
    void release() noexcept;

    std::byte* data() { return data_; }
    const std::byte* data() const { return data_; }
    // The size that was asked for.
    std::size_t size() const { return size_; }
    // size() rounded up to whole pages; 0 when empty.
    std::size_t mapped_size() const { return mapped_size_; }

  private:
    friend PageAlignedBuffer detail::adopt_bulk_memory(std::byte* data, std::size_t size);
    friend PageAlignedBuffer detail::adopt_fresh_mapping(std::byte* data, std::size_t size);

    PageAlignedBuffer(std::byte* data, std::size_t size, std::size_t mapped_size, bool bulk)
        : data_(data), size_(size), mapped_size_(mapped_size), bulk_(bulk) {}

    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_size_ = 0;
    bool bulk_ = false;  // the bulk memory's, given back to it on release
};

// The smallest multiple of `alignment` that is not below `value`. The alignment
// must be a power of two, and the result must fit in a size_t.
std::size_t align_up(std::size_t value, std::size_t alignment);

}  // namespace palomir
