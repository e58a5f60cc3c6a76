#!/usr/bin/env python3
"""Reference tensors of the scene model's network, made by the upstream implementation.

transformers' UperNetForSemanticSegmentation with a ConvNeXt backbone is built from its
configuration with seeded weights (every parameter and every batch-norm statistic drawn
from a seeded generator, so that no part of the network is left at an identity), run in
evaluation mode on a seeded picture, and saved as one safetensors file: the weights under
their upstream names, "input" (the normalised picture, 1 x 3 x H x W) and "logits" (its
output, 1 x classes x H x W). Our network loads that file and must give the same logits.

    python3 tools/models/upernet_reference.py --config small --size 64 OUT.safetensors
    python3 tools/models/upernet_reference.py --config tiny --size 64 OUT.safetensors

With --self-test DIR it also writes the files of an installation's self-test
for the scene model: DIR/model.safetensors (the weights alone), DIR/input.f32
(the picture in [0, 1], 1 x 3 x H x W) and DIR/reference.f32 (the scene's two
planes the upstream logits give: the probability of ADE20K's "sky" and the
summed probabilities of its ground classes, 1 x 2 x H x W), float32 values in
row-major order. On the published checkpoint instead of seeded weights
(--weights model.safetensors), the same files are the catalogue entry's
self-test tensors.

"small" is a cut-down configuration that keeps every kind of layer (for fast tests);
"tiny" is the published ConvNeXt-T configuration of openmmlab/upernet-convnext-tiny
(depths 3, 3, 9, 3; widths 96 to 768; 512 head channels; 150 ADE20K classes).
Needs torch, transformers and safetensors (the reference environment of the tests).
"""

import argparse
import os

import torch
from safetensors.torch import load_file, save_file
from transformers import ConvNextConfig, UperNetConfig, UperNetForSemanticSegmentation

CONFIGS = {
    "small": dict(depths=[1, 2, 1, 1], hidden_sizes=[8, 16, 24, 32], hidden_size=16,
                  num_labels=150, auxiliary_in_channels=24, auxiliary_channels=8),
    "tiny": dict(depths=[3, 3, 9, 3], hidden_sizes=[96, 192, 384, 768], hidden_size=512,
                 num_labels=150, auxiliary_in_channels=384, auxiliary_channels=256),
}


# ADE20K's classes (transformers' id2label) that make the scene's two planes:
# the sky, and the ground under it.
SKY = 2
GROUND = [3, 6, 9, 11, 13, 28, 29, 46, 52, 54, 91, 94]


def build(name: str) -> UperNetForSemanticSegmentation:
    c = CONFIGS[name]
    backbone = ConvNextConfig(depths=c["depths"], hidden_sizes=c["hidden_sizes"],
                              out_features=["stage1", "stage2", "stage3", "stage4"])
    config = UperNetConfig(backbone_config=backbone, hidden_size=c["hidden_size"],
                           num_labels=c["num_labels"], pool_scales=[1, 2, 3, 6],
                           auxiliary_in_channels=c["auxiliary_in_channels"],
                           auxiliary_channels=c["auxiliary_channels"])
    return UperNetForSemanticSegmentation(config).eval()


def seed_weights(model: torch.nn.Module, seed: int) -> None:
    generator = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for name, tensor in model.state_dict().items():
            if not tensor.is_floating_point():
                continue
            values = torch.randn(tensor.shape, generator=generator)
            if name.endswith("running_var"):
                values = 0.5 + values.abs()
            elif tensor.dim() > 1:
                fan_in = tensor[0].numel()
                values = values / fan_in ** 0.5
            else:
                values = values * 0.2 + (1.0 if name.endswith(".weight") else 0.0)
            tensor.copy_(values)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", choices=sorted(CONFIGS), default="small")
    parser.add_argument("--size", type=int, default=64, help="edge of the picture, <= 128")
    parser.add_argument("--seed", type=int, default=2101)
    parser.add_argument("--self-test", dest="self_test", help="folder for the self-test files")
    parser.add_argument("--weights", help="the published model.safetensors instead of seeds")
    parser.add_argument("output")
    args = parser.parse_args()
    if not 32 <= args.size <= 128:
        parser.error("the picture's edge is 32 to 128 pixels")
    torch.manual_seed(args.seed)
    model = build(args.config)
    if args.weights:
        model.load_state_dict(load_file(args.weights))
    else:
        seed_weights(model, args.seed)
    picture = torch.rand(1, 3, args.size, args.size + 16,
                         generator=torch.Generator().manual_seed(args.seed + 1))
    mean = torch.tensor([0.485, 0.456, 0.406]).view(1, 3, 1, 1)
    std = torch.tensor([0.229, 0.224, 0.225]).view(1, 3, 1, 1)
    pixels = (picture - mean) / std
    with torch.no_grad():
        logits = model(pixel_values=pixels).logits
    tensors = {k: v.contiguous() for k, v in model.state_dict().items()}
    tensors["input"] = pixels.contiguous()
    tensors["logits"] = logits.contiguous()
    save_file(tensors, args.output)
    if args.self_test:
        os.makedirs(args.self_test, exist_ok=True)
        weights = {k: v.contiguous() for k, v in model.state_dict().items()}
        save_file(weights, os.path.join(args.self_test, "model.safetensors"))
        probabilities = torch.softmax(logits, dim=1)
        sky = probabilities[:, SKY:SKY + 1]
        ground = probabilities[:, GROUND].sum(dim=1, keepdim=True)
        regions = torch.cat([sky, ground], dim=1)
        picture.contiguous().numpy().astype("<f4").tofile(os.path.join(args.self_test, "input.f32"))
        regions.contiguous().numpy().astype("<f4").tofile(
            os.path.join(args.self_test, "reference.f32"))


if __name__ == "__main__":
    main()
