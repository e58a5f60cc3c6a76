// The justified rows of 100 000 photos at three widths, as a grid relayout on a
// resize, against a plain loop that sums the same ratios. Aim: 8 ms at each
// width, so that the grid keeps its scroll frame at 100 000 photos.

#include <benchmark/benchmark.h>

#include <palomir/library/justified_layout.hpp>
#include <random>
#include <vector>

namespace {

using palomir::library::JustifiedLayout;

constexpr int ratioCount = 100000;

// Mostly 3:2 and 2:3 photos, some panoramas and squares, a few without a size.
const std::vector<double>& ratios() {
    static const std::vector<double> made = [] {
        std::mt19937_64 random(141);
        std::discrete_distribution<int> shape({60, 25, 5, 5, 4, 1});
        const double shapes[] = {1.5, 2.0 / 3.0, 1.0, 16.0 / 9.0, 3.5, 0.0};
        std::vector<double> list;
        list.reserve(ratioCount);
        for (int i = 0; i < ratioCount; ++i) {
            list.push_back(shapes[shape(random)]);
        }
        return list;
    }();
    return made;
}

void BM_JustifiedRows(benchmark::State& state) {
    const std::vector<double>& list = ratios();
    const auto width = static_cast<double>(state.range(0));
    for (auto _ : state) {
        auto rows = JustifiedLayout::rows(list, width, 150, 4);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_JustifiedRows)->Arg(800)->Arg(1600)->Arg(3200)->Unit(benchmark::kMillisecond);

void BM_SumOfRatios(benchmark::State& state) {
    const std::vector<double>& list = ratios();
    for (auto _ : state) {
        double sum = 0;
        for (double ratio : list) {
            sum += ratio;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumOfRatios)->Unit(benchmark::kMillisecond);

}  // namespace
