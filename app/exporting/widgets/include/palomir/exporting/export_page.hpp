#pragma once

// The screen on which the user exports photos, a layer of the root view over
// the workspace and the top bar. A header card runs along the top, the photos
// of the export sit in a horizontal tray in the middle and the settings area
// runs along the bottom; the page draws in its own coordinates, its origin at
// its top-left corner, while the photos' places in the library are window
// places. On arrival the first photos fly from the library into the tray;
// on leaving they fly back, or rise and fade. The page starts exports through
// the export model, follows the run it started, repeats the run for the
// photos that failed, sends it to the background when it leaves, and leaves
// by itself shortly after the run it follows has succeeded. Escape closes it.
//
// Every pause runs on the clock. The arrival belongs to the page: it ends
// with it. Starts, the leaving and the closing after a success run to their
// ends while the page lives; the export itself goes on in the model when the
// page is gone. GUI thread; the model, clock and ticker outlive the page.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/exporting/export_header.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/exporting/photo_flight.hpp"
#include "palomir/exporting/tray_photo.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/catalog_service.pb.h"

class QShortcut;

namespace palomir::exporting {

class FlightView;
class PhotoTray;

class ExportPage : public QWidget {
    Q_OBJECT
  public:
    // The photos the page keeps at most, and those loaded large and flown.
    static constexpr std::size_t kPhotoLimit = 60;
    static constexpr std::int64_t kFirstEdge = 512;
    static constexpr std::int64_t kLaterEdge = 256;
    // The column's inset and spacing, and the chrome's travel while hidden.
    static constexpr double kInset = 10;
    static constexpr double kSpacing = 10;
    static constexpr double kHeaderTravel = 16;
    static constexpr double kSettingsTravel = 36;
    // The settings area's share of the page's height, and its bounds.
    static constexpr double kSettingsShare = 0.44;
    static constexpr double kSettingsLowest = 340;
    static constexpr double kSettingsHighest = 470;
    // Waiting for the tray's frame: passes and the pause of each.
    static constexpr int kTrayPasses = 50;
    static constexpr std::chrono::milliseconds kTrayPause{10};
    static constexpr std::chrono::milliseconds kLeaving{420};
    static constexpr std::chrono::milliseconds kLeavingReduced{60};
    static constexpr std::chrono::milliseconds kAfterSuccess{450};

    // `photos` beyond the first 60 are dropped; `count` becomes at least the
    // number of photos given. `onClose` is called once the page has left.
    ExportPage(ExportModel& model, client::ModelsModel* models, std::vector<ExportPhoto> photos,
               std::int64_t count, palomir::v1::AssetSelector selector, double headerLeading,
               ThumbnailSource thumbnail, std::function<void()> onClose, client::Clock& clock,
               style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~ExportPage() override;

    // --- The page's operations ------------------------------------------------
    // Exports the page's photos.
    void start();
    // Exports again what `run` left to do.
    void again(ExportRun* run);
    // Leaves once: the followed run goes on unwatched, the photos fly back or
    // fade, the chrome goes, and `onClose` follows.
    void leave(bool fades);
    // Leaves, the photos fading while the followed run is in progress.
    void close();
    // The settings area's content (the panel and the footer), replacing the
    // empty area; the page takes it over.
    void setSettingsArea(QWidget* area);

    // --- What the page shows and holds ------------------------------------------
    const std::vector<ExportPhoto>& photos() const { return photos_; }
    std::int64_t count() const { return count_; }
    const palomir::v1::AssetSelector& selector() const { return selector_; }
    bool isShown() const { return shown_; }
    const std::map<QString, QImage>& images() const { return images_; }
    const std::set<QString>& landed() const { return landed_; }
    std::vector<FlightView*> flights() const;
    QRectF trayFrame() const { return trayFrame_; }
    double trayScroll() const { return trayScroll_; }
    bool isLeaving() const { return leaving_; }
    bool isStarting() const { return starting_; }
    // The footer's busy flag: starting or leaving.
    bool isBusy() const { return starting_ || leaving_; }
    ExportRun* run() const { return run_.data(); }
    // The followed run exists and has not ended.
    bool isRunActive() const;
    bool hasRunSucceeded() const;
    bool isModelMissing() const;
    // The page's top-left corner in its window.
    QPointF pageOrigin() const;
    // How far the chrome has come in, 0 hidden to 1 shown.
    double chromeProgress() const { return chrome_.value().toDouble(); }
    const client::TaskHandle& arrival() const { return arrival_; }

    ExportHeader* header() const { return header_; }
    PhotoTray* tray() const { return tray_; }
    QWidget* settingsArea() const { return settings_; }
    QWidget* flightLayer() const { return flightLayer_; }
    // The save-preset card while it shows.
    SavePresetCard* savePresetCard() const { return saveCard_; }

  signals:
    // starting, leaving or the followed run changed.
    void stateChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    FlightGround ground() const;
    bool reduceMotion() const;
    void layOut();
    void applyChrome();
    void storeImage(const QString& id, std::optional<QImage> image);
    void showFlights(const std::vector<Flight>& flights, bool arriving);
    void launch(FlightView* view, std::chrono::milliseconds delay);
    void markThere(const QString& id);
    void land(const QString& id);
    void setRun(ExportRun* run);
    void runChanged();
    void watchModels();
    void presentSavePreset();
    void followSheets();

    client::Task<> arrive(QPointF origin);
    client::Task<> follow(palomir::v1::AssetSelector selector, std::int64_t count,
                          QPointer<ExportRun> previous);
    client::Task<> leaving(std::vector<QPointer<FlightView>> views);
    client::Task<> closeAfterSuccess();
    client::Task<> askPresetName();

    QPointer<ExportModel> model_;
    QPointer<client::ModelsModel> models_;
    std::vector<ExportPhoto> photos_;
    std::int64_t count_;
    palomir::v1::AssetSelector selector_;
    ThumbnailSource thumbnail_;
    std::function<void()> onClose_;
    client::Clock& clock_;
    style::FrameTicker& ticker_;

    bool shown_ = false;
    std::map<QString, QImage> images_;
    std::set<QString> landed_;
    QRectF trayFrame_;
    double trayScroll_ = 0;
    bool leaving_ = false;
    bool starting_ = false;
    QPointer<ExportRun> run_;
    std::vector<QMetaObject::Connection> runConnections_;
    bool succeeded_ = false;
    bool modelMissing_ = false;
    bool arrived_ = false;
    QString presetName_;
    bool savesPreset_ = false;

    style::Animator chrome_;
    ExportHeader* header_;
    PhotoTray* tray_;
    QWidget* settings_;
    QWidget* flightLayer_;
    QShortcut* escape_;
    QPointer<QObject> sheets_;
    QPointer<SavePresetCard> saveCard_;
    std::vector<client::Clock::Ticket> launches_;
    design::ContextFollower follower_;
    client::TaskHandle arrival_;
    // Declared last: destroyed first, with every task of the page.
    client::TaskScope scope_;
};

}  // namespace palomir::exporting
