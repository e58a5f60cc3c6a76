#pragma once

// The place labels of a map view: each a 4-point dot on the place's point and
// its name reading away from it (left of the dot when the label is leading),
// 12-point medium when prominent, else 11-point regular, in the theme's ink
// with a halo of the backdrop colour (the shadow painter's, radius 2) so that
// names stay readable over coast lines. Each name's picture is made once per
// name, weight, colours and display scale and kept; a frame's new ones are
// filled in parts shared with the global thread pool, and those of a frame
// to come may be made ahead there. GUI thread.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "palomir/map/map_label.hpp"

namespace palomir::style {
class Theme;
}

namespace palomir::map {

class MapLabelSprites {
  public:
    static constexpr double kDot = 4;
    static constexpr double kSpacing = 5;
    static constexpr double kShift = 2;
    static constexpr double kHaloRadius = 2;
    static constexpr double kHaloOpacity = 0.8;
    // Kept pictures beyond this are dropped all at once.
    static constexpr int kKept = 512;
    // Pictures made ahead leave room for this many of a frame's own.
    static constexpr int kFrameRoom = 64;
    // A frame's new names are made by at most this many jobs.
    static constexpr std::size_t kJobs = 8;

    static QFont font(bool prominent);
    // Where a label's name is drawn: its text box, in view coordinates.
    static QRectF nameRect(const MapLabel& label);
    // The same for a text box of `size`, measured before.
    static QRectF nameRect(const MapLabel& label, QSizeF size);
    // Where its dot is drawn.
    static QRectF dotRect(const MapLabel& label);

    void paint(QPainter& painter, std::span<const MapLabel> labels, const style::Theme& theme);
    // Starts making the pictures of `labels`' names at display scale `ratio`
    // that are neither kept nor under way, for a frame to come (the next
    // zoom step's names), in one job on the global thread pool; each is kept
    // once the job has made them all and a paint or preparation next looks.
    // The names are shaped here, on the GUI thread.
    void prepare(std::span<const MapLabel> labels, const style::Theme& theme, double ratio);
    int kept() const { return int(sprites_.size()); }
    // Names whose pictures a preparation makes now.
    int underWay() const { return int(underWay_.size()); }
    // Pictures a paint had to make for its own frame, in all.
    int madeForFrames() const { return madeForFrames_; }

  private:
    struct Key {
        QString name;
        bool prominent;
        QRgb ink;
        QRgb halo;
        double ratio;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept {
        return qHashMulti(seed, key.name, key.prominent, key.ink, key.halo, key.ratio);
    }
    struct Sprite {
        QImage image;
        // The text box's top left within the image, in points, and its size.
        QPointF origin;
        QSizeF box;
    };
    // A name's text as a path, and its text box: the GUI thread.
    struct Shaped {
        QPainterPath text;
        QSizeF box;
    };
    static Shaped shape(const Key& key);
    // A name's picture from its shaped text and its text box: any thread.
    static Sprite make(const Key& key, const QPainterPath& text, QSizeF box);
    // Makes the pictures of the keys not kept yet, and keeps them.
    void makeMissing(const std::vector<Key>& wanted);
    // The keys of `labels` under `theme` at `ratio`.
    static std::vector<Key> keysOf(std::span<const MapLabel> labels, const style::Theme& theme,
                                   double ratio);
    // Keeps what finished preparations made, while there is room.
    void takePrepared();
    // Pictures a preparation's job has made, handed over under the mutex.
    struct Prepared {
        std::mutex mutex;
        std::vector<std::pair<Key, Sprite>> made;
    };
    std::shared_ptr<Prepared> prepared_ = std::make_shared<Prepared>();
    QSet<Key> underWay_;
    int madeForFrames_ = 0;

    QHash<Key, Sprite> sprites_;
};

}  // namespace palomir::map
