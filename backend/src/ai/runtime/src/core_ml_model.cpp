// Models are run by the inference plugin, which the first load opens; this
// file checks every request against the model's description before it reaches
// the plugin, and reads the plugin's output.

#include "palomir/ai/core_ml_model.hpp"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inference_plugin_table.hpp"
#include "palomir/ai/inference_plugin.hpp"
#include "palomir/ai/model_cache.hpp"
#include "palomir/ai/model_description.hpp"
#include "palomir/foundation/check.hpp"
#include "text_sink.hpp"

namespace palomir::ai {
namespace {

constexpr std::string_view k_module_file = "model.pt";
constexpr std::string_view k_default_method = "forward";

// The first load of an installed model checks the cache key, once per process
// whatever the outcome.
void check_cache_key_once(const CoreMLCacheLock& lock, const std::filesystem::path& models) {
    // Threads that arrive during the first check wait in `call_once` until it is done, so none
    // goes on to load with the check half made.
    static std::once_flag once;
    std::call_once(once, [&] { update_core_ml_cache_key(lock, models); });
}

// Builds the one error that both kinds of load report. The detail "function" is there only when
// the caller named a function.
Error load_failed(const std::filesystem::path& path, std::string_view function,
                  std::string reason) {
    Error error(ErrorCode::model_load_failed, "the model runtime could not load the model");
    error.with_detail("path", path.string()).with_detail("reason", std::move(reason));
    if (!function.empty()) error.with_detail("function", std::string(function));
    return error;
}

// Multiplies the extents: {1, 3, 512, 512} gives 786432, an empty shape gives 1 (a single value),
// and a zero extent gives 0. A negative extent or a product beyond 64 bits clears `valid` and
// returns -1.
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

// The runtime's side of a memory: the plugin's blocks, made at the first
// prediction that uses them (the plugin may not be loaded before).
class PredictionMemory::Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { close(); }

    // The plugin's memory, made now if it is not yet; null when memory is short.
    plugin::MemoryHandle* handle(const plugin::Table& table) {
        // A creation that failed leaves the handle null, so the next prediction tries again. The
        // table is kept because `close` has to release the memory through the plugin that made it.
        if (handle_ == nullptr) {
            handle_ = table.create_memory();
            table_ = &table;
        }
        return handle_;
    }

    // The owner is gone: the plugin frees what is kept, and blocks still in
    // use when their prediction ends.
    void close() {
        // Clearing the handle makes a second call harmless: the owner closes the pool, and the
        // pool's destructor closes it again.
        if (handle_ != nullptr) table_->release_memory(handle_);
        handle_ = nullptr;
    }

  private:
    const plugin::Table* table_ = nullptr;
    plugin::MemoryHandle* handle_ = nullptr;
};

// Only the empty pool is made here; the plugin is not touched.
PredictionMemory::PredictionMemory() : pool_(std::make_shared<Pool>()) {}

// Leaves `other` without a pool, which is why the destructor and the assignment test for null and
// `predict` refuses such a memory.
PredictionMemory::PredictionMemory(PredictionMemory&& other) noexcept = default;

// The memory held so far is released before the other's pool is taken over. Without the self test,
// assigning a memory to itself would close its own pool.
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

// A loaded model together with all that a prediction needs to check a request and word an error.
// It owns the plugin's handle and releases it once, so it is not copied; `CoreMLModel` objects
// share it through a pointer to const.
class CoreMLModel::Impl {
  public:
    Impl(const plugin::Table& table, plugin::ModelHandle* model, ModelDescription description,
         std::string text, bool network)
        : table(table),
          model(model),
          description(std::move(description)),
          text(std::move(text)),
          network(network) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { table.release_model(model); }

    // The message is put together before `reason` is moved into the details; the other way round
    // it would lose its text.
    Error inference_error(std::string reason) const {
        std::string message = "the model's prediction failed: " + reason;
        return Error(ErrorCode::model_inference_failed, std::move(message))
            .with_detail("model", text)
            .with_detail("reason", std::move(reason));
    }

    // Held by reference: the table must outlive the model, whose destructor still calls through
    // it.
    const plugin::Table& table;
    plugin::ModelHandle* model;
    ModelDescription description;
    // The package path, with " (<function>)" when a function was chosen: the
    // detail "model" of prediction errors.
    std::string text;
    // A network of the registry rather than a TorchScript module.
    bool network;
};

namespace {

// Copies a strided float array of the plugin into row-major order.
Tensor read_output(const plugin::OutputView& output);

}  // namespace

// Each of the units maps to the CPU. With no default case in the switch, the compiler can point
// out a new enumerator that is not handled; a value outside the enumeration falls through to the
// check.
std::string_view compute_device(ComputeUnits units) {
    switch (units) {
        case ComputeUnits::cpu_only:
        case ComputeUnits::cpu_and_gpu:
        case ComputeUnits::cpu_and_neural_engine:
        case ComputeUnits::all:
            return "cpu";
    }
    PALOMIR_CHECK(false, "every ComputeUnits value maps to a device");
    return {};
}

namespace {

// A path ending in a slash has no filename, and its parent is the folder itself: "a/b/" gives
// "a/b". Without this, `parent_path` on the result would stay in the same folder.
std::filesystem::path package_folder(const std::filesystem::path& compiled_model) {
    return compiled_model.has_filename() ? compiled_model : compiled_model.parent_path();
}

// FILE_MISSING when the package folder does not exist; checked before the
// cache's lock is taken, so that a missing package leaves the key file alone.
std::optional<Error> missing_package(const std::filesystem::path& compiled_model) {
    std::error_code status_error;
    // A status that cannot be read, such as for lack of permission, is reported as missing too,
    // without an exception.
    const auto status = std::filesystem::status(compiled_model, status_error);
    if (status_error || !std::filesystem::exists(status)) {
        return Error(ErrorCode::file_missing, "the compiled model does not exist")
            .with_detail("path", compiled_model.string());
    }
    return std::nullopt;
}

// The plugin, opened if it is not yet, with the cache key checked for an
// installed model.
Result<const plugin::Table*> open_for_load(const std::filesystem::path& compiled_model,
                                           std::string_view function, const CoreMLCacheLock& lock) {
    const auto opened = detail::inference_plugin();
    if (!opened) {
        const auto reason = opened.error().details().find("reason");
        return load_failed(compiled_model, function, std::get<std::string>(reason->second));
    }
    // The folder above the package is the installed model, and the one above that holds all
    // models. For "models/x/net" the record is looked for at "models/x/install.txt" and the key is
    // checked for "models".
    const std::filesystem::path installed = package_folder(compiled_model).parent_path();
    std::error_code record_error;
    // A package with no install record beside it, such as one loaded straight from a build folder,
    // leaves the cache key alone.
    if (std::filesystem::is_regular_file(installed / "install.txt", record_error)) {
        check_cache_key_once(lock, installed.parent_path());
    }
    return opened.value();
}

// The prediction errors' "model": the package path, with " (<function>)"
// when a function was chosen.
std::string model_text(const std::filesystem::path& compiled_model, std::string_view function) {
    std::string text = compiled_model.string();
    if (!function.empty()) text += " (" + std::string(function) + ")";
    return text;
}

// What the manifest says of a network's one input and output.
ModelDescription network_description(const ModelManifest& model) {
    constexpr std::int64_t k_largest_side = 8192;
    const auto channels = static_cast<std::int64_t>(model.input.channels);
    // The default side is the manifest's first tile size, or 512 when it lists none.
    const std::int64_t side =
        model.input.tile_sizes.empty() ? 512 : std::int64_t{model.input.tile_sizes.front()};
    // Each range starts at `location` and reaches `length` further, both ends included: a length
    // of 0 fixes the batch to 1 and the channels to the manifest's count, while a side may run
    // from 1 to 1 + 8191 = 8192. The four ranges follow the order of `shape`, which is the default
    // shape named in mismatch errors.
    ShapeConstraint constraint{
        .kind = ShapeConstraintKind::range,
        .shape = {1, channels, side, side},
        .enumerated_shapes = {},
        .ranges = {{.location = 1, .length = 0},
                   {.location = channels, .length = 0},
                   {.location = 1, .length = k_largest_side - 1},
                   {.location = 1, .length = k_largest_side - 1}},
    };
    return ModelDescription{
        .inputs = {InputDescription{.name = std::string(model.input.name),
                                    .constraint = std::move(constraint)}},
        .outputs = {std::string(model.output.name)},
    };
}

}  // namespace

// Chooses between the two kinds of model by what the package holds: with a description file it is
// a TorchScript module and goes to the other overload, without one it is a network that the plugin
// builds by the model's id and fills from the first weights file.
Result<CoreMLModel> CoreMLModel::load(const ModelManifest& model,
                                      const std::filesystem::path& compiled_model,
                                      std::string_view function) {
    const std::filesystem::path folder = package_folder(compiled_model);
    std::error_code error;
    // An error while looking counts as "no description", and the path check that follows then
    // reports a package that is missing.
    if (std::filesystem::exists(folder / k_model_description_file, error)) {
        return load(compiled_model, model.compute_units, function);
    }
    if (std::optional<Error> missing = missing_package(compiled_model)) return std::move(*missing);
    // Held until the function returns, so it covers both the key check and the plugin's reading of
    // the weights.
    const CoreMLCacheLock lock(false);
    Result<const plugin::Table*> opened = open_for_load(compiled_model, function, lock);
    if (!opened) return std::move(opened).error();
    const plugin::Table& table = *opened.value();
    // Must come before `front()` below, which is undefined on an empty list.
    if (model.files.empty()) {
        return load_failed(compiled_model, function, "the model has no weights file");
    }
    // A string of its own gives the plugin the null-terminated text that it takes.
    const std::string id(model.id);
    const std::filesystem::path weights = folder / model.files.front().path;
    std::string failure;
    plugin::ModelHandle* handle =
        table.load_network(id.c_str(), weights.c_str(), detail::text_sink(failure));
    // A null handle is the plugin's sign of failure; the reason has by then been written into
    // `failure` through the sink.
    if (handle == nullptr) return load_failed(compiled_model, function, std::move(failure));
    // Every function of the model is this one network: its errors name the
    // package alone.
    return CoreMLModel(std::make_shared<const Impl>(table, handle, network_description(model),
                                                    model_text(compiled_model, ""), true));
}

// Loads a TorchScript module. The function named by the caller becomes the method that the plugin
// runs, "forward" when the name is empty.
Result<CoreMLModel> CoreMLModel::load(const std::filesystem::path& compiled_model,
                                      ComputeUnits units, std::string_view function) {
    const std::string device(compute_device(units));
    const std::string method_name(function.empty() ? k_default_method : function);
    if (std::optional<Error> missing = missing_package(compiled_model)) return std::move(*missing);
    const CoreMLCacheLock lock(false);
    Result<const plugin::Table*> opened = open_for_load(compiled_model, function, lock);
    if (!opened) return std::move(opened).error();
    const plugin::Table& table = *opened.value();
    const std::filesystem::path folder = package_folder(compiled_model);

    // Read before the module is loaded, so a bad description costs no load and leaves no handle to
    // release.
    auto description = read_model_description_file(folder / k_model_description_file);
    if (!description) {
        const Error& error = description.error();
        const auto reason = error.details().find("reason");
        return load_failed(compiled_model, function,
                           error.message() + ": " + std::get<std::string>(reason->second));
    }
    std::string failure;
    plugin::ModelHandle* model = table.load((folder / k_module_file).c_str(), device.c_str(),
                                            method_name.c_str(), detail::text_sink(failure));
    if (model == nullptr) return load_failed(compiled_model, function, std::move(failure));
    // From here on the handle belongs to the Impl. The error text uses `function` as the caller
    // gave it, so a default "forward" is not shown.
    return CoreMLModel(std::make_shared<const Impl>(table, model, std::move(*description),
                                                    model_text(compiled_model, function), false));
}

CoreMLModel::CoreMLModel(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
CoreMLModel::CoreMLModel(CoreMLModel&& other) noexcept = default;
CoreMLModel& CoreMLModel::operator=(CoreMLModel&& other) noexcept = default;
CoreMLModel::~CoreMLModel() = default;

// The way in for the other methods: it turns use after a move into a failed check rather than a
// null dereference.
const CoreMLModel::Impl& CoreMLModel::impl() const {
    PALOMIR_CHECK(impl_ != nullptr, "a model is used only while it has not been moved from");
    return *impl_;
}

// Shares the loaded network instead of loading it again: the copy points to the same Impl, and the
// plugin's handle is released when the last holder goes. A TorchScript module gives nothing, as
// its handle was loaded for one chosen method.
std::optional<CoreMLModel> CoreMLModel::shared_network() const {
    if (!impl().network) return std::nullopt;
    return CoreMLModel(impl_);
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

// Both forms of `predict` end here, with a null `memory` for the one without kept blocks. Names,
// shape and element count are checked first, in that order, and reported as invalid arguments;
// what fails after that is an inference error or a failed check.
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
    // The plugin is given a bare pointer with a count, so the values must fill the shape exactly:
    // {1, 3, 2, 2} needs 12. `cmp_equal` compares the signed count with the unsigned size without
    // a conversion.
    if (!countable || !std::cmp_equal(count, input.values.size())) {
        return invalid_argument("input", "element count mismatch",
                                "input holds " + std::to_string(input.values.size()) +
                                    " values for shape " + shape_text(input.shape));
    }

    // Stays null when the caller brought no memory, and is passed to the plugin as such.
    plugin::MemoryHandle* kept = nullptr;
    if (memory != nullptr) {
        kept = memory->pool_->handle(model.table);
        if (kept == nullptr) {
            return model.inference_error("the prediction memory could not be allocated");
        }
    }
    // Where the sink's callback leaves its result; `done` tells an output that was handed over
    // from one that never came.
    struct Read {
        Tensor tensor;
        bool done = false;
    } read;
    const plugin::OutputSink output{
        .context = &read,
        .read =
            [](void* context, const plugin::OutputView& view) {
                auto& into = *static_cast<Read*>(context);
                try {
                    into.tensor = read_output(view);
                    // Set after the copy, so an exception in `read_output` leaves it false.
                    into.done = true;
                } catch (...) {
                    // Short of memory: no exception may cross into the plugin.
                    return false;
                }
                return true;
            },
    };
    std::string failure;
    const plugin::Status status = model.table.predict(
        model.model, kept, input_name.c_str(), input.shape.data(), input.shape.size(),
        input.values.data(), input.values.size(), output_name.c_str(),
        model.description.outputs.size() == 1, output, detail::text_sink(failure));
    // A broken contract means that this side called the plugin wrongly despite the checks above,
    // so it is treated as a programming error and not returned to the caller.
    PALOMIR_CHECK(status != plugin::Status::broken_contract, failure);
    if (status != plugin::Status::ok) return model.inference_error(std::move(failure));
    PALOMIR_CHECK(read.done, "a successful prediction hands its output over");
    return std::move(read.tensor);
}

namespace {

// Copies the plugin's array into a tensor that owns its values, so nothing refers to the view
// afterwards. Strides count floats, not bytes, and may leave gaps between rows.
Tensor read_output(const plugin::OutputView& output) {
    Tensor tensor;
    tensor.shape.assign(output.shape, output.shape + output.rank);
    const std::vector<std::int64_t> strides(output.strides, output.strides + output.rank);
    bool countable = false;
    const std::int64_t output_count = element_count(tensor.shape, countable);
    PALOMIR_CHECK(output_count >= 0 && strides.size() == tensor.shape.size(),
                  "an output array has valid strides");
    // An empty output is done here. Further on, an extent of 0 would give a span of -1 step and
    // fail the bounds check.
    if (output_count == 0) return tensor;

    // The storage seen from the tensor's first element on.
    const float* storage = output.data;
    const std::int64_t storage_count = output.storage_count;

    // Every element's offset lies between the sums of the negative and of the
    // positive steps, so checking those two bounds checks every element.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    for (std::size_t d = 0; d < strides.size(); ++d) {
        // The distance from the first to the last index of this dimension; an extent of 1 adds
        // nothing whatever its stride. For shape {2, 3} with strides {4, 1} the spans are 4 and 2,
        // so the highest offset is 6 and the storage must hold at least 7 floats.
        const std::int64_t span = (tensor.shape[d] - 1) * strides[d];
        (span < 0 ? lowest : highest) += span;
    }
    // `lowest` starts at 0 and can only fall, so this also refuses a negative stride on a
    // dimension longer than 1.
    PALOMIR_CHECK(lowest >= 0 && highest < storage_count,
                  "an output element lies inside the array storage");

    if (tensor.shape.empty() || output.contiguous) {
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
    // Holds one counter for each dimension but the last. For a single dimension it is empty, and
    // the loop below makes one run.
    std::vector<std::int64_t> index(last, 0);
    std::int64_t offset = 0;
    float* out = tensor.values.data();
    // `run` is not zero here, since an empty output has already returned, so the loop moves on
    // each time.
    for (std::int64_t done = 0; done < output_count; done += run) {
        // With a step of 1 the run lies together in storage and is copied as a block; otherwise it
        // is gathered value by value.
        if (step == 1) {
            std::memcpy(out, storage + offset, static_cast<std::size_t>(run) * sizeof(float));
            out += run;
        } else {
            for (std::int64_t j = 0; j < run; ++j) *out++ = storage[offset + j * step];
        }
        // Steps the innermost outer dimension and carries when it is full. With shape {2, 3} and
        // strides {4, 1}, the first run starts at offset 0 and the second at 4; after that the
        // index reaches 2, the offset goes from 8 back to 0, and the outer loop ends with 6 values
        // copied.
        for (std::size_t d = last; d-- > 0;) {
            ++index[d];
            offset += strides[d];
            if (index[d] < tensor.shape[d]) break;
            // Takes back all the steps made in this dimension before the next one out advances, so
            // `offset` stays the sum of index times stride.
            offset -= index[d] * strides[d];
            index[d] = 0;
        }
    }
    return tensor;
}

}  // namespace
}  // namespace palomir::ai
