#pragma once

// The section at the top of the photo grid that shows the photos on their way
// into the library: a header with the count (and, while some can be
// cancelled, a cancel-all button that the grid places), justified rows of
// tiles with a preview, a caption and a progress bar, and a closing hairline.
// It reads and calls only the library's Arrivals; the grid owns the pointer's
// hover and paints the section in its scroll area. GUI thread.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/library/arrivals.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::style {
class Animator;
class FrameTicker;
}  // namespace palomir::style

namespace palomir::library {

class ArrivalsSection {
  public:
    static constexpr double kTileRadius = 8;
    static constexpr double kRimRadius = 11;
    static constexpr double kHairlinePadding = 4;

    struct Tile {
        qsizetype index = 0;
        QRectF rect;  // in the section
    };

    explicit ArrivalsSection(Arrivals& arrivals);
    ~ArrivalsSection();

    // Arrivals that come fade in and those that go fade out where they stood,
    // with the quick spring on `ticker`; `onChange` asks for a repaint. Without
    // a ticker, or with `reduceMotion`, they come and go at once.
    void setMotion(style::FrameTicker* ticker, std::function<void()> onChange);
    void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
    // How present an arrival's tile is, 0 to 1 (1 when it does not fade).
    double presence(const QUuid& id) const;
    // Tiles of arrivals that went, while they fade out.
    std::size_t leavingCount() const;
    // The section is no longer shown: what it showed is forgotten, and the
    // next arrivals fade in.
    void forget();

    // Lays the items out `width` wide below a header `headerHeight` high;
    // returns the section's height.
    double layOut(double width, double rowHeight, double spacing, double headerHeight);
    double height() const { return height_; }
    double width() const { return width_; }
    const std::vector<Tile>& tiles() const { return tiles_; }
    QRectF headerRect() const { return header_; }
    QRectF hairlineRect() const { return hairline_; }
    // The tile under a point of the section, if any.
    std::optional<qsizetype> tileAt(QPointF point) const;

    // Paints the section with its top-left corner at `origin`. `pending` is
    // the stripes' phase; `hovered` the tile under the pointer.
    void paint(QPainter& painter, QPointF origin, const style::Theme& theme, double ratio,
               double pending, std::optional<qsizetype> hovered) const;

    // A click on a tile: that arrival alone, or (with `toggle`) in or out of
    // the selection.
    void click(qsizetype index, bool toggle);
    // What a tile's menu would cancel, and whether it may.
    QSet<QUuid> menuTargets(qsizetype index) const;
    bool menuEnabled(qsizetype index) const;
    void cancel(const QSet<QUuid>& targets);
    void cancelAll();
    bool showsCancelAll() const { return arrivals_.waitingCount() >= 1; }

    // The texts.
    QString title() const;
    static QString cancelText(qsizetype count);
    // A tile's caption, if it shows one.
    static std::optional<QString> caption(const Arrivals::Item& item, bool hovering);
    // A tile's accessibility value: importing, else the fraction as a whole
    // percentage in the locale, else empty.
    static QString accessibleValue(const Arrivals::Item& item, const QLocale& locale);

    Arrivals& arrivals() const { return arrivals_; }

  private:
    void paintTile(QPainter& painter, const Arrivals::Item& item, const QRectF& tile,
                   const style::Theme& theme, double ratio, double pending, bool hovering,
                   bool selected) const;

    struct Leaving {
        Arrivals::Item item;
        QRectF rect;
        std::shared_ptr<style::Animator> presence;
    };
    void followItems();

    Arrivals& arrivals_;
    style::FrameTicker* ticker_ = nullptr;
    std::function<void()> onChange_;
    bool reduceMotion_ = false;
    // The items and tiles of the last layout, to tell comers and goers apart.
    std::vector<Arrivals::Item> laidOutItems_;
    std::vector<Tile> laidOutTiles_;
    bool laidOut_ = false;
    std::map<QUuid, std::shared_ptr<style::Animator>> presence_;
    mutable std::vector<Leaving> leaving_;
    std::vector<Tile> tiles_;
    QRectF header_;
    QRectF hairline_;
    double height_ = 0;
    double width_ = 0;
};

}  // namespace palomir::library
