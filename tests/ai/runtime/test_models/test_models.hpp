#pragma once

// Model packages that tests and benchmarks make themselves: TorchScript source
// compiled by the inference library and saved as "model.pt", with the
// description "model.json" beside it. No weights are downloaded; a model's
// parameters are given here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::ai::testing {

// A tensor attribute of a test model, read in its source as self.<name>.
struct TestParameter {
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // row-major
};

// Compiles `source` (TorchScript method definitions of one module) with
// `parameters`, saves it as <folder>/model.pt and writes `description` to
// <folder>/model.json, creating the folder. Throws when the source does not
// compile.
void write_test_model(const std::filesystem::path& folder, std::string_view source,
                      std::string_view description,
                      const std::vector<TestParameter>& parameters = {});

// A description of one input of a fixed default shape with `constraint`
// members after it (such as ", \"shape_ranges\": [...]"), and one output.
std::string one_input_description(std::string_view input, std::string_view shape,
                                  std::string_view constraint, std::string_view output);

// An input that takes [1, channels, h, w] for any h and w up to 4096.
std::string image_description(std::string_view input, std::uint32_t channels,
                              std::string_view output);

}  // namespace palomir::ai::testing
