/*
 * Checks an installed network by running it on a stored input and comparing the output with a
 * stored reference. Both tensors are raw float files in a folder named after the model, and their
 * sizes must match the shapes in the manifest before anything is run. The network passes if its
 * largest and its mean absolute difference stay within the manifest's two tolerances. The check is
 * handed out as a callable that owns its folder path.
 */
#include "palomir/ai/network_self_test.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "inference_plugin_table.hpp"
#include "network_run.hpp"
#include "palomir/ai/carried_models.hpp"
#include "palomir/ai/inference_plugin.hpp"

namespace palomir::ai {
namespace {

Error self_test_error(const ModelManifest& model, std::string reason) {
    return Error(ErrorCode::model_inference_failed,
                 "the model " + std::string(model.id) + " does not pass its self-test")
        .with_detail("model_id", std::string(model.id))
        .with_detail("reason", std::move(reason));
}

std::int64_t value_count(const SelfTestTensor& tensor) {
    std::int64_t count = 1;
    for (const std::int64_t extent : tensor.shape) {
        // The -1 marks a shape that is refused; the caller must test for it before using the count
        // as a size.
        if (extent <= 0 || extent > (std::int64_t{1} << 24)) return -1;
        count *= extent;
    }
    return count;
}

// The values of `tensor`, or why they cannot be read.
Result<std::vector<float>> read_tensor(const ModelManifest& model,
                                       const std::filesystem::path& folder,
                                       const SelfTestTensor& tensor) {
    const std::filesystem::path path = folder / model.id / tensor.file;
    const std::int64_t count = value_count(tensor);
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // The order matters: on an error the size means nothing, and a negative count would turn into
    // a huge unsigned one. A shape of 1 x 3 x 8 x 8 needs 192 values, so exactly 768 bytes.
    if (error || count < 0 || bytes != static_cast<std::uintmax_t>(count) * sizeof(float)) {
        return self_test_error(model, fmt::format("the self-test tensor {} is missing or not of "
                                                  "its shape",
                                                  path.string()));
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    std::ifstream stream(path, std::ios::binary);
    // The bytes are taken as floats in the machine's own byte order, without conversion. A file
    // that became shorter since its size was read fails here.
    if (!stream.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(bytes))) {
        return self_test_error(model, "the self-test tensor " + path.string() + " is unreadable");
    }
    return values;
}

Status run_self_test(const ModelManifest& model, const std::filesystem::path& package,
                     const std::filesystem::path& folder) {
    // Entry 0 is the input and entry 1 the reference, and the first model file holds the weights,
    // so all three must exist before they are indexed.
    if (model.self_test.size() < 2 || model.files.empty()) {
        return self_test_error(model, "the registry holds no self-test reference");
    }
    const SelfTestTensor& input_tensor = model.self_test[0];
    const SelfTestTensor& reference_tensor = model.self_test[1];
    Result<std::vector<float>> input = read_tensor(model, folder, input_tensor);
    if (!input.ok()) return std::move(input).error();
    Result<std::vector<float>> reference = read_tensor(model, folder, reference_tensor);
    if (!reference.ok()) return std::move(reference).error();

    Result<const plugin::Table*> table = detail::inference_plugin();
    if (!table.ok()) return std::move(table).error();

    detail::NetworkOutput read;
    std::string failure;
    const plugin::Status status = detail::run_registered_network(
        **table, std::string(model.id), (package / model.files.front().path).string(),
        input_tensor.shape, *input, read, failure);
    if (status != plugin::Status::ok) return self_test_error(model, std::move(failure));

    // Equal shapes are what lets the loop below index the reference with the output's positions.
    if (read.shape !=
        std::vector<std::int64_t>(reference_tensor.shape.begin(), reference_tensor.shape.end())) {
        return self_test_error(model, "the network's output is not of the reference's shape");
    }
    double largest = 0;
    double sum = 0;
    for (std::size_t i = 0; i < read.values.size(); ++i) {
        const double difference = std::abs(double(read.values[i]) - double((*reference)[i]));
        // A NaN never passes.
        if (!(difference <= largest)) largest = std::isnan(difference) ? INFINITY : difference;
        // Differences of 0.001 and 0.003 give a largest of 0.003 and a mean of 0.002. A NaN
        // spreads through the sum, and the infinity it puts into `largest` is not lowered by later
        // values.
        sum += difference;
    }
    const double mean = read.values.empty() ? 0 : sum / double(read.values.size());
    // Negated comparisons again, so a NaN mean fails instead of slipping through.
    if (!(largest <= model.tolerances[0]) || !(mean <= model.tolerances[1])) {
        return self_test_error(
            model, fmt::format("the network's output differs from the reference by up to {:.3g} "
                               "(mean {:.3g}) where {:.3g} (mean {:.3g}) is allowed",
                               largest, mean, model.tolerances[0], model.tolerances[1]));
    }
    return Status();
}

}  // namespace

std::filesystem::path carried_self_test_directory() {
    const std::filesystem::path models = carried_models_directory();
    if (models.empty()) return {};
    // The folder is a sibling of the models' own. No models folder gives an empty path, not a
    // relative "self-test".
    return models.parent_path() / "self-test";
}

NetworkCheck network_self_test(std::filesystem::path folder) {
    // The folder is moved into the callable, which may therefore outlive this call.
    return [folder = std::move(folder)](const ModelManifest& model,
                                        const std::filesystem::path& package,
                                        const CancellationToken& token) -> Status {
        // Cancellation is looked at once, before the files are read; a run that has started goes
        // on to its end.
        if (token.is_cancelled()) {
            return Error(ErrorCode::cancelled, "the installation was cancelled");
        }
        return run_self_test(model, package, folder);
    };
}

}  // namespace palomir::ai
