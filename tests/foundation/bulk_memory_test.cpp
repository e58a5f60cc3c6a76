#include "palomir/foundation/bulk_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "mapping_flags.hpp"

namespace palomir {
namespace {

using testing::has_huge_pages;
using testing::huge_page_advised;
using testing::mapping_flags;

TEST(BulkMemory, OnlyHugePageBuffersOfAHugePageOrMoreAreAdvised) {
    if (!has_huge_pages()) GTEST_SKIP() << "the kernel has no transparent huge pages";
    const std::size_t page = PageAlignedBuffer::page_size();
    struct Case {
        std::size_t size;
        BulkContent content;
        BulkPages pages;
        bool advised;
    };
    using enum BulkContent;
    using enum BulkPages;
    for (const Case c :
         {Case{page, fresh, huge, false}, Case{k_huge_page_advice_bytes - page, fresh, huge, false},
          Case{k_huge_page_advice_bytes, fresh, huge, true},
          Case{3 * k_huge_page_advice_bytes + 5, fresh, huge, true},
          Case{k_huge_page_advice_bytes, fresh, small, false},
          Case{3 * k_huge_page_advice_bytes + 5, fresh, small, false},
          Case{3 * k_huge_page_advice_bytes + 5, written_in_full, small, false}}) {
        release_kept_bulk_memory();
        Result<PageAlignedBuffer> buffer = allocate_bulk(c.size, c.content, c.pages);
        ASSERT_TRUE(buffer.ok()) << c.size;
        EXPECT_EQ(buffer->size(), c.size);
        EXPECT_EQ(buffer->mapped_size(), align_up(c.size, page));
        ASSERT_FALSE(mapping_flags(buffer->data()).empty()) << c.size;
        EXPECT_EQ(huge_page_advised(buffer->data()), c.advised)
            << c.size << " pages " << static_cast<int>(c.pages);
    }
    EXPECT_EQ(allocate_bulk(0)->data(), nullptr);
}

TEST(BulkMemory, FreshHugePageMappingsStartOnAHugePageBoundaryAndAreWritableToTheEnd) {
    // Only whole huge pages inside a mapping get them: a mapping that starts
    // elsewhere loses up to one at each end to small pages.
    const std::size_t page = PageAlignedBuffer::page_size();
    for (const std::size_t size : {k_huge_page_advice_bytes, k_huge_page_advice_bytes + page + 7,
                                   5 * k_huge_page_advice_bytes - page}) {
        Result<PageAlignedBuffer> buffer = allocate_bulk(size, BulkContent::fresh, BulkPages::huge);
        ASSERT_TRUE(buffer.ok()) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % k_huge_page_advice_bytes, 0u)
            << size;
        std::memset(buffer->data(), 1, buffer->mapped_size());
        EXPECT_FALSE(mapping_flags(buffer->data() + buffer->mapped_size() - 1).empty());
    }
}

TEST(BulkMemory, BytesKeepWhatWasWrittenAcrossGrowthAndStoreTheValuesGiven) {
    // From the heap to a mapping of its own and on to a larger one.
    BulkBytes bytes;
    for (const std::size_t size : {std::size_t{100}, k_huge_page_advice_bytes - 1,
                                   k_huge_page_advice_bytes + 1, 5 * k_huge_page_advice_bytes}) {
        const std::size_t kept = bytes.size();
        bytes.resize(size);
        for (std::size_t i = kept; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        for (std::size_t i = 0; i < size; i += 4093) {
            ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7)) << size << " at " << i;
        }
        ASSERT_EQ(bytes.back(), static_cast<std::uint8_t>((size - 1) * 7)) << size;
    }
    // A vector is written once and read in order: small pages.
    EXPECT_FALSE(huge_page_advised(bytes.data()));

    BulkBytes filled(k_huge_page_advice_bytes + 3, 0xA5);
    filled.resize(filled.size() + 2, 0x11);
    filled.push_back(0x22);
    EXPECT_EQ(filled[0], 0xA5);
    EXPECT_EQ(filled[k_huge_page_advice_bytes + 2], 0xA5);
    EXPECT_EQ(filled[k_huge_page_advice_bytes + 4], 0x11);
    EXPECT_EQ(filled.back(), 0x22);
    const BulkBytes copy = filled;
    EXPECT_EQ(copy, filled);
}

TEST(BulkMemory, AnImpossibleSizeIsRefusedAsBadAlloc) {
    BulkAllocator<std::uint8_t> allocator;
    EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1)), std::bad_alloc);
    BulkAllocator<float> floats;
    EXPECT_THROW((void)floats.allocate(static_cast<std::size_t>(-1) / 2),
                 std::bad_array_new_length);
}

constexpr std::size_t k_kept_mib = std::size_t{1} << 20;

// Kept memory without the room it leaves below the process's peak for the
// rest of the process, so that the test's few buffers are kept exactly.
class KeptWithoutRoom {
  public:
    KeptWithoutRoom() {
        release_kept_bulk_memory();
        set_bulk_keep_room(0);
    }
    ~KeptWithoutRoom() {
        set_bulk_keep_room(k_default_bulk_keep_room);
        release_kept_bulk_memory();
    }
    KeptWithoutRoom(const KeptWithoutRoom&) = delete;
    KeptWithoutRoom& operator=(const KeptWithoutRoom&) = delete;
};

// A large buffer, failing the test when the memory cannot be had.
PageAlignedBuffer kept_test_buffer(std::size_t size,
                                   BulkContent content = BulkContent::written_in_full) {
    Result<PageAlignedBuffer> buffer = allocate_bulk(size, content);
    EXPECT_TRUE(buffer.ok()) << size;
    return buffer.ok() ? std::move(buffer).value() : PageAlignedBuffer();
}

bool kept_bytes_all(const PageAlignedBuffer& buffer, std::byte value) {
    return std::all_of(buffer.data(), buffer.data() + buffer.mapped_size(),
                       [value](std::byte b) { return b == value; });
}

// The bound on kept memory: with what is in use it never exceeds the peak.
void expect_kept_within_peak(const char* when) {
    const BulkMemoryUse use = bulk_memory_use();
    EXPECT_LE(use.kept_bytes + use.in_use_bytes, use.peak_bytes) << when;
    EXPECT_LE(use.kept_bytes, use.limit_bytes) << when;
}

TEST(BulkMemory, ReleasedBuffersAreHandedOutAgainPieceByPieceAndRejoin) {
    const KeptWithoutRoom without_room;
    const std::size_t before = bulk_memory_use().in_use_bytes;

    // The small allocations made meanwhile (the records of the kept pieces
    // among them) must not take the process past its peak, or the end of the
    // piece goes back. The C library's malloc hands a freed block out again;
    // AddressSanitizer's holds freed blocks back and hands out fresh memory,
    // some pages over the steps below. So the process holds a written
    // megabyte at its peak and gives it back before the requests.
    PageAlignedBuffer headroom = PageAlignedBuffer::allocate(k_kept_mib).value();
    std::memset(headroom.data(), 1, headroom.mapped_size());

    PageAlignedBuffer first = kept_test_buffer(12 * k_kept_mib);
    std::byte* const start = first.data();
    std::memset(start, 0x5A, first.mapped_size());
    first.release();
    headroom.release();
    EXPECT_EQ(bulk_memory_use().kept_bytes, 12 * k_kept_mib);
    EXPECT_EQ(bulk_memory_use().in_use_bytes, before);

    // A smaller request takes the front of the piece, the next the rest; both
    // hold what was written there (no fresh pages).
    PageAlignedBuffer front = kept_test_buffer(4 * k_kept_mib);
    PageAlignedBuffer back = kept_test_buffer(8 * k_kept_mib - 100);
    EXPECT_EQ(front.data(), start);
    EXPECT_EQ(back.data(), start + 4 * k_kept_mib);
    EXPECT_EQ(back.size(), 8 * k_kept_mib - 100);
    EXPECT_EQ(back.mapped_size(), 8 * k_kept_mib);
    EXPECT_TRUE(kept_bytes_all(front, std::byte{0x5A}));
    EXPECT_TRUE(kept_bytes_all(back, std::byte{0x5A}));
    EXPECT_EQ(bulk_memory_use().kept_bytes, 0u);
    expect_kept_within_peak("all handed out");

    // Given back in either order, the pieces join: the whole range serves one
    // request again.
    front.release();
    back.release();
    EXPECT_EQ(bulk_memory_use().kept_ranges, 1u);
    PageAlignedBuffer whole = kept_test_buffer(12 * k_kept_mib);
    EXPECT_EQ(whole.data(), start);
    EXPECT_EQ(bulk_memory_use().kept_bytes, 0u);
}

TEST(BulkMemory, WhatIsKeptStaysWithinThePeakInUseAndTheLimit) {
    const KeptWithoutRoom without_room;
    // The part of a kept piece a smaller request leaves stays kept only while
    // the process holds no more than at its peak, and the small allocations
    // made meanwhile (fresh memory under AddressSanitizer, as in the test
    // above) would send a page of it back. So the process holds a written
    // megabyte through its peak and gives it back before that request.
    PageAlignedBuffer headroom = PageAlignedBuffer::allocate(k_kept_mib).value();
    std::memset(headroom.data(), 1, headroom.mapped_size());
    PageAlignedBuffer a = kept_test_buffer(8 * k_kept_mib);
    PageAlignedBuffer b = kept_test_buffer(8 * k_kept_mib);
    a.release();
    EXPECT_EQ(bulk_memory_use().kept_bytes, 8 * k_kept_mib);
    // No piece holds 12 MiB; mapping it beside the kept 8 MiB would take the
    // process past its peak, so the piece goes back first.
    PageAlignedBuffer c = kept_test_buffer(12 * k_kept_mib);
    EXPECT_EQ(bulk_memory_use().kept_bytes, 0u);
    expect_kept_within_peak("after a larger request");

    // A smaller request takes part of a kept piece; the rest stays kept.
    b.release();
    headroom.release();
    PageAlignedBuffer d = kept_test_buffer(4 * k_kept_mib);
    EXPECT_EQ(bulk_memory_use().kept_bytes, 4 * k_kept_mib);
    d.release();
    c.release();
    expect_kept_within_peak("all released");

    // Above the limit, a buffer goes back whole when it alone exceeds it, and
    // otherwise the memory kept longest goes back, as much as exceeds it.
    struct Case {
        std::size_t limit;
        std::size_t kept;  // after a 4 MiB and then an 8 MiB buffer are released
    };
    for (const Case each :
         {Case{0, 0}, Case{6 * k_kept_mib, 4 * k_kept_mib}, Case{10 * k_kept_mib, 10 * k_kept_mib},
          Case{k_default_bulk_keep_limit, 12 * k_kept_mib}}) {
        release_kept_bulk_memory();
        set_bulk_keep_limit(each.limit);
        PageAlignedBuffer small = kept_test_buffer(4 * k_kept_mib);
        PageAlignedBuffer large = kept_test_buffer(8 * k_kept_mib);
        small.release();
        large.release();
        EXPECT_EQ(bulk_memory_use().kept_bytes, each.kept) << each.limit;
        expect_kept_within_peak("under a limit");
    }
    // Lowering the limit gives back at once what is above it.
    set_bulk_keep_limit(5 * k_kept_mib);
    EXPECT_EQ(bulk_memory_use().kept_bytes, 5 * k_kept_mib);
    set_bulk_keep_limit(k_default_bulk_keep_limit);
}

TEST(BulkMemory, KeptMemoryMakesWayWhenTheRestOfTheProcessGrows) {
    const KeptWithoutRoom without_room;
    // Other memory taken beyond what the process held at its most, announced,
    // seen at the next request, or a fresh bulk buffer that may be filled
    // whole: what is kept goes back, but a few MiB.
    enum class Growth { announced, seen_at_next_request, fresh_bulk_buffer };
    struct Case {
        const char* name;
        Growth growth;
    };
    for (const Case each : {Case{"announced", Growth::announced},
                            Case{"seen at the next request", Growth::seen_at_next_request},
                            Case{"a fresh bulk buffer", Growth::fresh_bulk_buffer}}) {
        release_kept_bulk_memory();
        {
            PageAlignedBuffer touched = kept_test_buffer(32 * k_kept_mib);
            std::memset(touched.data(), 1, touched.mapped_size());
        }
        ASSERT_EQ(bulk_memory_use().kept_bytes, 32 * k_kept_mib) << each.name;
        Result<PageAlignedBuffer> other = each.growth == Growth::fresh_bulk_buffer
                                              ? allocate_bulk(64 * k_kept_mib)
                                              : PageAlignedBuffer::allocate(64 * k_kept_mib);
        ASSERT_TRUE(other.ok());
        if (each.growth == Growth::announced) {
            make_room_for_other_memory(other->mapped_size());
        } else if (each.growth == Growth::seen_at_next_request) {
            std::memset(other->data(), 1, other->mapped_size());
            PageAlignedBuffer next = kept_test_buffer(2 * k_kept_mib);
        }
        EXPECT_LE(bulk_memory_use().kept_bytes, 8 * k_kept_mib) << each.name;
        expect_kept_within_peak(each.name);
    }
}

TEST(BulkMemory, KeptMemoryLeavesTheRoomAskedForBelowTheProcesssPeak) {
    const KeptWithoutRoom without_room;
    {
        PageAlignedBuffer touched = kept_test_buffer(32 * k_kept_mib);
        std::memset(touched.data(), 1, touched.mapped_size());
    }
    ASSERT_EQ(bulk_memory_use().kept_bytes, 32 * k_kept_mib);
    // The process holds what it held at its most, the kept 32 MiB included:
    // asked for 8 MiB of room, kept memory gives back as much.
    set_bulk_keep_room(8 * k_kept_mib);
    make_room_for_other_memory(0);
    EXPECT_NEAR(static_cast<double>(bulk_memory_use().kept_bytes),
                static_cast<double>(24 * k_kept_mib), static_cast<double>(k_kept_mib));
    // More room than the process ever held: nothing stays kept.
    set_bulk_keep_room(std::size_t{1} << 40);
    make_room_for_other_memory(0);
    EXPECT_EQ(bulk_memory_use().kept_bytes, 0u);
}

TEST(BulkMemory, ReleasingWhatIsKeptUnmapsItAndRestartsThePeak) {
    const KeptWithoutRoom without_room;
    const std::size_t before = bulk_memory_use().in_use_bytes;
    std::byte* start = nullptr;
    {
        PageAlignedBuffer buffer = kept_test_buffer(6 * k_kept_mib);
        start = buffer.data();
    }
    ASSERT_FALSE(mapping_flags(start).empty());
    EXPECT_EQ(release_kept_bulk_memory(), 6 * k_kept_mib);
    EXPECT_TRUE(mapping_flags(start).empty());
    const BulkMemoryUse use = bulk_memory_use();
    EXPECT_EQ(use.kept_bytes, 0u);
    EXPECT_EQ(use.kept_ranges, 0u);
    EXPECT_EQ(use.peak_bytes, before);
    EXPECT_EQ(release_kept_bulk_memory(), 0u);
}

TEST(BulkMemory, OnlyBuffersWrittenInFullComeFromKeptMemoryAndAreKept) {
    const KeptWithoutRoom without_room;
    // A released buffer's memory, all 0xAB, is kept; then one buffer of the
    // same size of each kind is made and released. The process holds no more
    // than before with any of them.
    enum class Kind { written_in_full, fresh, vector };
    struct Case {
        const char* name;
        Kind kind;
        bool from_kept;  // the released buffer's memory, with its bytes
        bool kept_when_released;
    };
    const std::size_t size = 4 * k_kept_mib + 1;
    const std::size_t mapped = align_up(size, PageAlignedBuffer::page_size());
    for (const Case each : {Case{"written in full", Kind::written_in_full, true, true},
                            Case{"fresh", Kind::fresh, false, false},
                            Case{"a vector's", Kind::vector, false, false}}) {
        release_kept_bulk_memory();
        PageAlignedBuffer written = kept_test_buffer(size);
        std::byte* const start = written.data();
        std::memset(start, 0xAB, written.mapped_size());
        written.release();
        ASSERT_EQ(bulk_memory_use().kept_bytes, mapped) << each.name;

        std::size_t kept_while_held = 0;
        if (each.kind == Kind::vector) {
            const BulkBytes bytes(size);
            kept_while_held = bulk_memory_use().kept_bytes;
        } else {
            PageAlignedBuffer buffer = kept_test_buffer(
                size, each.kind == Kind::fresh ? BulkContent::fresh : BulkContent::written_in_full);
            // Fresh memory is the system's zeros (maybe at the same address,
            // mapped again); kept memory holds what its last owner wrote.
            if (each.from_kept) {
                EXPECT_EQ(buffer.data(), start) << each.name;
            }
            EXPECT_TRUE(kept_bytes_all(buffer, each.from_kept ? std::byte{0xAB} : std::byte{0}))
                << each.name;
            kept_while_held = bulk_memory_use().kept_bytes;
        }
        // Taken, or given back to make room for a buffer that may be filled
        // whole (but what the rest of the process let go of meanwhile).
        EXPECT_LE(kept_while_held, k_kept_mib) << each.name;
        // Released, only the buffer written in full adds to what is kept.
        EXPECT_EQ(bulk_memory_use().kept_bytes,
                  kept_while_held + (each.kept_when_released ? mapped : 0))
            << each.name;
    }
    release_kept_bulk_memory();
}

TEST(BulkMemory, ThreadsTakingAndGivingBackAtOnceNeverShareBytes) {
    const KeptWithoutRoom without_room;
    const std::size_t before = bulk_memory_use().in_use_bytes;
    constexpr int k_threads = 8;
    constexpr int k_rounds = 150;
    std::vector<int> failures(k_threads, 0);
    {
        std::vector<std::jthread> threads;
        threads.reserve(k_threads);
        for (int t = 0; t < k_threads; ++t) {
            threads.emplace_back([t, &failures] {
                std::mt19937 random(static_cast<unsigned>(t + 1));
                std::uniform_int_distribution<std::size_t> mib(2, 9);
                std::vector<PageAlignedBuffer> held;
                for (int round = 0; round < k_rounds; ++round) {
                    const auto mark = static_cast<std::byte>(t * 31 + round);
                    PageAlignedBuffer buffer = kept_test_buffer(mib(random) * k_kept_mib - 7);
                    // A mark on every page would take long; every 64 KiB
                    // and the last byte show any overlap of two buffers.
                    for (std::size_t at = 0; at < buffer.size(); at += 65536)
                        buffer.data()[at] = mark;
                    buffer.data()[buffer.size() - 1] = mark;
                    std::this_thread::yield();
                    for (std::size_t at = 0; at < buffer.size(); at += 65536) {
                        if (buffer.data()[at] != mark) ++failures[t];
                    }
                    if (buffer.data()[buffer.size() - 1] != mark) ++failures[t];
                    // Some are held a while, so that pieces split and join.
                    if (round % 3 == 0) held.push_back(std::move(buffer));
                    if (held.size() > 3) held.erase(held.begin());
                }
            });
        }
    }
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(bulk_memory_use().in_use_bytes, before);
    expect_kept_within_peak("after the threads");
    release_kept_bulk_memory();
}

}  // namespace
}  // namespace palomir
