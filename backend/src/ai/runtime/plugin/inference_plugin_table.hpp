#pragma once

// The table through which the runtime reaches the inference plugin, the shared
// object that alone links LibTorch: loading LibTorch costs every program that
// links the runtime half a second and 165 MB at start-up (its libraries pull
// in hundreds of others and register thousands of operators), so the runtime
// loads the plugin only when the first model is loaded.
//
// Only plain types cross the table, and no exception does: every function
// catches what LibTorch throws and answers a status with a reason. The plugin
// links nothing of the backend, so the runtime's contract checks and errors
// stay on the runtime's side.
//
// Threads: `prepare` runs once, before any other function. A model and a
// memory are used by one thread at a time; distinct ones on any threads.

#include <cstddef>
#include <cstdint>

namespace palomir::ai::plugin {

// Raised whenever the table or the meaning of a function changes: the runtime
// refuses a plugin of another version.
inline constexpr std::uint32_t k_interface_version = 4;

// The name of the plugin's one exported function, `palomir_inference_plugin`.
inline constexpr const char* k_table_symbol = "palomir_inference_plugin";

// A loaded model, a TorchScript module and its method or a network of the
// registry on its published weights; released by `release_model`.
struct ModelHandle;
// The blocks kept between the predictions of one `PredictionMemory`; released
// by `release_memory`, after which blocks still in use are freed when their
// prediction ends.
struct MemoryHandle;

enum class Status : std::int32_t {
    ok = 0,
    failed = 1,           // the reason says why
    broken_contract = 2,  // the reason states the invariant that did not hold
};

// Receives a text (a reason); the text lives only during the call.
struct TextSink {
    void* context;
    void (*write)(void* context, const char* text, std::size_t size);
};

// An output array as LibTorch holds it: `data` points at its first element,
// `storage_count` values of storage follow it, and element i of dimension d is
// `strides[d] * i` values further. It lives only during the call.
struct OutputView {
    const float* data;
    const std::int64_t* shape;
    const std::int64_t* strides;
    std::size_t rank;
    std::int64_t storage_count;
    bool contiguous;  // dense row-major storage
};

// Receives the output of a prediction; answers false when it could not take
// it (no memory), which fails the prediction.
struct OutputSink {
    void* context;
    bool (*read)(void* context, const OutputView& output);
};

struct Table {
    std::uint32_t interface_version;
    // The LibTorch version the plugin was compiled against ("1.13.0").
    const char* library_version;

    // Sets LibTorch's intra-op and inter-op thread counts (each at least 1)
    // and installs the allocator that serves `MemoryHandle`s. All belong to
    // the process and are unsafe to change while LibTorch works: only the
    // first call sets them.
    Status (*prepare)(std::uint32_t intra_op_threads, std::uint32_t inter_op_threads,
                      TextSink failure);
    // The thread counts LibTorch runs with.
    void (*thread_counts)(std::uint32_t* intra_op_threads, std::uint32_t* inter_op_threads);

    // Loads the TorchScript module at `module_path` for `device` and finds its
    // method `method`; null on failure, with the reason written to `failure`.
    ModelHandle* (*load)(const char* module_path, const char* device, const char* method,
                         TextSink failure);
    // Builds the network the registry has for `model_id` (plugin/networks) on
    // the published weights at `weights_path`, read with the registry's
    // entry; null on failure (no such network, weights that cannot be read or
    // do not fit), with the reason written to `failure`.
    ModelHandle* (*load_network)(const char* model_id, const char* weights_path, TextSink failure);
    void (*release_model)(ModelHandle* model);

    // Null when memory is short.
    MemoryHandle* (*create_memory)();
    void (*release_memory)(MemoryHandle* memory);

    // Runs `model` in inference mode on the `count` values of `shape`, passed
    // as the argument `input_name`, and hands the output `output_name` to
    // `output`: the method's only result when `single_output`, else that entry
    // of the dictionary it returns. A network has one input and one output,
    // whatever their names. With a `memory`, the prediction's large
    // blocks are taken from and kept in it.
    Status (*predict)(const ModelHandle* model, MemoryHandle* memory, const char* input_name,
                      const std::int64_t* shape, std::size_t rank, const float* values,
                      std::size_t count, const char* output_name, bool single_output,
                      OutputSink output, TextSink failure);

    // Builds the network the registry has for `model_id` (plugin/networks)
    // on the published weights at `weights_path`, runs it once in inference
    // mode on the `count` values of `shape` and hands its output to `output`.
    // The self-test of an installation: one run, nothing kept.
    Status (*run_network)(const char* model_id, const char* weights_path, const std::int64_t* shape,
                          std::size_t rank, const float* values, std::size_t count,
                          OutputSink output, TextSink failure);
};

}  // namespace palomir::ai::plugin

extern "C" {
// The plugin's table; lives as long as the plugin is loaded.
const palomir::ai::plugin::Table* palomir_inference_plugin();
}
