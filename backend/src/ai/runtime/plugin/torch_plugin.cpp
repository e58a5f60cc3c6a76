// The inference plugin: the only code that includes LibTorch's headers (they
// take long to compile) and the only binary that links LibTorch. It knows
// nothing of the backend; the runtime checks names, shapes and counts before a
// prediction reaches it and reads the output it hands back.

#include <ATen/Parallel.h>
#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>
#include <torch/script.h>
#include <torch/version.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inference_plugin_table.hpp"
#include "networks/network_registry.hpp"
#include "weights/weight_file.hpp"

static_assert(std::string_view(TORCH_VERSION) == std::string_view(PALOMIR_LIBTORCH_VERSION),
              "the model cache key names the version of the inference library linked here");

namespace palomir::ai::plugin {
namespace {

constexpr std::string_view k_no_description = "no error description";

void write(TextSink sink, std::string_view text) {
    sink.write(sink.context, text.data(), text.size());
}

// The text of an exception of the inference library, without the stack trace
// it carries.
std::string exception_text(const std::exception& exception) {
    if (const auto* library = dynamic_cast<const c10::Error*>(&exception)) {
        return library->what_without_backtrace();
    }
    return exception.what();
}

// The large blocks kept between the predictions of one memory, by size (the
// header excluded). A block not asked for again during the prediction after
// the one that returned it is freed when the next begins, so what is kept is
// what the last prediction used.
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { close(); }

    // Starts a prediction: frees the blocks the one before did not use.
    void begin_prediction() {
        std::vector<void*> unused;
        {
            const std::lock_guard lock(mutex_);
            ++prediction_;
            for (auto kept = kept_.begin(); kept != kept_.end();) {
                if (kept->second.returned + 1 < prediction_) {
                    unused.push_back(kept->second.block);
                    kept = kept_.erase(kept);
                } else {
                    ++kept;
                }
            }
        }
        for (void* block : unused) c10::free_cpu(block);
    }

    // A block for `size` bytes and the header before them: a kept one of that
    // size, else a new one.
    void* take(std::size_t size, std::size_t header) {
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = kept_.find(size); found != kept_.end()) {
                void* block = found->second.block;
                kept_.erase(found);
                return block;
            }
        }
        return c10::alloc_cpu(size + header);
    }

    // Takes back a block whose tensor was freed: kept while the owner lives,
    // else freed.
    void give_back(void* block, std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            if (open_) {
                kept_.emplace(size, Kept{.block = block, .returned = prediction_});
                return;
            }
        }
        c10::free_cpu(block);
    }

    // The owner is gone: frees what is kept, and later returns are freed.
    void close() {
        std::unordered_multimap<std::size_t, Kept> kept;
        {
            const std::lock_guard lock(mutex_);
            open_ = false;
            kept.swap(kept_);
        }
        for (const auto& [size, entry] : kept) c10::free_cpu(entry.block);
    }

  private:
    struct Kept {
        void* block;
        std::uint64_t returned;  // the prediction during which it was returned
    };

    // Blocks are returned on whichever thread drops the last tensor using them.
    std::mutex mutex_;
    std::unordered_multimap<std::size_t, Kept> kept_;
    std::uint64_t prediction_ = 0;
    bool open_ = true;
};

// The pool of the prediction running on this thread, if it has one: the
// inference library has one allocator for the process, so the pool to use
// travels beside the call instead. Other threads, and this one outside such a
// prediction, allocate as before.
thread_local Pool* active_pool = nullptr;

class ActivePool {
  public:
    explicit ActivePool(Pool* pool) : previous_(active_pool) {
        if (pool != nullptr) pool->begin_prediction();
        active_pool = pool;
    }
    ActivePool(const ActivePool&) = delete;
    ActivePool& operator=(const ActivePool&) = delete;
    ~ActivePool() { active_pool = previous_; }

  private:
    Pool* previous_;
};

// Every block of the allocator below starts this far before the pointer it
// hands out, with a header saying whether a pool takes it back. The distance
// keeps the inference library's 64-byte alignment.
constexpr std::size_t k_header_bytes = 64;

// Smaller blocks come from the C library's heap, which reuses them well; the
// C library maps larger ones afresh on each allocation.
constexpr std::size_t k_smallest_kept_block = std::size_t{256} * 1024;

struct BlockHeader {
    std::shared_ptr<Pool> pool;  // empty: freed when released
    std::size_t size;
};
static_assert(sizeof(BlockHeader) <= k_header_bytes && alignof(BlockHeader) <= k_header_bytes);

// The inference library's CPU allocator once the plugin is prepared: the
// library's own allocation, with the large blocks of a prediction that has a
// pool taken from and returned to that pool. The data pointer is the context
// too, which the library's raw interface (used by its convolutions' working
// buffers) requires.
class KeepingAllocator final : public c10::Allocator {
  public:
    c10::DataPtr allocate(std::size_t size) const override {
        const c10::Device cpu(c10::DeviceType::CPU);
        if (size == 0) return {nullptr, nullptr, &release, cpu};
        TORCH_CHECK(size <= std::numeric_limits<std::size_t>::max() - k_header_bytes,
                    "cannot allocate ", size, " bytes");
        std::shared_ptr<Pool> pool;
        if (active_pool != nullptr && size >= k_smallest_kept_block) {
            pool = active_pool->shared_from_this();
        }
        void* block =
            pool ? pool->take(size, k_header_bytes) : c10::alloc_cpu(size + k_header_bytes);
        new (block) BlockHeader{std::move(pool), size};
        void* data = static_cast<std::byte*>(block) + k_header_bytes;
        return {data, data, &release, cpu};
    }

    c10::DeleterFnPtr raw_deleter() const override { return &release; }

  private:
    static void release(void* data) {
        if (data == nullptr) return;
        void* block = static_cast<std::byte*>(data) - k_header_bytes;
        auto* header = static_cast<BlockHeader*>(block);
        const std::shared_ptr<Pool> pool = std::move(header->pool);
        const std::size_t size = header->size;
        header->~BlockHeader();
        if (pool) {
            pool->give_back(block, size);
        } else {
            c10::free_cpu(block);
        }
    }
};

// The settings belong to the process and are unsafe to change while the
// library works, so they are made once, however often the plugin is opened.
// The inter-op count must be set before the library starts that pool.
Status prepare(std::uint32_t intra_op_threads, std::uint32_t inter_op_threads, TextSink failure) {
    static std::once_flag once;
    try {
        std::call_once(once, [intra_op_threads, inter_op_threads] {
            constexpr std::uint32_t most = std::numeric_limits<int>::max();
            at::set_num_interop_threads(
                static_cast<int>(std::clamp(inter_op_threads, std::uint32_t{1}, most)));
            at::set_num_threads(
                static_cast<int>(std::clamp(intra_op_threads, std::uint32_t{1}, most)));
            // Blocks allocated before keep their own deleters. Never destroyed:
            // tensors may be freed during the process's exit.
            static auto* const allocator = new KeepingAllocator();
            c10::SetCPUAllocator(allocator);
        });
        return Status::ok;
    } catch (const std::exception& exception) {
        write(failure, exception_text(exception));
    } catch (...) {
        write(failure, k_no_description);
    }
    return Status::failed;
}

void thread_counts(std::uint32_t* intra_op_threads, std::uint32_t* inter_op_threads) {
    *intra_op_threads = static_cast<std::uint32_t>(std::max(0, at::get_num_threads()));
    *inter_op_threads = static_cast<std::uint32_t>(std::max(0, at::get_num_interop_threads()));
}

}  // namespace

struct ModelHandle {
    // A TorchScript module and its method, or else a network.
    std::optional<torch::jit::Module> module;
    std::optional<torch::jit::Method> method;
    std::unique_ptr<networks::Network> network;
};

struct MemoryHandle {
    std::shared_ptr<Pool> pool;
};

namespace {

ModelHandle* load(const char* module_path, const char* device, const char* method_name,
                  TextSink failure) {
    try {
        torch::jit::Module module = torch::jit::load(module_path, torch::Device(device));
        module.eval();
        std::optional<torch::jit::Method> method;
        if (auto found = module.find_method(method_name)) method.emplace(std::move(*found));
        if (!method) {
            write(failure, std::string("the model has no method ") + method_name);
            return nullptr;
        }
        return new ModelHandle{
            .module = std::move(module), .method = std::move(*method), .network = nullptr};
    } catch (const std::exception& exception) {
        write(failure, exception_text(exception));
    } catch (...) {
        write(failure, k_no_description);
    }
    return nullptr;
}

void release_model(ModelHandle* model) { delete model; }

MemoryHandle* create_memory() {
    try {
        return new MemoryHandle{.pool = std::make_shared<Pool>()};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void release_memory(MemoryHandle* memory) {
    if (memory == nullptr) return;
    memory->pool->close();
    delete memory;
}

Status hand_over(const torch::Tensor& output, OutputSink output_sink, TextSink failure);

// The network of `model_id` on the weights at `weights_path`; null, with the
// reason written, when there is none or the weights cannot be read. Throws
// what building throws (weights that do not fit).
std::unique_ptr<networks::Network> built_network(const char* model_id, const char* weights_path,
                                                 TextSink failure) {
    const networks::NetworkBuilder* builder = networks::find_network_builder(model_id);
    if (builder == nullptr) {
        write(failure, std::string("no network is built for the model ") + model_id);
        return nullptr;
    }
    WeightsRead read = read_weights(weights_path, builder->weights_entry, builder->archive_member);
    if (!read.problem.empty()) {
        write(failure, read.problem);
        return nullptr;
    }
    return builder->build(read.weights);
}

ModelHandle* load_network(const char* model_id, const char* weights_path, TextSink failure) {
    try {
        std::unique_ptr<networks::Network> network = built_network(model_id, weights_path, failure);
        if (network == nullptr) return nullptr;
        return new ModelHandle{
            .module = std::nullopt, .method = std::nullopt, .network = std::move(network)};
    } catch (const std::exception& exception) {
        write(failure, exception_text(exception));
    } catch (...) {
        write(failure, k_no_description);
    }
    return nullptr;
}

Status run_network_in(const char* model_id, const char* weights_path, const std::int64_t* shape,
                      std::size_t rank, const float* values, std::size_t count,
                      OutputSink output_sink, TextSink failure) {
    const std::unique_ptr<networks::Network> network =
        built_network(model_id, weights_path, failure);
    if (network == nullptr) return Status::failed;
    const c10::InferenceMode inference;
    torch::Tensor input = torch::empty(c10::IntArrayRef(shape, rank), torch::kFloat32);
    if (static_cast<std::size_t>(input.numel()) != count) {
        write(failure, "the input array holds every value");
        return Status::broken_contract;
    }
    if (count > 0) std::memcpy(input.data_ptr<float>(), values, count * sizeof(float));
    const torch::Tensor output = network->forward(input).contiguous();
    return hand_over(output, output_sink, failure);
}

Status run_network(const char* model_id, const char* weights_path, const std::int64_t* shape,
                   std::size_t rank, const float* values, std::size_t count, OutputSink output,
                   TextSink failure) {
    try {
        return run_network_in(model_id, weights_path, shape, rank, values, count, output, failure);
    } catch (const std::exception& exception) {
        write(failure, exception_text(exception));
    } catch (...) {
        write(failure, k_no_description);
    }
    return Status::failed;
}

Status predict_in(const ModelHandle& model, MemoryHandle* memory, const char* input_name,
                  const std::int64_t* shape, std::size_t rank, const float* values,
                  std::size_t count, const char* output_name, bool single_output,
                  OutputSink output_sink, TextSink failure) {
    const ActivePool active(memory != nullptr ? memory->pool.get() : nullptr);
    const c10::InferenceMode inference;
    torch::Tensor array;
    try {
        array = torch::empty(c10::IntArrayRef(shape, rank),
                             torch::TensorOptions().dtype(torch::kFloat32));
    } catch (const std::exception& exception) {
        write(failure, "the input array could not be allocated: " + exception_text(exception));
        return Status::failed;
    }
    const std::size_t byte_count = count * sizeof(float);
    if (array.nbytes() < byte_count) {
        write(failure, "the input array holds every value");
        return Status::broken_contract;
    }
    if (byte_count > 0) std::memcpy(array.data_ptr<float>(), values, byte_count);

    std::optional<torch::Tensor> output;
    if (model.network != nullptr) {
        // A network has one output.
        output = model.network->forward(array);
    } else {
        const std::unordered_map<std::string, c10::IValue> arguments{{input_name, array}};
        const c10::IValue result = (*model.method)({}, arguments);
        if (result.isTensor() && single_output) {
            output = result.toTensor();
        } else if (result.isGenericDict()) {
            for (const auto& entry : result.toGenericDict()) {
                if (entry.key().isString() && entry.key().toStringRef() == output_name &&
                    entry.value().isTensor()) {
                    output = entry.value().toTensor();
                }
            }
        }
    }
    if (!output || !output->defined() || output->layout() != torch::kStrided ||
        !output->device().is_cpu()) {
        write(failure,
              std::string("the prediction has no multi-array output named ") + output_name);
        return Status::failed;
    }
    if (output->scalar_type() != torch::kFloat32) {
        write(failure, std::string("the output ") + output_name + " is not float32");
        return Status::failed;
    }
    return hand_over(*output, output_sink, failure);
}

// Hands a float32 CPU tensor to the sink through its strides.
Status hand_over(const torch::Tensor& tensor, OutputSink output_sink, TextSink failure) {
    const torch::Tensor* output = &tensor;
    const std::vector<std::int64_t> sizes(output->sizes().begin(), output->sizes().end());
    const std::vector<std::int64_t> strides(output->strides().begin(), output->strides().end());
    const OutputView view{
        .data = static_cast<const float*>(output->data_ptr()),
        .shape = sizes.data(),
        .strides = strides.data(),
        .rank = sizes.size(),
        .storage_count = static_cast<std::int64_t>(output->storage().nbytes() / sizeof(float)) -
                         output->storage_offset(),
        .contiguous = output->is_contiguous(),
    };
    if (!output_sink.read(output_sink.context, view)) {
        write(failure, "the output array could not be allocated");
        return Status::failed;
    }
    return Status::ok;
}

Status predict(const ModelHandle* model, MemoryHandle* memory, const char* input_name,
               const std::int64_t* shape, std::size_t rank, const float* values, std::size_t count,
               const char* output_name, bool single_output, OutputSink output, TextSink failure) {
    try {
        return predict_in(*model, memory, input_name, shape, rank, values, count, output_name,
                          single_output, output, failure);
    } catch (const std::exception& exception) {
        write(failure, exception_text(exception));
    } catch (...) {
        write(failure, k_no_description);
    }
    return Status::failed;
}

constexpr Table k_table{
    .interface_version = k_interface_version,
    .library_version = TORCH_VERSION,
    .prepare = &prepare,
    .thread_counts = &thread_counts,
    .load = &load,
    .load_network = &load_network,
    .release_model = &release_model,
    .create_memory = &create_memory,
    .release_memory = &release_memory,
    .predict = &predict,
    .run_network = &run_network,
};

}  // namespace
}  // namespace palomir::ai::plugin

extern "C" const palomir::ai::plugin::Table* palomir_inference_plugin() {
    return &palomir::ai::plugin::k_table;
}
