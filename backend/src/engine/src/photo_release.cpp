#include "palomir/engine/photo_release.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <utility>

#include "palomir/engine/engine_impl.hpp"

namespace palomir::engine {

void release_photo(Engine& engine, const std::filesystem::path& path) {
    start_photo_release(engine, path).wait();
}

std::shared_future<void> start_photo_release(Engine& engine, const std::filesystem::path& path) {
    Engine::Impl& impl = engine.impl();
    auto released = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = released->get_future().share();
    RenderJob job;
    job.priority = RenderPriority::output;
    job.key = 0;
    job.interrupt = false;
    // On the render thread, after the renders that used the photo have let go
    // of their graphs, and with the executor idle.
    job.work = [&impl, path](const CancellationToken&) -> Status {
        const std::uint64_t source = impl.sources->bytes();
        impl.sources->forget(path);
        pipeline::GpuExecutor& executor = *impl.executor;
        // The node results are keyed by content, not by photo: all of them
        // go, their memory kept for the next photo's cells. The next photo's
        // decoding holds the file's bytes or the decoder's copy of its
        // samples beside the source it makes, about one source more than
        // that photo's render holds at once; what is kept leaves that room,
        // so the decoding peaks no higher than the render beside it.
        const std::uint64_t cells = executor.node_cache().used() + executor.kept_texture_bytes();
        executor.release_cached_cells(cells > source ? cells - source : 0);
        return Status();
    };
    job.completion = [released](const Status&) { released->set_value(); };
    impl.scheduler->submit(std::move(job));
    return done;
}

}  // namespace palomir::engine
