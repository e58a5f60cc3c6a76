/*
 * Runs recorded command lists on a queue and checks what they leave in buffers and textures,
 * comparing kernels with CPU references. A test records between begin() and submit_and_wait(),
 * which ends the recording whether or not execution succeeds. Resources have to be in a committed
 * residency set that is attached to the queue or used by the list. Further tests cover the
 * timeline, the joining of independent dispatches into one loop, failures, the limit of 32 sets
 * per queue, and several threads sharing a queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gpu_test_support.hpp"
#include "palomir/kernels/copy_convert.hpp"
#include "palomir/kernels/half.hpp"
#include "scale_offset.hpp"

namespace palomir::gpu {
namespace {

using testing::shared_texture;

class SubmissionTest : public testing::SubmittingTest {
  protected:
    // Runs a kernel that adds one to a word for each thread and returns the words, followed by 16
    // guard words that should stay zero. With `threads` given, the grid is dispatched as whole
    // threadgroups; otherwise the plain dispatch is used.
    std::vector<std::uint32_t> count_threads(GridSize grid, std::optional<GridSize> threads = {}) {
        const ComputePipeline kernel = testing::pipeline(device, library, "test_count_threads");
        // Widened before multiplying, so that the product is formed in 64 bits.
        const std::uint64_t total = std::uint64_t{grid.width} * grid.height * grid.depth;
        // Four bytes per thread plus 64 bytes for the 16 guard words.
        Buffer counts = testing::take(device.create_buffer(total * 4 + 64, "counts"));
        std::ranges::fill(counts.bytes(), std::byte{0});
        resident.add(counts);
        resident.commit();
        list.begin();
        const BufferBinding buffers[] = {{0, &counts, 0}};
        if (threads) {
            // Integer division drops any remainder, so the grid has to be a multiple of the group
            // size in each dimension for the whole grid to be covered.
            const GridSize groups{grid.width / threads->width, grid.height / threads->height,
                                  grid.depth / threads->depth};
            // Expectations and not assertions, because GoogleTest's fatal assertions can only be
            // used in functions that return void.
            EXPECT_TRUE(
                list.dispatch_threadgroups(kernel, {{}, buffers, {}}, groups, *threads).ok());
        } else {
            EXPECT_TRUE(list.dispatch(kernel, {{}, buffers, {}}, grid).ok());
        }
        EXPECT_TRUE(queue.submit_and_wait(list).ok());
        std::vector<std::uint32_t> words(total + 16);
        std::memcpy(words.data(), counts.bytes().data(), words.size() * 4);
        return words;
    }
};

TEST_F(SubmissionTest, EveryThreadOfOddGridsRunsExactlyOnce) {
    const GridSize grids[] = {{1, 1, 1}, {5, 3, 1}, {4097, 3, 1}, {65, 17, 3}};
    for (const GridSize grid : grids) {
        const std::vector<std::uint32_t> counts = count_threads(grid);
        const std::uint64_t total = std::uint64_t{grid.width} * grid.height * grid.depth;
        // Counting the words equal to 1 catches both a thread that never ran, which leaves 0, and
        // one that ran twice, which leaves 2.
        EXPECT_EQ(std::count(counts.begin(), counts.begin() + total, 1u),
                  static_cast<std::ptrdiff_t>(total))
            << grid.width << "x" << grid.height;
        EXPECT_EQ(std::count(counts.begin() + total, counts.end(), 0u), 16) << "ran outside";
    }
}

TEST_F(SubmissionTest, ATimelineDeviceRecordsEachDispatchAndList) {
    // The fixture's device was made without the timeline option, so it has nothing to return
    // either before or after work has run.
    EXPECT_TRUE(device.take_timeline().empty()) << "recorded without being asked";
    count_threads({64, 64, 1});
    EXPECT_TRUE(device.take_timeline().empty());

    DeviceOptions options;
    options.timeline = true;
    Device timed = testing::make_device(options);
    EXPECT_EQ(timed.thread_count(), 4u);
    const KernelLibrary timed_library = testing::load(timed, PALOMIR_TEST_KERNELS_PATH);
    const ComputePipeline kernel = testing::pipeline(timed, timed_library, "test_count_threads");
    // Here the buffer is exactly 64 x 64 x 4 bytes: only the timeline is of interest, so there are
    // no guard words.
    Buffer counts = testing::take(timed.create_buffer(64 * 64 * 4, "counts"));
    ResidencySet set = testing::take(timed.create_residency_set("timed resident"));
    set.add(counts);
    set.commit();
    CommandQueue timed_queue = testing::take(timed.create_command_queue("timed queue"));
    timed_queue.add_residency_set(set);
    CommandList timed_list = testing::take(timed.create_command_list("timed commands"));
    timed_list.begin();
    const BufferBinding buffers[] = {{0, &counts, 0}};
    ASSERT_TRUE(timed_list.dispatch(kernel, {{}, buffers, {}}, {64, 64, 1}).ok());
    ASSERT_TRUE(timed_queue.submit_and_wait(timed_list).ok());
    timed_queue.remove_residency_set(set);

    const std::vector<TimelineEntry> entries = timed.take_timeline();
    // One entry for the dispatch and one for the list, with the dispatch first although the list
    // started earlier.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, TimelineKind::dispatch);
    EXPECT_EQ(entries[0].label, "test_count_threads");
    EXPECT_GE(entries[0].indices, 1u);
    EXPECT_EQ(entries[1].kind, TimelineKind::list);
    EXPECT_EQ(entries[1].label, "timed commands");
    // The recording began before the list ran, which holds the dispatch.
    EXPECT_LE(entries[1].recorded, entries[1].start);
    // Together with the next line this places the dispatch's interval inside the list's.
    EXPECT_LE(entries[1].start, entries[0].start);
    EXPECT_LE(entries[0].end, entries[1].end);
}

// The group sizes divide their grids evenly. For example, 4097 = 241 x 17, so the third case runs
// 241 x 3 groups of 17 threads, and the last runs 4 x 2 x 1 groups of 24 threads for 192 in all.
TEST_F(SubmissionTest, ThreadgroupDispatchesRunWholeGroups) {
    const struct {
        GridSize grid;
        GridSize threads;
    } cases[] = {{{1, 1, 1}, {1, 1, 1}},
                 {{5, 3, 1}, {5, 3, 1}},
                 {{4097, 3, 1}, {17, 1, 1}},
                 {{12, 8, 2}, {3, 4, 2}}};
    for (const auto& c : cases) {
        const std::vector<std::uint32_t> counts = count_threads(c.grid, c.threads);
        const std::uint64_t total = std::uint64_t{c.grid.width} * c.grid.height * c.grid.depth;
        EXPECT_EQ(std::count(counts.begin(), counts.begin() + total, 1u),
                  static_cast<std::ptrdiff_t>(total));
    }
}

TEST_F(SubmissionTest, AKernelComputesWhatItsReferenceComputes) {
    const ComputePipeline kernel = testing::pipeline(device, library, "test_scale_offset");
    // A single pixel, a small odd grid, and rows of 4097 pixels, one more than a power of two.
    for (const GridSize size : {GridSize{1, 1, 1}, GridSize{5, 3, 1}, GridSize{4097, 3, 1}}) {
        Texture in = testing::texture(device, shared_texture(size.width, size.height, "in"));
        Texture out = testing::texture(device, shared_texture(size.width, size.height, "out"));
        std::vector<float> values(in.pixel_bytes() / 4);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.37f * i - 11.0f;
        testing::write_floats(in, values);
        const palomir::testing::ScaleOffset parameters = {{1.5f, -2.0f, 0.25f, 3.0f},
                                                          {0.1f, 0.2f, -0.3f, 7.0f}};
        resident.add(in);
        resident.add(out);
        resident.commit();
        list.begin();
        const TextureBinding textures[] = {{0, &in}, {1, &out}};
        const BytesBinding constants[] = {{0, testing::bytes_of(parameters)}};
        ASSERT_TRUE(list.dispatch(kernel, {textures, {}, constants}, size).ok());
        ASSERT_TRUE(queue.submit_and_wait(list).ok());
        std::vector<float> expected(values.size());
        // A pixel's result depends on that pixel alone, so the reference can treat the whole image
        // as one long row.
        palomir::testing::scale_offset_row(values.data(), expected.data(), values.size() / 4,
                                           parameters);
        EXPECT_EQ(testing::read_floats(out), expected);
    }
}

// Dispatches of one kernel over one grid run as one loop where none touches
// what another writes, and in turn where one does: each computes what it
// computes when the dispatches run one after the other.
TEST(SiblingDispatches, ShareALoopOnlyWhenNoneTouchesWhatAnotherWrites) {
    // `from` and `to` index the `images` vector: 0 is the input and 1 to 3 are a, b and c.
    struct Step {
        std::size_t from;
        std::size_t to;
        std::uint32_t rows;  // of the grid
    };
    // `loops` lists the labels expected in the timeline, one per loop actually run. A loop shared
    // by three dispatches has " x3" after the kernel's name.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> loops;
    };
    constexpr std::uint32_t width = 301;
    constexpr std::uint32_t height = 43;
    const std::string one = "test_scale_offset";
    // In the chain, the second step reads image 1, which the first writes, so they run in turn. In
    // "a reader of the first after its sibling" the first two steps only share their input and
    // join, but the third reads image 1 and starts a new loop. The last case shows that 43 and 38
    // rows do not join even though the steps are independent.
    const Case cases[] = {
        {"three images of one", {{0, 1, height}, {0, 2, height}, {0, 3, height}}, {one + " x3"}},
        {"a chain", {{0, 1, height}, {1, 2, height}}, {one, one}},
        {"one image written twice", {{0, 1, height}, {2, 1, height}}, {one, one}},
        {"a reader of the first after its sibling",
         {{0, 1, height}, {0, 2, height}, {1, 3, height}},
         {one + " x2", one}},
        {"a sibling reading what the second writes",
         {{0, 1, height}, {0, 2, height}, {2, 3, height}},
         {one + " x2", one}},
        {"grids of other sizes", {{0, 1, height}, {0, 2, height - 5}}, {one, one}},
    };
    DeviceOptions options;
    // The timeline is the only way this test sees which dispatches were joined, since the pixels
    // must be the same either way.
    options.timeline = true;
    // Replaces the probing of the real machine with a fixed small one, so the outcome does not
    // depend on where the test runs.
    options.probe = [] { return testing::small_machine(3); };
    Device device = testing::make_device(options);
    const KernelLibrary library = testing::load(device, PALOMIR_TEST_KERNELS_PATH);
    const ComputePipeline kernel = testing::pipeline(device, library, "test_scale_offset");
    ResidencySet set = testing::take(device.create_residency_set("resident"));
    CommandQueue queue = testing::take(device.create_command_queue("queue"));
    queue.add_residency_set(set);
    CommandList list = testing::take(device.create_command_list("commands"));
    std::vector<Texture> images;
    for (const char* name : {"in", "a", "b", "c"}) {
        images.push_back(testing::texture(device, shared_texture(width, height, name)));
        set.add(images.back());
    }
    set.commit();
    const std::size_t floats = std::size_t{4} * width * height;
    for (const Case& c : cases) {
        // `expected` mirrors the images on the CPU, starting from zeros except for the input.
        // Images are rewritten for each case, because an earlier case has left its results in
        // them.
        std::vector<std::vector<float>> expected(images.size(), std::vector<float>(floats, 0.0f));
        // The remainder keeps the values between -11 and about 357.5 however large the image is.
        for (std::size_t i = 0; i < floats; ++i) expected[0][i] = 0.37f * (i % 997) - 11.0f;
        for (std::size_t k = 0; k < images.size(); ++k)
            testing::write_floats(images[k], expected[k]);
        std::vector<palomir::testing::ScaleOffset> parameters;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            // Gives each step its own constants: the first scale is 1.5 for step 0 and 3 for step
            // 1. Joined dispatches that used each other's constants would be noticed.
            const float f = static_cast<float>(k + 1);
            parameters.push_back({{1.5f * f, -2.0f, 0.25f, f}, {0.1f, 0.2f * f, -0.3f, 7.0f}});
        }
        list.begin();
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            const TextureBinding textures[] = {{0, &images[step.from]}, {1, &images[step.to]}};
            const BytesBinding constants[] = {{0, testing::bytes_of(parameters[k])}};
            ASSERT_TRUE(
                list.dispatch(kernel, {textures, {}, constants}, {width, step.rows, 1}).ok());
            // The reference is advanced as the steps are recorded, so it sees them strictly in
            // order. A step covering 38 rows updates 301 x 38 = 11,438 pixels and leaves the rest
            // at zero, as the kernel must too.
            const std::size_t pixels = std::size_t{width} * step.rows;
            palomir::testing::scale_offset_row(expected[step.from].data(), expected[step.to].data(),
                                               pixels, parameters[k]);
        }
        (void)device.take_timeline();
        ASSERT_TRUE(queue.submit_and_wait(list).ok()) << c.name;
        std::vector<std::string> loops;
        // Entries for whole lists are skipped, leaving one label per loop in the order they ran.
        for (const TimelineEntry& entry : device.take_timeline()) {
            if (entry.kind == TimelineKind::dispatch) loops.push_back(entry.label);
        }
        EXPECT_EQ(loops, c.loops) << c.name;
        // Starts at 1 because no case writes the input image.
        for (std::size_t k = 1; k < images.size(); ++k)
            EXPECT_EQ(testing::read_floats(images[k]), expected[k]) << c.name << " image " << k;
    }
    queue.remove_residency_set(set);
}

TEST_F(SubmissionTest, CopyConvertMatchesItsReferenceBetweenFormats) {
    // This kernel comes from a different library than the fixture's test kernels, so it is loaded
    // separately.
    const KernelLibrary product = testing::load(device, PALOMIR_KERNELS_PATH);
    const ComputePipeline kernel = testing::pipeline(device, product, "pipeline_copy_convert");
    const PixelFormat formats[] = {PixelFormat::rgba32_float, PixelFormat::rgba16_float,
                                   PixelFormat::r32_float};
    const kernels::CopyConvertRegion region{3, 1, 2, 4, 70, 5};
    // All nine pairs of formats are tried, including a format to itself, where the same path must
    // simply reproduce the pixels.
    for (const PixelFormat from : formats) {
        for (const PixelFormat to : formats) {
            Texture source = testing::texture(device, shared_texture(80, 9, "source", from));
            Texture target = testing::texture(device, shared_texture(75, 12, "target", to));
            std::vector<std::byte> pixels(source.pixel_bytes());
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::byte((i * 37) % 251);
            // With little-endian halves the odd bytes are the high ones. Masking with 0x3f clears
            // the sign and the top exponent bit, so the exponent is at most 15 of 31 and the value
            // is finite and below 2: the largest pattern is 0x3fff, about 1.9995.
            if (from == PixelFormat::rgba16_float) {
                // Keep halves finite so NaN payloads do not upset the comparison.
                for (std::size_t i = 1; i < pixels.size(); i += 2) pixels[i] &= std::byte{0x3f};
            }
            source.write_pixels(pixels);
            resident.add(source);
            resident.add(target);
            resident.commit();
            list.begin();
            const TextureBinding textures[] = {{0, &source}, {1, &target}};
            const BytesBinding constants[] = {{0, testing::bytes_of(region)}};
            ASSERT_TRUE(
                list.dispatch(kernel, {textures, {}, constants}, {region.width, region.height, 1})
                    .ok());
            ASSERT_TRUE(queue.submit_and_wait(list).ok());

            // The reference: the same row function over tight copies.
            std::vector<std::byte> expected(target.pixel_bytes());
            // Describes packed bytes as a kernel argument: the row stride is just the pixel size
            // times the width, which matches the layout of write_pixels and read_pixels. The
            // format is cast between two enumerations, so their numbers have to agree.
            const auto argument = [](std::vector<std::byte>& bytes, const Texture& t) {
                return kernels::TextureArgument{
                    bytes.data(), bytes_per_pixel(t.descriptor().format) * t.descriptor().width,
                    t.descriptor().width, t.descriptor().height,
                    static_cast<kernels::PixelFormat>(t.descriptor().format)};
            };
            // The row function handles one row over a range of columns, here the full width from 0
            // to 70, so the loop makes five calls.
            for (std::uint32_t v = 0; v < region.height; ++v) {
                ASSERT_TRUE(kernels::copy_convert_row(argument(pixels, source),
                                                      argument(expected, target), region, 0,
                                                      region.width, v));
            }
            std::vector<std::byte> actual(target.pixel_bytes());
            target.read_pixels(actual);
            EXPECT_EQ(actual, expected) << int(from) << " to " << int(to);
        }
    }
}

TEST_F(SubmissionTest, CopiesMoveRectanglesInCommandOrder) {
    Texture a = testing::texture(device, shared_texture(3, 2, "a", PixelFormat::r32_float));
    Texture b = testing::texture(device, shared_texture(3, 2, "b", PixelFormat::r32_float));
    Texture c = testing::texture(device, shared_texture(4, 3, "c", PixelFormat::r32_float));
    testing::write_floats(a, {1, 2, 3, 4, 5, 6});
    // `c` is cleared first so that the pixels around the copied rectangle have a known value. `b`
    // is left unwritten: its content can only come from the first copy.
    testing::write_floats(c, std::vector<float>(12, 0.0f));
    for (const Texture* t : {&a, &b, &c}) resident.add(*t);
    resident.commit();
    list.begin();
    list.copy(a, b);
    // Takes the 2 x 2 rectangle at column 1, row 0 of `b`, that is 2, 3 over 5, 6, and puts it at
    // column 2, row 1 of `c`. In the 4-wide target these become elements 6, 7, 10 and 11. The
    // right values appear only if the copy into `b` ran first.
    list.copy(b, {1, 0, 2, 2}, c, 2, 1);
    ASSERT_TRUE(queue.submit_and_wait(list).ok());
    EXPECT_EQ(testing::read_floats(c), (std::vector<float>{0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 5, 6}));
}

// A list with no commands is valid to submit. It still ends its recording and yields times, which
// may be equal.
TEST_F(SubmissionTest, AnEmptyRecordingReturnsItsTiming) {
    list.begin();
    const Result<SubmissionTiming> timing = queue.submit_and_wait(list);
    ASSERT_TRUE(timing.ok());
    EXPECT_LE(timing->gpu_start, timing->gpu_end);
    EXPECT_FALSE(list.is_recording());
}

TEST_F(SubmissionTest, HeapsSetsOfTheListAndSetsUsedBothWaysMakeResourcesResident) {
    Result<Heap> heap = device.create_heap({1 << 16, "heap"});
    ASSERT_TRUE(heap.ok());
    // A 4 x 4 texture takes 4 x 4 x 16 = 256 bytes, so the second one at offset 256 follows
    // directly and they do not overlap.
    Texture placed =
        testing::take(heap->create_texture(testing::private_texture(4, 4, "placed"), 0));
    Texture other =
        testing::take(heap->create_texture(testing::private_texture(4, 4, "other"), 256));
    // Only the heap is added. The textures placed in it count as resident through it, so neither
    // is added by itself.
    resident.add(*heap);
    resident.commit();
    ResidencySet own = testing::take(device.create_residency_set("own"));
    Texture loose = testing::texture(device, testing::private_texture(4, 4, "loose"));
    // `loose` is in this set alone, which the queue does not know, so the last copy depends on the
    // list's use of the set.
    own.add(loose);
    own.commit();
    list.begin();
    list.use_residency_set(own);
    list.use_residency_set(resident);  // attached to the queue as well
    for (int i = 0; i < 10; ++i) list.copy(placed, other);
    list.copy(other, loose);
    const Result<SubmissionTiming> timing = queue.submit_and_wait(list);
    ASSERT_TRUE(timing.ok());
    // The list has let go of both sets after submission. `own` is therefore free to be destroyed,
    // while `resident` keeps its one attachment to the queue.
    EXPECT_EQ(testing::attachments(own), 0);
    EXPECT_EQ(testing::attachments(resident), 1);
}

TEST_F(SubmissionTest, AFailedExecutionIsReportedAndTheListCanRunAgain) {
    const ComputePipeline failing = testing::pipeline(device, library, "test_fail");
    list.begin();
    // Recording the dispatch succeeds; the kernel's failure only comes out when the list is
    // executed.
    ASSERT_TRUE(list.dispatch(failing, {}, {300, 300, 1}).ok());
    const Result<SubmissionTiming> failed = queue.submit_and_wait(list);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::gpu_execution_failed);
    EXPECT_EQ(failed.error().message(),
              "GPU execution of command list 'commands' failed: kernel 'test_fail' failed with "
              "status 7");
    EXPECT_EQ(failed.error().details().at("command_list"), DetailValue("commands"));
    EXPECT_EQ(failed.error().details().at("metal_domain"), DetailValue("palomir.gpu.execution"));
    EXPECT_EQ(failed.error().details().at("metal_code"), DetailValue(std::int64_t{1}));
    // A failed submission ends the recording just as a successful one does, so the same list can
    // begin again and the queue still accepts work.
    EXPECT_FALSE(list.is_recording());
    list.begin();
    EXPECT_TRUE(queue.submit_and_wait(list).ok());

    DeviceOptions options;
    // The failure is now injected into execution itself, with a reason of its own. The reason
    // arrives in the details and the code is 3, where the failing kernel gave 1.
    options.faults = testing::fail_at({FaultPoint::execution}, "the device was lost");
    Device lost = testing::make_device(options);
    CommandQueue lost_queue = testing::take(lost.create_command_queue("q"));
    CommandList lost_list = testing::take(lost.create_command_list("l"));
    lost_list.begin();
    const Result<SubmissionTiming> injected = lost_queue.submit_and_wait(lost_list);
    ASSERT_FALSE(injected.ok());
    EXPECT_EQ(injected.error().details().at("reason"), DetailValue("the device was lost"));
    EXPECT_EQ(injected.error().details().at("metal_code"), DetailValue(std::int64_t{3}));
}

TEST_F(SubmissionTest, AQueueHolds32SetsAndKeepsTheirOrderWhenOneLeaves) {
    // The fixture's set takes up one of the 32 places, so it has to leave before 32 others can be
    // attached.
    queue.remove_residency_set(resident);
    std::vector<ResidencySet> sets;
    for (int i = 0; i < 32; ++i) {
        // As the vector grows it moves sets that are already attached. That is allowed, because
        // the queue refers to the state behind a set and not to the ResidencySet object.
        sets.push_back(testing::take(device.create_residency_set(fmt::format("s{}", i))));
        queue.add_residency_set(sets.back());
    }
    queue.remove_residency_set(sets[10]);
    const auto& attached = detail::checked_impl(queue).residency_sets;
    ASSERT_EQ(attached.size(), 31u);
    // Removing s10 closes the gap without reordering: s9 stays at index 9 and s11 moves down to
    // index 10.
    EXPECT_EQ(attached[9]->name, "s9");
    EXPECT_EQ(attached[10]->name, "s11");
    EXPECT_EQ(testing::attachments(sets[10]), 0);
    // `sets` is destroyed before the fixture's queue, and destroying an attached set is a contract
    // failure, so the rest are detached here. Index 10 is skipped because removing a set that is
    // not attached is one as well.
    for (int i = 0; i < 32; ++i) {
        if (i != 10) queue.remove_residency_set(sets[i]);
    }
}

// Each thread has its own command list and its own buffer, while the queue, the kernel and the
// residency set are shared. The set is filled and committed before the threads start and is not
// changed while they run.
TEST_F(SubmissionTest, SubmittersOnSeveralThreadsShareOneQueue) {
    const ComputePipeline kernel = testing::pipeline(device, library, "test_count_threads");
    constexpr int k_threads = 4;
    constexpr int k_rounds = 20;
    std::vector<Buffer> buffers;
    for (int i = 0; i < k_threads; ++i) {
        // 1000 words of four bytes, one for each thread of the 100 x 10 grid dispatched below.
        buffers.push_back(testing::take(device.create_buffer(4 * 1000, fmt::format("b{}", i))));
        std::ranges::fill(buffers.back().bytes(), std::byte{0});
        resident.add(buffers.back());
    }
    resident.commit();
    std::vector<std::thread> threads;
    // Failures are counted atomically by the workers and checked once in the main thread after
    // joining.
    std::atomic<int> failures{0};
    for (int i = 0; i < k_threads; ++i) {
        // The index is captured by value, since the loop variable changes while the threads are
        // running; everything else outlives them because of the join.
        threads.emplace_back([&, i] {
            CommandList own = testing::take(device.create_command_list(fmt::format("l{}", i)));
            const BufferBinding bound[] = {{0, &buffers[i], 0}};
            for (int round = 0; round < k_rounds; ++round) {
                own.begin();
                if (!own.dispatch(kernel, {{}, bound, {}}, {100, 10, 1}).ok()) ++failures;
                if (!queue.submit_and_wait(own).ok()) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (const Buffer& buffer : buffers) {
        std::vector<std::uint32_t> words(1000);
        std::memcpy(words.data(), buffer.bytes().data(), 4000);
        // The kernel adds to the words and nothing clears them between rounds, so each must reach
        // 20. A lost or repeated submission would leave a different number.
        EXPECT_EQ(std::ranges::count(words, std::uint32_t{k_rounds}), 1000);
    }
}

using SubmissionDeathTest = SubmissionTest;

// Walks one list through the conditions for submission in the order they are checked: it is
// recording, its sets have no uncommitted changes, and its resources are resident.
TEST_F(SubmissionDeathTest, SubmissionChecksRecordingCommitsAndResidency) {
    EXPECT_DEATH((void)queue.submit_and_wait(list),
                 "assertion failed: work.recording: CommandQueue::submit_and_wait: the command "
                 "list is not recording");
    list.begin();
    ASSERT_TRUE(queue.submit_and_wait(list).ok());
    // The successful submission ended the recording, so submitting again without begin() fails
    // just as it did before the first one.
    EXPECT_DEATH((void)queue.submit_and_wait(list), "the command list is not recording");

    Texture a = testing::texture(device, shared_texture(2, 2, "a"));
    Texture b = testing::texture(device, shared_texture(2, 2, "b"));
    // Left uncommitted on purpose. `b` is in no set at all, yet the first report is about the
    // commit, which shows that this is checked before residency.
    resident.add(a);
    list.begin();
    list.copy(a, b);
    EXPECT_DEATH((void)queue.submit_and_wait(list),
                 "assertion failed: !set.has_uncommitted_changes\\(\\): residency set 'resident' "
                 "has uncommitted changes; commit them before submitting work that uses the set");
    // With the commit done, the missing `b` is the only obstacle left. The list is still recording
    // here, because the failed submissions took place in child processes.
    resident.commit();
    EXPECT_DEATH((void)queue.submit_and_wait(list),
                 "assertion failed: resident: texture 'b' used by command list 'commands' is not "
                 "in a residency set attached to command queue 'queue' or used by the command "
                 "list");
    list.discard();
}

TEST_F(SubmissionDeathTest, AttachingIsCheckedBothWays) {
    // The fixture has already attached `resident` to this queue, so a second attachment is refused
    // and not counted twice.
    EXPECT_DEATH(queue.add_residency_set(resident),
                 "assertion failed: !std::ranges::contains\\(queue.residency_sets, attached\\): "
                 "residency set 'resident' is already attached to command queue 'queue'");
    ResidencySet other = testing::take(device.create_residency_set("other"));
    EXPECT_DEATH(queue.remove_residency_set(other),
                 "assertion failed: match != queue.residency_sets.end\\(\\): residency set "
                 "'other' is not attached to command queue 'queue'");
    // The fixture's own set and these 31 make 32, the maximum, so `other` would be the
    // thirty-third.
    std::vector<ResidencySet> sets;
    for (int i = 0; i < 31; ++i) {
        sets.push_back(testing::take(device.create_residency_set(fmt::format("s{}", i))));
        queue.add_residency_set(sets.back());
    }
    EXPECT_DEATH(queue.add_residency_set(other),
                 "command queue 'queue' already has the maximum number of residency sets");
    // Detaches the sets before the vector is destroyed at the end of the test, since none may be
    // destroyed while attached.
    for (const ResidencySet& set : sets) queue.remove_residency_set(set);
}

}  // namespace
}  // namespace palomir::gpu
