#include "palomir/engine/photo_release.hpp"

#include <future>
#include <memory>
#include <utility>

#include "palomir/engine/engine_impl.hpp"

namespace palomir::engine {

void release_photo(Engine& engine, const std::filesystem::path& path) {
    Engine::Impl& impl = engine.impl();
    auto released = std::make_shared<std::promise<void>>();
    std::future<void> done = released->get_future();
    RenderJob job;
    job.priority = RenderPriority::output;
    job.key = 0;
    job.interrupt = false;
    // On the render thread, after the renders that used the photo have let go
    // of their graphs, and with the executor idle.
    job.work = [&impl, path](const CancellationToken&) -> Status {
        impl.sources->forget(path);
        pipeline::GpuExecutor& executor = *impl.executor;
        // The node results are keyed by content, not by photo: all of them go,
        // their memory kept within the budget for the next photo's.
        executor.release_cached_cells();
        return Status();
    };
    job.completion = [released](Status) { released->set_value(); };
    impl.scheduler->submit(std::move(job));
    done.wait();
}

}  // namespace palomir::engine
