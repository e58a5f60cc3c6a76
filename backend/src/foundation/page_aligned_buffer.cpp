/*
 * Hands out memory in whole pages and gives it back by the route it came from. Allocation rounds
 * the requested size up to the page size and maps that much, while the detail functions wrap
 * regions obtained elsewhere. A buffer keeps both the requested size and the rounded one, because
 * release needs the rounded one, and moving empties the source so that a region has a single
 * owner.
 */
#include "palomir/foundation/page_aligned_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir {

std::size_t align_up(std::size_t value, std::size_t alignment) {
    PALOMIR_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0,
                  "an alignment is a power of two");
    // Beyond this the sum below wraps and the "rounded" value would be smaller.
    PALOMIR_CHECK(value <= std::numeric_limits<std::size_t>::max() - (alignment - 1),
                  "a value rounded up to an alignment fits in a size_t");
    // Adding alignment - 1 carries into the next multiple unless value already is one, and the
    // mask clears the rest: 5000 with 4096 gives 9095, then 8192, while 8192 stays 8192.
    return (value + alignment - 1) & ~(alignment - 1);
}

std::size_t PageAlignedBuffer::page_size() {
    static const std::size_t cached = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        PALOMIR_CHECK(value > 0, "the page size must be positive");
        const auto page = static_cast<std::size_t>(value);
        PALOMIR_CHECK((page & (page - 1)) == 0, "the page size must be a power of two");
        return page;
    }();
    return cached;
}

Result<PageAlignedBuffer> PageAlignedBuffer::allocate(std::size_t size) {
    // mmap refuses a length of zero, so an empty request gets a buffer with no region, which
    // release skips.
    if (size == 0) return PageAlignedBuffer();

    const std::size_t page = page_size();
    // Tested before align_up, whose own check would otherwise meet the oversized value, so the
    // caller gets an error to handle.
    if (size > std::numeric_limits<std::size_t>::max() - (page - 1)) {
        // Sizes above INT64_MAX show as negative: details hold signed integers.
        return Error(ErrorCode::invalid_argument,
                     "requested buffer size cannot be rounded to whole pages")
            .with_detail("argument", "size")
            .with_detail("requested_bytes", static_cast<std::int64_t>(size));
    }

    const std::size_t mapped = align_up(size, page);
    void* start =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    if (start == MAP_FAILED || start == nullptr) {
        // A null start would read as an empty buffer; give such a mapping back.
        if (start == nullptr) ::munmap(start, mapped);
        return Error(ErrorCode::out_of_memory, "cannot allocate page-aligned buffer")
            .with_detail("requested_bytes", static_cast<std::int64_t>(mapped));
    }
    return PageAlignedBuffer(static_cast<std::byte*>(start), size, mapped, false);
}

namespace detail {

// The region must span size rounded up to whole pages, since that rounded length is what goes
// back; true marks it for give_back_bulk_memory instead of munmap.
PageAlignedBuffer adopt_bulk_memory(std::byte* data, std::size_t size) {
    return PageAlignedBuffer(data, size, align_up(size, PageAlignedBuffer::page_size()), true);
}

PageAlignedBuffer adopt_fresh_mapping(std::byte* data, std::size_t size) {
    return PageAlignedBuffer(data, size, align_up(size, PageAlignedBuffer::page_size()), false);
}

}  // namespace detail

PageAlignedBuffer::PageAlignedBuffer(PageAlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      bulk_(std::exchange(other.bulk_, false)) {}

PageAlignedBuffer& PageAlignedBuffer::operator=(PageAlignedBuffer&& other) noexcept {
    if (this == &other) return *this;
    // The old region goes first, while data_, mapped_size_ and bulk_ still describe it.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    bulk_ = std::exchange(other.bulk_, false);
    return *this;
}

PageAlignedBuffer::~PageAlignedBuffer() { release(); }

void PageAlignedBuffer::release() noexcept {
    if (data_ == nullptr) return;
    if (bulk_) {
        detail::give_back_bulk_memory(data_, mapped_size_);
    } else {
        const int result = ::munmap(data_, mapped_size_);
        PALOMIR_CHECK(result == 0, "munmap of a PageAlignedBuffer region must succeed");
    }
    data_ = nullptr;
    size_ = 0;
    mapped_size_ = 0;
    bulk_ = false;
}

}  // namespace palomir
