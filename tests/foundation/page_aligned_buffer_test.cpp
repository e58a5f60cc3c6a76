/*
 * Checks that PageAlignedBuffer hands out zero-filled whole pages, turns impossible sizes into
 * errors and gives its region back when its owner lets go, and that align_up rounds to a power of
 * two or ends the process. The ownership tests save the raw start address and length first,
 * because a released or moved-from buffer reports null and zero. They then ask the kernel through
 * is_mapped whether those pages still exist, so the buffer's own word is not the only evidence.
 * Expected sizes are built from page_size(), so the tests hold for other page sizes than 4096.
 */
#include "palomir/foundation/page_aligned_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace palomir {
namespace {

// Sizes at the edge of overflow are counted back from here: with 4096-byte pages, k_max - 4095 is
// the last multiple of the page size that a size_t can hold.
constexpr std::size_t k_max = std::numeric_limits<std::size_t>::max();

// Whether every page of [start, start + length) is mapped in this process.
bool is_mapped(const std::byte* start, std::size_t length) {
    // mincore writes one byte per page, so the vector must cover the length rounded up to pages.
    // Dividing and adding one does that: 3 whole pages give 4 entries, one to spare.
    std::vector<unsigned char> residency(length / PageAlignedBuffer::page_size() + 1);
    // mincore fails with ENOMEM when part of the range is unmapped, and that failure is the answer
    // wanted here. The residency bytes go unread, since a page may be mapped without being in
    // memory. The start must be page aligned, or the call fails for that reason and a mapped range
    // looks unmapped.
    const int result = ::mincore(const_cast<std::byte*>(start), length, residency.data());
    return result == 0;
}

// Null also passes, as 0 is a multiple of the page size, so a caller has to check for null
// separately.
bool is_page_aligned(const std::byte* start) {
    return reinterpret_cast<std::uintptr_t>(start) % PageAlignedBuffer::page_size() == 0;
}

TEST(PageAlignedBuffer, PageSizeIsAPositivePowerOfTwo) {
    const std::size_t page = PageAlignedBuffer::page_size();
    EXPECT_GT(page, 0u);
    // A power of two has a single bit set, and subtracting one clears it and sets the bits below:
    // 4096 & 4095 is 0. Zero would pass this test too, hence the check before it.
    EXPECT_EQ(page & (page - 1), 0u);
}

TEST(PageAlignedBuffer, AllocatingZeroGivesAnEmptyBufferThatReleasesNothing) {
    Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(0);
    ASSERT_TRUE(buffer.ok());
    EXPECT_EQ(buffer->data(), nullptr);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->mapped_size(), 0u);
    // Here release() meets a buffer that holds no region, which has to be as harmless as a second
    // release.
    buffer->release();
    EXPECT_EQ(buffer->data(), nullptr);
}

TEST(PageAlignedBuffer, MapsTheRequestedSizeRoundedUpToWholePages) {
    const std::size_t page = PageAlignedBuffer::page_size();
    struct Case {
        std::size_t requested;
        std::size_t mapped;
    };
    // The sizes lie on both sides of the page boundaries. With 4096-byte pages, 1, 4095 and 4096
    // bytes take one page and 4097 bytes take two.
    for (const Case c : {Case{1, page}, Case{page - 1, page}, Case{page, page},
                         Case{page + 1, 2 * page}, Case{3 * page, 3 * page}}) {
        Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(c.requested);
        ASSERT_TRUE(buffer.ok()) << c.requested;
        EXPECT_NE(buffer->data(), nullptr) << c.requested;
        EXPECT_TRUE(is_page_aligned(buffer->data())) << c.requested;
        // size() keeps the number the caller asked for, while mapped_size() carries the rounded
        // length that has to be unmapped later.
        EXPECT_EQ(buffer->size(), c.requested);
        EXPECT_EQ(buffer->mapped_size(), c.mapped) << c.requested;
        EXPECT_TRUE(is_mapped(buffer->data(), buffer->mapped_size())) << c.requested;
    }
}

TEST(PageAlignedBuffer, EveryMappedByteStartsZeroAndCanBeWritten) {
    const std::size_t page = PageAlignedBuffer::page_size();
    // Two pages and 5 bytes map as three pages, which leaves a long tail beyond the requested
    // size.
    Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(2 * page + 5);
    ASSERT_TRUE(buffer.ok());
    std::byte* const begin = buffer->data();
    // The end comes from mapped_size(), not size(), so the tail is checked as well: it too must
    // read as zero and accept writes.
    std::byte* const end = begin + buffer->mapped_size();
    EXPECT_TRUE(std::all_of(begin, end, [](std::byte b) { return b == std::byte{0}; }));
    std::fill(begin, end, std::byte{0xAB});
    EXPECT_TRUE(std::all_of(begin, end, [](std::byte b) { return b == std::byte{0xAB}; }));
}

TEST(PageAlignedBuffer, ASizeThatCannotBeRoundedToWholePagesIsAnInvalidArgument) {
    const std::size_t page = PageAlignedBuffer::page_size();
    // The last multiple of the page size is k_max - page + 1. One more than that is the smallest
    // size whose rounding leaves the range of size_t, and k_max is the largest.
    for (const std::size_t size : {k_max, k_max - page + 2}) {
        const Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(size);
        ASSERT_FALSE(buffer.ok()) << size;
        const Error expected = Error(ErrorCode::invalid_argument,
                                     "requested buffer size cannot be rounded to whole pages")
                                   .with_detail("argument", "size")
                                   .with_detail("requested_bytes", static_cast<std::int64_t>(size));
        EXPECT_EQ(buffer.error(), expected) << size;
    }
}

TEST(PageAlignedBuffer, ASizeTheSystemCannotMapIsOutOfMemoryWithTheRoundedLength) {
    // The largest size that still rounds to whole pages; no address space holds it.
    const std::size_t size = k_max - PageAlignedBuffer::page_size() + 1;
    // Asking for 7 bytes less still rounds up to the same multiple, so the request passes the
    // rounding step and fails at the mapping. The error has to carry the rounded length, not the
    // number passed in.
    const Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(size - 7);
    ASSERT_FALSE(buffer.ok());
    const Error expected = Error(ErrorCode::out_of_memory, "cannot allocate page-aligned buffer")
                               .with_detail("requested_bytes", static_cast<std::int64_t>(size));
    EXPECT_EQ(buffer.error(), expected);
}

TEST(PageAlignedBuffer, ReleaseUnmapsTheRegionAndASecondReleaseDoesNothing) {
    Result<PageAlignedBuffer> buffer =
        PageAlignedBuffer::allocate(3 * PageAlignedBuffer::page_size());
    ASSERT_TRUE(buffer.ok());
    // Both values must be taken before the release, which resets them in the buffer.
    const std::byte* const start = buffer->data();
    const std::size_t length = buffer->mapped_size();

    buffer->release();
    EXPECT_EQ(buffer->data(), nullptr);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->mapped_size(), 0u);
    EXPECT_FALSE(is_mapped(start, length));

    buffer->release();
    EXPECT_EQ(buffer->data(), nullptr);
}

TEST(PageAlignedBuffer, MovingLeavesTheSourceEmptyAndItsDestructionUnmapsNothing) {
    std::byte* start = nullptr;
    std::size_t length = 0;
    // Declared outside the block so that it outlives the source, whose destructor then runs while
    // the target holds the region.
    PageAlignedBuffer target;
    {
        Result<PageAlignedBuffer> source = PageAlignedBuffer::allocate(100);
        ASSERT_TRUE(source.ok());
        start = source->data();
        length = source->mapped_size();
        // Two moves happen here: a temporary is built by move construction and then move-assigned
        // to the target. Were either to leave the address behind, a destructor would unmap the
        // pages that the target still uses.
        target = PageAlignedBuffer(std::move(*source));
        EXPECT_EQ(source->data(), nullptr);
        EXPECT_EQ(source->size(), 0u);
        EXPECT_EQ(source->mapped_size(), 0u);
    }
    EXPECT_EQ(target.data(), start);
    EXPECT_EQ(target.size(), 100u);
    EXPECT_EQ(target.mapped_size(), length);
    // An ASSERT, because the fill that follows would crash the whole test program if the pages
    // were gone.
    ASSERT_TRUE(is_mapped(start, length));
    std::fill(start, start + length, std::byte{1});
}

TEST(PageAlignedBuffer, MoveAssignmentReleasesTheTargetsOwnRegion) {
    Result<PageAlignedBuffer> first = PageAlignedBuffer::allocate(1);
    Result<PageAlignedBuffer> second = PageAlignedBuffer::allocate(1);
    ASSERT_TRUE(first.ok() && second.ok());
    // Both addresses are noted while both buffers are alive, so they are sure to differ and the
    // old region can still be asked about after the move.
    const std::byte* const old_start = first->data();
    const std::byte* const new_start = second->data();

    *first = std::move(*second);
    EXPECT_EQ(first->data(), new_start);
    EXPECT_EQ(second->data(), nullptr);
    EXPECT_FALSE(is_mapped(old_start, PageAlignedBuffer::page_size()));
}

TEST(PageAlignedBuffer, AssigningABufferToItselfKeepsItsRegion) {
    Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(10);
    ASSERT_TRUE(buffer.ok());
    std::byte* const start = buffer->data();
    // The reference makes both sides of the assignment the same object. An assignment that
    // released its own region before taking over the source's would lose the pages here.
    PageAlignedBuffer& alias = *buffer;

    *buffer = std::move(alias);
    EXPECT_EQ(buffer->data(), start);
    EXPECT_EQ(buffer->size(), 10u);
    ASSERT_TRUE(is_mapped(start, buffer->mapped_size()));
    start[0] = std::byte{7};
}

TEST(PageAlignedBuffer, SharedReadOnlyOwnersKeepTheRegionUntilTheLastGoes) {
    Result<PageAlignedBuffer> buffer = PageAlignedBuffer::allocate(1);
    ASSERT_TRUE(buffer.ok());
    // Written before the buffer is shared, since the owners made below see it as const.
    buffer->data()[0] = std::byte{9};
    const std::byte* const start = buffer->data();

    // The buffer object moves to the heap but the mapped region stays where it is, so the saved
    // start address remains the right one to ask about.
    auto first = std::make_shared<const PageAlignedBuffer>(std::move(*buffer));
    std::shared_ptr<const PageAlignedBuffer> second = first;
    first.reset();
    ASSERT_TRUE(is_mapped(start, PageAlignedBuffer::page_size()));
    EXPECT_EQ(second->data()[0], std::byte{9});
    second.reset();
    EXPECT_FALSE(is_mapped(start, PageAlignedBuffer::page_size()));
}

TEST(AlignUp, RoundsUpToTheNextMultipleOfAPowerOfTwo) {
    struct Case {
        std::size_t value;
        std::size_t alignment;
        std::size_t expected;
    };
    // The value k_max - 4095 is already a multiple of 4096, and adding 4095 to it reaches k_max
    // exactly, so it must come back unchanged. With alignment 1, even k_max has nothing to be
    // rounded.
    for (const Case c :
         {Case{0, 1, 0}, Case{5, 1, 5}, Case{0, 4096, 0}, Case{1, 4096, 4096},
          Case{4095, 4096, 4096}, Case{4096, 4096, 4096}, Case{4097, 4096, 8192}, Case{17, 16, 32},
          Case{k_max - 4095, 4096, k_max - 4095}, Case{k_max, 1, k_max}}) {
        EXPECT_EQ(align_up(c.value, c.alignment), c.expected) << c.value << " to " << c.alignment;
    }
}

TEST(AlignUpDeathTest, AnAlignmentThatIsNotAPowerOfTwoIsAContractFailure) {
    // Zero needs its own half of the condition, because 0 & (0 - 1) is 0 and would pass the bit
    // test. The others fail that test: 3 & 2 is 2, and 4097 & 4096 is 4096.
    for (const std::size_t alignment : {std::size_t{0}, std::size_t{3}, std::size_t{4097}}) {
        EXPECT_DEATH(
            (void)align_up(10, alignment),
            "assertion failed: alignment != 0 && \\(alignment & \\(alignment - 1\\)\\) == 0: "
            "an alignment is a power of two")
            << alignment;
    }
}

TEST(AlignUpDeathTest, AResultBeyondSizeTIsAContractFailure) {
    // This value is one more than the last multiple of 4096 in range, so the next multiple would
    // be k_max + 1, which a size_t cannot hold.
    EXPECT_DEATH((void)align_up(k_max - 4094, 4096),
                 "a value rounded up to an alignment fits in a size_t");
}

}  // namespace
}  // namespace palomir
