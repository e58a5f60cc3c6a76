#include "palomir/foundation/bulk_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"

namespace palomir {

namespace {

struct BulkSpan {
    std::uintptr_t start = 0;
    std::size_t bytes = 0;
};

void unmap_bulk_spans(const std::vector<BulkSpan>& spans) noexcept {
    for (const BulkSpan& span : spans) {
        const int result = ::munmap(reinterpret_cast<void*>(span.start), span.bytes);
        PALOMIR_CHECK(result == 0, "munmap of kept bulk memory must succeed");
    }
}

// A fresh mapping of `bytes` (whole pages); null when the system refuses it.
// With BulkPages::huge, from k_huge_page_advice_bytes on it has the
// huge-page advice and starts on a huge-page boundary: the system backs only
// the whole huge pages that lie inside a mapping with them, and a mapping
// that starts anywhere else leaves up to a huge page at each end on small
// pages, a fault for every 4 KiB. So a huge page more is mapped and what lies
// before the boundary and after the buffer is unmapped at once.
void* map_fresh_bulk(std::size_t bytes, BulkPages pages) noexcept {
    const std::size_t page = PageAlignedBuffer::page_size();
    const bool huge = pages == BulkPages::huge && bytes >= k_huge_page_advice_bytes &&
                      k_huge_page_advice_bytes > page;
    const std::size_t slack = huge ? k_huge_page_advice_bytes - page : 0;
    if (bytes > std::numeric_limits<std::size_t>::max() - slack) return nullptr;
    void* mapped =
        ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (!huge) return mapped;
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t before = align_up(at, k_huge_page_advice_bytes) - at;
    const std::size_t after = slack - before;
    std::byte* const start = static_cast<std::byte*>(mapped) + before;
    if (before != 0) (void)::munmap(mapped, before);
    if (after != 0) (void)::munmap(start + bytes, after);
    // A kernel without transparent huge pages refuses the advice; the memory
    // works the same with small pages.
    (void)::madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}

// The process's resident bytes, or 0 when the system does not tell.
std::size_t process_resident_bytes() noexcept {
    // Opened once and never closed: read at every request and release.
    static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0) return 0;
    char text[128];
    const ssize_t got = ::pread(statm, text, sizeof text - 1, 0);
    if (got <= 0) return 0;
    text[got] = '\0';
    unsigned long long mapped = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &mapped, &resident) != 2) return 0;
    return static_cast<std::size_t>(resident) * PageAlignedBuffer::page_size();
}

// The released bulk memory of the process, kept in pieces of whole pages by
// address so that neighbours join again, and handed out best fit: the
// smallest piece that holds a request gives its front, the rest stays kept.
//
// The bounds: kept plus in use never exceeds the most that was in use at
// once (releasing moves bytes from one to the other, and a request that no
// piece holds first gives back the pieces kept longest until the fresh
// mapping fits under that peak); the process's resident memory with what is
// kept stays the room below the most it held without it, as seen at each
// request and release, and before any fresh bulk mapping (kept, or fresh for a
// caller that does not write it whole) what is kept first makes room for
// all of it, as if it were already filled; and no more than the limit is
// kept. The rest of the process grows between those moments too (a decoder's
// own buffers, say): its owners call make_room beforehand. System calls are
// made outside the lock.
class KeptBulkMemory {
  public:
    // `bytes` (whole pages) from a kept piece, or mapped fresh; null when the
    // system refuses a fresh mapping.
    void* take(std::size_t bytes) noexcept {
        std::vector<BulkSpan> to_unmap;
        const std::size_t resident = process_resident_bytes();
        void* kept = nullptr;
        {
            const std::lock_guard lock(mutex_);
            const std::size_t kept_before = kept_;
            auto best = pieces_.end();
            for (auto at = pieces_.begin(); at != pieces_.end(); ++at) {
                if (at->second.bytes < bytes) continue;
                if (best == pieces_.end() || at->second.bytes < best->second.bytes) best = at;
                if (at->second.bytes == bytes) break;
            }
            in_use_ += bytes;
            peak_ = std::max(peak_, in_use_);
            if (best != pieces_.end()) {
                const std::uintptr_t start = best->first;
                const Piece rest{best->second.bytes - bytes, best->second.kept_at};
                pieces_.erase(best);
                if (rest.bytes != 0) pieces_.emplace(start + bytes, rest);
                kept_ -= bytes;
                kept = reinterpret_cast<void*>(start);
                bound_by_resident(resident, kept_before, to_unmap);
            } else {
                if (in_use_ + kept_ > peak_) evict_oldest(in_use_ + kept_ - peak_, to_unmap);
                bound_by_resident(resident, kept_before, to_unmap);
                // The fresh mapping is about to be written whole.
                room_for(resident, bytes, to_unmap);
            }
        }
        unmap_bulk_spans(to_unmap);
        if (kept != nullptr) return kept;
        void* fresh = map_fresh_bulk(bytes, BulkPages::small);
        if (fresh == nullptr) {
            const std::lock_guard lock(mutex_);
            in_use_ -= bytes;
        }
        return fresh;
    }

    // Keeps `bytes` (whole pages) at `start`, which take handed out.
    void give_back(void* start, std::size_t bytes) noexcept {
        std::vector<BulkSpan> to_unmap;
        const std::size_t resident = process_resident_bytes();
        {
            const std::lock_guard lock(mutex_);
            PALOMIR_CHECK(in_use_ >= bytes, "bulk memory given back was handed out");
            const std::size_t kept_before = kept_;
            in_use_ -= bytes;
            if (bytes > limit_) {
                to_unmap.push_back({reinterpret_cast<std::uintptr_t>(start), bytes});
            } else {
                keep(reinterpret_cast<std::uintptr_t>(start), bytes);
                if (kept_ > limit_) evict_oldest(kept_ - limit_, to_unmap);
                bound_by_resident(resident, kept_before, to_unmap);
            }
        }
        unmap_bulk_spans(to_unmap);
    }

    // Gives back what is kept beyond the resident bound as if the process
    // held `bytes` more besides.
    void make_room(std::size_t bytes) noexcept {
        std::vector<BulkSpan> to_unmap;
        const std::size_t resident = process_resident_bytes();
        {
            const std::lock_guard lock(mutex_);
            room_for(resident, bytes, to_unmap);
        }
        unmap_bulk_spans(to_unmap);
    }

    std::size_t release_all() noexcept {
        std::vector<BulkSpan> to_unmap;
        std::size_t released = 0;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [start, piece] : pieces_) to_unmap.push_back({start, piece.bytes});
            pieces_.clear();
            released = std::exchange(kept_, 0);
            peak_ = in_use_;
            resident_peak_ = 0;
        }
        unmap_bulk_spans(to_unmap);
        return released;
    }

    void set_room(std::size_t bytes) noexcept {
        const std::lock_guard lock(mutex_);
        room_ = bytes;
    }

    void set_limit(std::size_t bytes) noexcept {
        std::vector<BulkSpan> to_unmap;
        {
            const std::lock_guard lock(mutex_);
            limit_ = bytes;
            if (kept_ > limit_) evict_oldest(kept_ - limit_, to_unmap);
        }
        unmap_bulk_spans(to_unmap);
    }

    BulkMemoryUse use() {
        const std::lock_guard lock(mutex_);
        return BulkMemoryUse{.kept_bytes = kept_,
                             .kept_ranges = pieces_.size(),
                             .in_use_bytes = in_use_,
                             .peak_bytes = peak_,
                             .limit_bytes = limit_};
    }

  private:
    struct Piece {
        std::size_t bytes = 0;
        std::uint64_t kept_at = 0;  // when it (or the newest part of it) was released
    };

    // Adds a piece, joined with the kept pieces right before and after it.
    void keep(std::uintptr_t start, std::size_t bytes) {
        Piece piece{bytes, ++clock_};
        kept_ += bytes;
        auto next = pieces_.lower_bound(start);
        if (next != pieces_.end() && next->first == start + bytes) {
            piece.bytes += next->second.bytes;
            next = pieces_.erase(next);
        }
        if (next != pieces_.begin()) {
            auto before = std::prev(next);
            if (before->first + before->second.bytes == start) {
                before->second.bytes += piece.bytes;
                before->second.kept_at = piece.kept_at;
                return;
            }
        }
        pieces_.emplace_hint(next, start, piece);
    }

    // Gives back what is kept beyond the resident bound. `resident` is the
    // process's resident bytes (0: unknown) as they were before the request
    // or release, when `kept_before` was kept. Without what is kept the
    // process would hold that much less (kept pieces count as resident
    // whole); with it, the process may hold no more than the most it would
    // have held so far.
    void bound_by_resident(std::size_t resident, std::size_t kept_before,
                           std::vector<BulkSpan>& to_unmap) {
        if (resident == 0) return;
        // What is already to be unmapped leaves the resident bytes with it.
        std::size_t queued = 0;
        for (const BulkSpan& span : to_unmap) queued += span.bytes;
        const auto own = [resident](std::size_t kept) {
            return resident > kept ? resident - kept : 0;
        };
        resident_peak_ = std::max({resident_peak_, own(kept_before), own(kept_ + queued)});
        const std::size_t now = own(queued);
        const std::size_t ceiling = kept_ceiling();
        if (now > ceiling) evict_oldest(now - ceiling, to_unmap);
    }

    // The most the process may hold with what is kept: the most it held
    // without, less room for what the rest of the process takes between the
    // moments the bound is checked (its small buffers, pages written bit by
    // bit), so that what is kept never takes it past its peak.
    std::size_t kept_ceiling() const { return resident_peak_ > room_ ? resident_peak_ - room_ : 0; }

    // Gives back what is kept beyond the resident bound once the process holds
    // `bytes` more. `resident` is the process's resident bytes (0: unknown)
    // with what is kept now and what is in `to_unmap` (about to go).
    void room_for(std::size_t resident, std::size_t bytes, std::vector<BulkSpan>& to_unmap) {
        if (resident == 0 || kept_ == 0) return;
        std::size_t queued = 0;
        for (const BulkSpan& span : to_unmap) queued += span.bytes;
        const std::size_t now = resident > queued ? resident - queued : 0;
        const std::size_t own = now > kept_ ? now - kept_ : 0;
        resident_peak_ = std::max(resident_peak_, own);
        const std::size_t later = now + bytes;
        const std::size_t allowed = std::max(kept_ceiling(), own + bytes);
        if (later > allowed) evict_oldest(later - allowed, to_unmap);
    }

    // Takes `bytes` (rounded up to whole pages, at most what is kept) out of
    // the set to be unmapped, from the pieces kept longest: whole pieces, and
    // the end of the last one.
    void evict_oldest(std::size_t bytes, std::vector<BulkSpan>& to_unmap) {
        bytes = std::min(kept_, align_up(bytes, PageAlignedBuffer::page_size()));
        while (bytes != 0) {
            auto oldest = pieces_.begin();
            for (auto at = pieces_.begin(); at != pieces_.end(); ++at) {
                if (at->second.kept_at < oldest->second.kept_at) oldest = at;
            }
            Piece& piece = oldest->second;
            const std::size_t taken = std::min(bytes, piece.bytes);
            to_unmap.push_back({oldest->first + piece.bytes - taken, taken});
            piece.bytes -= taken;
            if (piece.bytes == 0) pieces_.erase(oldest);
            kept_ -= taken;
            bytes -= taken;
        }
    }

    std::mutex mutex_;
    std::map<std::uintptr_t, Piece> pieces_;
    std::size_t kept_ = 0;
    std::size_t in_use_ = 0;
    std::size_t peak_ = 0;
    // The most the process held resident without what is kept, as seen.
    std::size_t resident_peak_ = 0;
    std::size_t limit_ = k_default_bulk_keep_limit;
    std::size_t room_ = k_default_bulk_keep_room;
    std::uint64_t clock_ = 0;
};

// Never destroyed: buffers may be released while the process exits, after
// the static objects of this file are gone.
KeptBulkMemory& kept_bulk_memory() {
    static KeptBulkMemory* const kept = new KeptBulkMemory();
    return *kept;
}

}  // namespace

Result<PageAlignedBuffer> allocate_bulk(std::size_t size, BulkContent content, BulkPages pages) {
    PALOMIR_CHECK(pages == BulkPages::small || content == BulkContent::fresh,
                  "kept bulk memory has small pages");
    const std::size_t page = PageAlignedBuffer::page_size();
    // Small buffers are mapped fresh and unmapped when released, and sizes
    // that cannot be rounded to pages get PageAlignedBuffer's errors.
    if (size < k_huge_page_advice_bytes || size > std::numeric_limits<std::size_t>::max() - page) {
        return PageAlignedBuffer::allocate(size);
    }
    const std::size_t mapped = align_up(size, page);
    if (content == BulkContent::fresh) {
        // Kept memory goes first, so that the process with the new buffer
        // filled holds no more than it would have held without any kept.
        kept_bulk_memory().make_room(mapped);
        void* start = map_fresh_bulk(mapped, pages);
        if (start == nullptr) {
            return Error(ErrorCode::out_of_memory, "cannot allocate page-aligned buffer")
                .with_detail("requested_bytes", static_cast<std::int64_t>(mapped));
        }
        return detail::adopt_fresh_mapping(static_cast<std::byte*>(start), size);
    }
    void* start = kept_bulk_memory().take(mapped);
    if (start == nullptr) {
        return Error(ErrorCode::out_of_memory, "cannot allocate page-aligned buffer")
            .with_detail("requested_bytes", static_cast<std::int64_t>(mapped));
    }
    return detail::adopt_bulk_memory(static_cast<std::byte*>(start), size);
}

BulkMemoryUse bulk_memory_use() { return kept_bulk_memory().use(); }

std::size_t release_kept_bulk_memory() noexcept { return kept_bulk_memory().release_all(); }

void set_bulk_keep_limit(std::size_t bytes) noexcept { kept_bulk_memory().set_limit(bytes); }

void set_bulk_keep_room(std::size_t bytes) noexcept { kept_bulk_memory().set_room(bytes); }

void make_room_for_other_memory(std::size_t bytes) noexcept { kept_bulk_memory().make_room(bytes); }

namespace detail {

void give_back_bulk_memory(std::byte* start, std::size_t mapped_size) noexcept {
    kept_bulk_memory().give_back(start, mapped_size);
}

void* allocate_bulk_bytes(std::size_t bytes) {
    if (bytes < k_huge_page_advice_bytes) return ::operator new(bytes);
    // No mapping that large exists; rounding it up to pages would wrap.
    if (bytes > std::numeric_limits<std::size_t>::max() - PageAlignedBuffer::page_size()) {
        throw std::bad_alloc();
    }
    // A mapping of its own, so that the memory goes back to the system when
    // it is released.
    const std::size_t mapped = align_up(bytes, PageAlignedBuffer::page_size());
    kept_bulk_memory().make_room(mapped);
    void* start = map_fresh_bulk(mapped, BulkPages::small);
    if (start == nullptr) throw std::bad_alloc();
    return start;
}

void release_bulk_bytes(void* start, std::size_t bytes) noexcept {
    if (start == nullptr) return;
    if (bytes < k_huge_page_advice_bytes) {
        ::operator delete(start);
        return;
    }
    const int result = ::munmap(start, align_up(bytes, PageAlignedBuffer::page_size()));
    PALOMIR_CHECK(result == 0, "munmap of a bulk buffer must succeed");
}

}  // namespace detail

}  // namespace palomir
