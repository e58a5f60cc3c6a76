#pragma once

// A set of buffers, textures and heaps that device work may use. Work is
// submitted only when every resource it touches is in a committed set attached
// to its queue or used by its command list; adding a heap makes every texture
// placed in it resident.
//
// Ownership: the set keeps the memory of what it holds alive until it is
// removed or the set is destroyed. A set must not be destroyed (or assigned
// over) while a queue holds it attached or a recording list uses it (contract
// check). Threads: add, remove, commit and has_uncommitted_changes may be
// called from any thread; they take the set's own mutex.

#include <memory>
#include <string>

#include "palomir/gpu/memory.hpp"
#include "palomir/gpu/objects.hpp"

namespace palomir::gpu {

class ResidencySet {
  public:
    struct Impl;
    explicit ResidencySet(std::unique_ptr<Impl> impl);
    ResidencySet(ResidencySet&& other) noexcept;
    ResidencySet& operator=(ResidencySet&& other) noexcept;
    ~ResidencySet();

    // Each marks the set uncommitted until the next commit().
    void add(const Texture& texture);
    void add(const Buffer& buffer);
    void add(const Heap& heap);
    void remove(const Texture& texture);
    void remove(const Buffer& buffer);
    void remove(const Heap& heap);
    void commit();

    bool has_uncommitted_changes() const;
    const std::string& name() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::gpu
