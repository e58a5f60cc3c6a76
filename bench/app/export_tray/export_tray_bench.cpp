// One scroll step of the export page's photo tray holding 60 framed tiles
// with their shadows, rounded clips and pictures, in an offscreen window at
// display scale 2: from a horizontal wheel event to the end of the tray's
// repaint. Beside it in the same run: the visible tiles painted without
// their decorations (no shadow, clip or opacity) into a picture of the
// tray's drawable size. Each reports the median and the 99th percentile in
// milliseconds; the aim is at most 8 ms a step, as for the photo grid.
//
// The export model runs over the tests' scripted C interface; previews are
// never answered, so the tiles show their framed placeholders.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "fake_backend.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/photo_tray.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/export_service.pb.h"

namespace {

using namespace palomir;
using palomir::testing::FakeBackend;
namespace v1 = palomir::v1;

// The tray gets this both as the number of photos built and as its count argument, and the five
// aspect ratios cycle evenly through it, twelve photos each.
constexpr int kPhotos = 60;

FakeBackend::Answer now(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                               response.SerializeAsString());
}

// Stays pending until released by call id. Stage never releases one, so the event subscription and
// the renders remain open for its whole life.
FakeBackend::Answer held() { return FakeBackend::Answer(FakeBackend::When::onRelease, false, ""); }

// Gives each index its own colours: the hue advances 37 degrees a photo and wraps at 360, so index
// 10 starts at 370 % 360 = 10 and ends at 60. The size is the same 512 × 341 whatever aspect ratio
// the photo is listed with.
QImage picture(int i) {
    QImage image(512, 341, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 512, 341);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 50) % 360, 200, 110));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Recovers the index from the id that Stage builds: "p12" loses its first character and becomes
// 12. The id is taken by value, so the coroutine holds its own copy if it is resumed after the
// caller's string has gone.
client::Task<std::optional<QImage>> thumbnail(QString id, std::int64_t) {
    co_return picture(id.mid(1).toInt());
}

class Stage {
  public:
    Stage() {
        // The answers are scripted before the host, hub and model exist, so that a call made while
        // those are being built already finds its answer.
        fake_.script("palomir.v1.EventService/Subscribe", held());
        fake_.script("palomir.v1.ExportService/ListExportPresets",
                     now(v1::ListExportPresetsResponse()));
        fake_.script("palomir.v1.RenderService/Render", held());
        host_ =
            client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions()).value();
        hub_ = std::make_unique<client::EventHub>(host_);
        model_ =
            std::make_unique<exporting::ExportModel>(host_, *hub_, preferences_, clock_, folders_);
        v1::PictureFrame frame;
        frame.set_shape(v1::FRAME_SHAPE_BORDER);
        frame.set_tone(v1::FRAME_TONE_WHITE);
        model_->setFrame(frame);
        std::vector<exporting::ExportPhoto> photos;
        static const double aspects[] = {1.5, 0.667, 1.0, 1.778, 1.333};
        std::map<QString, QImage> images;
        std::set<QString> landed;
        for (int i = 0; i < kPhotos; ++i) {
            // The same id keys the photo, its picture and its landed mark, so the three must stay
            // in step. Photo 7 is "p7" with aspects[7 % 5] = 1.0.
            const QString id = QStringLiteral("p%1").arg(i);
            photos.emplace_back(id, id, aspects[i % 5], exporting::FileNameSample{}, std::nullopt);
            images[id] = picture(i);
            landed.insert(id);
        }
        window_ = std::make_unique<QWidget>();
        style::ViewContext::install(window_.get())
            ->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        window_->resize(1280, 360);
        tray_ = new exporting::PhotoTray(*model_, photos, kPhotos, thumbnail, clock_, ticker_,
                                         window_.get());
        tray_->setGeometry(window_->rect());
        tray_->setImages(images);
        tray_->setLanded(landed);
        // As on the shown page: over its full backdrop.
        tray_->setOpaque(true);
        window_->show();
        settle();
        // One paint outside the timing, so that the first measured step does not also carry the
        // cost of the tray's first paint.
        tray_->viewport()->repaint();
    }
    ~Stage() {
        // The window goes first because it owns the tray, which refers to the model. The model in
        // turn goes before the hub it was given, and the host is closed last.
        window_.reset();
        model_.reset();
        hub_.reset();
        host_->close();
    }

    // One wheel notch sideways, back at either end, then the repaint.
    double step() {
        QScrollBar* bar = tray_->horizontalScrollBar();
        // A positive horizontal delta scrolls back and a negative one forward, so the sign flips
        // only at the ends and is kept in between. If there is nothing to scroll, both tests hold
        // and the second decides; the bar then stays put, which averageStep() reveals.
        if (bar->value() >= bar->maximum()) direction_ = 1;
        if (bar->value() <= bar->minimum()) direction_ = -1;
        QElapsedTimer timer;
        timer.start();
        const QPointF at(640, 180);
        QWheelEvent wheel(at, tray_->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(120 * direction_, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        const int before = bar->value();
        QApplication::sendEvent(tray_->viewport(), &wheel);
        // repaint() paints before it returns, which keeps the painting inside the measured time;
        // update() would leave it to a later event.
        tray_->viewport()->repaint();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // Counted as a distance, so that steps forward and back do not cancel out over a long run.
        moved_ += std::abs(bar->value() - before);
        ++steps_;
        return ms;
    }

    // The tiles that show now, painted bare into a picture of the tray's size.
    double bare(QImage& target) {
        QElapsedTimer timer;
        timer.start();
        target.fill(Qt::black);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Tile positions are relative to the strip, whose own position carries the scroll offset:
        // with the strip at -1500, a tile at 2000 shows at 500. Tiles cut by an edge still
        // intersect and are painted whole.
        const QPoint origin = tray_->strip()->pos();
        const QRect visible = tray_->viewport()->rect();
        for (exporting::TrayPhoto* tile : tray_->tiles()) {
            const QRect shown = tile->geometry().translated(origin);
            if (!shown.intersects(visible)) continue;
            painter.save();
            painter.translate(shown.topLeft());
            tile->paintTile(painter, false);
            painter.restore();
        }
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // Points the strip moved a step, on average.
    double averageStep() const { return steps_ ? double(moved_) / steps_ : 0; }

    QSize drawable() const {
        return (QSizeF(tray_->viewport()->size()) * tray_->devicePixelRatioF()).toSize();
    }

  private:
    void settle() {
        // Each round delivers the host's pending work, waits for a marker posted to the client
        // queue, then runs the GUI events. It repeats because those events can start further
        // calls. The marker refers to a promise on this stack frame, so the wait must stay.
        for (int round = 0; round < 3; ++round) {
            fake_.drain();
            std::promise<void> decoded;
            client::clientQueue().post([&decoded] { decoded.set_value(); });
            decoded.get_future().wait();
            QApplication::processEvents();
        }
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock clock_;
    // Built from clock_, which must therefore stay declared above it.
    style::FrameTicker ticker_{clock_};
    client::AppDirectories folders_;
    std::unique_ptr<exporting::ExportModel> model_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child; not to be deleted here, and dangling once window_ is reset.
    exporting::PhotoTray* tray_ = nullptr;
    int direction_ = -1;
    long long moved_ = 0;
    long long steps_ = 0;
};

// Takes its own copy because it sorts. With 250 times the median is index 125 and the 99th
// percentile is ceil(247.5) - 1 = 247; with 50 the latter is index 49, the slowest step.
void report(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    const auto p99 =
        static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size()))) - 1;
    state.counters["p99_ms"] = times[std::min(p99, times.size() - 1)];
}

void BM_TrayScrollStep(benchmark::State& state) {
    Stage stage;
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = stage.step();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    // Guards against timing repaints of a strip that stands still, for instance when the wheel
    // event is ignored.
    if (stage.averageStep() < 1) state.SkipWithError("the wheel did not move the strip");
    state.counters["step_points"] = stage.averageStep();
    report(state, std::move(times));
}

void BM_BareTilesPainted(benchmark::State& state) {
    Stage stage;
    QImage target(stage.drawable(), QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in points, as the tiles' geometry does, while the picture has the
    // drawable's pixels. The factor has to equal the display scale used by drawable().
    target.setDevicePixelRatio(2);
    std::vector<double> times;
    for (auto _ : state) {
        // Scrolls as the other benchmark does, so that both see the same run of positions; its
        // time is dropped and only the bare painting counts.
        stage.step();
        const double ms = stage.bare(target);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

// Manual time makes the library count only what SetIterationTime receives, so the minimum of one
// second is a second of measured steps: about 250 of them at 4 ms each.
BENCHMARK(BM_TrayScrollStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareTilesPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
