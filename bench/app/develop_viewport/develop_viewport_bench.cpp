// A new 2560 × 1600 half-float frame shown by the develop viewport, from its
// arrival in the develop model to the end of the window's repaint, with
// the photo fitted, in split compare and side by side with a before frame,
// in an offscreen window at display scale 2. Beside it in the same run: the
// presenter alone converting and painting the same frame list into a picture
// of the same drawable size. Each reports the median and the 99th percentile
// in milliseconds; the aim is at most 8 ms. Beside them, the medians of the
// processor time the step took on all threads ("cpu_median_ms") and on the GUI
// thread ("gui_cpu_median_ms"), which a busy machine disturbs less.
//
// The develop model runs over the scripted C interface of the tests, which
// opens the photo and delivers the before frame; the measured frames are
// handed to the model as the host's frame handler hands them.

#include <benchmark/benchmark.h>
#include <qfloat16.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "fake_backend.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_frame.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/module_service.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "palomir/viewport/viewport_presenter.hpp"
#include "palomir/viewport/viewport_view.hpp"

namespace {

using namespace palomir;

double cpuMilliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One measured step: elapsed time, processor time of the whole process and
// of the GUI thread, in milliseconds.
struct Step {
    double elapsed = 0;
    double cpu = 0;
    double gui = 0;
};

class StepTimer {
  public:
    StepTimer()
        : cpu_(cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID)),
          gui_(cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID)) {
        timer_.start();
    }
    Step stop() const {
        return {static_cast<double>(timer_.nsecsElapsed()) / 1e6,
                cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_,
                cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - gui_};
    }

  private:
    QElapsedTimer timer_;
    double cpu_;
    double gui_;
};
using palomir::testing::FakeBackend;
namespace v1 = palomir::v1;

constexpr std::uint32_t kWidth = 2560;
constexpr std::uint32_t kHeight = 1600;
// The source photo: the frame is its fit into a 1280 × 800 point photo area.
constexpr std::uint32_t kSourceWidth = 6400;
constexpr std::uint32_t kSourceHeight = 4000;

SurfaceRef frameSurface(float tint) {
    auto made = Surface::create(kWidth, kHeight, SurfacePixelFormat::rgba16_float);
    if (!made.ok()) std::abort();
    SurfaceRef surface = std::move(made).value();
    std::vector<qfloat16> row(kWidth * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth;
            const float v = static_cast<float>(y) / kHeight;
            row[x * 4 + 0] = qfloat16(3 * u * v * tint);
            row[x * 4 + 1] = qfloat16(u * (1 - v));
            row[x * 4 + 2] = qfloat16(0.5f - 0.4f * v * tint);
            row[x * 4 + 3] = qfloat16(1.0f);
        }
        std::memcpy(surface->row(y), row.data(), row.size() * sizeof(qfloat16));
    }
    return surface;
}

FakeBackend::Answer now(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                               response.SerializeAsString());
}

FakeBackend::Answer held() { return FakeBackend::Answer(FakeBackend::When::onRelease, false, ""); }

v1::OpenSessionResponse session(const std::string& id) {
    v1::OpenSessionResponse response;
    response.set_session_id(id);
    response.set_revision(1);
    response.mutable_document()->set_schema_version(1);
    response.mutable_source_size()->set_width(kSourceWidth);
    response.mutable_source_size()->set_height(kSourceHeight);
    return response;
}

v1::Frame metadata(const std::string& sessionID) {
    v1::Frame frame;
    frame.set_session_id(sessionID);
    frame.set_scale(static_cast<float>(kWidth) / kSourceWidth);
    frame.mutable_output_size()->set_width(kWidth);
    frame.mutable_output_size()->set_height(kHeight);
    frame.mutable_region()->set_width(kWidth);
    frame.mutable_region()->set_height(kHeight);
    return frame;
}

// A develop viewport in a shown window over the scripted host, the photo
// open and, in a compare mode, its before frame delivered.
class Stage {
  public:
    explicit Stage(develop::Compare compare) {
        fake_.script("palomir.v1.EventService/Subscribe", held());
        fake_.script("palomir.v1.ModuleService/ListAdjustments",
                     now(v1::ListAdjustmentsResponse()));
        fake_.script("palomir.v1.ModuleService/ListLocalParameters",
                     now(v1::ListLocalParametersResponse()));
        fake_.script("palomir.v1.RenderService/OpenSession", held());
        fake_.script("palomir.v1.RenderService/CloseSession", now(v1::CloseSessionResponse()));
        fake_.script("palomir.v1.RenderService/SetViewport", now(v1::SetViewportResponse()));
        fake_.script("palomir.v1.RenderService/GetPending", held());
        v1::GetVersionResponse version;
        version.mutable_version()->set_version_id("v1");
        fake_.script("palomir.v1.CatalogService/GetVersion", now(version));
        host_ =
            client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions()).value();
        hub_ = std::make_unique<client::EventHub>(host_);
        model_ = std::make_unique<develop::DevelopModel>(host_, *hub_, preferences_, clock_);
        view_ = std::make_unique<develop::DevelopViewport>(*model_, clock_);
        style::ViewContext::install(view_.get())
            ->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        // The photo area, 30 points inside, is 1280 × 800 points: 2560 × 1600 pixels.
        view_->resize(1340, 860);
        view_->setFree(QRectF(0, 0, 1340, 860));
        view_->show();
        settle();
        model_->open("v1");
        answerOpen(0, "s1");
        if (compare != develop::Compare::off) {
            model_->toggleCompare(compare);
            answerOpen(1, "b1");
            before_ = frameSurface(0.5f);
            fake_.pushFrame(metadata("b1").SerializeAsString(), before_->c_surface());
            while (!model_->renderViewport().beforeFrame()) settle();
        }
        main_ = frameSurface(1.0f);
        use_ = std::make_shared<client::SurfaceUse>(main_->c_surface());
        settle();
    }
    ~Stage() {
        view_.reset();
        model_.reset();
        hub_.reset();
        host_->close();
    }

    // One new frame: into the model, through the viewport, and the window's
    // repaint of what it changed, as the event loop would paint it next.
    // None when nothing painted.
    std::optional<Step> present() {
        const std::uint64_t paints = view_->picture()->paints();
        const StepTimer timer;
        model_->setFrame(client::PalomirFrame(metadata("s1"), ++number_, use_));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const Step step = timer.stop();
        if (view_->picture()->paints() == paints) return std::nullopt;
        return step;
    }

    const std::vector<viewport::ViewportFrame>& frames() const {
        return view_->picture()->displayed();
    }
    QSize drawable() const { return (QSizeF(view_->size()) * view_->devicePixelRatioF()).toSize(); }
    QSizeF size() const { return QSizeF(view_->size()); }
    std::uint64_t nextNumber() { return ++number_; }

  private:
    void settle() {
        for (int round = 0; round < 3; ++round) {
            fake_.drain();
            std::promise<void> decoded;
            client::clientQueue().post([&decoded] { decoded.set_value(); });
            decoded.get_future().wait();
            QApplication::processEvents();
        }
    }

    void answerOpen(std::size_t index, const std::string& id) {
        std::uint64_t call = 0;
        while (call == 0) {
            settle();
            std::size_t seen = 0;
            for (const FakeBackend::Sent& sent : fake_.sent()) {
                if (sent.method != "palomir.v1.RenderService/OpenSession") continue;
                if (seen++ == index) call = sent.id;
            }
        }
        fake_.release(call, false, session(id).SerializeAsString());
        while (!model_->details() && index == 0) settle();
        settle();
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock clock_;
    std::unique_ptr<develop::DevelopModel> model_;
    std::unique_ptr<develop::DevelopViewport> view_;
    SurfaceRef before_;
    SurfaceRef main_;
    std::shared_ptr<client::SurfaceUse> use_;
    std::uint64_t number_ = 0;
};

void report(benchmark::State& state, const std::vector<Step>& steps) {
    if (steps.empty()) return;
    const auto sorted = [&](double Step::*part) {
        std::vector<double> values;
        values.reserve(steps.size());
        for (const Step& step : steps) values.push_back(step.*part);
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<double> times = sorted(&Step::elapsed);
    state.counters["median_ms"] = times[times.size() / 2];
    const auto p99 =
        static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size()))) - 1;
    state.counters["p99_ms"] = times[std::min(p99, times.size() - 1)];
    state.counters["cpu_median_ms"] = sorted(&Step::cpu)[steps.size() / 2];
    state.counters["gui_cpu_median_ms"] = sorted(&Step::gui)[steps.size() / 2];
}

develop::Compare compareOf(const benchmark::State& state) {
    return static_cast<develop::Compare>(state.range(0));
}

void BM_ViewportPresentsNewFrame(benchmark::State& state) {
    Stage stage(compareOf(state));
    // The first frame of the size is converted into fresh memory: not measured.
    stage.present();
    if (stage.frames().empty()) state.SkipWithError("no frame shown");
    std::vector<Step> steps;
    for (auto _ : state) {
        const std::optional<Step> step = stage.present();
        if (!step) {
            state.SkipWithError("the new frame did not paint");
            break;
        }
        steps.push_back(*step);
        state.SetIterationTime(step->elapsed / 1000);
    }
    if (compareOf(state) != develop::Compare::off && stage.frames().size() != 2) {
        state.SkipWithError("the before frame is not shown");
    }
    report(state, steps);
}

// The same frame list, the main frame new each time, straight through a
// presenter into a picture.
void BM_PresenterAlone(benchmark::State& state) {
    std::vector<viewport::ViewportFrame> frames;
    QSize drawable;
    QSizeF size;
    {
        Stage stage(compareOf(state));
        stage.present();
        frames = stage.frames();
        drawable = stage.drawable();
        size = stage.size();
    }
    if (frames.empty()) state.SkipWithError("no frame shown");
    QImage target(drawable, QImage::Format_ARGB32_Premultiplied);
    viewport::ViewportPresenter presenter;
    std::uint64_t number = 1'000'000;
    std::vector<Step> steps;
    for (auto _ : state) {
        const StepTimer timer;
        frames.back().number = ++number;
        if (!presenter.update(frames, size).ok()) state.SkipWithError("update failed");
        // The picture's pixels are the drawable's, as the view's painter
        // maps them onto the window at its display scale.
        QPainter painter(&target);
        presenter.present(painter, drawable);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
        const Step step = timer.stop();
        steps.push_back(step);
        state.SetIterationTime(step.elapsed / 1000);
    }
    report(state, steps);
}

void modes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("compare")
        ->Arg(static_cast<int>(develop::Compare::off))
        ->Arg(static_cast<int>(develop::Compare::split))
        ->Arg(static_cast<int>(develop::Compare::sideBySide))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

BENCHMARK(BM_ViewportPresentsNewFrame)->Apply(modes);
BENCHMARK(BM_PresenterAlone)->Apply(modes);

}  // namespace
