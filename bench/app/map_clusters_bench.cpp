// Clustering 100 000 markers spread over the world, at the zooms of a map opened
// on the world, on a region and on a city: computed at a new quarter zoom, and
// answered from the marker set's cache, against projecting the same points alone.
// Aim: a new quarter zoom within one frame (16 ms), a cached one under 0.1 ms.
// After the first iteration the clustering's working arrays, which each thread
// keeps, are ready, as they are for each new quarter zoom of a zoom gesture.

#include <benchmark/benchmark.h>

#include <QString>
#include <memory>
#include <palomir/map/map_clusters.hpp>
#include <palomir/map/map_marker_set.hpp>
#include <random>
#include <vector>

namespace {

using palomir::map::GeoPoint;
using palomir::map::MapClusters;
using palomir::map::MapMarker;
using palomir::map::MapMarkerSet;
using palomir::map::MapPoint;

constexpr int markerCount = 100000;
// 1.3 times the larger side of the map's 66 x 76 cluster badge.
constexpr double radius = 1.3 * 76;

// Photos over the inhabited latitudes, two in three of them around a few hundred
// places, with ids as long as version ids.
const std::vector<GeoPoint>& locations() {
    static const std::vector<GeoPoint> made = [] {
        std::mt19937_64 random(113);
        std::uniform_real_distribution<double> latitude(-55, 70);
        std::uniform_real_distribution<double> longitude(-180, 180);
        std::normal_distribution<double> near(0, 0.05);
        std::vector<GeoPoint> places;
        places.reserve(400);
        for (int i = 0; i < 400; ++i) {
            places.emplace_back(latitude(random), longitude(random));
        }
        std::vector<GeoPoint> points;
        points.reserve(markerCount);
        for (int i = 0; i < markerCount; ++i) {
            if (i % 3 == 0) {
                points.emplace_back(latitude(random), longitude(random));
            } else {
                const GeoPoint& place = places[random() % places.size()];
                points.emplace_back(place.latitude + near(random), place.longitude + near(random));
            }
        }
        return points;
    }();
    return made;
}

// Shared, as a marker set shares its markers with their clusters.
const std::shared_ptr<const std::vector<MapMarker>>& markers() {
    static const std::shared_ptr<const std::vector<MapMarker>> made = [] {
        auto list = std::make_shared<std::vector<MapMarker>>();
        list->reserve(markerCount);
        int n = 0;
        for (const GeoPoint& location : locations()) {
            list->emplace_back(
                QStringLiteral("0190f3c2-7a41-7c1e-9d2b-") + QString::number(100000000000LL + n++),
                location);
        }
        return std::shared_ptr<const std::vector<MapMarker>>(std::move(list));
    }();
    return made;
}

void BM_ClustersAtANewZoom(benchmark::State& state) {
    const double zoom = static_cast<double>(state.range(0));
    std::size_t clusters = 0;
    for (auto _ : state) {
        const auto result = MapClusters::clusters(markers(), zoom, radius);
        clusters = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_ClustersAtANewZoom)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ClustersCached(benchmark::State& state) {
    const double zoom = static_cast<double>(state.range(0));
    MapMarkerSet set(*markers());
    set.clusters(zoom, radius);
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.clusters(zoom + 0.1, radius));
    }
}
BENCHMARK(BM_ClustersCached)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// The least any clustering does: project every location once.
void BM_ProjectingThePoints(benchmark::State& state) {
    const auto& points = locations();
    std::vector<MapPoint> projected(points.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            projected[i] = MapPoint(points[i]);
        }
        benchmark::DoNotOptimize(projected.data());
    }
}
BENCHMARK(BM_ProjectingThePoints)->Unit(benchmark::kMillisecond);

}  // namespace
