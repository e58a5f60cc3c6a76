#pragma once

// The backend's one handle on a model: a model package (a folder holding the
// TorchScript module "model.pt" and its description "model.json") loaded by
// the inference library for the CPU. It lists the model's input and output
// names and runs one prediction on a dense float tensor, checking names,
// shapes, element counts and element types first.
//
// Loading takes the lock of the model cache's key file and, once per process,
// checks that key (model_cache.hpp).
//
// Threads: a model is loaded and run on the thread that calls it (the baker's
// inference thread); it has no lock of its own, so one model is used by one
// thread at a time. Loads may run on any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/ai/compute_units.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

// A dense array of 32-bit floats. A well-formed tensor holds exactly the
// product of `shape` values; an empty shape stands for one value.
struct Tensor {
    std::vector<std::int64_t> shape;  // outermost dimension first
    std::vector<float> values;        // row-major: the last dimension varies fastest

    friend bool operator==(const Tensor&, const Tensor&) = default;
};

// The device the inference library runs a model of these compute units on:
// "cpu" for every value, as this build has no other. A value outside the
// enumeration is a contract failure.
std::string_view compute_device(ComputeUnits units);

// Working memory shared by a series of predictions. The inference library
// allocates its large buffers afresh in every prediction, and the C library
// hands buffers of tens of megabytes back to the system when they are freed,
// so each prediction would fault its working memory in again page by page.
// A prediction run with a `PredictionMemory` keeps its large buffers here when
// it frees them, and the next prediction that asks for the same size gets one
// back: predictions of equal shapes (the tiles of a tiled run) need no new
// memory after the first. It keeps what the last prediction used (a buffer
// that the next prediction does not ask for again is freed when the one after
// begins), and returns everything when it is destroyed; buffers still in use
// then are freed when their prediction ends.
//
// Threads: the memory is used by one prediction at a time, like a model.
class PredictionMemory {
  public:
    PredictionMemory();
    PredictionMemory(PredictionMemory&& other) noexcept;
    PredictionMemory& operator=(PredictionMemory&& other) noexcept;
    ~PredictionMemory();

    class Pool;

  private:
    friend class CoreMLModel;

    std::shared_ptr<Pool> pool_;
};

class CoreMLModel {
  public:
    // Loads the package folder `compiled_model` for `units`. `function` names
    // the module's method to run ("tile_512", ...); empty means "forward".
    // A missing folder fails FILE_MISSING; a package that does not load (its
    // description unreadable, its module refused, no such method) fails
    // MODEL_LOAD_FAILED with the details "path", "reason" and, when a
    // function was named, "function".
    static Result<CoreMLModel> load(const std::filesystem::path& compiled_model, ComputeUnits units,
                                    std::string_view function);

    // Loads the installed model `model` from its package folder
    // `compiled_model`. An installed model holds its published weights (the
    // manifest's first file), on which the inference plugin builds the network
    // its registry has for the model's id; its description is the manifest's:
    // the input `model.input.name`, [1, input channels, height, width] for
    // any height and width from 1 to 8192, and the output
    // `model.output.name`. A folder holding a TorchScript module and its
    // description instead (as the tests and tools make) loads as by the
    // `load` above. A model without a network in the registry, or whose
    // weights cannot be read or do not fit its network, fails
    // MODEL_LOAD_FAILED with the plugin's reason ("no network is built for
    // the model <id>", ...); a missing folder FILE_MISSING.
    static Result<CoreMLModel> load(const ModelManifest& model,
                                    const std::filesystem::path& compiled_model,
                                    std::string_view function);

    CoreMLModel(CoreMLModel&& other) noexcept;
    CoreMLModel& operator=(CoreMLModel&& other) noexcept;
    ~CoreMLModel();

    // The names of the description's inputs and outputs, in byte order.
    std::vector<std::string> input_names() const;
    std::vector<std::string> output_names() const;

    // Runs the method on `input`, passed as the argument `input_name`, and
    // returns its output `output_name`: the method's only result when the
    // description lists one output, else that entry of the dictionary it
    // returns. Wrong names, shapes and value counts fail INVALID_ARGUMENT
    // before the model runs; the model's own failures, a missing output and
    // an output that is not float32 fail MODEL_INFERENCE_FAILED.
    Result<Tensor> predict(const std::string& input_name, const Tensor& input,
                           const std::string& output_name) const;

    // The same prediction, its large buffers taken from and kept in `memory`.
    Result<Tensor> predict(const std::string& input_name, const Tensor& input,
                           const std::string& output_name, PredictionMemory& memory) const;

    // An installed model's network runs the same whatever function is asked
    // for (it takes every size): the same loaded network again for another
    // function, its weights shared, not read again. Empty for a TorchScript
    // module, whose methods differ.
    std::optional<CoreMLModel> shared_network() const;

    class Impl;

  private:
    explicit CoreMLModel(std::shared_ptr<const Impl> impl);
    const Impl& impl() const;
    Result<Tensor> predict_with(const std::string& input_name, const Tensor& input,
                                const std::string& output_name, PredictionMemory* memory) const;

    // Shared only by the models of one network (shared_network).
    std::shared_ptr<const Impl> impl_;
};

}  // namespace palomir::ai
