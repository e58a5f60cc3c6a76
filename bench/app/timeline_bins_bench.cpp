// The timeline bins of 100 000 photos in each unit, against sorting their clocks
// alone. Aim: the bins of one unit within a timeline drag's frame (8 ms), so that
// a drag that changes the unit keeps the frame.

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <palomir/library/timeline_bins.hpp>
#include <random>
#include <vector>

namespace {

using palomir::library::Moment;
using palomir::library::TimelineBins;
using palomir::library::TimeUnit;

constexpr int momentCount = 100000;

// Twenty years of photos, most in bursts of a few seconds apart, in the catalog's
// order rather than by time.
const std::vector<Moment>& moments() {
    static const std::vector<Moment> made = [] {
        std::mt19937_64 random(113);
        std::uniform_int_distribution<std::int64_t> when(1104537600, 1735689599);  // 2005...2024
        std::uniform_int_distribution<std::int64_t> step(0, 30);
        std::vector<Moment> list;
        list.reserve(momentCount);
        std::int64_t clock = when(random);
        for (int i = 0; i < momentCount; ++i) {
            clock = i % 50 == 0 ? when(random) : clock + step(random);
            list.push_back(
                {QStringLiteral("0190f3c2-7a41-7c1e-9d2b-") + QString::number(100000000000LL + i),
                 clock});
        }
        std::shuffle(list.begin(), list.end(), random);
        return list;
    }();
    return made;
}

void BM_TimelineBins(benchmark::State& state) {
    const auto unit = static_cast<TimeUnit>(state.range(0));
    std::size_t bins = 0;
    for (auto _ : state) {
        const TimelineBins made(moments(), unit);
        bins = made.versions.size();
        benchmark::DoNotOptimize(made.largest);
    }
    state.counters["bins"] = static_cast<double>(bins);
}
BENCHMARK(BM_TimelineBins)
    ->ArgName("unit")
    ->Arg(static_cast<int>(TimeUnit::year))
    ->Arg(static_cast<int>(TimeUnit::month))
    ->Arg(static_cast<int>(TimeUnit::day))
    ->Arg(static_cast<int>(TimeUnit::hour))
    ->Unit(benchmark::kMillisecond);

// The least the bins do: put the clocks in order.
void BM_SortingTheClocks(benchmark::State& state) {
    std::vector<std::int64_t> clocks;
    for (const Moment& moment : moments()) {
        clocks.push_back(moment.clock);
    }
    std::vector<std::int64_t> sorted(clocks.size());
    for (auto _ : state) {
        std::copy(clocks.begin(), clocks.end(), sorted.begin());
        std::stable_sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortingTheClocks)->Unit(benchmark::kMillisecond);

}  // namespace
