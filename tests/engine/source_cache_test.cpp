/*
 * Drives SourceCache on a GPU device and checks it from outside, through the sources it returns,
 * its size and byte totals, and its counters of decodes, reads, hits and evictions. Tests write
 * small files into a temporary directory, open them, and compare picture pointers to see whether
 * two opens share one decoded picture. The expected counts describe a lookup in two stages: a
 * file's identity, which needs no read, and then a hash of its contents, which needs a read but no
 * decode. The last two tests race four threads on one path.
 */
#include "palomir/engine/source_cache.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "raw_fixtures.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// The samples depend only on the arguments: seed 1 gives 31, 38, 45 and so on, seed 2 starts at
// 62. Equal arguments therefore give files with equal hashes, and different seeds give different
// pictures. If encoding fails, the test is marked as failed and the vector comes back empty.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    // The width is widened first, so the product is not computed in 32 bits.
    std::vector<std::uint8_t> samples(std::size_t{width} * height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>((i * 7 + seed * 31) & 0xff);
    }
    Result<std::vector<std::uint8_t>> png = io::encode_grey_png(samples, width, height);
    EXPECT_TRUE(png.ok());
    return png.ok() ? std::move(png).value() : std::vector<std::uint8_t>{};
}

// Truncating lets a test replace a file in place. The stream closes on return, so the bytes are on
// disk before the cache opens the path.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Hash128 hash_of(const std::vector<std::uint8_t>& bytes) {
    return hash_bytes(std::as_bytes(std::span(bytes)));
}

// A 64 x 48 picture: 64 * 48 half-float RGBA pixels on the device.
constexpr std::uint64_t k_picture_bytes = 64 * 48 * 8;

class SourceCacheTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, which is why the tests dereference
    // device_ without checking it. Each cache is a local of its test and so is destroyed before
    // the device.
    void SetUp() override {
        Result<gpu::Device> made = gpu::create_device();
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        device_.emplace(std::move(made).value());
    }

    // Writes a 64 x 48 picture whose contents depend on `seed`.
    fs::path picture(const std::string& name, std::uint8_t seed) {
        fs::path path = dir_ / name;
        write_bytes(path, grey_png(64, 48, seed));
        return path;
    }

    // A failed open marks the test as failed but does not stop it; the caller goes on with a
    // default Source. Tests that expect an error call cache.open directly instead.
    Source open_ok(SourceCache& cache, const fs::path& path) {
        Result<Source> opened = cache.open(path);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : describe_error(opened.error()));
        return opened.ok() ? std::move(opened).value() : Source();
    }

    palomir::testing::TempDir dir_;
    std::optional<gpu::Device> device_;
};

TEST_F(SourceCacheTest, AnUnchangedFileIsDecodedOnceAndShared) {
    // The budget of 1 GiB is far above the 24576 bytes of one picture, so nothing is evicted for
    // want of room.
    SourceCache cache(*device_, 1 << 30);
    const fs::path path = picture("a.png", 1);
    const Source first = open_ok(cache, path);
    const Source second = open_ok(cache, path);

    ASSERT_NE(picture_source_of(first), nullptr);
    EXPECT_EQ(raw_source_of(first), nullptr);
    // Comparing pointers rather than pixels shows that the second open returned the same picture
    // and not an equal copy.
    EXPECT_EQ(picture_source_of(first), picture_source_of(second));
    // The content hash covers the encoded file as it lies on disk, not the decoded pixels, so
    // encoding the same picture again reproduces it.
    EXPECT_EQ(content_hash_of(first), hash_of(grey_png(64, 48, 1)));
    EXPECT_EQ(source_size(first), (pipeline::ImageSize{64, 48}));
    EXPECT_EQ(source_orientation(first), io::Orientation::upright);
    EXPECT_EQ(source_bytes(first), k_picture_bytes);

    // The first open reads and decodes. The second is answered from the file's identity alone, so
    // the read count stays at one.
    const SourceCache::Statistics stats = cache.statistics();
    EXPECT_EQ(stats.decodes, 1u);
    EXPECT_EQ(stats.reads, 1u);
    EXPECT_EQ(stats.identity_hits, 1u);
    EXPECT_EQ(cache.bytes(), k_picture_bytes);
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(SourceCacheTest, ACopyOrATouchedFileIsRecognisedByItsContents) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path path = picture("a.png", 1);
    const Source original = open_ok(cache, path);

    // The copy has a path the cache has not met, so it must be read, but its hash leads to the
    // picture already decoded.
    const fs::path copy = dir_ / "copy.png";
    fs::copy_file(path, copy);
    const Source copied = open_ok(cache, copy);
    EXPECT_EQ(picture_source_of(copied), picture_source_of(original));

    // Only the write time changes here. The known identity no longer matches, the file is read
    // again, and the equal contents save the decode.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    const Source touched = open_ok(cache, path);
    EXPECT_EQ(picture_source_of(touched), picture_source_of(original));
    // The touched file's new identity is known from now on.
    (void)open_ok(cache, path);

    // Four opens add up to these counts: the original is read and decoded, the copy and the
    // touched file are each read and matched by contents, and the last open is answered by
    // identity without a read.
    const SourceCache::Statistics stats = cache.statistics();
    EXPECT_EQ(stats.decodes, 1u);
    EXPECT_EQ(stats.reads, 3u);
    EXPECT_EQ(stats.content_hits, 2u);
    EXPECT_EQ(stats.identity_hits, 1u);
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(SourceCacheTest, ARewrittenFileIsDecodedAgainAndTheOldEntryStays) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path path = picture("a.png", 1);
    const Source before = open_ok(cache, path);
    write_bytes(path, grey_png(64, 48, 2));
    // A rewrite can fall within the file system's time resolution of the first write. Moving the
    // time by an hour makes sure the file's identity differs.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
    const Source after = open_ok(cache, path);

    EXPECT_NE(content_hash_of(after), content_hash_of(before));
    EXPECT_EQ(cache.statistics().decodes, 2u);
    // Entries belong to contents and not to paths, so the new picture is added beside the old one:
    // 2 * 24576 = 49152 bytes.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * k_picture_bytes);
}

TEST_F(SourceCacheTest, RawDataBecomesARawSource) {
    SourceCache cache(*device_, 1 << 30);
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const fs::path path = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    const Source source = open_ok(cache, path);
    const operators::RawSource* raw = raw_source_of(source);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(picture_source_of(source), nullptr);
    EXPECT_EQ(source_size(source), (pipeline::ImageSize{raw->image.width, raw->image.height}));
    // A raw source is charged the size of its sample buffer, while a picture is charged 8 bytes
    // for each pixel.
    EXPECT_EQ(source_bytes(source), raw->samples.size());
    EXPECT_EQ(cache.bytes(), raw->samples.size());
}

TEST_F(SourceCacheTest, FilesOfNoKindAndMissingFilesFailUncached) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path text = dir_ / "notes.txt";
    palomir::testing::write_text_file(text, "not a photo at all, only words");

    Result<Source> opened = cache.open(text);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(opened.error().message(), "the engine reads no file of this kind");
    EXPECT_EQ(opened.error().details().at("path"), DetailValue(text.string()));
    EXPECT_EQ(opened.error().details().at("format"), DetailValue(std::string("unknown")));

    // An error is never cached: the next open tries again.
    EXPECT_FALSE(cache.open(text).ok());
    EXPECT_EQ(cache.statistics().reads, 2u);

    Result<Source> missing = cache.open(dir_ / "missing.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(SourceCacheTest, EvictsTheLeastRecentlyUsedBeyondTheBudget) {
    // Exactly two pictures fit: a cache at its budget keeps everything.
    SourceCache cache(*device_, 2 * k_picture_bytes);
    const fs::path a = picture("a.png", 1);
    const fs::path b = picture("b.png", 2);
    const fs::path c = picture("c.png", 3);
    (void)open_ok(cache, a);
    (void)open_ok(cache, b);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * k_picture_bytes);

    (void)open_ok(cache, a);  // a is now the most recently used
    (void)open_ok(cache, c);  // b goes
    // Opening a again put it ahead of b, so c pushed out b. The next open of a costs no decode,
    // which leaves three: a, b and c. Opening b then makes a fourth and evicts c, so the total is
    // back at two pictures.
    EXPECT_EQ(cache.statistics().evictions, 1u);
    (void)open_ok(cache, a);
    EXPECT_EQ(cache.statistics().decodes, 3u);
    (void)open_ok(cache, b);
    EXPECT_EQ(cache.statistics().decodes, 4u);
    EXPECT_EQ(cache.bytes(), 2 * k_picture_bytes);
}

TEST_F(SourceCacheTest, ASourceLargerThanTheBudgetIsReturnedButNotKept) {
    SourceCache cache(*device_, 2 * k_picture_bytes);
    (void)open_ok(cache, picture("a.png", 1));
    const fs::path large = dir_ / "large.png";
    // At 8 bytes a pixel this picture takes 131072 bytes, against a budget of 49152.
    write_bytes(large, grey_png(128, 128, 4));

    const Source source = open_ok(cache, large);
    EXPECT_EQ(source_size(source), (pipeline::ImageSize{128, 128}));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    // Two evictions are counted: the small picture and the large one itself. The caller's Source
    // stays usable because it holds the picture on its own.
    EXPECT_EQ(cache.statistics().evictions, 2u);
}

TEST_F(SourceCacheTest, TrimToZeroEmptiesAndARestoredBudgetBringsNothingBack) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path a = picture("a.png", 1);
    const Source held = open_ok(cache, a);
    (void)open_ok(cache, picture("b.png", 2));

    // Trimming also sets the budget, which is why it reads zero afterwards. The second trim raises
    // the limit again but has nothing left to restore.
    cache.trim(0);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.budget(), 0u);
    cache.trim(1 << 30);
    EXPECT_EQ(cache.size(), 0u);

    // The source held by a render stays valid; the next open decodes again.
    EXPECT_EQ(source_size(held), (pipeline::ImageSize{64, 48}));
    const Source again = open_ok(cache, a);
    // Because held keeps the old picture alive, its address cannot be reused, so a different
    // pointer proves a new decode.
    EXPECT_NE(picture_source_of(again), picture_source_of(held));
    EXPECT_EQ(cache.statistics().decodes, 3u);
}

TEST_F(SourceCacheTest, ForgetDropsAnEntryNobodyElseHolds) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path a = picture("a.png", 1);
    const fs::path b = picture("b.png", 2);
    (void)open_ok(cache, a);
    // Holding this source makes the cache one of two owners of b. For a, the temporary Source is
    // gone at the end of its statement, which leaves the cache as the only one.
    Source held = open_ok(cache, b);

    EXPECT_TRUE(cache.forget(a));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), k_picture_bytes);
    // A session still renders b: its entry stays, to be shared.
    EXPECT_FALSE(cache.forget(b));
    // Unknown, missing and already forgotten files are left alone.
    EXPECT_FALSE(cache.forget(a));
    EXPECT_FALSE(cache.forget(dir_ / "missing.png"));
    // The successful forget counts as an eviction; the three refused ones do not.
    EXPECT_EQ(cache.statistics().evictions, 1u);

    // Assigning an empty Source gives up the last reference outside the cache, so the same call
    // that was refused above now succeeds.
    held = Source();
    EXPECT_TRUE(cache.forget(b));
    EXPECT_EQ(cache.size(), 0u);
    (void)open_ok(cache, a);
    EXPECT_EQ(cache.statistics().decodes, 3u);
}

TEST_F(SourceCacheTest, ConcurrentOpenersOfOneFileShareOneDecode) {
    SourceCache cache(*device_, 1 << 30);
    const fs::path path = dir_ / "big.png";
    // A larger picture takes longer to decode than the 64 x 48 ones, which gives the openers more
    // time to overlap.
    write_bytes(path, grey_png(1024, 768, 5));

    constexpr int k_openers = 4;
    // The barrier holds every thread until all four have arrived, so that their opens begin close
    // together.
    std::barrier start(k_openers);
    std::vector<Source> sources(k_openers);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_openers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            Result<Source> opened = cache.open(path);
            // Each thread writes only its own element of a vector that is never resized, so no
            // lock is needed. The elements are read after the joins.
            if (opened.ok()) sources[i] = std::move(opened).value();
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const Source& source : sources) {
        ASSERT_NE(picture_source_of(source), nullptr);
        EXPECT_EQ(picture_source_of(source), picture_source_of(sources[0]));
    }
    EXPECT_EQ(cache.statistics().decodes, 1u);
    EXPECT_EQ(cache.statistics().reads, 1u);
}

TEST_F(SourceCacheTest, ConcurrentOpenersOfABrokenFileAllFailAndALaterOpenTriesAgain) {
    SourceCache cache(*device_, 1 << 30);
    std::vector<std::uint8_t> bytes = grey_png(1024, 768, 6);
    // The start of the file survives the cut, so it is still taken for a PNG and fails only while
    // it is being decoded.
    bytes.resize(bytes.size() / 2);  // a PNG cut off in its pixel data
    const fs::path path = dir_ / "cut.png";
    write_bytes(path, bytes);

    constexpr int k_openers = 4;
    std::barrier start(k_openers);
    std::vector<std::optional<Error>> errors(k_openers);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_openers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            Result<Source> opened = cache.open(path);
            if (!opened.ok()) errors[i] = std::move(opened).error();
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const std::optional<Error>& error : errors) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, *errors[0]);
    }
    // How many decodes the four openers cause depends on how far they overlap, so only the
    // increase is checked: a later open adds exactly one, which also shows that failed decodes are
    // counted.
    const std::uint64_t decodes = cache.statistics().decodes;
    EXPECT_FALSE(cache.open(path).ok());
    EXPECT_EQ(cache.statistics().decodes, decodes + 1);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace palomir::engine
