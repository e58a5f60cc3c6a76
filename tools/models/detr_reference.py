#!/usr/bin/env python3
"""Reference tensors of the detector behind the subject and person masks, made by the upstream implementation.

transformers' DetrForObjectDetection (with timm's ResNet-50 as its backbone, as the
configuration of facebook/detr-resnet-50 asks) is run in evaluation mode on a picture and
its two outputs are saved: "logits" (1 x 100 x 92, the class logits of each object query;
the last class is "no object") and "boxes" (1 x 100 x 4, centre x, centre y, width and
height as fractions of the picture). The picture is handed over as our network takes it,
RGB values in [0, 1]; the image processor's normalisation (ImageNet mean and standard
deviation) is applied here, and no padding is needed for one picture.

Seeded weights (for the network's test; every parameter and every frozen batch-norm
statistic drawn from a seeded generator), saved with the picture and the outputs in one
safetensors file, the weights under their upstream names:

    python3 tools/models/detr_reference.py --size 64 --width 80 OUT.safetensors

The published weights (model.safetensors of facebook/detr-resnet-50) on a picture given
as float32 values (1 x 3 x H x W, row-major; the catalogue's self-test input), the
outputs alone saved:

    python3 tools/models/detr_reference.py --weights model.safetensors \
        --picture input.f32 --size 96 OUT.safetensors

With --weights "hub" the published weights are downloaded by name at the catalogue's
revision with huggingface_hub, as a user would (the HF_HUB_* variables apply); --fetch
downloads them so, prints the local file's path and does nothing else.

The catalogue entry's self-test files were made once with

    python3 tools/models/detr_reference.py --weights hub --image astronaut.png --size 96 \
        --self-test backend/src/ai/self-test/detr-resnet-50 OUT.safetensors

where astronaut.png is the public-domain NASA portrait that scikit-image carries (Debian's
python3-skimage, /usr/lib/python3/dist-packages/skimage/data/astronaut.png): DIR/input.f32
is that picture reduced to SIZE x SIZE (area averaging), values in [0, 1], and
DIR/reference.f32 what our network answers for it, 1 x 1 x 100 x 96: per object query the
softmax of its 92 logits, then its 4 box values.

Needs torch, transformers, timm and safetensors (the reference environment of the tests).
"""

import argparse
import os

import numpy as np
import torch
from safetensors.torch import load_file, save_file
from transformers import DetrConfig, DetrForObjectDetection

REPOSITORY = "facebook/detr-resnet-50"
REVISION = "1d5f47bd3bdd2c4bbfa585418ffe6da5028b4c0b"
MEAN = torch.tensor([0.485, 0.456, 0.406]).view(1, 3, 1, 1)
STD = torch.tensor([0.229, 0.224, 0.225]).view(1, 3, 1, 1)


def build() -> DetrForObjectDetection:
    # The published configuration; the backbone is built without its
    # ImageNet weights (they are the checkpoint's or seeded).
    config = DetrConfig(use_timm_backbone=True, backbone="resnet50", use_pretrained_backbone=False,
                        num_labels=91, num_queries=100, d_model=256, encoder_layers=6,
                        decoder_layers=6, encoder_attention_heads=8, decoder_attention_heads=8,
                        encoder_ffn_dim=2048, decoder_ffn_dim=2048)
    return DetrForObjectDetection(config).eval()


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
                values = values / tensor[0].numel() ** 0.5
            elif name.endswith("running_mean"):
                values = values * 0.1
            else:
                values = values * 0.1 + (1.0 if name.endswith(".weight") else 0.0)
            tensor.copy_(values)


def published_weights(source: str) -> dict:
    if source == "hub":
        from huggingface_hub import hf_hub_download

        source = hf_hub_download(REPOSITORY, "model.safetensors", revision=REVISION)
    return load_file(source)


def picture_from_image(path: str, size: int) -> torch.Tensor:
    from PIL import Image

    image = Image.open(path).convert("RGB").resize((size, size), Image.BOX)
    values = np.asarray(image, dtype=np.float32) / 255.0
    return torch.from_numpy(values).permute(2, 0, 1).unsqueeze(0).contiguous()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=64, help="height of the picture, <= 128")
    parser.add_argument("--width", type=int, help="width of the picture (the height if not given)")
    parser.add_argument("--seed", type=int, default=1611)
    parser.add_argument("--weights", help="the published model.safetensors, or \"hub\"")
    parser.add_argument("--picture", help="the picture as float32 values, 1 x 3 x H x W")
    parser.add_argument("--image", help="the picture as an image file")
    parser.add_argument("--self-test", dest="self_test", help="folder for the self-test files")
    parser.add_argument("--fetch", action="store_true", help="download the published weights")
    parser.add_argument("output", nargs="?")
    args = parser.parse_args()
    if args.fetch:
        from huggingface_hub import hf_hub_download

        print(hf_hub_download(REPOSITORY, "model.safetensors", revision=REVISION))
        return
    if not args.output:
        parser.error("the output file is needed")
    height, width = args.size, args.width or args.size
    if not (32 <= height <= 128 and 32 <= width <= 128):
        parser.error("the picture's edges are 32 to 128 pixels")
    torch.manual_seed(args.seed)
    model = build()
    if args.weights:
        # The checkpoint's frozen batch norms carry num_batches_tracked, which
        # the frozen norm drops on loading.
        missing, unexpected = model.load_state_dict(published_weights(args.weights), strict=False)
        if missing or any(not k.endswith("num_batches_tracked") for k in unexpected):
            raise SystemExit(f"the weights do not fit: missing {missing}, unexpected {unexpected}")
    else:
        seed_weights(model, args.seed)
    if args.picture:
        picture = torch.from_numpy(np.fromfile(args.picture, dtype="<f4").copy())
        picture = picture.view(1, 3, height, width)
    elif args.image:
        picture = picture_from_image(args.image, height)
    else:
        picture = torch.rand(1, 3, height, width,
                             generator=torch.Generator().manual_seed(args.seed + 1))
    with torch.no_grad():
        outputs = model(pixel_values=(picture - MEAN) / STD)
    tensors = {} if args.weights else {k: v.contiguous() for k, v in model.state_dict().items()}
    tensors["input"] = picture.contiguous()
    tensors["logits"] = outputs.logits.contiguous()
    tensors["boxes"] = outputs.pred_boxes.contiguous()
    save_file(tensors, args.output)
    if args.self_test:
        os.makedirs(args.self_test, exist_ok=True)
        detections = torch.cat([torch.softmax(outputs.logits, dim=-1), outputs.pred_boxes], dim=-1)
        picture.numpy().astype("<f4").tofile(os.path.join(args.self_test, "input.f32"))
        detections.unsqueeze(0).contiguous().numpy().astype("<f4").tofile(
            os.path.join(args.self_test, "reference.f32"))


if __name__ == "__main__":
    main()
