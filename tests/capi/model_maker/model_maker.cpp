// Makes a tiny foreground segmentation for the tests of the loaded library, in
// a process of its own: compiling the model takes the inference library, which
// those tests otherwise load only through the installed plugin.
//
//   palomir_capi_model_maker PACKAGE
//       writes the model package (model.pt and model.json) into PACKAGE. Its
//       one instance is the pixels whose red exceeds one half, softly at the
//       edge.

#include <cstdio>
#include <exception>

#include "test_models.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PACKAGE\n", argv[0]);
        return 2;
    }
    try {
        palomir::ai::testing::write_test_model(
            argv[1],
            "def forward(self, image):\n"
            "    return (image[:, :1] - 0.5) * 8.0\n",
            R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
            R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
            R"( "outputs": [{"name": "masks"}]})");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
