// The develop screen's loop through the host, as the application runs it: a
// render session on a 17.9 MP Bayer mosaic DNG (made from the 5640 × 3172
// "Elephants" picture of Debian's mate-backgrounds package) in a window that
// fits the photo into 2560 px. Timed: one exposure change by SetDraft, from
// the call to the FrameReady event that carries the draft's number (the
// median of 20 is "median_ms"), against the first full frame of the same run
// ("first_frame_ms", from SetViewport to its FrameReady). Skips with a message
// when the picture is missing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "elephants.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace {

using namespace palomir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The FrameReady events of the application's subscription, awaited by draft number.
class ReadyFrames {
  public:
    // The subscription's callback calls this while the benchmark may be blocked in wait(). The
    // lock is released before the notification, so the woken thread does not run straight into it.
    void add(const v1::Frame& frame) {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        changed_.notify_all();
    }
    // The first frame that `wanted` holds for; none after two minutes.
    std::optional<v1::Frame> wait(const std::function<bool(const v1::Frame&)>& wanted) {
        std::unique_lock lock(mutex_);
        std::optional<v1::Frame> found;
        // The condition is tested before the first sleep and searches all frames kept so far. A
        // frame that arrived before wait() was called is therefore found at once; waiting only for
        // new arrivals would miss it and run into the timeout.
        changed_.wait_for(lock, std::chrono::minutes(2), [&] {
            const auto match = std::find_if(frames_.begin(), frames_.end(), wanted);
            if (match == frames_.end()) return false;
            // The frame is copied while the lock is held, because a later add() may move the
            // vector's elements.
            found = *match;
            return true;
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Frames are kept for the whole run and never removed, so a condition that also fits an old
    // frame returns that old one.
    std::vector<v1::Frame> frames_;
};

// The one unary call's answer, waited for.
template <typename Response>
Result<Response> call(service::Host& host, std::string_view method,
                      const google::protobuf::Message& request) {
    // The promise lives on this stack frame, and get() below keeps the frame alive until the
    // callback has set it. The same holds for each call, so one request is finished before the
    // next begins.
    std::promise<Result<std::string>> answered;
    host.call(
        method, request.SerializeAsString(),
        [&](service::CallId, const Result<std::string>& result) { answered.set_value(result); });
    Result<std::string> answer = answered.get_future().get();
    if (!answer.ok()) return answer.error();
    Response response;
    // An answer that arrives but cannot be read as Response becomes an error like any other, so
    // callers have a single failure to test.
    if (!response.ParseFromString(answer.value())) {
        return Error(ErrorCode::internal, "the response does not parse");
    }
    return response;
}

// A catalog in a temporary folder holding the photo with the engine's first
// document for it; the catalog's path.
Result<fs::path> catalog_with(const fs::path& folder, const fs::path& photo) {
    // Both the catalog and the engine are locals and are gone when this function returns, before
    // the caller makes the host that opens the same package.
    Result<catalog::Catalog> opened = catalog::Catalog::open(folder / "Catalog.palomir", true);
    if (!opened.ok()) return opened.error();
    Result<catalog::Root> root =
        catalog::add_root(opened.value(), photo.parent_path(), catalog::RootAdditions::none);
    if (!root.ok()) return root.error();
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    // This engine is needed only for the photo's first document; it renders nothing.
    Result<std::unique_ptr<engine::Engine>> engine = engine::Engine::create(options);
    if (!engine.ok()) return engine.error();
    Result<document::EditDocument> document = engine.value()->initial_document(photo);
    if (!document.ok()) return document.error();
    // The document is a value of its own, so it can still be read after the engine has stopped.
    engine.value()->stop();
    Result<std::string> text = document::document_json(document.value());
    if (!text.ok()) return text.error();
    catalog::NewPhoto added;
    added.file = catalog::NewFile{
        .path = photo,
        .size = static_cast<std::int64_t>(fs::file_size(photo)),
        .modification_time = 1'700'000'000'000'000'000,
        .format = catalog::format_named("dng"),
        .content_hash = document.value().source().content_hash,
    };
    added.document = text.value();
    added.decoded_document = document.value();
    Result<catalog::AddedPhoto> stored = catalog::add_photo(opened.value(), root.value().id, added);
    if (!stored.ok()) return stored.error();
    return folder / "Catalog.palomir";
}

void BM_SessionDraftToFrameReady(benchmark::State& state) {
    const fs::path photo = bench::elephants_mosaic_dng(bench::Mosaic::bayer);
    if (photo.empty()) {
        state.SkipWithError(bench::k_elephants_missing);
        return;
    }
    // The X characters are a pattern that mkdtemp overwrites in place with the name of the folder
    // it creates.
    std::string folder = (fs::temp_directory_path() / "palomir-session-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const Result<fs::path> catalog_path = catalog_with(folder, photo);
    if (!catalog_path.ok()) {
        state.SkipWithError(describe_error(catalog_path.error()).c_str());
        fs::remove_all(folder);
        return;
    }
    {
        service::HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        service::Host host(service::HostMode::in_process, options);
        // The stream callback below keeps a reference to this object, so it has to exist before
        // the subscription and until the host has been stopped.
        ReadyFrames frames;
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_FRAME_READY);
        // The subscription comes before the session is opened, so the event for the first frame
        // cannot pass unseen. Messages that do not parse or carry another event are dropped, and
        // the end of the stream is ignored.
        host.call_stream(
            "palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
            [&](service::CallId, const std::string& bytes) {
                v1::SubscribeResponse response;
                if (response.ParseFromString(bytes) && response.event().has_frame_ready()) {
                    frames.add(response.event().frame_ready().frame());
                }
            },
            [](service::CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open_catalog;
        open_catalog.set_path(catalog_path.value().string());
        const Result<v1::OpenCatalogResponse> catalog_open = call<v1::OpenCatalogResponse>(
            host, "palomir.v1.CatalogService/OpenCatalog", open_catalog);
        v1::OpenSessionRequest open_session;
        open_session.set_version_id("1");
        // A failed opening of the catalog is passed on as the session's error, so the one check
        // below covers both calls.
        const Result<v1::OpenSessionResponse> session =
            catalog_open.ok() ? call<v1::OpenSessionResponse>(
                                    host, "palomir.v1.RenderService/OpenSession", open_session)
                              : Result<v1::OpenSessionResponse>(catalog_open.error());
        if (!session.ok()) {
            state.SkipWithError(describe_error(session.error()).c_str());
        } else {
            const std::string id = session.value().session_id();
            v1::SetViewportRequest viewport;
            viewport.set_session_id(id);
            viewport.mutable_viewport()->mutable_size()->set_width(2560);
            viewport.mutable_viewport()->mutable_size()->set_height(1440);
            // The answer to SetViewport is dropped. If the call fails, that shows as a first frame
            // that does not come within the two minutes of wait().
            const auto first_start = Clock::now();
            (void)call<v1::SetViewportResponse>(host, "palomir.v1.RenderService/SetViewport",
                                                viewport);
            // Any frame will do here, because no draft has been set yet and the list holds only
            // frames of this session.
            const std::optional<v1::Frame> first =
                frames.wait([](const v1::Frame&) { return true; });
            const double first_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
            if (!first.has_value()) {
                state.SkipWithError("the first frame did not come");
            } else {
                std::vector<double> times;
                double exposure = 0.0;
                double render_ms = 0.0;
                for (auto _ : state) {
                    // The value changes on every pass, so no draft repeats the one before. It
                    // starts at 0.1 and grows by 0.1; ten such sums give slightly less than 1.0 in
                    // binary floating point, so the eleventh pass still goes on to about 1.1 and
                    // the twelfth returns to 0.1.
                    exposure = exposure >= 1.0 ? 0.1 : exposure + 0.1;
                    v1::SetDraftRequest draft;
                    draft.set_session_id(id);
                    v1::SetParameter& change = *draft.add_operations()->mutable_set_parameter();
                    change.set_adjustment("exposure");
                    change.set_parameter("exposure_ev");
                    change.mutable_value()->set_number(exposure);
                    // The draft is complete before the clock starts; its serialization inside
                    // call() is part of the measured time.
                    const auto start = Clock::now();
                    const Result<v1::SetDraftResponse> set = call<v1::SetDraftResponse>(
                        host, "palomir.v1.RenderService/SetDraft", draft);
                    if (!set.ok()) {
                        state.SkipWithError(describe_error(set.error()).c_str());
                        break;
                    }
                    // The service hands out the number in its answer, so the frame to wait for is
                    // known only now. The frame may already have arrived by then, which wait()
                    // allows for.
                    const std::uint64_t number = set.value().draft_number();
                    // The number has to match exactly: frames of the viewport or of earlier drafts
                    // are still in the list and must not end the wait.
                    const std::optional<v1::Frame> shown = frames.wait(
                        [&](const v1::Frame& frame) { return frame.draft_number() == number; });
                    if (!shown.has_value()) {
                        state.SkipWithError("a draft's frame did not come");
                        break;
                    }
                    // The measured span runs through the answer, the render and the event's
                    // delivery to this thread's wake-up.
                    const double seconds =
                        std::chrono::duration<double>(Clock::now() - start).count();
                    state.SetIterationTime(seconds);
                    times.push_back(seconds * 1e3);
                    // This sums the duration that the frame itself reports, turned from
                    // nanoseconds into milliseconds: 8 500 000 ns add 8.5.
                    render_ms += static_cast<double>(shown->duration_ns()) / 1e6;
                }
                // Nothing is in the list if the first pass already failed; the test keeps the
                // median from reading outside it and the mean from dividing by zero.
                if (!times.empty()) {
                    std::sort(times.begin(), times.end());
                    // With all 20 values the middle index is 10, and the median is the mean of the
                    // sorted values at 9 and 10.
                    const std::size_t middle = times.size() / 2;
                    state.counters["median_ms"] = times.size() % 2 == 1
                                                      ? times[middle]
                                                      : (times[middle - 1] + times[middle]) / 2.0;
                    // This is a mean, while "median_ms" is a median, so one slow frame moves this
                    // figure but hardly the other.
                    state.counters["render_ms"] = render_ms / static_cast<double>(times.size());
                }
                // The first frame's figures are reported even when a draft failed later, since
                // they were complete before the loop began.
                state.counters["first_frame_ms"] = first_ms;
                state.counters["first_render_ms"] = static_cast<double>(first->duration_ns()) / 1e6;
            }
        }
        // The stop has to come while `frames` still exists: as the later local it is destroyed
        // before `host`, and the subscription writes to it.
        host.stop();
    }
    // The removal waits for the end of the block above, when the host that had the catalog open is
    // gone.
    fs::remove_all(folder);
}
// The count is fixed at 20, so the function runs once with one session, and the first frame is
// measured on a host that has rendered nothing before.
BENCHMARK(BM_SessionDraftToFrameReady)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
