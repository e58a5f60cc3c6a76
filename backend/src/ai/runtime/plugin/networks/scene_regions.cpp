#include "scene_regions.hpp"

#include <utility>

#include "upernet_convnext.hpp"

namespace palomir::ai::networks {
namespace {

constexpr std::int64_t k_ade20k_classes = 150;

class SceneRegions final : public Network {
  public:
    explicit SceneRegions(std::unique_ptr<Network> upernet)
        : upernet_(std::move(upernet)),
          mean_(torch::tensor({0.485F, 0.456F, 0.406F}).view({1, 3, 1, 1})),
          deviation_(torch::tensor({0.229F, 0.224F, 0.225F}).view({1, 3, 1, 1})) {}

    torch::Tensor forward(const torch::Tensor& input) const override {
        return scene_regions(upernet_->forward((input - mean_) / deviation_));
    }

  private:
    std::unique_ptr<Network> upernet_;
    torch::Tensor mean_;
    torch::Tensor deviation_;
};

}  // namespace

torch::Tensor scene_regions(const torch::Tensor& logits) {
    if (logits.dim() != 4 || logits.size(1) != k_ade20k_classes) {
        throw NetworkError("the scene network gives the 150 classes of ADE20K");
    }
    const torch::Tensor probabilities = torch::softmax(logits, 1);
    const torch::Tensor sky = probabilities.narrow(1, k_ade20k_sky, 1);
    const torch::Tensor ground =
        probabilities
            .index_select(1, torch::tensor(std::vector<std::int64_t>(k_ade20k_ground.begin(),
                                                                     k_ade20k_ground.end())))
            .sum(1, true);
    return torch::cat({sky, ground}, 1);
}

std::unique_ptr<Network> make_scene_regions(const NamedTensors& weights) {
    const UperNetConvNextShape shape = upernet_convnext_shape(weights);
    if (shape.classes != k_ade20k_classes) {
        throw NetworkError("the scene weights do not give the 150 classes of ADE20K");
    }
    return std::make_unique<SceneRegions>(make_upernet_convnext(weights));
}

}  // namespace palomir::ai::networks
