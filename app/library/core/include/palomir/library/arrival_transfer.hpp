#pragma once

#include <QImage>
#include <QSizeF>
#include <QUrl>
#include <QUuid>

#include "palomir/client/call.hpp"

namespace palomir::library {

// Whatever delivers arriving files (a download, a batch of promised files).
// Held by shared pointer: one transfer may deliver several arrivals and then
// stands in the arrivals' transfer map under each of their ids.
class ArrivalTransfer {
  public:
    virtual ~ArrivalTransfer() = default;
    // Stop delivering the arrival with this id. Called at most once per id,
    // only while that arrival is still on its way, and only after its item and
    // its transfer entry are gone. GUI thread.
    virtual void cancel(const QUuid& id) = 0;
};

// Makes the preview of an arriving file: an image that fits into `points`
// times `scale` pixels, a true thumbnail of the content (never an icon). The
// call may complete on any thread; a file it cannot picture fails.
class ArrivalThumbnailer {
  public:
    virtual ~ArrivalThumbnailer() = default;
    virtual client::Call<QImage> thumbnail(const QUrl& file, QSizeF points, double scale) = 0;
};

}  // namespace palomir::library
