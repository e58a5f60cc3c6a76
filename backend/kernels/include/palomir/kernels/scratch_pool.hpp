#pragma once
// Memory that a kernel's calls borrow for the blocks they compute. A call
// borrows a set of buffers from its kernel's pool for as long as it runs and
// gives it back; the next call, on any thread, takes a set given back before
// it makes one, so a dispatch holds about one set a thread and the sets'
// pages are touched once, not once a call. The host settles the library's
// pools after each command buffer it ran (KernelTable::settle_scratch): a
// set that no call borrowed through k_idle_settles settles in a row goes back
// to the system. A render runs one stage's buffers over tile after tile, with
// short buffers of other stages in between, so one idle buffer does not end
// a stage; a stretch of them does, and then the stage's per-thread sets no
// longer stay resident through the rest of the render.
//
// The buffers are ScratchVectors, whose pages come from the system and go
// back to it when freed: malloc would keep a freed block of their size in
// its arena, resident, so a settled set would still count.
//
// Threads: borrow, give back and settle on any thread, concurrently; a
// borrowed set is its borrower's alone and settling never frees it.
//
// Each library that includes this header has its own pools: the registry is
// an inline function's local, and kernel libraries hide their symbols. A
// library whose pools were made stays loaded until the process ends (as one
// whose threads kept memory of their own in thread-local objects did), so
// that sets its pools hold are never cut off by unloading it.

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace palomir::kernels {

// The settles in a row without a borrow after which an idle set goes.
inline constexpr unsigned k_idle_settles = 4;

// An allocator whose memory comes from the system's pages and goes back to
// them when freed. Fresh pages read as zeros; the vectors initialise their
// elements anyway.
template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    explicit PageAllocator(const PageAllocator<U>& /*other*/) noexcept {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* pages = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        ::munmap(pointer, count * sizeof(T));
    }
    friend bool operator==(const PageAllocator&, const PageAllocator&) noexcept { return true; }
};

template <typename T>
using ScratchVector = std::vector<T, PageAllocator<T>>;

// What every pool of a library does when the host settles it.
class SettledPool {
  public:
    virtual ~SettledPool() = default;
    virtual void settle() = 0;
};

// Every pool of this library, made on first use and never destroyed (a
// worker thread may still give a set back while the process exits).
class ScratchPools {
  public:
    static ScratchPools& library() {
        static ScratchPools* const pools = [] {
            // Keeps the library that holds this code loaded.
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(&ScratchPools::library), &info) != 0 &&
                info.dli_fname != nullptr) {
                ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return new ScratchPools();
        }();
        return *pools;
    }
    void add(SettledPool& pool) {
        const std::lock_guard lock(mutex_);
        pools_.push_back(&pool);
    }
    void settle() {
        std::vector<SettledPool*> pools;
        {
            const std::lock_guard lock(mutex_);
            pools = pools_;
        }
        for (SettledPool* pool : pools) pool->settle();
    }

  private:
    ScratchPools() = default;
    std::mutex mutex_;
    std::vector<SettledPool*> pools_;
};

// Settles every pool of this library: the library's
// KernelTable::settle_scratch.
inline void settle_scratch() { ScratchPools::library().settle(); }

// The sets of buffers (Set, default-constructible) that one kernel's calls
// borrow. Pools are made once, as function-local statics, and live as long
// as the library.
template <typename Set>
class ScratchPool final : public SettledPool {
  public:
    // A borrowed set, given back when this goes.
    class Lease {
      public:
        Lease(ScratchPool& pool, std::unique_ptr<Set> set) : pool_(&pool), set_(std::move(set)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (set_) pool_->give_back(std::move(set_));
        }
        Set& operator*() const { return *set_; }
        Set* operator->() const { return set_.get(); }

      private:
        ScratchPool* pool_;
        std::unique_ptr<Set> set_;
    };

    ScratchPool() { ScratchPools::library().add(*this); }
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    // The set given back last (its pages the likeliest to be in a cache), or
    // a new one.
    Lease borrow() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Set> set = std::move(idle_.back().set);
                idle_.pop_back();
                return {*this, std::move(set)};
            }
            ++held_;
        }
        return {*this, std::make_unique<Set>()};
    }

    // Frees the idle sets that went unborrowed through k_idle_settles
    // settles in a row.
    void settle() override {
        std::vector<std::unique_ptr<Set>> freed;
        {
            const std::lock_guard lock(mutex_);
            for (Idle& idle : idle_) {
                if (++idle.settles >= k_idle_settles) freed.push_back(std::move(idle.set));
            }
            std::erase_if(idle_, [](const Idle& idle) { return idle.set == nullptr; });
            held_ -= freed.size();
        }
    }

    // The sets the pool holds, borrowed or idle.
    std::size_t held() const {
        const std::lock_guard lock(mutex_);
        return held_;
    }

  private:
    struct Idle {
        std::unique_ptr<Set> set;
        unsigned settles = 0;
    };
    void give_back(std::unique_ptr<Set> set) {
        const std::lock_guard lock(mutex_);
        idle_.push_back({std::move(set), 0});
    }

    mutable std::mutex mutex_;
    std::vector<Idle> idle_;
    std::size_t held_ = 0;
};

}  // namespace palomir::kernels
