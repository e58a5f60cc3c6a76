// Reading a baked result back from its file: find of a 24-megapixel,
// three-channel float16 result (144 MiB) from a store that holds nothing in
// memory (open, header checks, read, XXH3-128 of the samples, the file's time
// touched) against a plain read of the same file into fresh page-aligned
// memory, in the same run. The file stays in the page cache, so both measure
// memory work rather than the disk. Aim: find at most 1.3 times the plain read.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "palomir/engine/baked_results.hpp"

namespace {

using palomir::Hash128;
using palomir::PageAlignedBuffer;
using palomir::engine::BakedFormat;
using palomir::engine::BakedResultStore;

constexpr std::uint32_t k_width = 6000;
constexpr std::uint32_t k_height = 4000;
constexpr Hash128 k_key{.high = 0x24, .low = 0x3};

// The folder holding the result's file, written once per process.
const std::filesystem::path& result_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "baked-bench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) {
            std::abort();
        }
        std::filesystem::path path(made);
        auto image =
            palomir::engine::make_baked_image(k_width, k_height, 3, BakedFormat::float16).value();
        for (std::uint64_t i = 0; i < image->byte_count(); ++i) {
            image->samples.data()[i] = static_cast<std::byte>(i * 2654435761u >> 13);
        }
        BakedResultStore store({.folder = path, .memory_budget = 0, .disk_budget = ~0ull});
        if (!store.insert(k_key, image).ok()) {
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(result_folder()); });
        return path;
    }();
    return folder;
}

void BM_FindFromFile(benchmark::State& state) {
    BakedResultStore store({.folder = result_folder(), .memory_budget = 0, .disk_budget = ~0ull});
    for (auto _ : state) {
        auto image = store.find(k_key);
        if (image == nullptr) {
            state.SkipWithError("the result was not read");
            break;
        }
        benchmark::DoNotOptimize(image->samples.data());
        state.PauseTiming();
        store.set_memory_budget(0);  // the next find reads the file again
        image.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (48 + std::int64_t{k_width} * k_height * 6));
}

void BM_PlainRead(benchmark::State& state) {
    const std::filesystem::path file =
        result_folder() / palomir::engine::detail::baked_file_name(k_key);
    const std::size_t size = std::filesystem::file_size(file);
    for (auto _ : state) {
        PageAlignedBuffer buffer = PageAlignedBuffer::allocate(size).value();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, buffer.data() + done, size - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        state.PauseTiming();
        buffer.release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FindFromFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
