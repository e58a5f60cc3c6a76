/*
 * Drives the backend's asynchronous calls from plain benchmark code by running the Qt event loop
 * on the calling thread until a condition holds. A library copies one photo into a temporary
 * folder, starts a backend, imports the folder and hands out the version id. Its host can be used
 * only after that start has created the backend. A bare session then keeps one coroutine reading
 * the frame stream into a shared record of the latest frame, and opening or drafting waits until
 * that record shows the expected session or draft number.
 */
#include "develop_bench_support.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

#include "elephants.hpp"
#include "palomir/client/linked_backend.hpp"

namespace palomir::bench {

namespace v1 = palomir::v1;

// There is no time limit, so `done` must also become true when the awaited work fails. It is
// tested before the first sleep: a condition that already holds returns without processing an
// event.
void runUntil(const std::function<bool()>& done) {
    // processEvents with a time limit never waits for events, so a loop over it
    // keeps one processor busy that the render's threads would use. Here the
    // thread sleeps until an event comes; the timer wakes it at least every
    // 10 ms for a condition that no event announces.
    QTimer wake;
    wake.start(10);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void reportMedian(benchmark::State& state, std::vector<double> milliseconds) {
    reportMedian(state, "median_ms", std::move(milliseconds));
}

// The times are taken by value, so sorting leaves the caller's order alone. An even count averages
// the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5, while 5, 1, 3 gives
// 3.
void reportMedian(benchmark::State& state, const std::string& counter,
                  std::vector<double> milliseconds) {
    if (milliseconds.empty()) return;
    std::sort(milliseconds.begin(), milliseconds.end());
    const std::size_t n = milliseconds.size();
    state.counters[counter] =
        n % 2 == 1 ? milliseconds[n / 2] : (milliseconds[n / 2 - 1] + milliseconds[n / 2]) / 2;
}

double threadCpuMilliseconds() {
    timespec now{};
    // A failed clock read gives 0. Otherwise seconds and nanoseconds are joined: 2 s and 500,000
    // ns give 2000.5.
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

ElephantsLibrary::ElephantsLibrary() {
    // The variables belong to the whole process and replace values already set. They are set here
    // so that they are in place before start() creates the backend.
    setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", data_.path().toLocal8Bit().constData(), 1);
}

ElephantsLibrary::~ElephantsLibrary() {
    if (backend_) backend_->stop();
}

std::optional<std::string> ElephantsLibrary::start(benchmark::State& state) {
    const std::string& dng = elephants_mosaic_dng(Mosaic::bayer);
    if (dng.empty()) {
        state.SkipWithError(k_elephants_missing);
        return std::nullopt;
    }
    return start(state, dng);
}

std::optional<std::string> ElephantsLibrary::start(benchmark::State& state,
                                                   const std::string& photo) {
    std::string error;
    std::optional<std::string> version = start(photo, &error);
    if (!version) state.SkipWithError(error.c_str());
    return version;
}

std::optional<std::string> ElephantsLibrary::start(const std::string& photo, std::string* error) {
    const std::filesystem::path from(photo);
    // Without copy options this throws when the target exists, so one library can't import the
    // same file name twice.
    std::filesystem::copy_file(
        from, std::filesystem::path(photos_.path().toStdString()) / from.filename());
    backend_ = std::make_unique<client::Backend>(
        client::linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
        std::nullopt);
    scope_.start(backend_->start());
    // Waits for the end of starting rather than for ready, so a failed start also ends the wait.
    runUntil([&] { return backend_->state().kind != client::Backend::State::Kind::starting; });
    if (backend_->state().kind != client::Backend::State::Kind::ready) {
        *error = "the backend did not start";
        return std::nullopt;
    }
    v1::StartImportRequest import;
    import.set_folder(photos_.path().toStdString());
    import.set_actor(v1::ACTOR_USER);
    const auto started = wait(client::CatalogServiceClient(host()).startImport(import));
    if (!started.ok()) {
        *error = started.error().message;
        return std::nullopt;
    }
    v1::GetJobRequest job;
    job.set_job_id(started.value().job_id());
    for (;;) {
        const auto answer = wait(client::JobServiceClient(host()).getJob(job));
        // A failed call or any state other than queued and running ends the polling. Whether the
        // import worked is judged by the version query below.
        if (!answer.ok()) break;
        const v1::JobState state = answer.value().job().state();
        if (state != v1::JOB_STATE_QUEUED && state != v1::JOB_STATE_RUNNING) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    v1::QueryVersionsRequest query;
    query.set_limit(1);
    const auto versions = wait(client::CatalogServiceClient(host()).queryVersions(query));
    if (!versions.ok() || versions.value().versions_size() != 1) {
        *error = "the import gave no version";
        return std::nullopt;
    }
    return versions.value().versions(0).version_id();
}

BareSession::BareSession(std::shared_ptr<client::PalomirHost> host)
    : host_(std::move(host)), render_(host_) {
    // Reads from the member, since the parameter has been moved from by now.
    reading_.start(readFrames(&host_->frameStream(), &shown_));
}

BareSession::~BareSession() { close(); }

void BareSession::close() {
    // An empty id means no session is open, so closing twice, or destroying after a close, sends
    // nothing.
    if (session_.empty()) return;
    v1::CloseSessionRequest request;
    request.set_session_id(session_);
    (void)wait(render_.closeSession(request));
    session_.clear();
}

// Each frame overwrites the one before, so waiting code sees only the latest. The reading ends on
// an error or at the end of the stream.
client::Task<> BareSession::readFrames(client::Stream<client::PalomirFrame>* frames, Shown* shown) {
    for (;;) {
        client::Result<std::optional<client::PalomirFrame>> next = co_await frames->next();
        if (!next.ok() || !next.value().has_value()) co_return;
        shown->session = next.value()->metadata.session_id();
        shown->number = next.value()->metadata.draft_number();
        shown->renderMilliseconds = static_cast<double>(next.value()->metadata.duration_ns()) / 1e6;
        shown->nodes = next.value()->metadata.statistics().nodes_computed();
    }
}

bool BareSession::open(benchmark::State& state, const std::string& version,
                       const v1::Viewport& viewport) {
    v1::OpenSessionRequest open;
    open.set_version_id(version);
    const auto opened = wait(render_.openSession(open));
    if (!opened.ok()) {
        state.SkipWithError(opened.error().message.c_str());
        return false;
    }
    // Kept before the viewport is sent, so that close() still ends the session if the viewport is
    // refused.
    session_ = opened.value().session_id();
    v1::SetViewportRequest set;
    set.set_session_id(session_);
    *set.mutable_viewport() = viewport;
    const auto taken = wait(render_.setViewport(set));
    if (!taken.ok()) {
        state.SkipWithError(taken.error().message.c_str());
        return false;
    }
    runUntil([&] { return shown_.session == session_; });
    return true;
}

std::optional<std::uint64_t> BareSession::draft(benchmark::State& state,
                                                v1::SetDraftRequest draft) {
    draft.set_session_id(session_);
    const auto taken = wait(render_.setDraft(draft));
    if (!taken.ok()) {
        state.SkipWithError(taken.error().message.c_str());
        return std::nullopt;
    }
    const std::uint64_t number = taken.value().draft_number();
    // A later draft's frame also counts: waiting for 7, a frame with 8 ends the wait. The session
    // is compared too, because the record may still hold a number from an earlier session.
    runUntil([&] { return shown_.session == session_ && shown_.number >= number; });
    return number;
}

void timeBareSessionOpenings(benchmark::State& state, const v1::Viewport& viewport) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    // Declared after the library, so it is destroyed first and can close its session while the
    // backend still runs.
    BareSession bare(library.host());
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        if (!bare.open(state, *version, viewport)) break;
        // Read before close(), which keeps the closing out of the time. The benchmark takes
        // seconds and the median milliseconds: 0.25 s is stored as 250.
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        bare.close();
    }
    reportMedian(state, times);
}

}  // namespace palomir::bench
