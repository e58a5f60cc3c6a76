// The library's thumbnails without a backend: the thumbnail budget and the
// histograms under memory pressure, set directly or from the pressure watch.

#include "palomir/library/library_thumbnails.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "event_loop.hpp"
#include "palomir/library/memory_pressure_signal.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;

class LibraryThumbnailsTest : public ::testing::Test {
  protected:
    void TearDown() override { palomir::testing::runPending(); }

    // A budget of 1 MiB; no backend is asked.
    LibraryThumbnails& make() {
        thumbnails_ = std::make_unique<LibraryThumbnails>(
            nullptr, [this](client::Task<> task) { return scope_.start(std::move(task)); }, pages_,
            1 << 20);
        return *thumbnails_;
    }

    // The store's contents as its queue reads them; nothing when they did
    // not come in time.
    std::optional<ThumbnailStore::Contents> readContents() {
        std::optional<ThumbnailStore::Contents> contents;
        client::TaskScope scope;
        scope.start([](ThumbnailStore& store,
                       std::optional<ThumbnailStore::Contents>* into) -> client::Task<> {
            client::Result<ThumbnailStore::Contents> read = co_await store.contents();
            if (read.ok()) into->emplace(read.value());
        }(thumbnails_->store(), &contents));
        (void)runUntil([&] { return contents.has_value(); });
        return contents;
    }

    PhotoPages pages_;
    std::unique_ptr<LibraryThumbnails> thumbnails_;
    // Last: its tasks go before the thumbnails they use.
    client::TaskScope scope_;
};

TEST_F(LibraryThumbnailsTest,
       MemoryPressureSetsTheThumbnailBudgetAndCriticalPressureDropsTheHistograms) {
    struct Case {
        MemoryPressure pressure;
        std::int64_t limit;
        bool keepsHistograms;
    };
    LibraryThumbnails& thumbnails = make();
    const std::map<QString, style::HistogramData> histograms{
        {QStringLiteral("1"), style::HistogramData({{1.0}, {0.5}, {0.25}, {0.75}}, 0.0, 0.0)}};
    for (const Case& c : {Case{MemoryPressure::critical, (1 << 20) / 8, false},
                          Case{MemoryPressure::warning, (1 << 20) / 2, true},
                          Case{MemoryPressure::normal, 1 << 20, true}}) {
        thumbnails.histograms().setAll(histograms);
        thumbnails.histograms().setOrder({QStringLiteral("1")});
        QSignalSpy told(&thumbnails.histograms(), &HistogramCache::histogramsChanged);
        thumbnails.handleMemoryPressure(c.pressure);
        // At once, before the store's own change.
        EXPECT_EQ(thumbnails.histograms().all().empty(), !c.keepsHistograms);
        EXPECT_EQ(thumbnails.histograms().order().isEmpty(), !c.keepsHistograms);
        EXPECT_EQ(told.count(), c.keepsHistograms ? 0 : 2);
        const std::optional<ThumbnailStore::Contents> contents = readContents();
        ASSERT_TRUE(contents.has_value());
        EXPECT_EQ(contents->limit, c.limit);
    }
}

// The kernel's figures written by the test: a full stall of 40 % is critical,
// then no stall is normal again; the levels reach the thumbnails as a signal.
TEST_F(LibraryThumbnailsTest, MemoryPressureFromTheWatchReachesTheThumbnailBudget) {
    QTemporaryDir folder;
    const QString pressure = folder.filePath(QStringLiteral("pressure"));
    const auto write = [&](const char* text) {
        QFile file(pressure);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(
        "some avg10=50.00 avg60=10.00 avg300=1.00 total=100\nfull avg10=40.00 avg60=5.00 "
        "avg300=1.00 total=50\n");
    LibraryThumbnails& thumbnails = make();
    MemoryPressureWatch::Options options;
    options.pressure_path = pressure.toStdString();
    options.meminfo_path = folder.filePath(QStringLiteral("none")).toStdString();
    options.interval = std::chrono::milliseconds(10);
    MemoryPressureSignal signal(options);
    QObject::connect(&signal, &MemoryPressureSignal::pressureChanged, &thumbnails,
                     &LibraryThumbnails::handleMemoryPressure);
    const auto limit = [&] {
        const std::optional<ThumbnailStore::Contents> contents = readContents();
        EXPECT_TRUE(contents.has_value());
        return contents ? contents->limit : -1;
    };
    ASSERT_TRUE(runUntil([&] { return limit() == (1 << 20) / 8; }));
    write(
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=100\nfull avg10=0.00 avg60=0.00 avg300=0.00 "
        "total=50\n");
    ASSERT_TRUE(runUntil([&] { return limit() == (1 << 20); }));
}

}  // namespace
}  // namespace palomir::library
