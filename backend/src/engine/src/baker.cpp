/*
 * Computes missing results so that requests for the same key share one computation. request()
 * makes or joins the key's entry, compute() sends the input render to the scheduler or parks it in
 * waiting_, rendered() posts the inference to queue_, and finish() removes the entry and answers
 * its waiters. mutex_ guards the entries, failures, waiting jobs and counters, and is released
 * before a waiter is called, since a waiter may request again. A place in running_ taken by
 * compute() is given back by run_next() after finish().
 */
#include "palomir/engine/baker.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "palomir/ai/carried_models.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"

namespace palomir::engine::detail {
namespace {

// The cancelled code matters: finish() does not remember it as a failure.
Error engine_stopped() {
    return Error(ErrorCode::cancelled, "the engine stopped").with_detail("reason", "stopped");
}

// Errors that may pass: remembered for a while rather than for good.
bool is_transient(ErrorCode code) {
    switch (code) {
        case ErrorCode::out_of_memory:
        case ErrorCode::file_missing:
        case ErrorCode::file_read_failed:
        case ErrorCode::gpu_memory_budget_exceeded:
        case ErrorCode::gpu_execution_failed:
        case ErrorCode::model_load_failed:
        case ErrorCode::model_inference_failed:
            // finish() gives these an end time; other codes are kept without one until newer
            // failures push them out.
            return true;
        default:
            return false;
    }
}

}  // namespace

// The idle thread starts inside this list and uses clock_, queue_ and mutex_, so idle_releaser_
// has to be declared after all of them.
Baker::Baker(pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
             pipeline::RenderOptions options, BakedResultStore& store,
             std::shared_ptr<const ai::ModelStore> models, std::filesystem::path carried_models,
             BakerClock clock)
    : executor_(executor),
      scheduler_(scheduler),
      options_(options),
      store_(store),
      models_(std::move(models)),
      carried_models_(std::move(carried_models)),
      clock_(std::move(clock)),
      queue_("palomir.inference"),
      idle_releaser_([this](std::stop_token stop) { release_idle_models(std::move(stop)); }) {}

Baker::~Baker() {
    run_without_throwing([this] { stop(); }, "stopping a baker does not throw",
                         "an exception of unknown type escaped stop()");
}

// The outcome can arrive on the calling thread before this returns: for a missing model, a
// remembered failure, a stopped baker or a stored result.
void Baker::request(const PendingBake& bake, RenderPriority priority, Completion done,
                    std::stop_token stop) {
    PALOMIR_CHECK(bake.model != nullptr && bake.graph != nullptr && static_cast<bool>(done),
                  "a bake names its model and input, and its outcome is received");
    // A missing model matters just when there is a result to compute; one already in the store is
    // served without it.
    if (std::optional<Error> problem = compiled_model(*bake.model)) {
        if (store_.find(bake.key) == nullptr) {
            done(Status(std::move(*problem)));
            return;
        }
    }
    const bool stoppable = stop.stop_possible();
    bool created = false;
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            done(Status(engine_stopped()));
            return;
        }
        if (auto failed = failures_.find(bake.key); failed != failures_.end()) {
            const Failure& failure = failed->second;
            if (!failure.until.has_value() || clock_.now() < *failure.until) {
                // Copied before unlocking, as another thread may then change failures_. A failure
                // past its time is not erased: the request goes on, and a new failure overwrites
                // it.
                Error error = failure.error;
                lock.unlock();
                done(Status(std::move(error)));
                return;
            }
        }
        // A second request for the key joins the entry and its running work. The entry keeps the
        // first request's priority.
        auto [found, inserted] = entries_.try_emplace(bake.key);
        Entry& entry = found->second;
        if (inserted) {
            created = true;
            entry.bake = std::make_shared<const PendingBake>(bake);
            entry.priority = priority;
            // Built on stop_source_, so stop() cancels each bake, while abandon() can cancel this
            // one alone.
            entry.cancellation = std::make_shared<CancellationToken>(stop_source_.get_token());
            // A value of -1 means no report yet; progress() turns it into nothing.
            entry.progress = std::make_shared<std::atomic<double>>(-1.0);
        }
        entry.waiters.push_back(Waiter{.done = std::move(done), .stop = stop});
    }
    if (stoppable) {
        // The waiter has to be in the entry first: a stop already requested calls abandon() from
        // within watch(), which also locks mutex_.
        watch(bake.key, stop);
    }
    if (!created) {
        return;
    }
    std::shared_ptr<const PendingBake> shared;
    std::shared_ptr<CancellationToken> cancellation;
    std::shared_ptr<std::atomic<double>> progress;
    {
        const std::lock_guard lock(mutex_);
        auto found = entries_.find(bake.key);
        if (found == entries_.end()) {
            return;  // a withdrawal ended it meanwhile
        }
        shared = found->second.bake;
        cancellation = found->second.cancellation;
        progress = found->second.progress;
    }
    // The result may have been stored since the caller looked: run_inference() inserts before
    // finish() removes the entry, so a request arriving just after finds it here and needs no
    // render.
    if (store_.find(bake.key) != nullptr) {
        finish(*shared, Status());
        return;
    }
    compute(std::move(shared), priority, std::move(cancellation), std::move(progress));
}

// Gives nothing for an unknown key and for a bake without a report yet, such as one still
// rendering its input.
std::optional<double> Baker::progress(const Hash128& key) const {
    const std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    const double value = found->second.progress->load(std::memory_order_relaxed);
    if (value < 0) {
        return std::nullopt;
    }
    return std::min(value, 1.0);
}

std::optional<Error> Baker::require_models(const PendingBake& bake) {
    {
        const std::lock_guard lock(mutex_);
        if (auto failed = failures_.find(bake.key); failed != failures_.end()) {
            const Failure& failure = failed->second;
            if (!failure.until.has_value() || clock_.now() < *failure.until) {
                return failure.error;
            }
        }
    }
    return compiled_model(*bake.model);
}

// Returns the error that keeps the model from running, so an empty optional is the good case.
std::optional<Error> Baker::compiled_model(const ai::ModelManifest& model) const {
    if (model.backend == ai::ModelBackend::vision) {
        Result<std::filesystem::path> carried = ai::carried_model(model, carried_models_);
        if (carried.ok()) {
            return std::nullopt;
        }
        // Without the program's own package, the installed detector answers
        // (bake_computations.cpp); its absence is what the user can fix.
        if (models_ == nullptr) {
            return carried.error();
        }
        Result<std::filesystem::path> detector = models_->compiled_model(ai::instance_detector());
        if (!detector.ok()) {
            return detector.error();
        }
        return std::nullopt;
    }
    if (models_ == nullptr) {
        return Error(ErrorCode::model_not_installed, "the engine has no store of models")
            .with_detail("model_id", std::string(model.id))
            .with_detail("reason", "the host was started without a models directory");
    }
    Result<std::filesystem::path> compiled = models_->compiled_model(model);
    if (!compiled.ok()) {
        return compiled.error();
    }
    return std::nullopt;
}

namespace {

// A carried model is a TorchScript package; an installed one holds its
// published weights, which run on the network the runtime builds for the
// model's id. `models` (null without a store of models) is read only for an
// installed one.
Result<ai::CoreMLModel> load_model(const ai::ModelManifest& model, std::string_view function,
                                   const std::filesystem::path& carried_models,
                                   const ai::ModelStore* models) {
    if (model.backend == ai::ModelBackend::vision) {
        Result<std::filesystem::path> carried = ai::carried_model(model, carried_models);
        if (!carried.ok()) {
            return carried.error();
        }
        return ai::CoreMLModel::load(carried.value(), model.compute_units, function);
    }
    Result<std::filesystem::path> compiled = models->compiled_model(model);
    if (!compiled.ok()) {
        return compiled.error();
    }
    return ai::CoreMLModel::load(model, compiled.value(), function);
}

}  // namespace

// Finds, shares or loads the network for one function, and caches it in loaded_ as id/function.
// The map's elements stay in place when others are added, so the pointer is good until
// release_task() clears the map.
Result<const ai::CoreMLModel*> Baker::loaded_model(const ai::ModelManifest& model,
                                                   std::string_view function) {
    std::string key = std::string(model.id) + "/" + std::string(function);
    if (auto found = loaded_.find(key); found != loaded_.end()) {
        return &found->second;
    }
    // An installed model's network runs every function of the model: it is
    // loaded once for them all.
    const std::string prefix = std::string(model.id) + "/";
    // The keys are ordered, so those of one model stand together from the prefix on. The slash is
    // part of it: net/ does not match net2/a.
    for (auto other = loaded_.lower_bound(prefix);
         other != loaded_.end() && other->first.starts_with(prefix); ++other) {
        if (std::optional<ai::CoreMLModel> shared = other->second.shared_network()) {
            auto [inserted, unused] = loaded_.emplace(std::move(key), std::move(*shared));
            return &inserted->second;
        }
    }
    if (model.backend != ai::ModelBackend::vision && models_ == nullptr) {
        return *compiled_model(model);
    }
    Result<ai::CoreMLModel> loaded = load_model(model, function, carried_models_, models_.get());
    if (!loaded.ok()) {
        return loaded.error();
    }
    auto [inserted, unused] = loaded_.emplace(std::move(key), std::move(loaded).value());
    return &inserted->second;
}

void Baker::release_models() {
    const std::lock_guard lock(mutex_);
    if (!stopped_) {
        queue_.post([this] { release_task(); });
    }
}

// Setting stopped_ first makes request(), rendered() and run_next() start nothing new. The waiting
// jobs are then answered without the lock, as finish() takes it.
void Baker::stop() {
    std::vector<Job> jobs;
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        jobs = std::move(waiting_);
        waiting_.clear();
    }
    for (const Job& job : jobs) {
        finish(*job.bake, Status(engine_stopped()));
    }
    // The idle thread posts to queue_, so it is joined before the queue stops. Joining needs
    // mutex_ free, as the thread has to take it again to leave its wait.
    idle_releaser_.request_stop();
    if (idle_releaser_.joinable()) {
        idle_releaser_.join();
    }
    // Cancelling comes before the queue's stop, so an inference that checks its token can end
    // early.
    stop_source_.request_stop();
    queue_.stop();
    jobs.clear();
}

void Baker::watch(const Hash128& key, std::stop_token stop) {
    // Built before the lock is taken: if the token has already stopped, the constructor runs
    // abandon() on this thread, and that locks mutex_. The key is captured by value, since the
    // callback outlives this call.
    auto callback =
        std::make_unique<Callback>(stop, std::function<void()>([this, key] { abandon(key); }));
    std::unique_lock lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
        found->second.callbacks.push_back(std::move(callback));
        return;
    }
    // Destroying a stop callback waits for one running on another thread. That one may be waiting
    // for mutex_ in abandon(), so the lock goes first.
    lock.unlock();
    callback.reset();
}

// Cancels the work when the last waiter has withdrawn: with two waiters and one stopped it goes
// on. A waiter whose token cannot stop keeps the bake alive. The entry stays for finish() to
// remove.
void Baker::abandon(const Hash128& key) {
    const std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return;
    }
    for (const Waiter& waiter : found->second.waiters) {
        if (!waiter.stop.stop_requested()) {
            return;
        }
    }
    found->second.cancellation->request_stop();
}

void Baker::compute(std::shared_ptr<const PendingBake> bake, RenderPriority priority,
                    std::shared_ptr<CancellationToken> cancellation,
                    std::shared_ptr<std::atomic<double>> progress) {
    {
        const std::lock_guard lock(mutex_);
        // At the limit the job waits until run_next() takes it. The sequence number keeps jobs of
        // equal priority in order of arrival.
        if (running_ >= k_taken_up) {
            waiting_.push_back(Job{.bake = std::move(bake),
                                   .priority = priority,
                                   .cancellation = std::move(cancellation),
                                   .progress = std::move(progress),
                                   .sequence = next_sequence_++});
            return;
        }
        ++running_;
    }
    auto input = std::make_shared<Rendered>();
    const std::stop_token own = cancellation->stop_token();
    scheduler_.submit(RenderJob{
        .priority = priority,
        .key = 0,
        .interrupt = false,
        .work = [this, bake, input](
                    const CancellationToken& token) { return render_input(*bake, *input, token); },
        .completion =
            [this, bake, cancellation, progress, input](const Status& status) {
                rendered(bake, cancellation, progress, input, status);
            },
        .cancellation = own,
    });
}

Status Baker::render_input(const PendingBake& bake, Rendered& rendered,
                           const CancellationToken& token) {
    const pipeline::ImageSize size = bake.graph->descriptor(bake.node).size;
    const std::uint64_t values = std::uint64_t{size.width} * size.height * 4;
    auto samples = std::make_shared<std::vector<float>>();
    try {
        samples->resize(values);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, "the model's input does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(values * sizeof(float)));
    }
    const std::size_t row_values = std::size_t{size.width} * 4;
    Status status = render_in_bands(
        executor_, *bake.graph, bake.node, options_, token,
        [&](std::uint32_t first_row, std::uint32_t rows, std::span<const float> band) -> Status {
            const std::size_t count = std::min(band.size(), std::size_t{rows} * row_values);
            std::copy_n(band.begin(), count, samples->begin() + first_row * row_values);
            return Status();
        });
    if (!status.ok()) {
        return status;
    }
    // Set after the last band, so a failed render leaves rendered untouched.
    rendered.samples = std::move(samples);
    rendered.size = size;
    return Status();
}

void Baker::rendered(std::shared_ptr<const PendingBake> bake,
                     std::shared_ptr<CancellationToken> cancellation,
                     std::shared_ptr<std::atomic<double>> progress, std::shared_ptr<Rendered> input,
                     const Status& status) {
    if (!status.ok()) {
        finish(*bake, status);
        run_next();
        return;
    }
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        finish(*bake, Status(engine_stopped()));
        run_next();
        return;
    }
    // Counted before the post and under the lock, so a release_task() already in the queue sees
    // the bake and keeps the models. stop() sets stopped_ under the same lock, so no inference is
    // posted after that.
    ++busy_;
    idle_since_.reset();
    queue_.post([this, bake, cancellation, progress, input]() mutable {
        infer(bake, cancellation, progress, std::move(input));
    });
}

void Baker::infer(const std::shared_ptr<const PendingBake>& bake,
                  const std::shared_ptr<CancellationToken>& cancellation,
                  const std::shared_ptr<std::atomic<double>>& progress,
                  std::shared_ptr<Rendered> input) {
    const ai::ProgressHandler handler = [progress](double fraction) {
        progress->store(fraction, std::memory_order_relaxed);
    };
    run_inference(*bake, *input, *cancellation, handler);
    input.reset();
    run_next();
    {
        const std::lock_guard lock(mutex_);
        --busy_;
        if (busy_ == 0) {
            idle_since_ = clock_.now();
        }
    }
    idle_.notify_all();
}

void Baker::run_inference(const PendingBake& bake, const Rendered& input,
                          const CancellationToken& cancellation,
                          const ai::ProgressHandler& progress) {
    if (cancellation.is_cancelled()) {
        finish(bake, Status(Error(ErrorCode::cancelled, "no request wants the result")
                                .with_detail("reason", "cancelled")));
        return;
    }
    Result<std::shared_ptr<BakedImage>> result =
        baked_result(bake, *input.samples, input.size, cancellation, progress);
    if (!result.ok()) {
        finish(bake, Status(result.error()));
        return;
    }
    // Stored before finish(), so a waiter told of success can look it up. A failed file write is
    // logged and no more: insert() has already put the image in memory.
    const Status stored = store_.insert(bake.key, std::move(result).value());
    if (!stored.ok()) {
        log::write(log::Category::ai, log::Level::error,
                   "a baked result was not written to disk: " + describe_error(stored.error()),
                   log::Privacy::private_data);
    }
    finish(bake, Status());
}

void Baker::finish(const PendingBake& bake, const Status& status) {
    std::optional<Entry> entry;
    bool stopped = false;
    {
        const std::lock_guard lock(mutex_);
        if (auto found = entries_.find(bake.key); found != entries_.end()) {
            entry = std::move(found->second);
            entries_.erase(found);
        }
        // A missing model is not remembered: a request asks the model store
        // first and fails at once while it is missing, and an installation
        // must take effect without a restart.
        if (!status.ok() && status.error().code() != ErrorCode::cancelled &&
            status.error().code() != ErrorCode::model_not_installed) {
            const ErrorCode code = status.error().code();
            std::optional<Clock::time_point> until;
            if (is_transient(code)) {
                until = clock_.now() + k_failure_memory;
            }
            auto [remembered, inserted] = failures_.insert_or_assign(
                bake.key, Failure{.error = status.error(), .until = until});
            (void)remembered;
            // A key enters the order once, when first remembered; past the limit the oldest goes
            // from both containers.
            if (inserted) {
                failure_order_.push_back(bake.key);
                if (failure_order_.size() > k_remembered_failures) {
                    failures_.erase(failure_order_.front());
                    failure_order_.pop_front();
                }
            }
        }
        stopped = stopped_;
    }
    if (!entry.has_value()) {
        return;
    }
    // As in watch(), destroying a callback can wait for a running abandon(), so it happens with
    // mutex_ free.
    while (!entry->callbacks.empty()) {
        entry->callbacks.pop_back();
    }
    // A request can join after the others withdrew but before the cancelled work ends. If A
    // stopped and B joined late, A gets the cancellation and B is requested anew. Once the baker
    // has stopped, B is cancelled too.
    const bool hold_back = !status.ok() && status.error().code() == ErrorCode::cancelled &&
                           !stopped && entry->cancellation->stop_token().stop_requested();
    std::vector<Waiter> again;
    for (Waiter& waiter : entry->waiters) {
        if (hold_back && !waiter.stop.stop_requested()) {
            again.push_back(std::move(waiter));
            continue;
        }
        waiter.done(status);
    }
    for (Waiter& waiter : again) {
        request(*entry->bake, entry->priority, std::move(waiter.done), std::move(waiter.stop));
    }
}

void Baker::run_next() {
    Job next;
    {
        const std::lock_guard lock(mutex_);
        --running_;
        if (stopped_ || waiting_.empty()) {
            return;
        }
        // Lowest priority value first, then the earliest: of (1, 7), (0, 9) and (0, 8) the last is
        // chosen.
        auto chosen =
            std::min_element(waiting_.begin(), waiting_.end(), [](const Job& a, const Job& b) {
                return std::pair(a.priority, a.sequence) < std::pair(b.priority, b.sequence);
            });
        next = std::move(*chosen);
        waiting_.erase(chosen);
    }
    compute(std::move(next.bake), next.priority, std::move(next.cancellation),
            std::move(next.progress));
}

// Waits without a limit until a bake leaves the baker idle, then until k_idle_release has passed.
// A new bake in between clears idle_since_ and starts the wait over.
void Baker::release_idle_models(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested() && !stopped_) {
        if (!idle_since_.has_value()) {
            idle_.wait(lock, stop, [this] { return idle_since_.has_value() || stopped_; });
            continue;
        }
        const Clock::time_point since = *idle_since_;
        const Clock::time_point deadline = since + k_idle_release;
        const auto changed = [this, since] { return idle_since_ != since || stopped_; };
        while (!stop.stop_requested() && !changed()) {
            // The clock is read again after each sleep, which lasts at most longest_sleep, so the
            // deadline follows clock_ and not the length of one wait.
            const Clock::time_point now = clock_.now();
            if (now >= deadline) {
                break;
            }
            idle_.wait_for(lock, stop, std::min(deadline - now, clock_.longest_sleep), changed);
        }
        if (stop.stop_requested() || stopped_) {
            return;
        }
        if (changed()) {
            continue;
        }
        // Cleared so that one idle time posts one release; the loop then waits for the next bake
        // to end.
        idle_since_.reset();
        queue_.post([this] { release_task(); });
    }
}

void Baker::release_task() {
    const std::lock_guard lock(mutex_);
    // A bake may have been posted between the request for release and now; its pointers into
    // loaded_ must stay valid.
    if (busy_ == 0) {
        loaded_.clear();
    }
}

}  // namespace palomir::engine::detail
