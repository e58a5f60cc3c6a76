#pragma once

// Cleared pictures of one pixel size for a map view's marker pictures. A
// frame that meets many new marker looks at once (the first visit to a zoom)
// would otherwise ask the system for fresh memory for each picture and pay
// for every page of it on first touch; instead it takes pictures made ahead
// on the global thread pool once the event loop is free, and those the view
// lets go come back for later looks. GUI thread; the pool's jobs hand their
// pictures over under a mutex.

#include <QImage>
#include <QSize>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace palomir::map {

class MapSpriteStock {
  public:
    // Enough for the most new looks one frame of a zoom gesture meets.
    static constexpr std::size_t kStocked = 48;

    // A wholly transparent picture of `pixels` at display scale `ratio`:
    // from the stock when it holds one of that size, else made now.
    QImage take(QSize pixels, double ratio);
    // A picture no longer drawn, kept for a later take while there is room.
    void give(QImage image);
    // Has the pool make pictures of `pixels` until the stock holds
    // kStocked; pictures of another size are let go.
    void fill(QSize pixels);

    // Pictures ready to take, and those the pool is still making.
    std::size_t stocked();
    std::size_t underWay() const { return underWay_; }

  private:
    void takeMade();

    struct Made {
        std::mutex mutex;
        std::vector<QImage> images;
    };
    std::shared_ptr<Made> made_ = std::make_shared<Made>();
    QSize pixels_;
    std::vector<QImage> clear_;  // transparent already
    std::vector<QImage> used_;   // to be cleared when taken
    std::size_t underWay_ = 0;
};

}  // namespace palomir::map
