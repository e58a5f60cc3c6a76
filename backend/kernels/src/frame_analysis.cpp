#include "palomir/kernels/frame_analysis.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

// Samples converted to floats per step; a row of the frame in such pieces.
constexpr std::size_t k_chunk = 256;

bool region_inside(const shared::FrameAnalysisParameters& p, const TextureArgument& frame) {
    return frame.base != nullptr && p.width > 0 && p.height > 0 && p.x <= frame.width &&
           p.width <= frame.width - p.x && p.y <= frame.height && p.height <= frame.height - p.y;
}

// The thresholds of the last few axes analysed. The engine measures frame
// after frame on the same two or three axes, and every call of a dispatch
// needs them, so they are found once per axis, not once per call.
std::shared_ptr<const FrameThresholds> thresholds_of(const shared::FrameAnalysisParameters& p) {
    struct Entry {
        std::uint32_t kind;
        std::uint32_t transfer;
        std::uint32_t peak_bits;
        std::shared_ptr<const FrameThresholds> thresholds;
    };
    constexpr std::size_t k_entries = 4;
    static std::mutex mutex;
    static std::array<Entry, k_entries> entries;
    static std::size_t next = 0;
    std::uint32_t peak_bits;
    std::memcpy(&peak_bits, &p.peak, sizeof peak_bits);
    // Held while a missing entry is computed, so concurrent calls of one
    // dispatch wait for it instead of computing it each.
    const std::lock_guard lock(mutex);
    for (const Entry& entry : entries) {
        if (entry.thresholds && entry.kind == p.kind && entry.transfer == p.transfer &&
            entry.peak_bits == peak_bits) {
            return entry.thresholds;
        }
    }
    auto thresholds = std::make_shared<FrameThresholds>();
    frame_thresholds(p, *thresholds);
    entries[next] = {p.kind, p.transfer, peak_bits, thresholds};
    next = (next + 1) % k_entries;
    return thresholds;
}

constexpr BindingDeclaration k_histogram_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "frame"),
    constant_binding(0, sizeof(shared::FrameAnalysisParameters), "parameters"),
    {BindingType::buffer, 1, BindingAccess::read_write, true, sizeof(std::uint32_t),
     TextureType::none, 0, DataType::none, "counts"},
};

// One threadgroup per row of the region. Each call counts its rows into
// counters of its own and adds them to the shared counts once, atomically,
// since calls for other rows run at the same time.
int run_histogram(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::FrameAnalysisParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& frame = dispatch.textures[0];
    const BufferArgument& counts = dispatch.buffers[1];
    if (!region_inside(p, frame) || p.kind > k_axis_photo || p.transfer > 2) return k_bad_arguments;
    if (counts.address == nullptr || counts.size < k_histogram_counters * sizeof(std::uint32_t)) {
        return k_bad_arguments;
    }
    const std::shared_ptr<const FrameThresholds> thresholds = thresholds_of(p);
    std::array<std::uint32_t, k_histogram_counters> local{};
    float rgba[4 * k_chunk];
    for (std::uint64_t group = first; group < last && group < p.height; ++group) {
        const std::uint64_t y = p.y + group;
        for (std::uint32_t done = 0; done < p.width; done += k_chunk) {
            const std::size_t n = p.width - done < k_chunk ? p.width - done : k_chunk;
            load_rgba(frame, p.x + done, y, n, rgba);
            frame_histogram_row(p, *thresholds, rgba, n, local.data());
        }
    }
    auto* shared_counts = reinterpret_cast<std::uint32_t*>(counts.address);
    for (std::size_t i = 0; i < local.size(); ++i) {
        if (local[i] != 0) {
            std::atomic_ref<std::uint32_t>(shared_counts[i])
                .fetch_add(local[i], std::memory_order_relaxed);
        }
    }
    return 0;
}

constexpr BindingDeclaration k_clipping_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "frame"),
    texture_binding(1, BindingAccess::write_only, "map"),
    constant_binding(0, sizeof(shared::FrameAnalysisParameters), "parameters"),
};

// One thread per region pixel; map texel (gx, gy) is frame pixel
// (x + gx, y + gy).
int run_clipping_map(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::FrameAnalysisParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& frame = dispatch.textures[0];
    const TextureArgument& map = dispatch.textures[1];
    if (!region_inside(p, frame) || p.transfer > 2) return k_bad_arguments;
    if (map.base == nullptr || map.width != p.width || map.height != p.height) {
        return k_bad_arguments;
    }
    const std::shared_ptr<const FrameThresholds> thresholds = thresholds_of(p);
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          if (status != 0) return;
                          if (!span_inside(map, x0, y, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          float in[4 * k_chunk];
                          float out[4 * k_chunk];
                          for (std::uint64_t x = x0; x < x1; x += k_chunk) {
                              const std::size_t n = x1 - x < k_chunk ? x1 - x : k_chunk;
                              load_rgba(frame, p.x + x, p.y + y, n, in);
                              frame_clipping_row(*thresholds, in, n, out);
                              store_rgba(map, x, y, n, out);
                          }
                      });
    return status;
}

}  // namespace

const KernelDescription k_frame_histogram = {"frame_histogram",
                                             FunctionType::kernel,
                                             nullptr,
                                             0,
                                             k_histogram_bindings,
                                             std::size(k_histogram_bindings),
                                             k_execution_width,
                                             k_max_threads_per_group,
                                             run_histogram};

const KernelDescription k_frame_clipping_map = {"frame_clipping_map",
                                                FunctionType::kernel,
                                                nullptr,
                                                0,
                                                k_clipping_bindings,
                                                std::size(k_clipping_bindings),
                                                k_execution_width,
                                                k_max_threads_per_group,
                                                run_clipping_map};

}  // namespace palomir::kernels
