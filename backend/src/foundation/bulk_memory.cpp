#include "palomir/foundation/bulk_memory.hpp"

#include <sys/mman.h>

#include <limits>
#include <new>

#include "palomir/foundation/check.hpp"

namespace palomir {

void advise_huge_pages(const PageAlignedBuffer& buffer) noexcept {
    if (buffer.mapped_size() < k_huge_page_advice_bytes) return;
    // A kernel without transparent huge pages refuses the advice; the memory
    // works the same with small pages.
    (void)::madvise(const_cast<std::byte*>(buffer.data()), buffer.mapped_size(), MADV_HUGEPAGE);
}

Result<PageAlignedBuffer> allocate_bulk(std::size_t size) {
    Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(size);
    if (buffer) advise_huge_pages(*buffer);
    return buffer;
}

namespace detail {

void* allocate_bulk_bytes(std::size_t bytes) {
    if (bytes < k_huge_page_advice_bytes) return ::operator new(bytes);
    // No mapping that large exists; rounding it up to pages would wrap.
    if (bytes > std::numeric_limits<std::size_t>::max() - PageAlignedBuffer::page_size()) {
        throw std::bad_alloc();
    }
    // A mapping of its own, so that the advice covers exactly this buffer and
    // the memory goes back to the system when it is released.
    const std::size_t mapped = align_up(bytes, PageAlignedBuffer::page_size());
    void* start =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(start, mapped, MADV_HUGEPAGE);
    return start;
}

void release_bulk_bytes(void* start, std::size_t bytes) noexcept {
    if (start == nullptr) return;
    if (bytes < k_huge_page_advice_bytes) {
        ::operator delete(start);
        return;
    }
    const int result = ::munmap(start, align_up(bytes, PageAlignedBuffer::page_size()));
    PALOMIR_CHECK(result == 0, "munmap of a bulk buffer must succeed");
}

}  // namespace detail

}  // namespace palomir
