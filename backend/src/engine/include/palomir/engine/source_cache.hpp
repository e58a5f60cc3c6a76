#pragma once

// Opens photo files as Sources and shares one decoded source among every
// render and session of the same photo. Recently used sources stay within a
// byte budget (GPU bytes only); a file already decoded is recognised by its
// file-system identity (one stat) and, when that changed or the file is a
// copy, by the hash of its contents (a read, no decode). Concurrent openers of
// one file wait for a single decode and all receive its result, error
// included. Errors are never cached.
//
// Threads: every member may be called from any thread at once. One mutex
// guards the state; it is never held while a file is read, hashed, decoded or
// uploaded. When no cached contents can match a file read (none of its size),
// open() hashes it on a thread of its own while it decodes it, and joins that
// thread before it returns.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "palomir/engine/source.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"

namespace palomir::engine {

class SourceCache {
  public:
    struct Statistics {
        std::uint64_t identity_hits = 0;  // opens answered by the file's identity
        std::uint64_t reads = 0;          // files read and hashed
        std::uint64_t content_hits = 0;   // reads whose contents were cached already
        std::uint64_t decodes = 0;        // decodes started
        std::uint64_t evictions = 0;      // entries dropped
    };

    // `device` receives the uploads and must outlive the cache.
    SourceCache(gpu::Device& device, std::uint64_t budget);
    ~SourceCache();

    SourceCache(const SourceCache&) = delete;
    SourceCache& operator=(const SourceCache&) = delete;

    // The decoded source of the file, from the cache or decoded now. Errors:
    // those of reading the file, of the decoders and of the upload, unchanged;
    // DECODE_UNSUPPORTED "the engine reads no file of this kind" (details
    // "path", "format") for a file that is neither RAW data nor a picture.
    Result<Source> open(const std::filesystem::path& path);

    // Replaces the budget and drops least recently used entries down to it.
    void trim(std::uint64_t budget);

    // Drops the entry of the file at the path (it counts as an eviction),
    // unless a copy of its source is held outside the cache, by a session or
    // a render; whether it did. A file the cache does not know by its
    // identity (changed, or never opened) is left alone.
    bool forget(const std::filesystem::path& path);

    std::uint64_t bytes() const;
    std::uint64_t budget() const;
    std::size_t size() const;
    Statistics statistics() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::engine
