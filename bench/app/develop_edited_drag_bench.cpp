// A global slider dragged on a photo edited the way a photographer finishes
// one, against the same drag on the photo unedited, in the same run: a
// linear, a radial, a brush, a luminance-range and a sky mask, a heal and a
// clone spot, a lens profile, a lookup table, clarity 24, sharpening 48 and
// a 16:9 crop turned by +2.5°. The photo is the Nikon D1's NEF of the camera
// files where they are (PALOMIR_FIXTURES_DIR), else the Elephants mosaic; the window is 2560 × 1440
// at backing 1. The sky mask's model is not installed here, so the mask is
// rendered as what the document shows without its result.
//
// The first argument is the slider: 0 Exposure, 1 White balance (the
// temperature of a custom balance, which both documents hold), 2 Clarity,
// 3 Sharpening; the second is 0 for the unedited photo, 1 for the edited one.
//
// BM_EditedDragStep: one step of the drag through the develop model, from
// setParameter(…, ongoing) to the main frame that shows it; "median_ms" is
// the median step, "render_ms" the median render the frames reported and
// "cpu_ms" the median processor time the process spent on a step, all its
// threads together, which a machine busy with other work leaves nearly as
// it is where it stretches the step's wall time.
// "reduced" is the share of the steps whose answer was a frame rendered
// smaller than the window (a costly draft's frame during a drag).
// BM_EditedPacedDrag: a drag as a hand makes it, a step every `pace`
// milliseconds (the third argument) for a second, whatever the frames do.
// Each step is answered by the first frame that shows it or a later step:
// "max_answer_ms" is the longest wait of a step for its answer (the aim is
// 100 ms), "median_answer_ms" the median, "frames" how many frames showed a
// step of the drag before its last step was sent, "reduced_frames" how many
// of those were rendered smaller, and "settle_ms" the time from the last
// step to the frame that shows it at the window's full size.
// "max_later_answer_ms" is the longest wait of the steps sent after the
// drag's first frame came: without the first steps, which wait for the one
// frame that first renders the photo at a drag's scale.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_masks.hpp"
#include "develop_bench_support.hpp"
#include "elephants.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/v1/lens_profile_service.pb.h"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr double kWidth = 2560;
constexpr double kHeight = 1440;
constexpr int kSteps = 20;

using bench::ElephantsLibrary;
using bench::ensureApplication;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

struct Slider {
    const char* adjustment;
    const char* parameter;
    double base;
    double step;
};

constexpr Slider kSliders[] = {
    {"exposure", "exposure_ev", 0, 0.05},
    {"white_balance", "temperature_k", 5200, 40},
    {"detail", "clarity", 24, 2},
    {"detail", "sharpen_amount", 48, 3},
};

// Every step differs from the one before, around the slider's setting.
double stepValue(const Slider& slider, int step) {
    return slider.base + slider.step * (step % 7 + 1) * (step % 2 == 0 ? 1 : -1);
}

// The D1 where the camera files are, else the Elephants mosaic; empty when
// neither is.
std::string benchPhoto() {
    const char* folder = std::getenv("PALOMIR_FIXTURES_DIR");
    const std::filesystem::path d1 =
        std::filesystem::path(folder != nullptr ? folder : PALOMIR_CAMERA_FILES_DIR) / "raw" /
        "nikon_d1.nef";
    std::error_code error;
    if (std::filesystem::exists(d1, error)) return d1.string();
    return bench::elephants_mosaic_dng(bench::Mosaic::bayer);
}

v1::Operation number(const std::string& adjustment, const std::string& parameter, double value) {
    v1::Operation operation;
    v1::SetParameter* set = operation.mutable_set_parameter();
    set->set_adjustment(adjustment);
    set->set_parameter(parameter);
    set->mutable_value()->set_number(value);
    return operation;
}

v1::Operation choice(const std::string& adjustment, const std::string& parameter,
                     const std::string& value) {
    v1::Operation operation = number(adjustment, parameter, 0);
    operation.mutable_set_parameter()->mutable_value()->set_enumeration(value);
    return operation;
}

v1::Operation reference(const std::string& adjustment, const std::string& parameter,
                        const std::string& id) {
    v1::Operation operation = number(adjustment, parameter, 0);
    operation.mutable_set_parameter()->mutable_value()->set_reference(id);
    return operation;
}

v1::LocalAdjustment mask(int index, double exposure) {
    return bench::exposureMask("mask-" + std::to_string(20000000 + index), exposure);
}

// The five masks: linear, radial, brush, luminance range, sky.
std::vector<v1::LocalAdjustment> masks() {
    std::vector<v1::LocalAdjustment> all;
    v1::LocalAdjustment linear = mask(0, -0.4);
    v1::LinearGradient* gradient =
        linear.mutable_selection()->mutable_parts(0)->mutable_linear_gradient();
    gradient->mutable_start()->set_x(0.5);
    gradient->mutable_start()->set_y(0.1);
    gradient->mutable_end()->set_x(0.5);
    gradient->mutable_end()->set_y(0.45);
    all.push_back(linear);
    v1::LocalAdjustment radial = mask(1, 0.3);
    v1::RadialGradient* ellipse =
        radial.mutable_selection()->mutable_parts(0)->mutable_radial_gradient();
    ellipse->mutable_centre()->set_x(0.55);
    ellipse->mutable_centre()->set_y(0.6);
    ellipse->set_radius_x(0.2);
    ellipse->set_radius_y(0.15);
    ellipse->set_feather(50);
    all.push_back(radial);
    v1::LocalAdjustment brush = mask(2, 0.25);
    v1::BrushStroke* stroke =
        brush.mutable_selection()->mutable_parts(0)->mutable_brush()->add_strokes();
    stroke->set_id("stroke-1");
    stroke->set_mode(v1::BRUSH_MODE_PAINT);
    stroke->set_radius(0.03);
    stroke->set_feather(50);
    stroke->set_flow(100);
    for (int i = 0; i < 24; ++i) {
        v1::BrushPoint* point = stroke->add_points();
        point->set_x(0.2 + 0.01 * i);
        point->set_y(0.7 + 0.004 * i);
        point->set_pressure(1);
    }
    all.push_back(brush);
    v1::LocalAdjustment range = mask(3, 0.2);
    v1::LuminanceRange* luminance =
        range.mutable_selection()->mutable_parts(0)->mutable_luminance_range();
    luminance->set_low(10);
    luminance->set_high(40);
    luminance->set_falloff(20);
    all.push_back(range);
    v1::LocalAdjustment sky = mask(4, -0.3);
    sky.mutable_selection()->mutable_parts(0)->mutable_ai_selection()->set_task(
        v1::AI_SELECTION_TASK_SKY);
    all.push_back(sky);
    return all;
}

v1::RetouchSpot spot(int index, v1::RetouchMode mode, double x, double y) {
    v1::RetouchSpot spot;
    spot.set_id("spot-" + std::to_string(30000000 + index));
    spot.set_enabled(true);
    spot.set_mode(mode);
    v1::RetouchEllipse* ellipse = spot.mutable_ellipse();
    ellipse->mutable_centre()->set_x(x);
    ellipse->mutable_centre()->set_y(y);
    ellipse->set_radius_x(0.02);
    ellipse->set_radius_y(0.02);
    spot.mutable_source_offset()->set_x(0.06);
    spot.mutable_source_offset()->set_y(0.02);
    spot.set_feather(40);
    spot.set_opacity(100);
    return spot;
}

bool writeFile(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

// A warm lookup table of 17 points a side.
std::string lutText() {
    std::string text = "TITLE \"warm\"\nLUT_3D_SIZE 17\n";
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r)
                text += std::to_string(std::min(1.0, r / 16.0 * 1.05)) + " " +
                        std::to_string(g / 16.0) + " " + std::to_string(b / 16.0 * 0.92) + "\n";
    return text;
}

std::string lensProfileText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
           "    xmlns:stCamera=\"http://ns.adobe.com/photoshop/1.0/camera-profile\">\n"
           "   <photoshop:CameraProfiles>\n"
           "    <rdf:Seq>\n"
           "     <rdf:li rdf:parseType=\"Resource\"><stCamera:Make>Nikon</stCamera:Make>"
           "<stCamera:Model>D1</stCamera:Model><stCamera:Lens>Bench 24-85</stCamera:Lens>"
           "<stCamera:CameraRawProfile>True</stCamera:CameraRawProfile>"
           "<stCamera:FocalLength>35</stCamera:FocalLength>"
           "<stCamera:PerspectiveModel rdf:parseType=\"Resource\">"
           "<stCamera:FocalLengthX>0.8</stCamera:FocalLengthX>"
           "<stCamera:RadialDistortParam1>-0.01</stCamera:RadialDistortParam1>"
           "<stCamera:VignetteModelParam1>-0.3</stCamera:VignetteModelParam1>"
           "</stCamera:PerspectiveModel></rdf:li>\n"
           "    </rdf:Seq>\n"
           "   </photoshop:CameraProfiles>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// Gives the version the custom white balance both documents hold and, when
// `edited`, the whole finish; false with the reason on a failure.
bool editPhoto(const std::shared_ptr<client::PalomirHost>& host, const std::string& version,
               bool edited, std::string* error) {
    std::vector<v1::Operation> operations;
    operations.push_back(choice("white_balance", "mode", "custom"));
    operations.push_back(number("white_balance", "temperature_k", 5200));
    if (edited) {
        QTemporaryDir files;
        const std::string cube = files.filePath("warm.cube").toStdString();
        const std::string lcp = files.filePath("bench.lcp").toStdString();
        if (!writeFile(cube, lutText()) || !writeFile(lcp, lensProfileText())) {
            *error = "the library files could not be written";
            return false;
        }
        v1::ImportLutRequest lut;
        lut.set_path(cube);
        lut.set_input_encoding("srgb");
        lut.set_output_encoding("srgb");
        const auto importedLut = wait(client::LutServiceClient(host).importLut(lut));
        if (!importedLut.ok()) {
            *error = "lut: " + importedLut.error().message;
            return false;
        }
        v1::ImportLensProfileRequest profile;
        profile.set_path(lcp);
        const auto importedProfile =
            wait(client::LensProfileServiceClient(host).importLensProfile(profile));
        if (!importedProfile.ok()) {
            *error = "lens profile: " + importedProfile.error().message;
            return false;
        }
        operations.push_back(reference("lut", "lut", importedLut.value().lut().lut_id()));
        operations.push_back(number("lut", "amount", 60));
        operations.push_back(reference("lens_correction", "profile",
                                       importedProfile.value().lens_profile().lens_profile_id()));
        operations.push_back(number("detail", "clarity", 24));
        operations.push_back(number("detail", "sharpen_amount", 48));
        // 16:9 of the 3:2 frame, turned by +2.5°; the crop shrinks inside
        // the turned photo.
        operations.push_back(number("crop_rotate", "angle", 2.5));
        operations.push_back(number("crop_rotate", "crop_top", 12.5));
        operations.push_back(number("crop_rotate", "crop_bottom", 87.5));
        int index = 0;
        for (v1::LocalAdjustment& local : masks()) {
            v1::Operation operation;
            v1::InsertLocalAdjustment* insert = operation.mutable_insert_local_adjustment();
            insert->set_index(static_cast<std::uint32_t>(index++));
            *insert->mutable_local_adjustment() = std::move(local);
            operations.push_back(std::move(operation));
        }
        v1::Operation heal;
        heal.mutable_insert_retouch_spot()->set_index(0);
        *heal.mutable_insert_retouch_spot()->mutable_spot() =
            spot(0, v1::RETOUCH_MODE_HEAL, 0.3, 0.3);
        operations.push_back(heal);
        v1::Operation clone;
        clone.mutable_insert_retouch_spot()->set_index(1);
        *clone.mutable_insert_retouch_spot()->mutable_spot() =
            spot(1, v1::RETOUCH_MODE_CLONE, 0.7, 0.4);
        operations.push_back(clone);
    }
    v1::GetDocumentRequest get;
    get.set_version_id(version);
    const auto document = wait(client::EditServiceClient(host).getDocument(get));
    if (!document.ok()) {
        *error = document.error().message;
        return false;
    }
    v1::ApplyOperationsRequest apply;
    apply.set_version_id(version);
    apply.set_actor(v1::ACTOR_USER);
    apply.set_expected_revision(document.value().revision());
    for (v1::Operation& operation : operations) *apply.add_operations() = std::move(operation);
    const auto applied = wait(client::EditServiceClient(host).applyOperations(apply));
    if (!applied.ok()) *error = applied.error().message;
    return applied.ok();
}

// A develop model with the photo open and its first frame shown; the
// benchmark is skipped when that fails.
class OpenPhoto {
  public:
    bool open(benchmark::State& state, bool edited) {
        ensureApplication();
        const std::string photo = benchPhoto();
        if (photo.empty()) {
            state.SkipWithError(bench::k_elephants_missing);
            return false;
        }
        version_ = library_.start(state, photo);
        if (!version_) return false;
        std::string error;
        if (!editPhoto(library_.host(), *version_, edited, &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        model_.emplace(library_.host(), *library_.backend().events(), preferences_, clock_);
        model_->layOut(QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight), 1);
        model_->open(*version_);
        runUntil([&] {
            return (model_->renderViewport().frame().has_value() &&
                    !model_->renderViewport().awaitsFrame()) ||
                   model_->failure().has_value();
        });
        if (model_->failure()) {
            state.SkipWithError(model_->failure()->message.c_str());
            return false;
        }
        fullScale_ = model_->renderViewport().frame()->metadata.scale();
        return true;
    }

    DevelopModel& model() { return *model_; }
    // The scale of the first frame, the committed photo at the window's full size.
    double fullScale() const { return fullScale_; }

    // Sends a step of the drag without waiting: its request number.
    int send(const Slider& slider, double value) {
        model_->setParameter(slider.adjustment, slider.parameter, value,
                             style::ChangePhase::ongoing);
        return model_->renderViewport().draftRequest();
    }

    void finish(const Slider& slider) {
        model_->setParameter(slider.adjustment, slider.parameter, slider.base,
                             style::ChangePhase::ended);
        runUntil([&] { return model_->work()->waitingChanges == 0; });
        model_->open(std::nullopt);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

  private:
    ElephantsLibrary library_;
    std::optional<std::string> version_;
    client::MemoryPreferenceStore preferences_;
    client::SystemClock clock_;
    std::optional<DevelopModel> model_;
    double fullScale_ = 1;
};

// The processor time of the whole process so far, in milliseconds.
double processMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_EditedDragStep(benchmark::State& state) {
    const Slider& slider = kSliders[state.range(0)];
    OpenPhoto photo;
    if (!photo.open(state, state.range(1) != 0)) return;
    DevelopModel& model = photo.model();
    // One step untimed, so that the draft's graph is warm.
    const int warm = photo.send(slider, stepValue(slider, kSteps));
    runUntil([&] {
        return model.renderViewport().shownDraftRequest() >= warm || model.failure().has_value();
    });
    std::vector<double> times;
    std::vector<double> renders;
    std::vector<double> processor;
    double reduced = 0;
    const double fullScale = photo.fullScale();
    int step = 0;
    for (auto _ : state) {
        const double cpu = processMilliseconds();
        QElapsedTimer elapsed;
        elapsed.start();
        const int request = photo.send(slider, stepValue(slider, step++));
        runUntil([&] {
            return model.renderViewport().shownDraftRequest() >= request ||
                   model.failure().has_value();
        });
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        processor.push_back(processMilliseconds() - cpu);
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model.renderViewport().frame()) {
            renders.push_back(
                static_cast<double>(model.renderViewport().frame()->metadata.duration_ns()) / 1e6);
            if (model.renderViewport().frame()->metadata.scale() < fullScale) ++reduced;
        }
        if (model.failure()) {
            state.SkipWithError(model.failure()->message.c_str());
            break;
        }
    }
    photo.finish(slider);
    reportMedian(state, times);
    reportMedian(state, "render_ms", renders);
    reportMedian(state, "cpu_ms", processor);
    if (!times.empty()) state.counters["reduced"] = reduced / static_cast<double>(times.size());
}

void BM_EditedPacedDrag(benchmark::State& state) {
    const Slider& slider = kSliders[state.range(0)];
    const int pace = static_cast<int>(state.range(2));
    OpenPhoto photo;
    if (!photo.open(state, state.range(1) != 0)) return;
    DevelopModel& model = photo.model();
    const int warm = photo.send(slider, stepValue(slider, kSteps));
    runUntil([&] {
        return model.renderViewport().shownDraftRequest() >= warm || model.failure().has_value();
    });
    std::vector<double> answers;
    std::vector<double> laterAnswers;
    double frames = 0;
    double reducedFrames = 0;
    std::vector<double> settles;
    const double fullScale = photo.fullScale();
    for (auto _ : state) {
        const int steps = 1000 / pace;
        std::map<int, qint64> sent;  // request → when it was sent
        QElapsedTimer clock;
        clock.start();
        int shown = model.renderViewport().shownDraftRequest();
        int last = shown;
        int step = 0;
        qint64 lastStep = 0;
        qint64 firstFrame = -1;
        // Wakes the loop often, so that a frame's time is read within a
        // millisecond of its coming.
        QTimer wake;
        wake.start(1);
        while (step < steps || shown < last) {
            if (step < steps && clock.elapsed() >= static_cast<qint64>(step) * pace) {
                last = photo.send(slider, stepValue(slider, step++));
                lastStep = clock.nsecsElapsed();
                sent.emplace(last, lastStep);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (model.failure()) break;
            if (model.renderViewport().shownDraftRequest() == shown) continue;
            shown = model.renderViewport().shownDraftRequest();
            if (step < steps) {
                ++frames;
                if (model.renderViewport().frame() &&
                    model.renderViewport().frame()->metadata.scale() < fullScale)
                    ++reducedFrames;
            }
            const qint64 now = clock.nsecsElapsed();
            while (!sent.empty() && sent.begin()->first <= shown) {
                answers.push_back(static_cast<double>(now - sent.begin()->second) / 1e6);
                if (firstFrame >= 0 && sent.begin()->second > firstFrame)
                    laterAnswers.push_back(answers.back());
                sent.erase(sent.begin());
            }
            if (firstFrame < 0) firstFrame = now;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (model.failure()) {
            state.SkipWithError(model.failure()->message.c_str());
            break;
        }
        // The last step at the window's full size, however it came.
        runUntil([&] {
            return model.failure().has_value() ||
                   (model.renderViewport().frame() &&
                    model.renderViewport().frame()->metadata.scale() >= fullScale &&
                    model.renderViewport().shownDraftRequest() >= last);
        });
        settles.push_back(static_cast<double>(clock.nsecsElapsed() - lastStep) / 1e6);
    }
    photo.finish(slider);
    if (answers.empty()) return;
    reportMedian(state, "settle_ms", settles);
    state.counters["reduced_frames"] = reducedFrames;
    reportMedian(state, "median_answer_ms", answers);
    state.counters["max_answer_ms"] = *std::max_element(answers.begin(), answers.end());
    if (!laterAnswers.empty())
        state.counters["max_later_answer_ms"] =
            *std::max_element(laterAnswers.begin(), laterAnswers.end());
    state.counters["frames"] = frames;
    state.counters["steps"] = static_cast<double>(answers.size());
}

void sliderArguments(benchmark::internal::Benchmark* bench) {
    for (int slider = 0; slider < 4; ++slider)
        for (int edited = 0; edited < 2; ++edited) bench->Args({slider, edited});
}

void pacedArguments(benchmark::internal::Benchmark* bench) {
    for (int slider = 0; slider < 4; ++slider)
        for (int edited = 0; edited < 2; ++edited) bench->Args({slider, edited, 16});
}

BENCHMARK(BM_EditedDragStep)
    ->Apply(sliderArguments)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditedPacedDrag)
    ->Apply(pacedArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
