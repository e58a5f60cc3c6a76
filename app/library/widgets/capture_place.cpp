/*
 * Shows a geographic location as a small map in a rounded frame, with a nearby place name and the
 * coordinates below. The constructor builds the widgets once, and setLocation() then only moves
 * the spot and calls refresh(), which writes both texts. refresh() also runs when the world map or
 * the locale changes, because the name depends on both. The map's colours come from the theme and
 * are set again when the theme follower reports and on each show.
 */
#include "palomir/library/capture_place.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/labels.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/map_spot.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

// The map's rounded frame: the backdrop colour behind the spot, and the
// hairline border over it.
class PlaceBorder;

class PlaceFrame final : public QWidget {
  public:
    explicit PlaceFrame(QWidget* parent = nullptr) : QWidget(parent) {}
    QWidget* border = nullptr;

  protected:
    // The border is not part of the frame's layout, so it gets its size here. The pointer is null
    // until CapturePlace has created the border.
    void resizeEvent(QResizeEvent*) override {
        if (border) border->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), CapturePlace::kRadius),
                         style::ViewContext::themeOf(this).backdropColor());
    }
};

class PlaceBorder final : public QWidget {
  public:
    explicit PlaceBorder(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { update(); });
        // The border lies over the whole spot, so without this, mouse events would stop at it and
        // not reach the map.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so an inset of 0.5 keeps the stroke inside the
        // widget. The radius shrinks by the same 0.5, which leaves the outer curve at kRadius.
        const QRectF inside = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(style::ViewContext::themeOf(this).hairline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(style::continuousRoundedRect(inside, CapturePlace::kRadius - 0.5));
    }

  private:
    design::ContextFollower follower_;
};

// The letter carries the sign: -33.857 as a latitude gives "33.86° S". Zero counts as above and
// gets N or E.
QString degrees(double value, QChar below, QChar above) {
    // Formatted by hand, so no locale ever changes the separator.
    return QString::asprintf("%.2f", std::fabs(value)) + QStringLiteral("\u00B0 ") +
           (value < 0 ? below : above);
}

}  // namespace

// A null source.reading selects the shared reading. A reading passed in is not deleted here and
// must live as long as this widget, since refresh() uses it each time.
CapturePlace::CapturePlace(const palomir::v1::GeoLocation& location, PlaceMap source,
                           QWidget* parent)
    : QWidget(parent),
      location_(location),
      reading_(source.reading ? source.reading : &map::WorldMapReading::shared()) {
    // The map's colours follow the theme of wherever the view is shown.
    follower_.follow(
        this, [this] { spot_->setMapStyle(map::MapStyle(style::ViewContext::themeOf(this))); });
    setObjectName(QStringLiteral("CapturePlace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));

    auto* frame = new PlaceFrame;
    frame->setObjectName(QStringLiteral("placeMap"));
    frame->setFixedHeight(int(kMapHeight));
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(0, 0, 0, 0);
    spot_ = new map::MapSpot(map::GeoPoint(location.latitude(), location.longitude()),
                             map::MapStyle(style::ViewContext::themeOf(this)), kZoom,
                             std::move(source.renderer));
    spot_->setCornerRadius(kRadius);
    inside->addWidget(spot_);
    // Created after the spot and raised, so that the hairline is drawn over the map and not under
    // it.
    frame->border = new PlaceBorder(frame);
    frame->border->raise();
    column->addWidget(frame);

    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(0, 0, 0, 0);
    place_ = new design::TextLabel(
        QString(), style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); },
        false);
    place_->setObjectName(QStringLiteral("placeName"));
    // With its width ignored, a long place name cannot widen the panel. It takes the room that the
    // coordinates leave.
    place_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    coordinates_ = new design::TextLabel(
        QString(), style::Typography::numeric(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, false);
    coordinates_->setObjectName(QStringLiteral("coordinates"));
    caption->addWidget(place_, 1, Qt::AlignBaseline);
    caption->addSpacing(6);
    caption->addWidget(coordinates_, 0, Qt::AlignBaseline);
    column->addLayout(caption);

    // The place name comes with the world map.
    connect(reading_, &map::WorldMapReading::mapChanged, this, [this] { refresh(); });
    // The signal only tells of later changes, so a map that is already there has to be read now.
    refresh();
}

void CapturePlace::setLocation(const palomir::v1::GeoLocation& location) {
    location_ = location;
    spot_->setLocation(map::GeoPoint(location.latitude(), location.longitude()));
    refresh();
}

QString CapturePlace::coordinatesText(double latitude, double longitude) {
    return degrees(latitude, QLatin1Char('S'), QLatin1Char('N')) + QStringLiteral("  ") +
           degrees(longitude, QLatin1Char('W'), QLatin1Char('E'));
}

// Gives nullopt as long as no world map is there; refresh() then hides the name and shows the
// coordinates alone.
std::optional<QString> CapturePlace::placeName(const map::WorldMap* map,
                                               const palomir::v1::GeoLocation& location,
                                               const QLocale& locale) {
    if (!map) return std::nullopt;
    return map->placeName(map::GeoPoint(location.latitude(), location.longitude()),
                          map::mapLanguage(locale));
}

bool CapturePlace::event(QEvent* event) {
    // The theme depends on where the widget sits, which may have changed since it was built, so
    // the style is renewed before the map is seen.
    if (event->type() == QEvent::Show)
        spot_->setMapStyle(map::MapStyle(style::ViewContext::themeOf(this)));
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LocaleChange) refresh();
    return handled;
}

void CapturePlace::refresh() {
    // The raw pointer is used within this statement only. Keeping it longer could outlive the
    // smart pointer it was taken from.
    const std::optional<QString> name = placeName(reading_->map().get(), location_, locale());
    place_->setText(name ? viewString(QStringLiteral("library.panel.near %@"), {*name})
                         : QString());
    place_->setVisible(bool(name));
    coordinates_->setText(coordinatesText(location_.latitude(), location_.longitude()));
}

}  // namespace palomir::library
