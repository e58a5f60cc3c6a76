// The only file that includes the inference library's headers: they take long
// to compile, and nothing else needs them.

#include "palomir/ai/core_ml_model.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <ATen/Parallel.h>
#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>
#include <torch/script.h>
#include <torch/version.h>

#include "palomir/ai/model_cache.hpp"
#include "palomir/ai/model_description.hpp"
#include "palomir/foundation/check.hpp"

static_assert(std::string_view(TORCH_VERSION) == std::string_view(PALOMIR_LIBTORCH_VERSION),
              "the model cache key names the version of the inference library linked here");

namespace palomir::ai {
namespace {

constexpr std::string_view k_module_file = "model.pt";
constexpr std::string_view k_default_method = "forward";

// The text of an exception of the inference library, without the stack trace
// it carries.
std::string exception_text(const std::exception& exception) {
    if (const auto* library = dynamic_cast<const c10::Error*>(&exception)) {
        return library->what_without_backtrace();
    }
    return exception.what();
}

constexpr std::string_view k_no_description = "no error description";

// The intra-op thread count belongs to the process; setting it while work runs
// is unsafe, so it is set once, before the first model loads.
void set_intra_op_threads_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        at::set_num_threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    });
}

// The first load of an installed model checks the cache key, once per process
// whatever the outcome.
void check_cache_key_once(const CoreMLCacheLock& lock, const std::filesystem::path& models) {
    static std::once_flag once;
    std::call_once(once, [&] { update_core_ml_cache_key(lock, models); });
}

Error load_failed(const std::filesystem::path& path, std::string_view function, std::string reason) {
    Error error(ErrorCode::model_load_failed, "the model runtime could not load the model");
    error.with_detail("path", path.string()).with_detail("reason", std::move(reason));
    if (!function.empty()) error.with_detail("function", std::string(function));
    return error;
}

std::int64_t element_count(const std::vector<std::int64_t>& shape, bool& valid) {
    std::int64_t count = 1;
    valid = true;
    for (const std::int64_t extent : shape) {
        if (extent < 0 || __builtin_mul_overflow(count, extent, &count)) {
            valid = false;
            return -1;
        }
    }
    return count;
}

}  // namespace

// The large blocks kept between the predictions of one `PredictionMemory`,
// by size (the header excluded). A block not asked for again during the
// prediction after the one that returned it is freed when the next begins, so
// what is kept is what the last prediction used.
class PredictionMemory::Pool : public std::enable_shared_from_this<Pool> {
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

namespace {

// The pool of the prediction running on this thread, if it has one: the
// inference library has one allocator for the process, so the pool to use
// travels beside the call instead. Other threads, and this one outside such a
// prediction, allocate as before.
thread_local PredictionMemory::Pool* active_pool = nullptr;

class ActivePool {
public:
    explicit ActivePool(PredictionMemory::Pool* pool) : previous_(active_pool) {
        if (pool != nullptr) pool->begin_prediction();
        active_pool = pool;
    }
    ActivePool(const ActivePool&) = delete;
    ActivePool& operator=(const ActivePool&) = delete;
    ~ActivePool() { active_pool = previous_; }

private:
    PredictionMemory::Pool* previous_;
};

// Every block of the allocator below starts this far before the pointer it
// hands out, with a header saying whether a pool takes it back. The distance
// keeps the inference library's 64-byte alignment.
constexpr std::size_t k_header_bytes = 64;

// Smaller blocks come from the C library's heap, which reuses them well; the
// C library maps larger ones afresh on each allocation.
constexpr std::size_t k_smallest_kept_block = std::size_t{256} * 1024;

struct BlockHeader {
    std::shared_ptr<PredictionMemory::Pool> pool;  // empty: freed when released
    std::size_t size;
};
static_assert(sizeof(BlockHeader) <= k_header_bytes && alignof(BlockHeader) <= k_header_bytes);

// The inference library's CPU allocator while this runtime is linked: the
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
        std::shared_ptr<PredictionMemory::Pool> pool;
        if (active_pool != nullptr && size >= k_smallest_kept_block) {
            pool = active_pool->shared_from_this();
        }
        void* block = pool ? pool->take(size, k_header_bytes) : c10::alloc_cpu(size + k_header_bytes);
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
        const std::shared_ptr<PredictionMemory::Pool> pool = std::move(header->pool);
        const std::size_t size = header->size;
        header->~BlockHeader();
        if (pool) {
            pool->give_back(block, size);
        } else {
            c10::free_cpu(block);
        }
    }
};

// Replacing the library's allocator is not safe while it allocates, so it is
// done once, before the first model loads. Blocks allocated before keep their
// own deleters.
void install_keeping_allocator_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: tensors may be freed during the process's exit.
        static auto* const allocator = new KeepingAllocator();
        c10::SetCPUAllocator(allocator);
    });
}

}  // namespace

PredictionMemory::PredictionMemory() : pool_(std::make_shared<Pool>()) {}

PredictionMemory::PredictionMemory(PredictionMemory&& other) noexcept = default;

PredictionMemory& PredictionMemory::operator=(PredictionMemory&& other) noexcept {
    if (this != &other) {
        if (pool_) pool_->close();
        pool_ = std::move(other.pool_);
    }
    return *this;
}

PredictionMemory::~PredictionMemory() {
    if (pool_) pool_->close();
}

class CoreMLModel::Impl {
public:
    Impl(torch::jit::Module module, torch::jit::Method method, ModelDescription description,
         std::string text)
        : module(std::move(module)),
          method(std::move(method)),
          description(std::move(description)),
          text(std::move(text)) {}

    Error inference_error(std::string reason) const {
        return Error(ErrorCode::model_inference_failed, "the model's prediction failed: " + reason)
            .with_detail("model", text)
            .with_detail("reason", std::move(reason));
    }

    // Copies a strided float tensor into row-major order.
    Tensor read_output(const torch::Tensor& output) const;

    torch::jit::Module module;
    torch::jit::Method method;
    ModelDescription description;
    // The package path, with " (<function>)" when a function was chosen: the
    // detail "model" of prediction errors.
    std::string text;
};

std::string_view compute_device(ComputeUnits units) {
    switch (units) {
        case ComputeUnits::cpu_only:
        case ComputeUnits::cpu_and_gpu:
        case ComputeUnits::cpu_and_neural_engine:
        case ComputeUnits::all: return "cpu";
    }
    PALOMIR_CHECK(false, "every ComputeUnits value maps to a device");
    return {};
}

Result<CoreMLModel> CoreMLModel::load(const std::filesystem::path& compiled_model,
                                      ComputeUnits units, std::string_view function) {
    std::error_code status_error;
    const auto status = std::filesystem::status(compiled_model, status_error);
    if (status_error || !std::filesystem::exists(status)) {
        return Error(ErrorCode::file_missing, "the compiled model does not exist")
            .with_detail("path", compiled_model.string());
    }
    const std::string device(compute_device(units));
    const std::string method_name(function.empty() ? k_default_method : function);
    set_intra_op_threads_once();
    install_keeping_allocator_once();

    const CoreMLCacheLock lock(false);
    const std::filesystem::path folder =
        compiled_model.has_filename() ? compiled_model : compiled_model.parent_path();
    const std::filesystem::path installed = folder.parent_path();
    std::error_code record_error;
    if (std::filesystem::is_regular_file(installed / "install.txt", record_error)) {
        check_cache_key_once(lock, installed.parent_path());
    }

    auto description = read_model_description_file(folder / k_model_description_file);
    if (!description) {
        const Error& error = description.error();
        const auto reason = error.details().find("reason");
        return load_failed(compiled_model, function,
                           error.message() + ": " + std::get<std::string>(reason->second));
    }
    std::string failure;
    try {
        torch::jit::Module module =
            torch::jit::load((folder / k_module_file).string(), torch::Device(device));
        module.eval();
        std::optional<torch::jit::Method> method;
        if (auto found = module.find_method(method_name)) method.emplace(std::move(*found));
        if (!method) {
            return load_failed(compiled_model, function, "the model has no method " + method_name);
        }
        std::string text = compiled_model.string();
        if (!function.empty()) text += " (" + std::string(function) + ")";
        return CoreMLModel(std::make_unique<Impl>(std::move(module), std::move(*method),
                                                  std::move(*description), std::move(text)));
    } catch (const std::exception& exception) {
        failure = exception_text(exception);
    } catch (...) {
        failure = k_no_description;
    }
    return load_failed(compiled_model, function, std::move(failure));
}

CoreMLModel::CoreMLModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CoreMLModel::CoreMLModel(CoreMLModel&& other) noexcept = default;
CoreMLModel& CoreMLModel::operator=(CoreMLModel&& other) noexcept = default;
CoreMLModel::~CoreMLModel() = default;

const CoreMLModel::Impl& CoreMLModel::impl() const {
    PALOMIR_CHECK(impl_ != nullptr, "a model is used only while it has not been moved from");
    return *impl_;
}

std::vector<std::string> CoreMLModel::input_names() const {
    std::vector<std::string> names;
    for (const InputDescription& input : impl().description.inputs) names.push_back(input.name);
    return names;
}

std::vector<std::string> CoreMLModel::output_names() const { return impl().description.outputs; }

Result<Tensor> CoreMLModel::predict(const std::string& input_name, const Tensor& input,
                                    const std::string& output_name) const {
    return predict_with(input_name, input, output_name, nullptr);
}

Result<Tensor> CoreMLModel::predict(const std::string& input_name, const Tensor& input,
                                    const std::string& output_name,
                                    PredictionMemory& memory) const {
    PALOMIR_CHECK(memory.pool_ != nullptr,
                  "prediction memory is used only while it has not been moved from");
    return predict_with(input_name, input, output_name, &memory);
}

Result<Tensor> CoreMLModel::predict_with(const std::string& input_name, const Tensor& input,
                                         const std::string& output_name,
                                         PredictionMemory* memory) const {
    const Impl& model = impl();
    const InputDescription* described = model.description.find_input(input_name);
    if (described == nullptr) {
        return invalid_argument("input_name", "not a multi-array input of the model",
                                "the model has no multi-array input named " + input_name);
    }
    if (!model.description.has_output(output_name)) {
        return invalid_argument("output_name", "not a multi-array output of the model",
                                "the model has no multi-array output named " + output_name);
    }
    if (!accepts_shape(described->constraint, input.shape)) {
        return invalid_argument("input", "shape mismatch",
                                "input shape " + shape_text(input.shape) +
                                    " is not one the model accepts (" +
                                    shape_text(described->constraint.shape) + " by default)");
    }
    bool countable = false;
    const std::int64_t count = element_count(input.shape, countable);
    if (!countable || !std::cmp_equal(count, input.values.size())) {
        return invalid_argument("input", "element count mismatch",
                                "input holds " + std::to_string(input.values.size()) +
                                    " values for shape " + shape_text(input.shape));
    }

    std::string failure;
    const ActivePool active(memory != nullptr ? memory->pool_.get() : nullptr);
    try {
        const c10::InferenceMode inference;
        torch::Tensor array;
        try {
            array = torch::empty(input.shape, torch::TensorOptions().dtype(torch::kFloat32));
        } catch (const std::exception& exception) {
            return model.inference_error("the input array could not be allocated: " +
                                         exception_text(exception));
        }
        const std::size_t byte_count = input.values.size() * sizeof(float);
        const std::size_t size = array.nbytes();
        PALOMIR_CHECK(std::cmp_greater_equal(size, byte_count), "the input array holds every value");
        if (byte_count > 0) std::memcpy(array.data_ptr<float>(), input.values.data(), byte_count);

        const std::unordered_map<std::string, c10::IValue> arguments{{input_name, array}};
        const c10::IValue result = model.method({}, arguments);

        std::optional<torch::Tensor> output;
        if (result.isTensor() && model.description.outputs.size() == 1) {
            output = result.toTensor();
        } else if (result.isGenericDict()) {
            for (const auto& entry : result.toGenericDict()) {
                if (entry.key().isString() && entry.key().toStringRef() == output_name &&
                    entry.value().isTensor()) {
                    output = entry.value().toTensor();
                }
            }
        }
        if (!output || !output->defined() || output->layout() != torch::kStrided ||
            !output->device().is_cpu()) {
            return model.inference_error("the prediction has no multi-array output named " +
                                         output_name);
        }
        if (output->scalar_type() != torch::kFloat32) {
            return model.inference_error("the output " + output_name + " is not float32");
        }
        return model.read_output(*output);
    } catch (const std::exception& exception) {
        failure = exception_text(exception);
    } catch (...) {
        failure = k_no_description;
    }
    return model.inference_error(std::move(failure));
}

Tensor CoreMLModel::Impl::read_output(const torch::Tensor& output) const {
    Tensor tensor;
    tensor.shape.assign(output.sizes().begin(), output.sizes().end());
    const std::vector<std::int64_t> strides(output.strides().begin(), output.strides().end());
    bool countable = false;
    const std::int64_t output_count = element_count(tensor.shape, countable);
    PALOMIR_CHECK(output_count >= 0 && strides.size() == tensor.shape.size(),
                  "an output array has valid strides");
    if (output_count == 0) return tensor;

    // The storage seen from the tensor's first element on.
    const auto* storage = static_cast<const float*>(output.data_ptr());
    const std::int64_t storage_count =
        static_cast<std::int64_t>(output.storage().nbytes() / sizeof(float)) -
        output.storage_offset();

    // Every element's offset lies between the sums of the negative and of the
    // positive steps, so checking those two bounds checks every element.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    for (std::size_t d = 0; d < strides.size(); ++d) {
        const std::int64_t span = (tensor.shape[d] - 1) * strides[d];
        (span < 0 ? lowest : highest) += span;
    }
    PALOMIR_CHECK(lowest >= 0 && highest < storage_count,
                  "an output element lies inside the array storage");

    if (tensor.shape.empty() || output.is_contiguous()) {
        // Dense row-major storage (or one value): the walk below would visit
        // it in order.
        tensor.values.assign(storage, storage + output_count);
        return tensor;
    }
    tensor.values.resize(static_cast<std::size_t>(output_count));
    // The last dimension is copied in runs; the others advance like an odometer.
    const std::size_t last = tensor.shape.size() - 1;
    const std::int64_t run = tensor.shape[last];
    const std::int64_t step = strides[last];
    std::vector<std::int64_t> index(last, 0);
    std::int64_t offset = 0;
    float* out = tensor.values.data();
    for (std::int64_t done = 0; done < output_count; done += run) {
        if (step == 1) {
            std::memcpy(out, storage + offset, static_cast<std::size_t>(run) * sizeof(float));
            out += run;
        } else {
            for (std::int64_t j = 0; j < run; ++j) *out++ = storage[offset + j * step];
        }
        for (std::size_t d = last; d-- > 0;) {
            ++index[d];
            offset += strides[d];
            if (index[d] < tensor.shape[d]) break;
            offset -= index[d] * strides[d];
            index[d] = 0;
        }
    }
    return tensor;
}

}  // namespace palomir::ai
