#pragma once

// The reference a network is compared with: its upstream implementation,
// built with seeded weights in the Python environment scripts/python-packages
// makes, writes the weights, an input and its output into a folder
// (tools/models/reference_network.py). Tests without that environment skip.

#include <gtest/gtest.h>
#include <torch/torch.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "weights/weight_file.hpp"

namespace palomir::ai::plugin::test {

inline bool reference_environment_present() {
    return std::filesystem::exists(PALOMIR_REFERENCE_PYTHON);
}

// Runs the reference script for `network` into `folder` with `arguments`
// (already quoted for the shell); false, with a test failure, when it fails.
inline bool make_reference(const std::filesystem::path& folder, const std::string& network,
                           const std::string& arguments) {
    // Tests run side by side: a few threads each keeps them from contending.
    torch::set_num_threads(2);
    const std::string command = std::string("PYTHONWARNINGS=ignore '") + PALOMIR_REFERENCE_PYTHON +
                                "' '" + PALOMIR_REFERENCE_SCRIPT + "' " + network + " '" +
                                folder.string() + "' " + arguments;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// The largest absolute difference between two tensors of one shape.
inline double largest_difference(const torch::Tensor& a, const torch::Tensor& b) {
    EXPECT_EQ(a.sizes(), b.sizes());
    if (a.sizes() != b.sizes()) return std::numeric_limits<double>::infinity();
    return (a.to(torch::kFloat64) - b.to(torch::kFloat64)).abs().max().item<double>();
}

}  // namespace palomir::ai::plugin::test

// Skips the test, naming the reason, where the reference environment is missing.
#define PALOMIR_NEEDS_REFERENCE()                                                            \
    do {                                                                                     \
        if (!::palomir::ai::plugin::test::reference_environment_present()) {                 \
            GTEST_SKIP() << "skipped: no reference environment at " PALOMIR_REFERENCE_PYTHON \
                            " (scripts/python-packages builds it)";                          \
        }                                                                                    \
    } while (false)
