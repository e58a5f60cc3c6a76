#include "palomir/map/map_clusters.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_marker_set.hpp"

namespace palomir::map {
namespace {

// A marker placed straight in the plane.
MapMarker at(const QString& id, double x, double y) {
    MapMarker marker(id, GeoPoint(MapPoint(x, y)));
    marker.point = MapPoint(x, y);
    return marker;
}

std::vector<QStringList> idsOf(const std::vector<MapCluster>& clusters) {
    std::vector<QStringList> ids;
    for (const MapCluster& cluster : clusters) {
        auto& list = ids.emplace_back();
        for (const MapMarker& marker : cluster.markers) {
            list.push_back(marker.id);
        }
    }
    return ids;
}

using Groups = std::vector<QStringList>;

struct Clustering {
    const char* name;
    std::vector<MapMarker> markers;
    double zoom;
    double radius;
    Groups groups;
};

class MapClustering : public ::testing::TestWithParam<Clustering> {};

TEST_P(MapClustering, GroupsMarkersCloserThanACell) {
    const Clustering& c = GetParam();
    EXPECT_EQ(idsOf(MapClusters::clusters(c.markers, c.zoom, c.radius)), c.groups) << c.name;
}

// Radius 32 at zoom 1: 16 cells (0.0625). At 3.9, q = 3.75: 107 cells (0.009346). At
// 4: 128 cells (0.0078125).
INSTANTIATE_TEST_SUITE_P(
    Markers, MapClustering,
    ::testing::Values(
        Clustering{"close across a cell border",
                   {at("a", 0.06, 0.5), at("b", 0.1224, 0.5)},
                   1,
                   32,
                   {{"a", "b"}}},
        Clustering{
            "one cell apart", {at("a", 0.06, 0.5), at("b", 0.1226, 0.5)}, 1, 32, {{"a"}, {"b"}}},
        Clustering{"quarter zoom 3.75",
                   {at("a", 0.5001, 0.5), at("b", 0.5094, 0.5)},
                   3.9,
                   32,
                   {{"a", "b"}}},
        Clustering{"quarter zoom 3.75 below",
                   {at("a", 0.5001, 0.5), at("b", 0.5094, 0.5)},
                   3.75,
                   32,
                   {{"a", "b"}}},
        Clustering{"zoom 4", {at("a", 0.5001, 0.5), at("b", 0.5094, 0.5)}, 4, 32, {{"a"}, {"b"}}},
        Clustering{"a radius wider than the world",
                   {at("a", 0.1, 0.1), at("b", 0.9, 0.9), at("c", 0.5, 0.99)},
                   1,
                   1000,
                   {{"a", "b", "c"}}},
        Clustering{"seam neighbours",
                   {at("east", 0.999, 0.5), at("west", 0.001, 0.5)},
                   1,
                   32,
                   {{"east", "west"}}},
        Clustering{"shared cell first",
                   {at("A", 0.01, 0.51), at("B", 0.5, 0.51), at("C", 0.02, 0.52)},
                   1,
                   32,
                   {{"A", "C"}, {"B"}}},
        // A absorbs B, moves toward C, then absorbs C in the same pass.
        Clustering{"a cascade within a pass",
                   {at("A", 0.10, 0.51), at("B", 0.155, 0.51), at("C", 0.14, 0.57)},
                   1,
                   32,
                   {{"A", "B", "C"}}},
        // C lies beyond A's neighbour cells; only the second pass, from the merged
        // cluster's new cell, reaches it.
        Clustering{"a cascade over passes",
                   {at("A", 0.10, 0.5), at("B", 0.16, 0.5), at("C", 0.19, 0.5), at("D", 0.4, 0.5)},
                   1,
                   32,
                   {{"A", "B", "C"}, {"D"}}},
        // B absorbs E in the first pass and so comes within a cell of A; in the
        // second, A, which did not move in the first, absorbs B and then, from its
        // new point, D, which did not move either.
        Clustering{"a cascade from a cluster that kept its point",
                   {at("A", 0.25, 0.72), at("B", 0.19, 0.74), at("C", 0.16, 0.68),
                    at("D", 0.21, 0.77), at("E", 0.19, 0.68)},
                   1,
                   32,
                   {{"A", "B", "E", "D"}, {"C"}}},
        Clustering{"no markers", {}, 5, 32, {}}));

TEST(MapClusters, PlacesClustersAtTheirMeanTheShortWayRound) {
    const auto eastFirst =
        MapClusters::clusters(std::vector{at("east", 0.999, 0.5), at("west", 0.001, 0.5)}, 1, 32);
    ASSERT_EQ(eastFirst.size(), 1u);
    EXPECT_NEAR(eastFirst[0].point.x, 1.0, 1e-12);  // not wrapped back
    EXPECT_EQ(eastFirst[0].id(), "east");
    const auto westFirst =
        MapClusters::clusters(std::vector{at("west", 0.001, 0.5), at("east", 0.999, 0.5)}, 1, 32);
    ASSERT_EQ(westFirst.size(), 1u);
    EXPECT_NEAR(westFirst[0].point.x, 0.0, 1e-12);
    const auto shared = MapClusters::clusters(
        std::vector{at("A", 0.01, 0.51), at("B", 0.5, 0.51), at("C", 0.02, 0.53)}, 1, 32);
    EXPECT_NEAR(shared[0].point.x, 0.015, 1e-15);
    EXPECT_NEAR(shared[0].point.y, 0.52, 1e-15);
    EXPECT_EQ(shared[1].point, MapPoint(0.5, 0.51));
}

// Every marker once, deterministic, and no two clusters left closer than a cell.
TEST(MapClusters, KeepsEveryMarkerOnceAndSettles) {
    std::mt19937_64 random(113);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<MapMarker> markers;
    for (int i = 0; i < 3000; ++i) {
        // Dense places beside sparse ones, some on the seam.
        const double x = i % 3 == 0 ? 0.3 + unit(random) * 0.01 : unit(random);
        const double y = i % 5 == 0 ? 0.6 + unit(random) * 0.002 : unit(random);
        markers.push_back(
            at(QString::number(i), i % 7 == 0 ? 0.9999 + unit(random) * 0.0002 : x, y));
    }
    for (const double zoom : {1.0, 2.5, 4.0, 6.25, 9.0}) {
        for (const double radius : {8.0, 32.0, 90.0}) {
            const auto clusters = MapClusters::clusters(markers, zoom, radius);
            std::map<QString, int> seen;
            for (const MapCluster& cluster : clusters) {
                ASSERT_FALSE(cluster.markers.empty());
                for (const MapMarker& marker : cluster.markers) {
                    ++seen[marker.id];
                }
            }
            ASSERT_EQ(seen.size(), markers.size());
            for (const auto& [id, count] : seen) {
                ASSERT_EQ(count, 1) << id.toStdString();
            }
            EXPECT_EQ(clusters, MapClusters::clusters(markers, zoom, radius));
            const double quantised = std::floor(zoom * 4) * 0.25;
            const double cell =
                1 / std::max(1.0, std::floor(1 / (radius / (256 * std::exp2(quantised)))));
            for (std::size_t i = 0; i < clusters.size(); ++i) {
                for (std::size_t j = i + 1; j < clusters.size(); ++j) {
                    const double delta = clusters[i].point.x - clusters[j].point.x;
                    ASSERT_GE(std::hypot(delta - std::round(delta),
                                         clusters[i].point.y - clusters[j].point.y),
                              cell)
                        << zoom << " " << radius;
                }
            }
        }
    }
}

// The clustering as the rule states it, step by step, with plain maps and each
// centroid summed afresh from its marker list.
std::vector<MapCluster> plainClusters(const std::vector<MapMarker>& markers, double zoom,
                                      double radius) {
    const double q = std::floor(zoom * 4) * 0.25;
    const auto n = static_cast<std::int64_t>(std::floor(1 / (radius / (256 * std::exp2(q)))));
    const std::int64_t cells = n > 1 ? n : 1;
    const double d = 1 / static_cast<double>(cells);
    const auto column = [&](double x) { return static_cast<std::int64_t>(std::floor(x / d)); };
    const auto row = [&](double y) { return static_cast<std::int64_t>(std::floor(y / d)); };
    const auto key = [&](std::int64_t cx, std::int64_t cy) {
        return cy * cells + ((cx % cells) + cells) % cells;
    };
    const auto centroid = [](const std::vector<MapMarker>& list) {
        const double x1 = list.front().point.x;
        double sumX = 0;
        double sumY = 0;
        for (const MapMarker& marker : list) {
            const double dx = marker.point.x - x1;
            sumX += x1 + (dx - std::round(dx));
            sumY += marker.point.y;
        }
        return MapPoint(sumX / static_cast<double>(list.size()),
                        sumY / static_cast<double>(list.size()));
    };

    struct Plain {
        std::vector<MapMarker> markers;
        MapPoint point;
    };
    std::vector<Plain> clusters;
    std::map<std::int64_t, std::size_t> groupOfCell;
    for (const MapMarker& marker : markers) {
        const std::int64_t k = key(column(marker.point.x), row(marker.point.y));
        const auto [found, isNew] = groupOfCell.emplace(k, clusters.size());
        if (isNew) {
            clusters.emplace_back();
        }
        clusters[found->second].markers.push_back(marker);
    }
    for (Plain& cluster : clusters) {
        cluster.point = centroid(cluster.markers);
    }
    for (bool changed = true; changed;) {
        changed = false;
        std::map<std::int64_t, std::vector<std::size_t>> index;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            index[key(column(clusters[i].point.x), row(clusters[i].point.y))].push_back(i);
        }
        std::vector<bool> alive(clusters.size(), true);
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            if (!alive[i]) {
                continue;
            }
            const std::int64_t cx = column(clusters[i].point.x);
            const std::int64_t cy = row(clusters[i].point.y);
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const auto listed = index.find(key(cx + dx, cy + dy));
                    if (listed == index.end()) {
                        continue;
                    }
                    for (const std::size_t j : listed->second) {
                        if (j <= i || !alive[j]) {
                            continue;
                        }
                        const double delta = clusters[i].point.x - clusters[j].point.x;
                        if (std::hypot(delta - std::round(delta),
                                       clusters[i].point.y - clusters[j].point.y) < d) {
                            auto& into = clusters[i].markers;
                            into.insert(into.end(), clusters[j].markers.begin(),
                                        clusters[j].markers.end());
                            clusters[i].point = centroid(into);
                            alive[j] = false;
                            changed = true;
                        }
                    }
                }
            }
        }
        std::vector<Plain> kept;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            if (alive[i]) {
                kept.push_back(std::move(clusters[i]));
            }
        }
        clusters = std::move(kept);
    }
    std::vector<MapCluster> result;
    for (Plain& cluster : clusters) {
        result.push_back(MapCluster{std::move(cluster.markers), cluster.point});
    }
    return result;
}

// Sparse grids (far more cells than markers) and dense ones, bursts and the seam:
// the same clusters as the plain rule, exactly.
TEST(MapClusters, AgreeWithThePlainRule) {
    std::mt19937_64 random(109);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> near(0, 0.002);
    std::vector<MapMarker> markers;
    for (int i = 0; i < 1500; ++i) {
        double x = unit(random);
        double y = unit(random);
        if (i % 2 == 0) {  // around a dozen places, some across the seam
            const int place = static_cast<int>(random() % 12);
            x = place == 0 ? 1 + near(random) : place / 12.0 + near(random);
            y = 0.3 + place * 0.03 + near(random);
        }
        markers.push_back(at(QString::number(i), x - std::floor(x), std::clamp(y, 0.0, 1.0)));
    }
    for (const double zoom : {0.0, 1.0, 3.5, 6.0, 8.0, 11.0}) {
        for (const double radius : {4.0, 40.0, 98.8, 700.0}) {
            EXPECT_EQ(MapClusters::clusters(markers, zoom, radius),
                      plainClusters(markers, zoom, radius))
                << zoom << " " << radius;
        }
    }
}

TEST(MapCluster, IsOneSpotOnlyWithoutWrapping) {
    EXPECT_TRUE(MapCluster{}.isSingleSpot());
    EXPECT_EQ(MapCluster{}.id(), std::nullopt);
    EXPECT_FALSE(
        (MapCluster{{at("a", 0.0000001, 0.5), at("b", 0.9999999, 0.5)}, {}}).isSingleSpot());
    EXPECT_TRUE(
        (MapCluster{{at("a", 0.3, 0.5), at("b", 0.3000005, 0.5000005)}, {}}).isSingleSpot());
    EXPECT_FALSE((MapCluster{{at("a", 0.3, 0.5), at("b", 0.3, 0.500001)}, {}}).isSingleSpot());
    EXPECT_EQ((MapCluster{{at("a", 0.3, 0.5)}, {}}).id(), "a");
}

TEST(MapMarker, ProjectsItsLocationOnce) {
    const MapMarker marker("v1", GeoPoint(20, 10));
    EXPECT_EQ(marker.point, MapPoint(GeoPoint(20, 10)));
    EXPECT_EQ(MapMarker("v1", GeoPoint(89, 0)).point.y, MapPoint(GeoPoint(90, 0)).y);
    EXPECT_EQ(qHash(marker), qHash(MapMarker("v1", GeoPoint(20, 10))));
}

TEST(MapMarkerSet, CachesQuarterZoomsUpToEight) {
    MapMarkerSet set({at("a", 0.1, 0.5), at("b", 0.1001, 0.5), at("c", 0.7, 0.5)});
    const auto first = set.clusters(3.1, 32);
    EXPECT_EQ(set.clusters(3.2, 32), first);   // both are zoom 3: computed once
    EXPECT_EQ(set.clusters(3.24, 90), first);  // the radius is not part of the key
    EXPECT_EQ(set.groups().size(), 1u);
    EXPECT_EQ(set.groups().begin()->first, 3.0);
    EXPECT_EQ(*first, MapClusters::clusters(set.markers(), 3, 32));
    for (const double zoom : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5}) {
        set.clusters(zoom, 32);
    }
    EXPECT_EQ(set.groups().size(), 8u);
    EXPECT_EQ(set.clusters(3.0, 32), first);  // still cached
    const auto keys = [&set] {
        std::vector<double> held;
        for (const auto& [key, clusters] : set.groups()) held.push_back(key);
        return held;
    };
    // A ninth quarter zoom takes the place of the one farthest from it, on
    // either side; the others stay.
    set.clusters(5.6, 32);
    EXPECT_EQ(keys(), (std::vector<double>{1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0, 5.5}));
    EXPECT_EQ(set.clusters(3.0, 32), first);
    const auto atOne = set.clusters(1.0, 32);
    EXPECT_EQ(keys(), (std::vector<double>{1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0}));
    EXPECT_EQ(*atOne, MapClusters::clusters(set.markers(), 1, 32));  // computed again
    // Between the two ends, the farther end goes.
    set.clusters(2.8, 32);
    EXPECT_EQ(keys(), (std::vector<double>{1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0}));
    EXPECT_EQ(set.clusters(3.0, 32), first);
}

// Two markers 50 points apart at zoom 3.25: apart for a radius of 32, together
// for one of 90; a third far away.
std::vector<MapMarker> apartAtZoom3Quarter() {
    const double world = 256 * std::exp2(3.25);
    return {at("a", 0.1, 0.5), at("b", 0.1 + 50 / world, 0.5), at("c", 0.7, 0.5)};
}

TEST(MapMarkerSet, PreparesTheQuarterZoomsEitherSideOnThePool) {
    const std::vector<MapMarker> markers = apartAtZoom3Quarter();
    MapMarkerSet set(markers);
    set.prepareAround(3.1, 32);
    MapMarkerSet::preparationPool().waitForDone();
    EXPECT_TRUE(set.isPrepared(2.8));
    EXPECT_TRUE(set.isPrepared(3.25));
    EXPECT_FALSE(set.isPrepared(3.0));  // the step shown is asked for, not prepared
    EXPECT_FALSE(set.isPrepared(3.5));
    EXPECT_TRUE(set.groups().empty());  // prepared, not yet cached
    // Asked for, the preparation is taken, with the radius it was made for.
    const auto taken = set.clusters(3.3, 90);
    EXPECT_EQ(*taken, MapClusters::clusters(markers, 3.25, 32));
    EXPECT_EQ(taken->size(), 3u);
    EXPECT_FALSE(set.isPrepared(3.25));
    ASSERT_EQ(set.groups().size(), 1u);
    EXPECT_EQ(set.groups().begin()->first, 3.25);
    // Moving on drops what lies elsewhere and spares what is cached.
    set.prepareAround(3.5, 32);
    EXPECT_FALSE(set.isPrepared(2.75));
    MapMarkerSet::preparationPool().waitForDone();
    EXPECT_FALSE(set.isPrepared(3.25));
    EXPECT_TRUE(set.isPrepared(3.75));
    // Nothing outside the camera's zoom range.
    set.prepareAround(1.1, 32);
    MapMarkerSet::preparationPool().waitForDone();
    EXPECT_FALSE(set.isPrepared(0.75));
    EXPECT_TRUE(set.isPrepared(1.25));
    EXPECT_FALSE(set.isPrepared(3.75));
}

TEST(MapMarkerSet, AskingForAStepStillBeingPreparedComputesItAtOnce) {
    const std::vector<MapMarker> markers = apartAtZoom3Quarter();
    QThreadPool* pool = &MapMarkerSet::preparationPool();
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([gate] { gate.wait(); });
    {
        MapMarkerSet set(markers);
        set.prepareAround(3.1, 32);
        // Every pool thread is held: this would never return if it waited.
        EXPECT_EQ(*set.clusters(3.3, 90), MapClusters::clusters(markers, 3.25, 90));
        EXPECT_FALSE(set.isPrepared(2.75));
    }
    release.set_value();
    // The jobs of a set that is gone begin and do nothing.
    pool->waitForDone();
}

// 200 000 markers scattered from `seed`, slow enough to cluster that a
// preparation is still running when asked for, and two markers "a" and "b"
// 50 points apart at zoom 8.25, which tell the radii of two clusterings apart.
std::vector<MapMarker> crowdWithAPair(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.2, 0.8);
    std::vector<MapMarker> markers;
    for (int i = 0; i < 200000; ++i)
        markers.push_back(at(QString::number(i), unit(random), unit(random)));
    const double world = 256 * std::exp2(8.25);
    markers.push_back(at("a", 0.1, 0.1));
    markers.push_back(at("b", 0.1 + 50 / world, 0.1));
    return markers;
}

// A zoom gesture can reach a step whose preparation is still running: that
// preparation is waited for and taken (with the radius it was made for),
// never begun again here.
TEST(MapMarkerSet, AskingForAStepWhosePreparationHasBegunTakesIt) {
    std::vector<MapMarker> markers = crowdWithAPair(11);
    const auto together = [](const std::vector<MapCluster>& clusters) {
        return std::any_of(clusters.begin(), clusters.end(), [](const MapCluster& c) {
            return c.markers.size() == 2 && c.markers.front().id == "a";
        });
    };
    MapMarkerSet set(markers);
    set.prepareAround(8.1, 32);
    while (set.preparation(8.25) == MapMarkerSet::Stage::waiting) std::this_thread::yield();
    const MapMarkerSet::Stage begun = set.preparation(8.25);
    EXPECT_TRUE(begun == MapMarkerSet::Stage::running || begun == MapMarkerSet::Stage::finished);
    const auto taken = set.clusters(8.3, 90);
    EXPECT_FALSE(together(*taken));  // the preparation's radius of 32
    EXPECT_EQ(set.preparation(8.25), MapMarkerSet::Stage::dropped);
    EXPECT_EQ(set.clusters(8.3, 90), taken);
    MapMarkerSet::preparationPool().waitForDone();
}

// The quarter steps whose preparation is waiting, running or finished.
std::vector<double> preparedSteps(const MapMarkerSet& set) {
    std::vector<double> steps;
    for (double step = MapCamera::kZoomRange.lower; step <= MapCamera::kZoomRange.upper;
         step += 0.25)
        if (set.preparation(step) != MapMarkerSet::Stage::dropped) steps.push_back(step);
    return steps;
}

// Once the zooms move one way, the two steps ahead are prepared; a zoom
// within the same step keeps the way, a jump of more than two steps drops it.
TEST(MapMarkerSet, PreparesAheadTheWayTheZoomsGo) {
    const struct {
        std::vector<double> zooms;
        std::vector<double> prepared;
    } cases[] = {
        {{3.1}, {2.75, 3.25}},
        {{3.1, 3.2}, {2.75, 3.25}},
        {{3.1, 3.3}, {3.5, 3.75}},
        {{3.1, 3.3, 3.6}, {3.75, 4.0}},
        {{3.1, 3.3, 3.4}, {3.5, 3.75}},
        {{3.1, 3.3, 2.9}, {2.25, 2.5}},
        {{3.1, 3.6}, {3.75, 4.0}},
        {{3.1, 3.8}, {3.5, 4.0}},
        {{3.1, 3.3, 5.1}, {4.75, 5.25}},
        {{10.5, 10.8}, {11.0}},
        {{1.6, 1.3}, {1.0}},
    };
    for (const auto& c : cases) {
        MapMarkerSet set(apartAtZoom3Quarter());
        for (const double zoom : c.zooms) {
            set.prepareAround(zoom, 32);
            MapMarkerSet::preparationPool().waitForDone();
        }
        EXPECT_EQ(preparedSteps(set), c.prepared) << "after zoom " << c.zooms.back();
    }
}

// A preparation under way when the gesture moves on is kept (its thread is
// taken either way) and taken when its step is asked for; the kept ones are
// bounded, the farthest dropped first.
TEST(MapMarkerSet, KeepsAPreparationUnderWayWhenTheGestureMovesOn) {
    std::vector<MapMarker> markers = crowdWithAPair(12);
    MapMarkerSet set(markers);
    set.prepareAround(8.1, 32);  // 7.75 and 8.25, one on each pool thread
    while (set.preparation(7.75) == MapMarkerSet::Stage::waiting ||
           set.preparation(8.25) == MapMarkerSet::Stage::waiting)
        std::this_thread::yield();
    // The gesture reaches 8.25 heading up: 8.5 and 8.75 are wanted, both
    // running ones are not, and only the nearer is kept.
    set.prepareAround(8.35, 32);
    EXPECT_EQ(preparedSteps(set), (std::vector<double>{8.25, 8.5, 8.75}));
    // Taken from the preparation: made for its radius of 32, not for 90.
    const auto taken = set.clusters(8.3, 90);
    EXPECT_TRUE(*taken == MapClusters::clusters(markers, 8.25, 32));
    EXPECT_EQ(set.preparation(8.25), MapMarkerSet::Stage::dropped);
    MapMarkerSet::preparationPool().waitForDone();
}

TEST(MapClustersDeathTest, BadInputIsAContractViolation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<MapMarker> markers{at("a", 0.5, 0.5)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH(MapClusters::clusters(markers, 3, 0), "radius is positive and finite");
    EXPECT_DEATH(MapClusters::clusters(markers, 3, nan), "radius is positive and finite");
    EXPECT_DEATH(MapClusters::clusters(markers, nan, 32), "zoom is finite");
    EXPECT_DEATH(MapClusters::clusters(std::vector{at("a", nan, 0.5)}, 3, 32),
                 "position is finite");
    EXPECT_DEATH(MapClusters::clusters(markers, 3, 1e-300), "fits in 64 bits");
    MapMarkerSet set(markers);
    EXPECT_DEATH(set.clusters(nan, 32), "zoom is finite");
}

}  // namespace
}  // namespace palomir::map
