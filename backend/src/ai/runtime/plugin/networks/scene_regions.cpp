/*
 * Turns a picture into two probability planes, sky and ground, by way of a segmentation network.
 * SceneRegions normalises the input, runs the wrapped network and passes its logits to
 * scene_regions, which computes a softmax over all classes in chunks. The running sums are kept
 * relative to the largest logit so far and rescaled when it grows, so the result matches a softmax
 * taken in one go.
 */
#include "scene_regions.hpp"

#include <algorithm>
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
        // The subtraction makes a new tensor, so dividing in place leaves the caller's input
        // unchanged. The last two extents of the input, H and W, set the size of the planes.
        return scene_regions(upernet_->forward((input - mean_).div_(deviation_)),
                             input.sizes().slice(2));
    }

  private:
    std::unique_ptr<Network> upernet_;
    torch::Tensor mean_;
    torch::Tensor deviation_;
};

}  // namespace

torch::Tensor scene_regions(const torch::Tensor& logits, c10::IntArrayRef size) {
    if (logits.dim() != 4 || logits.size(1) != k_ade20k_classes || size.size() != 2) {
        throw NetworkError("the scene network gives the 150 classes of ADE20K");
    }
    constexpr std::int64_t k_classes_at_once = 16;
    // Over the classes seen so far: the largest logit, and the sums of the
    // exponentials of every class, of the sky and of the ground, each
    // relative to that largest.
    torch::Tensor largest;
    torch::Tensor total;
    torch::Tensor sky;
    torch::Tensor ground;
    for (std::int64_t first = 0; first < k_ade20k_classes; first += k_classes_at_once) {
        // 150 is nine chunks of 16 and a rest of 6, so the last chunk starts at 144 and is
        // shorter.
        const std::int64_t count = std::min(k_classes_at_once, k_ade20k_classes - first);
        torch::Tensor part =
            at::upsample_bilinear2d(logits.narrow(1, first, count), {size[0], size[1]}, false);
        const torch::Tensor part_largest = std::get<0>(part.max(1, true));
        if (!largest.defined()) {
            largest = part_largest;
            total = torch::zeros_like(largest);
            sky = torch::zeros_like(largest);
            ground = torch::zeros_like(largest);
        } else {
            const torch::Tensor now = torch::maximum(largest, part_largest);
            // The sums hold exp(logit - largest), so a new maximum needs a factor of exp(old -
            // new). Where it rises from 2 to 5 they shrink by exp(-3); where it stays, the factor
            // is 1.
            const torch::Tensor rescale = (largest - now).exp_();
            total.mul_(rescale);
            sky.mul_(rescale);
            ground.mul_(rescale);
            largest = now;
        }
        // The maximum must be updated before this: then no exponent is above zero and no term
        // above 1, so large logits cannot overflow.
        part.sub_(largest).exp_();
        total.add_(part.sum(1, true));
        if (k_ade20k_sky >= first && k_ade20k_sky < first + count) {
            sky.add_(part.narrow(1, k_ade20k_sky - first, 1));
        }
        // Ids are offset by the chunk's start: 52 falls in the chunk from 48, at index 4.
        for (const std::int64_t id : k_ade20k_ground) {
            if (id >= first && id < first + count) ground.add_(part.narrow(1, id - first, 1));
        }
    }
    // The largest class contributes exp(0) = 1 to the total, so finite logits never lead to a
    // division by zero.
    return torch::cat({sky.div_(total), ground.div_(total)}, 1);
}

torch::Tensor scene_regions(const torch::Tensor& logits) {
    if (logits.dim() != 4) {
        throw NetworkError("the scene network gives the 150 classes of ADE20K");
    }
    return scene_regions(logits, logits.sizes().slice(2));
}

std::unique_ptr<Network> make_scene_regions(const NamedTensors& weights) {
    const UperNetConvNextShape shape = upernet_convnext_shape(weights);
    // Checked before the network is built, so weights for another set of classes fail at loading
    // rather than at the first picture.
    if (shape.classes != k_ade20k_classes) {
        throw NetworkError("the scene weights do not give the 150 classes of ADE20K");
    }
    return std::make_unique<SceneRegions>(make_upernet_convnext(weights, false));
}

}  // namespace palomir::ai::networks
