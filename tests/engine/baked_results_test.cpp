// The baked result store on real folders: memory budget and recency, the
// ".baked" files, their checks on reading and the eviction by modification time.

#include "palomir/engine/baked_results.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;
using palomir::testing::TempDir;

// The largest 64-bit value, as a disk budget that no test's files can reach, so that nothing is
// evicted while files are being set up.
constexpr std::uint64_t k_unlimited = ~std::uint64_t{0};

// A result whose samples count up from `seed`.
std::shared_ptr<const BakedImage> image_of(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t channels, BakedFormat format,
                                           std::uint8_t seed = 1) {
    // Built through a pointer to a mutable image and returned as const. The sum is cut to a byte,
    // so with seed 1 the samples run 1, 8, 15 and so on, and sample 37 is 260 - 256 = 4. As 7 is
    // odd, all 256 values occur before the pattern repeats, so samples that are shifted or cut
    // short do not compare equal by chance.
    std::shared_ptr<BakedImage> image = make_baked_image(width, height, channels, format).value();
    for (std::uint64_t i = 0; i < image->byte_count(); ++i) {
        image->samples.data()[i] = static_cast<std::byte>(seed + i * 7);
    }
    return image;
}

// Sizes and format are compared first, so memcmp runs only when both byte counts agree. It covers
// byte_count() bytes and not the whole buffer, which may be larger: an image of width zero still
// owns at least one byte.
bool same_samples(const BakedImage& a, const BakedImage& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.format == b.format && a.byte_count() == b.byte_count() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.byte_count()) == 0;
}

std::string file_bytes(const fs::path& path) { return palomir::testing::read_text_file(path); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and a store
// opened on the next line sees all of it. Binary mode keeps the bytes as they are, and truncation
// matters when the new content is shorter than the old.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Overwrites a header field in the machine's own byte order. The caller makes sure that four bytes
// exist at `at`; the string does not grow.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t value) {
    std::memcpy(bytes.data() + at, &value, 8);
}

// Eviction goes by modification time, and files written in quick succession may carry equal times.
// Ages set many seconds apart make the order certain.
void set_age(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Names everything directly in the folder, subfolders included. A directory iterator has no
// defined order, so the names are sorted and a test can compare the whole list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The digits of this key are all different in place, which shows up swapped halves in the file
// name. By name the files sort as k_b, k_c, k_a, since the first two begin with zeros up to their
// last digit; the expected lists below rely on that.
const Hash128 k_a{.high = 0x0123456789abcdef, .low = 0xfedcba9876543210};
const Hash128 k_b{.high = 2, .low = 2};
const Hash128 k_c{.high = 3, .low = 3};

// 3 x 2 pixels of 4 channels at 2 bytes a sample make 48 bytes. A width of zero gives a byte count
// of 0, yet the buffer still has a byte.
TEST(BakedImage, IsZeroFilledAndHoldsAtLeastOneByte) {
    std::shared_ptr<BakedImage> image = make_baked_image(3, 2, 4, BakedFormat::float16).value();
    EXPECT_EQ(image->byte_count(), 48u);
    ASSERT_GE(image->samples.size(), 48u);
    for (std::size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(image->samples.data()[i], std::byte{0});
    }
    std::shared_ptr<BakedImage> empty = make_baked_image(0, 5, 1, BakedFormat::unorm8).value();
    EXPECT_EQ(empty->byte_count(), 0u);
    EXPECT_GE(empty->samples.size(), 1u);
}

// The product of the three sides is already close to 2^96, so the size has to be refused by
// checked arithmetic before anything is allocated.
TEST(BakedImage, ASizeBeyondSixtyFourBitsIsRefused) {
    const Result<std::shared_ptr<BakedImage>> made =
        make_baked_image(0xffffffffu, 0xffffffffu, 0xffffffffu, BakedFormat::float16);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::invalid_argument);
}

TEST(BakedResultStore, TheFileNameIsTheKeysDigitsHighHalfFirst) {
    EXPECT_EQ(detail::baked_file_name(k_a), "0123456789abcdeffedcba9876543210.baked");
}

// Each result is 10 x 8 = 80 bytes, so a second one brings the total to 160, over the budget of
// 100, and the first has to go. clear() returns 0 although 80 bytes were in memory: its result
// counts the bytes of removed files.
TEST(BakedResultStore, WithoutAFolderResultsLiveInMemoryOnly) {
    TempDir dir;
    BakedResultStore store({.folder = {}, .memory_budget = 100, .disk_budget = 0});
    const auto first = image_of(10, 8, 1, BakedFormat::unorm8);
    ASSERT_TRUE(store.insert(k_a, first).ok());
    EXPECT_EQ(store.find(k_a), first);
    ASSERT_TRUE(store.insert(k_b, image_of(10, 8, 1, BakedFormat::unorm8)).ok());
    EXPECT_EQ(store.find(k_a), nullptr);  // trimmed away, and there is no file
    EXPECT_EQ(store.memory_bytes(), 80u);
    EXPECT_EQ(store.clear(), 0u);
    EXPECT_EQ(store.find(k_b), nullptr);
}

// An insertion keeps the newest result even when it alone exceeds the budget, here 100 bytes
// against 10. The next insertion drops it, leaving 2 x 2 = 4 bytes. Lowering the budget has no
// such exception: at 0 even the last result leaves at once.
TEST(BakedResultStore, AResultLargerThanTheBudgetStaysAloneUntilAnotherComes) {
    BakedResultStore store({.folder = {}, .memory_budget = 10, .disk_budget = 0});
    const auto big = image_of(10, 10, 1, BakedFormat::unorm8);
    ASSERT_TRUE(store.insert(k_a, big).ok());
    EXPECT_EQ(store.find(k_a), big);
    EXPECT_EQ(store.memory_bytes(), 100u);
    ASSERT_TRUE(store.insert(k_b, image_of(2, 2, 1, BakedFormat::unorm8)).ok());
    EXPECT_EQ(store.find(k_a), nullptr);
    EXPECT_EQ(store.memory_bytes(), 4u);
    store.set_memory_budget(0);
    EXPECT_EQ(store.memory_bytes(), 0u);
    EXPECT_EQ(store.find(k_b), nullptr);
}

// Each result takes 4 bytes, so the budget of 8 holds exactly two. Without the lookup of k_a
// between the insertions, k_a would be the one to leave.
TEST(BakedResultStore, TheLeastRecentlyUsedLeavesMemoryFirst) {
    BakedResultStore store({.folder = {}, .memory_budget = 8, .disk_budget = 0});
    ASSERT_TRUE(store.insert(k_a, image_of(2, 2, 1, BakedFormat::unorm8)).ok());
    ASSERT_TRUE(store.insert(k_b, image_of(2, 2, 1, BakedFormat::unorm8)).ok());
    ASSERT_NE(store.find(k_a), nullptr);  // k_b is now the least recently used
    ASSERT_TRUE(store.insert(k_c, image_of(2, 2, 1, BakedFormat::unorm8)).ok());
    EXPECT_NE(store.find(k_a), nullptr);
    EXPECT_EQ(store.find(k_b), nullptr);
    EXPECT_NE(store.find(k_c), nullptr);
}

TEST(BakedResultStore, AResultLeftMemoryIsReadBackFromItsFile) {
    TempDir dir;
    const auto image = image_of(7, 5, 3, BakedFormat::float16);
    {
        // This store ends with its block, so the one opened below starts with empty memory and can
        // only answer from the file.
        BakedResultStore store(
            {.folder = dir / "baked", .memory_budget = 0, .disk_budget = k_unlimited});
        ASSERT_TRUE(store.insert(k_a, image).ok());
    }
    const fs::path file = dir / "baked" / detail::baked_file_name(k_a);
    // A file is a header of 48 bytes followed by the samples: 7 x 5 x 3 x 2 = 210 bytes here, 258
    // in all.
    EXPECT_EQ(fs::file_size(file), 48u + image->byte_count());
    EXPECT_EQ(file_bytes(file).substr(0, 8), "PALBAKE1");

    BakedResultStore store(
        {.folder = dir / "baked", .memory_budget = 1 << 20, .disk_budget = k_unlimited});
    const std::shared_ptr<const BakedImage> read = store.find(k_a);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(same_samples(*read, *image));
    // Reading the file again would make a new image, so the same pointer proves that the first
    // lookup put the result into memory.
    EXPECT_EQ(store.find(k_a), read);  // now from memory
    EXPECT_EQ(store.memory_bytes(), image->byte_count());
}

// An image without samples is a valid result, not an absent one: its height and channels must
// survive the trip through the header.
TEST(BakedResultStore, AnImageOfWidthZeroIsTheHeaderAlone) {
    TempDir dir;
    {
        BakedResultStore store(
            {.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
        ASSERT_TRUE(store.insert(k_a, image_of(0, 9, 2, BakedFormat::float16)).ok());
    }
    EXPECT_EQ(fs::file_size(dir / detail::baked_file_name(k_a).string()), 48u);
    BakedResultStore store({.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
    const std::shared_ptr<const BakedImage> read = store.find(k_a);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->width, 0u);
    EXPECT_EQ(read->height, 9u);
    EXPECT_EQ(read->channels, 2u);
    EXPECT_EQ(read->byte_count(), 0u);
}

TEST(BakedResultStore, AFileThatFailsACheckIsRemovedAndReadsAsAbsent) {
    struct Case {
        const char* name;
        // Changes a copy of the sound file's bytes in place. The header offsets used are 0 for the
        // magic, 8, 12 and 16 for the three sides, 20 for the format and 24 for the byte count;
        // samples start at 48, so byte 60 is the thirteenth sample byte.
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"digest", [](std::string& b) { b[60] = static_cast<char>(b[60] ^ 1); }},
        {"digest header", [](std::string& b) { b[40] = static_cast<char>(b[40] ^ 1); }},
        {"byte count", [](std::string& b) { put_u64(b, 24, 119); }},
        {"magic", [](std::string& b) { b[7] = '2'; }},
        {"format 1", [](std::string& b) { put_u32(b, 20, 1); }},
        {"format 3", [](std::string& b) { put_u32(b, 20, 3); }},
        {"one byte more", [](std::string& b) { b.push_back('\0'); }},
        {"one byte less", [](std::string& b) { b.pop_back(); }},
        {"short header", [](std::string& b) { b.resize(47); }},
        {"empty", [](std::string& b) { b.clear(); }},
        // The size product wraps to the stated count modulo 2^64: without the
        // overflow check both sides would agree.
        {"overflowing size",
         [](std::string& b) {
             // 2^31 x 2^31 x 4 is 2^64, which leaves 0 in 64 bits, whatever the size of a sample,
             // and so equals the count of 0 written below.
             put_u32(b, 8, 0x80000000u);
             put_u32(b, 12, 0x80000000u);
             put_u32(b, 16, 4);
             put_u64(b, 24, 0);
         }},
        {"huge size",
         [](std::string& b) {
             // Nothing wraps here: 2^16 three times gives 2^48 samples, at 2 bytes each 2^49, just
             // as the header states. Only the file's real length of 168 bytes contradicts it.
             put_u32(b, 8, 0x10000);
             put_u32(b, 12, 0x10000);
             put_u32(b, 16, 0x10000);
             put_u64(b, 24, std::uint64_t{1} << 49);
         }},
    };
    TempDir dir;
    const auto image = image_of(4, 5, 3, BakedFormat::float16);
    {
        BakedResultStore store(
            {.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
        ASSERT_TRUE(store.insert(k_a, image).ok());
    }
    const fs::path file = dir / detail::baked_file_name(k_a).string();
    const std::string sound = file_bytes(file);
    // 4 x 5 x 3 samples of 2 bytes are 120 bytes. The cases depend on this size: the stated count
    // of 119 is one too few, and byte 60 lies among the samples.
    ASSERT_EQ(sound.size(), 48u + 120u);
    // Every case starts from the sound bytes and writes the file anew, since the lookup before it
    // removed the file. A new store each time rules out an answer from memory.
    for (const Case& c : cases) {
        std::string damaged = sound;
        c.damage(damaged);
        write_bytes(file, damaged);
        BakedResultStore store(
            {.folder = dir.path(), .memory_budget = 1 << 20, .disk_budget = k_unlimited});
        EXPECT_EQ(store.find(k_a), nullptr) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
    }
    // The same bytes undamaged are accepted again, so the refusals above come from the damage and
    // not from the way the test writes the file.
    write_bytes(file, sound);
    BakedResultStore store(
        {.folder = dir.path(), .memory_budget = 1 << 20, .disk_budget = k_unlimited});
    ASSERT_NE(store.find(k_a), nullptr);
    EXPECT_TRUE(same_samples(*store.find(k_a), *image));
}

// Each file alone exceeds a budget of 0, but the newest is spared. Setting k_a back by 30 seconds
// makes k_b the newer one beyond doubt.
TEST(BakedResultStore, WithADiskBudgetOfZeroTheNewestFileStays) {
    TempDir dir;
    BakedResultStore store({.folder = dir.path(), .memory_budget = 0, .disk_budget = 0});
    ASSERT_TRUE(store.insert(k_a, image_of(4, 4, 1, BakedFormat::unorm8)).ok());
    set_age(dir / detail::baked_file_name(k_a).string(), std::chrono::seconds(30));
    ASSERT_TRUE(store.insert(k_b, image_of(4, 4, 1, BakedFormat::unorm8)).ok());
    EXPECT_EQ(names_in(dir.path()),
              std::vector<std::string>{detail::baked_file_name(k_b).string()});
}

TEST(BakedResultStore, ReadingAFileMakesItTheLastToBeEvicted) {
    TempDir dir;
    const auto image = image_of(10, 10, 1, BakedFormat::unorm8);  // 148 bytes a file
    {
        BakedResultStore store(
            {.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
        for (const Hash128& key : {k_a, k_b, k_c}) {
            ASSERT_TRUE(store.insert(key, image).ok());
        }
    }
    set_age(dir / detail::baked_file_name(k_a).string(), std::chrono::seconds(300));
    set_age(dir / detail::baked_file_name(k_b).string(), std::chrono::seconds(200));
    set_age(dir / detail::baked_file_name(k_c).string(), std::chrono::seconds(100));
    BakedResultStore store({.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
    // The lookup renews the file's modification time, so the order from oldest to newest becomes
    // k_b, k_c, k_a. That order lives in the folder itself, which is how the next store knows it.
    ASSERT_NE(store.find(k_a), nullptr);  // the oldest becomes the newest

    // A budget for two files: the construction evicts the least recently used.
    BakedResultStore tight({.folder = dir.path(), .memory_budget = 0, .disk_budget = 2 * 148});
    // Three files take 444 bytes against a budget of 296, so one has to go, and it is k_b. The
    // list is in the order of names, not of age.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{detail::baked_file_name(k_c).string(),
                                        detail::baked_file_name(k_a).string()}));
}

// The first four entries each miss the rule in one way: no name before the ending, capital
// letters, an ending that is not last, and a folder. They must survive both eviction and clear().
TEST(BakedResultStore, OnlyRegularFilesEndingExactlyInBakedAreResults) {
    TempDir dir;
    palomir::testing::write_text_file(dir / ".baked", std::string(1000, 'x'));
    palomir::testing::write_text_file(dir / "0123.BAKED", std::string(1000, 'x'));
    palomir::testing::write_text_file(dir / "note.baked.txt", std::string(1000, 'x'));
    fs::create_directories(dir / "folder.baked");
    palomir::testing::write_text_file(dir / "folder.baked" / "inside", std::string(1000, 'x'));
    // Its name alone makes this a result for eviction, though its ten bytes are no valid file. The
    // age makes it older than the result inserted below.
    palomir::testing::write_text_file(dir / "stray.baked", std::string(10, 'x'));
    set_age(dir / "stray.baked", std::chrono::seconds(100));

    BakedResultStore store({.folder = dir.path(), .memory_budget = 0, .disk_budget = 0});
    ASSERT_TRUE(store.insert(k_a, image_of(3, 3, 1, BakedFormat::unorm8)).ok());
    const std::vector<std::string> others = {".baked", "0123.BAKED", "folder.baked",
                                             "note.baked.txt"};
    std::vector<std::string> expected = others;
    expected.push_back(detail::baked_file_name(k_a).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);  // the stray result was evicted

    // Only the one result file counts, 48 + 9 = 57 bytes; the 1000-byte files are neither removed
    // nor added to the sum.
    EXPECT_EQ(store.clear(), 48u + 9u);
    EXPECT_EQ(names_in(dir.path()), others);
    EXPECT_EQ(store.memory_bytes(), 0u);
    EXPECT_EQ(store.find(k_a), nullptr);
}

TEST(BakedResultStore, AFileThatCannotBeOpenedStays) {
    TempDir dir;
    // An empty folder takes the place of the result's file. The lookup must report nothing and
    // leave it there, unlike a file whose content fails a check; fs::remove would delete an empty
    // folder too, so the test would notice.
    fs::create_directories(dir / detail::baked_file_name(k_a).string());
    BakedResultStore store({.folder = dir.path(), .memory_budget = 0, .disk_budget = k_unlimited});
    EXPECT_EQ(store.find(k_a), nullptr);
    EXPECT_TRUE(fs::exists(dir / detail::baked_file_name(k_a).string()));
}

TEST(BakedResultStore, AFailedWriteKeepsTheResultInMemory) {
    TempDir dir;
    palomir::testing::write_text_file(dir / "file", "not a folder");
    // The store's folder is a regular file, so no result can be written below it. The insertion
    // reports the failure, yet the result stays usable from memory.
    BakedResultStore store({.folder = dir / "file", .memory_budget = 1 << 20, .disk_budget = 0});
    const auto image = image_of(2, 2, 1, BakedFormat::unorm8);
    const Status written = store.insert(k_a, image);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(store.find(k_a), image);
}

TEST(BakedResultStoreDeathTest, AResultShorterThanItsByteCountIsAContractFailure) {
    BakedResultStore store({.folder = {}, .memory_budget = 100, .disk_budget = 0});
    // Built by hand because make_baked_image allocates enough samples. 4 x 4 x 1 needs at least 16
    // bytes and the buffer has 8. The expected report quotes the condition and message of the
    // check word for word, so rewording either there means changing it here too.
    auto image = std::make_shared<BakedImage>();
    image->width = 4;
    image->height = 4;
    image->channels = 1;
    image->samples = PageAlignedBuffer::allocate(8).value();
    EXPECT_DEATH((void)store.insert(k_a, image),
                 palomir::testing::contract_report(
                     "image != nullptr && image->samples.size() >= image->byte_count()",
                     "a result holds its samples"));
}

}  // namespace
}  // namespace palomir::engine
