/*
 * Checks how a map gets from disk to the user interface: WorldMap::read loads a file,
 * WorldMapSource runs its read once and shares the result between threads, and WorldMapReading has
 * that done on another thread and announces the map on its own. The sources are given small
 * reading functions that count or flag their calls, so the tests can tell when and where a read
 * ran. Results of a WorldMapReading arrive only while the test runs the event loop.
 */
#include "palomir/map/world_map_reading.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <thread>
#include <vector>

#include "event_loop.hpp"
#include "palomir/map/world_map_source.hpp"
#include "world_map_bodies.hpp"

namespace palomir::map {
namespace {

using namespace testing;

QString writeFile(const QTemporaryDir& folder, const QByteArray& bytes) {
    // The name is fixed, so a second call with the same folder overwrites the first file. The
    // bytes are flushed when the QFile closes at the end of the function, before the caller can
    // read the path.
    QString path = folder.filePath("World.mapdata");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

const QByteArray smallMap = mapFile(body({section(4, 0, varint(1) + place(1, 2, 10, 3, "A")),
                                          section(3, 0, varint(1) + ring({{1, 1}, {1, 1}}))}));

TEST(WorldMapFile, MissingOrUndecodableFilesGiveNoMap) {
    QTemporaryDir folder;
    EXPECT_EQ(WorldMap::read(folder.filePath("absent.mapdata")), nullptr);
    // The header is valid here, so the read gets as far as the payload and fails there.
    EXPECT_EQ(WorldMap::read(writeFile(folder, QByteArray("PMAP\x01\x00garbage", 13))), nullptr);
    const auto map = WorldMap::read(writeFile(folder, smallMap));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->places().size(), 1u);
}

TEST(WorldMapFile, TheProgramsMapLiesInItsShareFolder) {
    EXPECT_EQ(WorldMap::installedPath(), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                         "/../share/palomir/World.mapdata"));
}

TEST(WorldMapSource, ConcurrentFirstAccessesShareOneRead) {
    QTemporaryDir folder;
    const QString path = writeFile(folder, smallMap);
    std::atomic<int> reads = 0;
    WorldMapSource source([&] {
        ++reads;
        // Long enough for the other threads to arrive while this read runs.
        QThread::msleep(50);
        return WorldMap::read(path);
    });
    constexpr int threads = 8;
    std::vector<std::shared_ptr<const WorldMap>> seen(threads);
    std::vector<std::thread> workers;
    // Each thread writes only its own element of a vector that no longer grows, so no lock is
    // needed; joining makes the results visible here.
    for (int i = 0; i < threads; ++i) workers.emplace_back([&, i] { seen[i] = source.map(); });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(reads, 1);
    ASSERT_NE(seen[0], nullptr);
    for (const auto& map : seen) EXPECT_EQ(map, seen[0]);
    EXPECT_EQ(source.map(), seen[0]);
    EXPECT_EQ(reads, 1);
}

TEST(WorldMapReading, AssignsTheMapOnceOnTheGuiThread) {
    QTemporaryDir folder;
    const QString path = writeFile(folder, smallMap);
    // These are atomic because the read sets them on another thread while this one looks at them.
    std::atomic<int> reads = 0;
    std::atomic<QThread*> readingThread = nullptr;
    WorldMapSource source([&] {
        ++reads;
        readingThread = QThread::currentThread();
        return WorldMap::read(path);
    });
    WorldMapReading reading(source);
    QSignalSpy changes(&reading, &WorldMapReading::mapChanged);
    QThread* assigningThread = nullptr;
    QObject::connect(&reading, &WorldMapReading::mapChanged,
                     [&] { assigningThread = QThread::currentThread(); });
    // Absent until the read has finished, however often it is asked.
    EXPECT_EQ(reading.map(), nullptr);
    EXPECT_EQ(reading.map(), nullptr);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return changes.count() > 0; }));
    // Gives a second, unwanted signal the chance to arrive before the count is checked.
    palomir::testing::runPending();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(reading.map(), source.map());
    EXPECT_NE(readingThread.load(), QThread::currentThread());
    EXPECT_EQ(assigningThread, QThread::currentThread());
}

// The source already holds its map, yet the signal still comes after construction, late enough for
// the spy to see it, and the very same object is handed on.
TEST(WorldMapReading, TakesTheMapThatAnEarlierAccessRead) {
    QTemporaryDir folder;
    WorldMapSource source(writeFile(folder, smallMap));
    const auto first = source.map();
    WorldMapReading reading(source);
    QSignalSpy changes(&reading, &WorldMapReading::mapChanged);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return changes.count() > 0; }));
    EXPECT_EQ(reading.map(), first);
}

TEST(WorldMapReading, StaysAbsentWithoutAFile) {
    QTemporaryDir folder;
    std::atomic<bool> read = false;
    WorldMapSource source([&] {
        auto map = WorldMap::read(folder.filePath("absent.mapdata"));
        read = true;
        return map;
    });
    WorldMapReading reading(source);
    QSignalSpy changes(&reading, &WorldMapReading::mapChanged);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return read.load(); }));
    // The flag is set before the pool's task has ended. Only after waiting for the task and then
    // running the events it may have queued does a count of zero prove that no signal was sent.
    QThreadPool::globalInstance()->waitForDone();
    palomir::testing::runPending();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(reading.map(), nullptr);
}

}  // namespace
}  // namespace palomir::map
