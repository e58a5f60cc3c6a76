#pragma once

// What the library's cells ask for and are told of their pictures: thumbnails
// through the store, histograms from a first-in-first-out cache or the
// backend, the shown size of a loaded photo corrected to its thumbnail's
// proportions, the renewal of a version's thumbnail, and the budget under
// memory pressure. GUI thread only; the library model owns it for its whole
// life and reaches it through thumbnails().
//
// A renewal runs in a task started through the owner's `start`, so that it
// ends with the owner at the latest. generationsChanged tells of a set only
// when it differs and of every renewal.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/library/histogram_cache.hpp"
#include "palomir/library/memory_pressure_signal.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/style/histogram_data.hpp"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class PhotoPages;

class LibraryThumbnails : public QObject {
    Q_OBJECT

  public:
    // Starts a task in the owner's scope.
    using Start = std::function<client::TaskHandle(client::Task<>)>;

    // `base` is the thumbnail store's base budget (tests give a small one);
    // the pages, whose shown sizes it corrects, outlive it.
    LibraryThumbnails(std::shared_ptr<client::PalomirHost> host, Start start, PhotoPages& pages,
                      std::int64_t base);
    LibraryThumbnails(const LibraryThumbnails&) = delete;
    LibraryThumbnails& operator=(const LibraryThumbnails&) = delete;

    ThumbnailStore& store() { return store_; }
    // Thumbnails asked for through it since it was made.
    std::int64_t asked() const { return asked_; }

    // The version's thumbnail for a long edge of `size` (at least 1); nothing
    // when it could not be had.
    client::Task<std::optional<Thumbnail>> thumbnail(QString id, std::int64_t size);
    // The version's histogram, from the cache or the backend; nothing when
    // the backend could not give it.
    client::Task<std::optional<style::HistogramData>> histogram(QString id);
    // A cell received a thumbnail of this pixel size: the loaded photo takes
    // it as its shown size when the proportions differ.
    void recordShownSize(std::int64_t width, std::int64_t height, const QString& id);

    // Per version: raised to make the views fetch its thumbnail again.
    const std::map<QString, std::int64_t>& generations() const { return generations_; }
    void setGenerations(std::map<QString, std::int64_t> generations);
    // Drops the version's histogram and, once the thumbnail store has
    // forgotten it, raises its thumbnail generation.
    void invalidate(const QString& id);

    // The histograms that came with thumbnails, kept for its life.
    HistogramCache& histograms() { return *histograms_; }
    const HistogramCache& histograms() const { return *histograms_; }

    // The thumbnail budget follows the system's memory pressure: an eighth
    // under critical pressure, a half under warning, all of it otherwise.
    // Critical pressure also drops the histograms.
    void handleMemoryPressure(MemoryPressure pressure);

  signals:
    void generationsChanged();

  private:
    client::Task<> renew(QString id);

    const std::shared_ptr<client::PalomirHost> host_;
    const Start start_;
    PhotoPages& pages_;
    ThumbnailStore store_;
    std::int64_t asked_ = 0;
    std::map<QString, std::int64_t> generations_;
    const std::unique_ptr<HistogramCache> histograms_ = std::make_unique<HistogramCache>();
};

}  // namespace palomir::library
