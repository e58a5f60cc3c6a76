// One per-pixel kernel (RGBA32F scale and offset) over a 24-megapixel texture,
// run through the compute layer, against a plain single-threaded memcpy of the
// same bytes and a hand-written loop on one thread per hardware thread. Bytes
// count what is read plus what is written.

#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/gpu/device.hpp"
#include "scale_offset.hpp"

namespace {

constexpr std::uint32_t k_width = 6000;
constexpr std::uint32_t k_height = 4000;
// An RGBA32F pixel is four 4-byte floats, so 16 bytes: 6000 x 4000 x 16 is 384,000,000 bytes per
// buffer or texture.
constexpr std::size_t k_bytes = std::size_t{k_width} * k_height * 16;
const palomir::testing::ScaleOffset k_parameters = {{1.5f, 0.5f, 2.0f, 1.0f},
                                                    {0.1f, 0.2f, 0.3f, 0.0f}};

// Memory touched once before timing: first touch costs far more than a pass.
palomir::PageAlignedBuffer touched(std::size_t bytes) {
    palomir::PageAlignedBuffer memory =
        std::move(palomir::PageAlignedBuffer::allocate(bytes)).value();
    std::memset(memory.data(), 1, bytes);
    return memory;
}

void Memcpy(benchmark::State& state) {
    palomir::PageAlignedBuffer in = touched(k_bytes);
    palomir::PageAlignedBuffer out = touched(k_bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), k_bytes);
        // Tells the optimiser that memory may have been observed, so the copy into a buffer nobody
        // reads is not dropped.
        benchmark::ClobberMemory();
    }
    // The factor 2 counts the read and the write, 768,000,000 bytes a pass; the other two
    // benchmarks use the same formula, so the rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * k_bytes));
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts and joins its threads inside the timed loop, so their creation is part of each pass.
void HandWrittenThreads(benchmark::State& state) {
    palomir::PageAlignedBuffer in = touched(k_bytes);
    palomir::PageAlignedBuffer out = touched(k_bytes);
    const unsigned threads = palomir::processor_threads();
    const auto* source = reinterpret_cast<const float*>(in.data());
    auto* target = reinterpret_cast<float*>(out.data());
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // Multiplying before dividing spreads the remainder and leaves neither gap nor
                // overlap, since one part's last is the next part's first. With 12 threads the
                // first part takes rows 0 to 333 (end excluded), the second 333 to 666, and the
                // twelfth 3666 to 4000.
                const std::size_t first = std::size_t{k_height} * t / threads;
                const std::size_t last = std::size_t{k_height} * (t + 1) / threads;
                // The pointers step in floats, four to a pixel, while the length is given in
                // pixels. The parts write to separate rows, so they need no lock.
                palomir::testing::scale_offset_row(source + first * k_width * 4,
                                                   target + first * k_width * 4,
                                                   (last - first) * k_width, k_parameters);
            });
        }
        for (std::thread& worker : workers) worker.join();
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * k_bytes));
}
// Wall time is what counts here: the main thread mostly waits in join, and its own processor time
// would leave out the workers.
BENCHMARK(HandWrittenThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Device, pipeline, textures and queue are all set up before the loop, so a pass times only
// recording the commands, submitting them and waiting for the end.
void ComputeLayerKernel(benchmark::State& state) {
    using namespace palomir::gpu;
    Device device = std::move(create_device()).value();
    const KernelLibrary library =
        std::move(device.load_kernel_library(PALOMIR_TEST_KERNELS_PATH)).value();
    const ComputePipeline kernel =
        std::move(device.create_compute_pipeline(library, {"test_scale_offset", {}})).value();
    const auto texture = [&](const char* name) {
        Texture made = std::move(device.create_texture(
                                     {k_width, k_height, PixelFormat::rgba32_float,
                                      StorageMode::shared, TextureUsage::shader_read_write, name}))
                           .value();
        // Both textures are written before timing, with the same byte value as touched() uses, so
        // their memory too is in use before the first pass.
        std::vector<std::byte> ones(made.pixel_bytes(), std::byte{1});
        made.write_pixels(ones);
        return made;
    };
    Texture in = texture("in");
    Texture out = texture("out");
    ResidencySet resident = std::move(device.create_residency_set("bench")).value();
    resident.add(in);
    resident.add(out);
    // Both textures are added before the commit, and the set is attached to the queue before
    // anything is submitted.
    resident.commit();
    CommandQueue queue = std::move(device.create_command_queue("bench queue")).value();
    queue.add_residency_set(resident);
    CommandList list = std::move(device.create_command_list("bench commands")).value();
    const TextureBinding textures[] = {{0, &in}, {1, &out}};
    // The constants are a view of k_parameters' own bytes; the struct's layout must therefore
    // match what the kernel reads.
    const BytesBinding constants[] = {{0, std::as_bytes(std::span(&k_parameters, 1))}};
    for (auto _ : state) {
        list.begin();
        // The dispatch covers one grid point per pixel. Waiting for each submission lets the same
        // list be begun again on the next pass.
        if (!list.dispatch(kernel, {textures, {}, constants}, {k_width, k_height, 1}).ok() ||
            !queue.submit_and_wait(list).ok()) {
            state.SkipWithError("the dispatch failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * k_bytes));
}
BENCHMARK(ComputeLayerKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
