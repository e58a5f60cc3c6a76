// The timeline bins of 100 000 photos in each unit (0 year ... 3 hour), in the
// catalog's order and in clock order, against sorting their clocks alone. Aim: the bins of one unit
// within a timeline drag's frame (8 ms), so that a drag that changes the unit keeps the frame.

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

// The same moments as a catalog sorted by capture time answers them.
const std::vector<Moment>& momentsInClockOrder() {
    static const std::vector<Moment> made = [] {
        std::vector<Moment> list = moments();
        std::stable_sort(list.begin(), list.end(),
                         [](const Moment& a, const Moment& b) { return a.clock < b.clock; });
        return list;
    }();
    return made;
}

void binsOf(benchmark::State& state, const std::vector<Moment>& input) {
    const auto unit = static_cast<TimeUnit>(state.range(0));
    std::size_t bins = 0;
    for (auto _ : state) {
        const TimelineBins made(input, unit);
        bins = made.versions.size();
        benchmark::DoNotOptimize(made.largest);
    }
    state.counters["bins"] = static_cast<double>(bins);
}

void BM_TimelineBins(benchmark::State& state) { binsOf(state, moments()); }
BENCHMARK(BM_TimelineBins)->ArgName("unit")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TimelineBinsOfSortedMoments(benchmark::State& state) {
    binsOf(state, momentsInClockOrder());
}
BENCHMARK(BM_TimelineBinsOfSortedMoments)
    ->ArgName("unit")
    ->DenseRange(0, 3)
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
