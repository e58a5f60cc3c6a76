/*
 * Fetches thumbnails and histograms and keeps them current. Thumbnails come from store_,
 * histograms from a cache that is filled from the catalog on a miss. Invalidating a photo drops
 * its histogram at once and has store_ forget its pictures; when that succeeds, the photo's
 * generation rises and generationsChanged is emitted. Shown sizes go the other way, back into the
 * loaded pages.
 */
#include "palomir/library/library_thumbnails.hpp"

#include <QThread>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "palomir/client/message_conveniences.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {

namespace {

// Proportions closer than this count as equal.
constexpr double kAspectTolerance = 0.01;

style::HistogramData histogramOf(const palomir::v1::FrameHistogram& counted) {
    const client::HistogramChannels channels = client::histogramChannels(counted);
    return style::HistogramData({channels.red, channels.green, channels.blue, channels.luminance},
                                client::shadowClipping(counted),
                                client::highlightClipping(counted));
}

}  // namespace

LibraryThumbnails::LibraryThumbnails(std::shared_ptr<client::PalomirHost> host, Start start,
                                     PhotoPages& pages, std::int64_t base)
    : host_(std::move(host)), start_(std::move(start)), pages_(pages), store_(base) {}

client::Task<std::optional<Thumbnail>> LibraryThumbnails::thumbnail(QString id, std::int64_t size) {
    // The size is clamped before the cast, which would otherwise wrap: 4294967296 would turn into
    // 0. Sizes of zero or less become 1.
    const std::int64_t most = std::numeric_limits<std::uint32_t>::max();
    const auto edge = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 1, most));
    ++asked_;
    ThumbnailResult result = co_await store_.thumbnail(id.toStdString(), edge, host_);
    // A failed or cancelled load shows the placeholder; nothing is reported.
    std::optional<Thumbnail> thumbnail;
    if (result.ok()) thumbnail.emplace(std::move(result.value()));
    co_return thumbnail;
}

client::Task<std::optional<style::HistogramData>> LibraryThumbnails::histogram(QString id) {
    std::optional<style::HistogramData> data = histograms_->find(id);
    if (data) co_return data;
    palomir::v1::GetThumbnailRequest request;
    request.set_version_id(id.toStdString());
    request.set_long_edge(HistogramCache::kEdge);
    request.set_histogram(true);
    const client::CatalogServiceClient catalog(host_);
    client::Result<palomir::v1::GetThumbnailResponse> answer =
        co_await catalog.getThumbnail(request);
    // A failed request gives an empty result and stores nothing, so the next call asks again.
    if (!answer.ok()) co_return data;
    data.emplace(histogramOf(answer->histogram()));
    histograms_->store(id, *data);
    co_return data;
}

// Corrects the proportions kept for a loaded photo from the size it was really shown at. Sizes
// below 1 and photos outside the loaded pages are ignored.
void LibraryThumbnails::recordShownSize(std::int64_t width, std::int64_t height,
                                        const QString& id) {
    assert(QThread::currentThread() == thread());
    if (width < 1 || height < 1) return;
    const std::optional<std::size_t> place = pages_.indexOf(id.toStdString());
    if (!place) return;
    const palomir::v1::VersionSummary& photo = pages_.photos()[*place];
    // A stored height of 0 would divide by zero; the ratio 0 stands for "not known" instead.
    const double stored = photo.shown_height() == 0
                              ? 0.0
                              : double(photo.shown_width()) / double(photo.shown_height());
    // Proportions are compared, not pixels: with 3000 x 2000 stored (1.5), a picture of 600 x 401
    // (about 1.496) changes nothing, while 400 x 600 (about 0.667) is written.
    if (std::abs(stored - double(width) / double(height)) <= kAspectTolerance) return;
    const std::int64_t most = std::numeric_limits<std::uint32_t>::max();
    pages_.change(*place, [&](palomir::v1::VersionSummary& shown) {
        shown.set_shown_width(static_cast<std::uint32_t>(std::min(width, most)));
        shown.set_shown_height(static_cast<std::uint32_t>(std::min(height, most)));
    });
}

void LibraryThumbnails::setGenerations(std::map<QString, std::int64_t> generations) {
    if (generations_ == generations) return;
    generations_ = std::move(generations);
    emit generationsChanged();
}

void LibraryThumbnails::invalidate(const QString& id) {
    histograms_->forget(id);
    start_(renew(id));
}

client::Task<> LibraryThumbnails::renew(QString id) {
    // Raised only once the store has forgotten the version, so the views'
    // next request cannot be served from its old pictures.
    client::Status forgotten = co_await store_.invalidating(id.toStdString());
    // If the store could not forget, the generation stays, so no new request is prompted for
    // pictures that may be the old ones.
    if (!forgotten.ok()) co_return;
    // An id without an entry starts at 0, so its first renewal gives 1.
    ++generations_[id];
    emit generationsChanged();
}

void LibraryThumbnails::handleMemoryPressure(MemoryPressure pressure) {
    // Any pressure other than warning or critical sets the full limit again, which undoes an
    // earlier cut.
    double fraction = 1.0;
    if (pressure == MemoryPressure::critical) {
        fraction = 0.125;
    } else if (pressure == MemoryPressure::warning) {
        fraction = 0.5;
    }
    store_.setLimitFraction(fraction);
    if (pressure == MemoryPressure::critical) {
        histograms_->clear();
    }
}

}  // namespace palomir::library
