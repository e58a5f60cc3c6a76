#pragma once

// What a batch of renders (an export job) hands back once it is done with a
// photo. The engine keeps decoded photos and node results for the renders to
// come; a batch that renders many photos once each would otherwise fill both
// caches to their budgets with photos it never reads again.
//
// Threads: any thread but the render thread, which release_photo waits for
// (start_photo_release does not, and its future may be waited for anywhere
// but there).

#include <filesystem>
#include <future>

#include "palomir/engine/engine.hpp"

namespace palomir::engine {

// Forgets the photo's decoded source unless a session or a render still holds
// it, and empties the executor's node cache (its budget stays as it is; of
// the cells' textures, what leaves room for the next photo's decoding stays
// for its cells). Runs
// as an output job on the render thread, so it follows the export renders
// queued before it and precedes those queued after; returns when it has run.
// Does nothing once the engine has stopped.
void release_photo(Engine& engine, const std::filesystem::path& path);

// release_photo without the wait: the release is queued on the render thread
// as it would be, and the future is ready once it has run (or the engine has
// stopped). The renders queued after it still follow it, so a batch may
// queue its next render at once and wait only where it needs the memory.
std::shared_future<void> start_photo_release(Engine& engine, const std::filesystem::path& path);

}  // namespace palomir::engine
