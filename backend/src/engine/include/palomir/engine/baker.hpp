#pragma once

// The baker: produces the baked results that renders need. For every
// requested key it renders the bake's input graph on the render thread, runs
// the model on its own inference thread "palomir.inference", inserts the
// result into the store and tells every waiter. A key is computed once however
// many requests ask for it; waiting bakes are taken up most urgent first, two
// at a time; failures are remembered so that a failing bake is not retried at
// once (60 seconds for transient errors, otherwise for the baker's life); a
// computation that nobody waits for any more is cancelled. Loaded models are
// kept for reuse and released a minute after the last inference, or at once
// under memory pressure when no inference is pending.
//
// Threads: request, progress, require_models, compiled_model, release_models
// and stop may be called from any thread (stop not from the render or the
// inference thread). Completions run on the thread that ends the bake: the
// caller's, the render thread, the inference thread or the one that stops the
// baker. loaded_model and the computations run on the inference thread only.
// The render scheduler must be stopped before the baker is destroyed, so that
// no render of a bake ends afterwards.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/model_store.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/ai/tiled_inference.hpp"
#include "palomir/engine/baked_results.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/engine/render_scheduler.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/operators/removal.hpp"
#include "palomir/pipeline/gpu_executor.hpp"

namespace palomir::engine::detail {

// The time the baker reads for its failure memory and its idle release.
struct BakerClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // The longest the idle release sleeps before it reads `now` again; only a
    // clock that does not follow the steady clock needs it short.
    std::chrono::steady_clock::duration longest_sleep = std::chrono::hours(1);
};

class Baker {
  public:
    using Completion = std::function<void(const Status&)>;

    // How long a transient failure is remembered, and loaded models are kept
    // after the last inference.
    static constexpr std::chrono::seconds k_failure_memory{60};
    static constexpr std::chrono::seconds k_idle_release{60};
    static constexpr std::size_t k_remembered_failures = 256;
    static constexpr std::uint64_t k_taken_up = 2;

    // Starts the inference thread and the idle-release thread; throws
    // std::system_error when a thread cannot be started. `models` may be null
    // (a host without a models directory); `carried_models` is the folder of
    // the packages the program carries.
    Baker(pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
          pipeline::RenderOptions options, BakedResultStore& store,
          std::shared_ptr<const ai::ModelStore> models, std::filesystem::path carried_models,
          BakerClock clock = {});
    ~Baker();

    Baker(const Baker&) = delete;
    Baker& operator=(const Baker&) = delete;

    // Computes the bake, or joins its computation, and calls `done` once with
    // the outcome, possibly before returning. Stopping `stop` withdraws this
    // request's interest. Contract: the bake names its model and graph, and
    // `done` is not empty.
    void request(const PendingBake& bake, RenderPriority priority, Completion done,
                 std::stop_token stop);

    // The model's progress of a bake being computed (at most 1); empty while
    // the model has not reported or the key is not being computed.
    std::optional<double> progress(const Hash128& key) const;

    // The error a request of the bake would fail with at once, if any.
    std::optional<Error> require_models(const PendingBake& bake);

    // Why the model cannot run, or nothing when its package is at hand.
    std::optional<Error> compiled_model(const ai::ModelManifest& model) const;

    // The loaded model and function ("" for a model without functions),
    // loading it on first use. Inference thread only.
    Result<const ai::CoreMLModel*> loaded_model(const ai::ModelManifest& model,
                                                std::string_view function);

    // Unloads every model when no inference is pending.
    void release_models();

    // Fails every waiting bake with "the engine stopped", cancels the running
    // ones and ends both threads. Later calls do nothing.
    void stop();

    // The computations of a result from its rendered input (four floats a
    // pixel, rows from the top). Inference thread only.
    Result<std::shared_ptr<BakedImage>> baked_result(const PendingBake& bake,
                                                     std::span<const float> samples,
                                                     pipeline::ImageSize size,
                                                     const CancellationToken& token,
                                                     const ai::ProgressHandler& progress);
    // The subject or person masks of `model` (a carried segmentation the program
    // does not carry) from the installed detector's boxes.
    Result<std::shared_ptr<BakedImage>> detected_masks(const ai::ModelManifest& model,
                                                       const ai::Rgba8Image& picture);
    Result<std::shared_ptr<BakedImage>> denoise_with_core_ml(const ai::ModelManifest& model,
                                                             std::span<const float> samples,
                                                             pipeline::ImageSize size,
                                                             const CancellationToken& token,
                                                             const ai::ProgressHandler& progress);
    Result<std::shared_ptr<BakedImage>> super_resolve_with_core_ml(
        const ai::ModelManifest& model, std::span<const float> samples, pipeline::ImageSize size,
        const CancellationToken& token, const ai::ProgressHandler& progress);
    Result<std::shared_ptr<BakedImage>> inpaint_with_core_ml(const ai::ModelManifest& model,
                                                             const operators::RemovalWindow& window,
                                                             std::span<const float> samples,
                                                             const CancellationToken& token,
                                                             const ai::ProgressHandler& progress);

  private:
    using Clock = std::chrono::steady_clock;
    using Callback = std::stop_callback<std::function<void()>>;

    struct Waiter {
        Completion done;
        std::stop_token stop;
    };

    struct Entry {
        std::shared_ptr<const PendingBake> bake;
        RenderPriority priority = RenderPriority::interactive;
        std::vector<Waiter> waiters;
        std::shared_ptr<CancellationToken> cancellation;
        std::vector<std::unique_ptr<Callback>> callbacks;
        std::shared_ptr<std::atomic<double>> progress;
    };

    struct Job {
        std::shared_ptr<const PendingBake> bake;
        RenderPriority priority = RenderPriority::interactive;
        std::shared_ptr<CancellationToken> cancellation;
        std::shared_ptr<std::atomic<double>> progress;
        std::uint64_t sequence = 0;
    };

    struct Failure {
        Error error;
        std::optional<Clock::time_point> until;
    };

    struct Rendered {
        std::shared_ptr<std::vector<float>> samples;
        pipeline::ImageSize size;
    };

    struct KeyOrder {
        bool operator()(const Hash128& a, const Hash128& b) const {
            return std::pair(a.high, a.low) < std::pair(b.high, b.low);
        }
    };

    void watch(const Hash128& key, std::stop_token stop);
    void abandon(const Hash128& key);
    void compute(std::shared_ptr<const PendingBake> bake, RenderPriority priority,
                 std::shared_ptr<CancellationToken> cancellation,
                 std::shared_ptr<std::atomic<double>> progress);
    Status render_input(const PendingBake& bake, Rendered& rendered,
                        const CancellationToken& token);
    void rendered(std::shared_ptr<const PendingBake> bake,
                  std::shared_ptr<CancellationToken> cancellation,
                  std::shared_ptr<std::atomic<double>> progress, std::shared_ptr<Rendered> input,
                  const Status& status);
    void infer(const std::shared_ptr<const PendingBake>& bake,
               const std::shared_ptr<CancellationToken>& cancellation,
               const std::shared_ptr<std::atomic<double>>& progress,
               std::shared_ptr<Rendered> input);
    void run_inference(const PendingBake& bake, const Rendered& input,
                       const CancellationToken& cancellation, const ai::ProgressHandler& progress);
    void finish(const PendingBake& bake, const Status& status);
    void run_next();
    void release_idle_models(std::stop_token stop);
    void release_task();

    pipeline::GpuExecutor& executor_;
    RenderScheduler& scheduler_;
    const pipeline::RenderOptions options_;
    BakedResultStore& store_;
    const std::shared_ptr<const ai::ModelStore> models_;
    const std::filesystem::path carried_models_;
    const BakerClock clock_;
    std::map<std::string, ai::CoreMLModel, std::less<>> loaded_;
    std::uint64_t busy_ = 0;
    std::optional<Clock::time_point> idle_since_;
    std::condition_variable_any idle_;
    mutable std::mutex mutex_;
    std::map<Hash128, Entry, KeyOrder> entries_;
    std::uint64_t running_ = 0;
    std::vector<Job> waiting_;
    std::uint64_t next_sequence_ = 0;
    std::map<Hash128, Failure, KeyOrder> failures_;
    std::deque<Hash128> failure_order_;
    bool stopped_ = false;
    std::stop_source stop_source_;
    SerialQueue queue_;
    std::jthread idle_releaser_;
};

}  // namespace palomir::engine::detail
