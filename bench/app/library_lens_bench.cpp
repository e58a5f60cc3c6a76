// The library's lenses on the 100 000-photo library of the catalog benchmarks
// (made once in the build folder; its photos carry positions and clocks),
// opened by the real backend:
// - opening the map lens: QueryWhereAndWhen of every photo, load, then the
//   first clusters at zoom 2; opening the timeline lens: the same reading,
//   then the bins of its first unit. Each against the bare QueryWhereAndWhen
//   call with its decoding in the same run (reported, no aim).
// - the lens taking in that answer alone (reported).
// - a pan step of the open map lens at one zoom: the camera moved, its
//   visible box, the cached clusters and hasMarkers(outside:); aim ≤ 16 ms.
// - a drag step of the open timeline: the camera moved, its span, the cached
//   bins and hasMoments(outside:); aim ≤ 8 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_bench_support.hpp"
#include "open_library.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {
namespace {

using Kind = LibraryLens::Kind;

// The marker spacing of the map views.
constexpr double kRadius = 1.3 * 76;
const QSizeF kView(1200, 800);

void spin(const std::function<bool()>& done) {
    bench::processEventsUntil(done, QEventLoop::WaitForMoreEvents, 50);
}

void BM_LibraryLensOpenMap(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    LibraryLens& lens = library.model().lens();
    std::size_t clusters = 0;
    for (auto _ : state) {
        library.openLens(Kind::map);
        clusters = lens.markers()->clusters(2, kRadius)->size();
    }
    state.counters["markers"] = double(lens.markers()->markers().size());
    state.counters["clusters"] = double(clusters);
}
BENCHMARK(BM_LibraryLensOpenMap)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LibraryLensOpenTimeline(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    LibraryLens& lens = library.model().lens();
    std::size_t bins = 0;
    for (auto _ : state) {
        library.openLens(Kind::timeline);
        bins = lens.timelineBins(lens.timelineCamera().unit).versions.size();
    }
    state.counters["moments"] = double(lens.moments().size());
    state.counters["bins"] = double(bins);
}
BENCHMARK(BM_LibraryLensOpenTimeline)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same reading through the typed client alone: the call and the
// decoding of its answer.
void BM_LibraryLensBareWhereAndWhen(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    const client::CatalogServiceClient catalog(library.host());
    palomir::v1::QueryWhereAndWhenRequest request;
    *request.mutable_query() = library.model().filter().lensQuery(Kind::map);
    client::TaskScope scope;
    int versions = 0;
    for (auto _ : state) {
        std::optional<client::Result<palomir::v1::QueryWhereAndWhenResponse>> answer;
        scope.start(settle(catalog.queryWhereAndWhen(request), &answer));
        spin([&] { return answer.has_value(); });
        if (!answer->ok()) {
            state.SkipWithError("the reading failed");
            break;
        }
        versions = answer->value().versions_size();
    }
    state.counters["versions"] = versions;
}
BENCHMARK(BM_LibraryLensBareWhereAndWhen)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The lens's own part of an opening: taking in the answer of every photo
// (read once before), in the same run as the readings above.
void BM_LibraryLensLoad(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    palomir::v1::QueryWhereAndWhenRequest request;
    *request.mutable_query() = library.model().filter().lensQuery(Kind::map);
    client::TaskScope scope;
    std::optional<client::Result<palomir::v1::QueryWhereAndWhenResponse>> answer;
    scope.start(
        settle(client::CatalogServiceClient(library.host()).queryWhereAndWhen(request), &answer));
    spin([&] { return answer.has_value(); });
    if (!answer->ok()) {
        state.SkipWithError("the reading failed");
        return;
    }
    client::VirtualClock clock;
    LibraryLens lens(clock);
    for (auto _ : state) lens.load(answer->value().versions(), request.query(), Kind::map);
    state.counters["markers"] = double(lens.markers()->markers().size());
}
BENCHMARK(BM_LibraryLensLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One step of a drag over the open map at one zoom (the argument), its
// clusters computed once before: the camera follows the pointer, the view's
// box is taken, the clusters come from the cache and the lens tells whether
// photos lie outside. At zoom 1 the view holds the whole world, so no marker
// lies outside and every one is looked at (the longest step); at zoom 4 the
// first marker outside ends the look.
void BM_LibraryLensMapPanStep(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    library.openLens(Kind::map);
    LibraryLens& lens = library.model().lens();
    lens.setMapCamera(map::MapCamera(map::MapPoint(map::GeoPoint(48, 10)), double(state.range(0))));
    benchmark::DoNotOptimize(lens.markers()->clusters(lens.mapCamera().zoom(), kRadius));
    double step = 12;
    for (auto _ : state) {
        lens.setMapCamera(lens.mapCamera().panned(QSizeF(step, step / 3)));
        step = -step;  // back and forth, at one zoom
        const map::GeoBox box = lens.mapCamera().visibleBox(QRectF(QPointF(0, 0), kView), kView);
        benchmark::DoNotOptimize(lens.markers()->clusters(lens.mapCamera().zoom(), kRadius));
        benchmark::DoNotOptimize(lens.hasMarkers(box));
    }
    state.counters["markers"] = double(lens.markers()->markers().size());
    state.counters["outside"] =
        lens.hasMarkers(lens.mapCamera().visibleBox(QRectF(QPointF(0, 0), kView), kView));
}
BENCHMARK(BM_LibraryLensMapPanStep)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One step of a drag over the open timeline, fitted to all its moments: the
// camera moves, its span is taken, the bins of its unit come from the cache
// and the lens tells whether photos lie outside the span (none do while the
// fit shows every year, so every moment is looked at).
void BM_LibraryLensTimelineDragStep(benchmark::State& state) {
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    library.openLens(Kind::timeline);
    LibraryLens& lens = library.model().lens();
    const double width = kView.width();
    lens.fitTimeline(0, width, width);
    benchmark::DoNotOptimize(lens.timelineBins(lens.timelineCamera().unit));
    double step = 20;
    for (auto _ : state) {
        lens.setTimelineCamera(lens.timelineCamera().panned(step));
        step = -step;
        const std::optional<ClockSpan> span = lens.timelineCamera().span(0, width, width);
        benchmark::DoNotOptimize(lens.timelineBins(lens.timelineCamera().unit));
        if (span) benchmark::DoNotOptimize(lens.hasMoments(span->from, span->until));
    }
    state.counters["moments"] = double(lens.moments().size());
    const std::optional<ClockSpan> span = lens.timelineCamera().span(0, width, width);
    state.counters["outside"] = span && lens.hasMoments(span->from, span->until);
}
BENCHMARK(BM_LibraryLensTimelineDragStep)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palomir::library
