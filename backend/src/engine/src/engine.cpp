/*
 * Builds the engine's parts on one GPU device, adapts their memory use to the system's pressure
 * and shuts them down in order. Engine::create supplies the factory for the real bakes, while
 * detail::create_engine does the assembly and accepts another factory in its place. The finished
 * parts live in Impl, which the public methods and the render entry points at the end share.
 * Failures during assembly come back as a Result, and destroying the engine runs stop.
 */
#include "palomir/engine/engine.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "palomir/ai/carried_models.hpp"
#include "palomir/engine/engine_bakes.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/models_read.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/log.hpp"

namespace palomir::engine {
namespace {

std::string_view pressure_name(MemoryPressure pressure) {
    switch (pressure) {
        case MemoryPressure::normal:
            return "normal";
        case MemoryPressure::warning:
            return "warning";
        case MemoryPressure::critical:
            return "critical";
    }
    // Reached only by a value outside the named cases. Having no default label lets the compiler
    // warn when a new enumerator is not handled.
    return "unknown";
}

}  // namespace

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() { stop(); }

Result<std::unique_ptr<Engine>> Engine::create(const EngineOptions& options) {
    return detail::create_engine(
        options,
        [](gpu::Device& device, pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
           const EngineOptions& given,
           const MemoryBudgets& budgets) -> Result<std::unique_ptr<detail::Bakes>> {
            // Starting a thread reports failure by throwing std::system_error. It is turned into
            // an Error here, so that create reports it the same way as its other failures.
            try {
                return std::unique_ptr<detail::Bakes>(std::make_unique<detail::EngineBakes>(
                    device, executor, scheduler, given.render_options,
                    BakedResultStore::Options{.folder = given.baked_results_folder,
                                              .memory_budget = budgets.baked_results,
                                              .disk_budget = given.baked_disk_budget},
                    given.models, ai::carried_models_directory()));
            } catch (const std::system_error& error) {
                return Error(ErrorCode::internal, "the baker's threads cannot be started")
                    .with_detail("reason", std::string(error.what()));
            }
        });
}

namespace detail {

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options,
                                              const BakesFactory& make_bakes) {
    // The parts are built in place inside this heap object, and later ones are handed references
    // to earlier ones. Moving the unique_ptr into the Engine below leaves their addresses
    // unchanged, so those references stay valid. The order of the steps follows these
    // dependencies: device, kernels, executor, analyzer, scheduler, bakes.
    auto impl = std::make_unique<Engine::Impl>();
    gpu::DeviceOptions device_options;
    device_options.timeline = options.dispatch_timeline;
    Result<gpu::Device> device = gpu::create_device(device_options);
    if (!device.ok()) {
        return device.error();
    }
    impl->device.emplace(std::move(device).value());
    // Budgets given in the options win; otherwise they are derived from the machine's physical
    // memory. They are set before the executor and the source cache, which take their limits from
    // them.
    impl->budgets = options.budgets.value_or(memory_budgets(physical_memory_bytes()));

    Result<gpu::KernelLibrary> library = impl->device->load_kernel_library(options.kernel_library);
    if (!library.ok()) {
        return library.error();
    }
    impl->kernels.emplace(*impl->device, std::move(library).value());
    Result<pipeline::GpuExecutor> executor = pipeline::GpuExecutor::create(
        *impl->device, *impl->kernels,
        pipeline::GpuExecutorOptions{
            .segment_budget = impl->budgets.segment,
            .heap_limit = impl->device->info().recommended_working_set,
            .cache_budget = impl->budgets.node_cache,
            .segment_pixel_limit = options.segment_pixel_limit,
            .profile = options.profile_nodes,
            .fuse_pixel_chains = options.fuse_pixel_chains,
        });
    if (!executor.ok()) {
        return executor.error();
    }
    impl->executor.emplace(std::move(executor).value());
    Result<operators::FrameAnalyzer> analyzer =
        operators::FrameAnalyzer::create(*impl->device, *impl->kernels);
    if (!analyzer.ok()) {
        return analyzer.error();
    }
    impl->analyzer.emplace(std::move(analyzer).value());

    impl->sources.emplace(*impl->device, impl->budgets.sources);
    impl->resources.emplace(*impl->device);
    impl->scheduler.emplace("palomir.render");
    Result<std::unique_ptr<Bakes>> bakes =
        make_bakes(*impl->device, *impl->executor, *impl->scheduler, options, impl->budgets);
    if (!bakes.ok()) {
        // The scheduler exists by now, so it is stopped before the early return destroys the parts
        // it may work with.
        impl->scheduler->stop();
        return bakes.error();
    }
    impl->bakes = std::move(bakes).value();
    impl->render_options = options.render_options;
    impl->draft_pacing = options.draft_pacing;

    // The pressure watch comes last because its callback uses the whole engine. It captures a
    // plain pointer, which holds because the Engine stays at one heap address and stop resets the
    // watch before anything else is shut down.
    auto engine = std::make_unique<Engine>(std::move(impl));
    Engine* watched = engine.get();
    engine->impl().pressure_watch =
        std::make_unique<MemoryPressureWatch>([watched](MemoryPressure pressure) {
            log::write(log::Category::engine, log::Level::notice,
                       fmt::format("the system's memory pressure is {}", pressure_name(pressure)),
                       log::Privacy::public_data);
            watched->respond_to(pressure);
        });
    return engine;
}

}  // namespace detail

// Every reduction starts from the configured budgets, which stay unchanged here. Two warnings in a
// row therefore do not shrink the budgets twice, and a later call for normal pressure is not
// computed from the reduced ones.
void Engine::respond_to(MemoryPressure pressure) {
    const MemoryBudgets reduced = reduced_budgets(impl_->budgets, pressure);
    impl_->sources->trim(reduced.sources);
    impl_->bakes->trim_memory(reduced.baked_results);
    pipeline::GpuExecutor* executor = &*impl_->executor;
    const bool release = pressure != MemoryPressure::normal;
    // The executor belongs to the render thread: its budgets change between jobs.
    impl_->scheduler->post_maintenance([executor, reduced, release] {
        executor->set_cache_budget(reduced.node_cache);
        executor->set_segment_budget(reduced.segment);
        if (release) {
            executor->release_heap();
            release_kept_bulk_memory();
        }
    });
    if (release) {
        impl_->bakes->release_models();
        // What the trims above let go of would otherwise stay kept for the
        // next buffers instead of going back to the system.
        release_kept_bulk_memory();
    }
}

// Does nothing on a second call, so an explicit stop followed by the destructor is fine. The watch
// goes first, so that no pressure callback posts work to a stopping scheduler; the scheduler
// follows, and the bakes, which were built with a reference to it, come last.
void Engine::stop() {
    if (impl_ == nullptr || impl_->stopped) {
        return;
    }
    impl_->stopped = true;
    impl_->pressure_watch.reset();
    if (impl_->scheduler.has_value()) {
        impl_->scheduler->stop();
    }
    if (impl_->bakes != nullptr) {
        impl_->bakes->stop();
    }
}

// The document is tied to the photo by its content hash, not its path. A raw source starts from
// defaults chosen with its camera metadata, any other source from the general ones.
Result<document::EditDocument> Engine::initial_document(const std::filesystem::path& path) {
    Result<Source> source = impl_->sources->open(path);
    if (!source.ok()) {
        return source.error();
    }
    const document::DocumentSource named{content_hash_of(source.value())};
    if (const operators::RawSource* raw = raw_source_of(source.value())) {
        return document::camera_default_document(named, raw->image.metadata());
    }
    return document::default_document(named);
}

// Goes through all the models the document reads instead of ending at the first refusal, so the
// caller gets the full list. An empty list means that none was refused.
std::vector<Error> Engine::check_models(const document::EditDocument& document) {
    std::vector<Error> refusals;
    for (const ai::ModelManifest* model : models_read(document)) {
        if (std::optional<Error> refusal = impl_->bakes->compiled_model(*model)) {
            refusals.push_back(std::move(*refusal));
        }
    }
    return refusals;
}

std::uint64_t Engine::clear_baked_results() { return impl_->bakes->clear(); }

SourceCache& Engine::sources() { return *impl_->sources; }

gpu::Device& Engine::device() { return *impl_->device; }

Result<RenderInputs> Engine::Impl::open_inputs(const std::filesystem::path& path,
                                               const LibraryDefinitions& definitions) {
    Result<Source> source = sources->open(path);
    if (!source.ok()) {
        return source.error();
    }
    // load_resources takes a list of definition sets, so the single set is wrapped in an array of
    // one pointer. The array does not own the definitions.
    const std::array<const LibraryDefinitions*, 1> sets{&definitions};
    Result<LibraryResources> loaded = load_resources(*resources, sets);
    if (!loaded.ok()) {
        return loaded.error();
    }
    return RenderInputs{std::move(source).value(), std::move(loaded).value()};
}

// Passes on the lookups of the bakes, through which the plan can find results that are already
// baked.
Result<RenderPlan> Engine::Impl::plan_for(const RenderInputs& inputs,
                                          const document::EditDocument& document,
                                          RenderRequest& request, std::uint32_t longest_side) {
    return detail::plan_for(inputs, document, request, longest_side, bakes->results());
}

// Each submission begins with its own new AttemptedKeys, so keys attempted for earlier work do not
// carry over to this one.
void Engine::Impl::submit_baked(RenderPriority priority,
                                std::shared_ptr<const detail::RoundWork> work,
                                std::shared_ptr<const detail::RoundDone> done,
                                std::stop_token stop) {
    detail::submit_baked(*scheduler, *bakes, priority, std::move(work), std::move(done),
                         std::move(stop), std::make_shared<detail::AttemptedKeys>(), 0);
}

}  // namespace palomir::engine
