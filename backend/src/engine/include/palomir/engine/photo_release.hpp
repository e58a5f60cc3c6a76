#pragma once

// What a batch of renders (an export job) hands back once it is done with a
// photo. The engine keeps decoded photos and node results for the renders to
// come; a batch that renders many photos once each would otherwise fill both
// caches to their budgets with photos it never reads again.
//
// Threads: any thread but the render thread, which it waits for.

#include <filesystem>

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

}  // namespace palomir::engine
