/*
 * Builds a model package from TorchScript source and writes its JSON description beside it. The
 * parameters are registered before the source is compiled, because the source refers to them as
 * attributes of the module. The image description is the general one with a default shape and
 * ranges filled in.
 */
#include "test_models.hpp"

#include <fmt/format.h>
#include <torch/script.h>

#include <fstream>
#include <stdexcept>

namespace palomir::ai::testing {

void write_test_model(const std::filesystem::path& folder, std::string_view source,
                      std::string_view description, const std::vector<TestParameter>& parameters) {
    std::filesystem::create_directories(folder);
    torch::jit::Module module("TestModel");
    for (const TestParameter& parameter : parameters) {
        torch::Tensor tensor = torch::empty(parameter.shape, torch::kFloat32);
        // The copy below writes as many floats as were given into uninitialised memory sized by
        // the shape, so the two counts must agree first.
        if (static_cast<std::size_t>(tensor.numel()) != parameter.values.size()) {
            throw std::invalid_argument("a test parameter holds the wrong number of values");
        }
        std::copy(parameter.values.begin(), parameter.values.end(), tensor.data_ptr<float>());
        module.register_attribute(parameter.name, c10::TensorType::get(), tensor);
    }
    module.define(std::string(source));
    module.save((folder / "model.pt").string());
    std::ofstream stream(folder / "model.json", std::ios::binary | std::ios::trunc);
    stream << description;
    if (!stream) throw std::runtime_error("model.json was not written");
}

std::string one_input_description(std::string_view input, std::string_view shape,
                                  std::string_view constraint, std::string_view output) {
    // Doubled braces print as single ones. The shape and the constraint are pasted in as raw JSON,
    // so a constraint brings its own leading comma or is empty.
    return fmt::format(
        R"({{"inputs": [{{"name": "{}", "shape": {}{}}}], "outputs": [{{"name": "{}"}}]}})", input,
        shape, constraint, output);
}

std::string image_description(std::string_view input, std::uint32_t channels,
                              std::string_view output) {
    return one_input_description(
        input, fmt::format("[1, {}, 512, 512]", channels),
        fmt::format(R"(, "shape_ranges": [[1, 1], [{0}, {0}], [1, 4096], [1, 4096]])", channels),
        output);
}

}  // namespace palomir::ai::testing
