#include "palomir/foundation/bulk_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace palomir {
namespace {

// The flags /proc/self/smaps lists for the mapping that holds `address`
// ("hg" marks the huge-page advice); empty when no mapping holds it.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

bool advised(const void* address) {
    return mapping_flags(address).find(" hg") != std::string::npos;
}

// Kernels built without transparent huge pages refuse the advice.
bool has_huge_pages() {
    return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

TEST(BulkMemory, OnlyBuffersOfAHugePageOrMoreAreAdvised) {
    if (!has_huge_pages()) GTEST_SKIP() << "the kernel has no transparent huge pages";
    const std::size_t page = PageAlignedBuffer::page_size();
    struct Case {
        std::size_t size;
        bool advised;
    };
    for (const Case c :
         {Case{page, false}, Case{k_huge_page_advice_bytes - page, false},
          Case{k_huge_page_advice_bytes, true}, Case{3 * k_huge_page_advice_bytes + 5, true}}) {
        Result<PageAlignedBuffer> buffer = allocate_bulk(c.size);
        ASSERT_TRUE(buffer.ok()) << c.size;
        EXPECT_EQ(buffer->size(), c.size);
        EXPECT_EQ(buffer->mapped_size(), align_up(c.size, page));
        ASSERT_FALSE(mapping_flags(buffer->data()).empty()) << c.size;
        EXPECT_EQ(advised(buffer->data()), c.advised) << c.size;
    }
    EXPECT_EQ(allocate_bulk(0)->data(), nullptr);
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
    if (has_huge_pages()) {
        EXPECT_TRUE(advised(bytes.data()));
    }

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

}  // namespace
}  // namespace palomir
