#!/usr/bin/env python3
"""Makes the reference a network's test compares with.

The upstream implementation of the network (spandrel's pure-PyTorch
architectures, installed by scripts/python-packages) is built from a
configuration with seeded weights; the weights are written, under the names
the network's published weights use, to OUT/weights.safetensors (and with
--checkpoint also to OUT/weights.pth, as `torch.save` writes the published
checkpoints: a dictionary holding them under "params_ema"), and a seeded input
with the network's output for it to OUT/reference.safetensors ("input",
"output"). Nothing here is committed: the tests run it each time.

    reference_network.py NETWORK OUT --config JSON --size H W [--seed N] [--gain G] [--checkpoint]

NETWORK is "rrdb" (Real-ESRGAN's RRDBNet), "swinir" or "scunet".
"""

import argparse
import json
import math
import os

import torch
from safetensors.torch import save_file


def seeded(state, generator, gain=1.0):
    """Every floating tensor of `state` drawn anew from `generator`, scaled so
    that activations stay of the order of one through deep networks; 1-D
    weights (layer norms) are drawn around one."""
    result = {}
    for name, tensor in state.items():
        if not tensor.is_floating_point():
            result[name] = tensor.clone()
            continue
        if tensor.dim() >= 2:
            scale = gain / math.sqrt(tensor[0].numel())
            value = torch.randn(tensor.shape, generator=generator) * scale
        elif name.endswith(".weight"):
            value = 1.0 + 0.1 * torch.randn(tensor.shape, generator=generator)
        else:
            value = 0.05 * torch.randn(tensor.shape, generator=generator)
        result[name] = value.to(tensor.dtype)
    return result


def rrdb_state(config):
    """The parameters of RRDBNet under the names of RealESRGAN_x*plus.pth."""
    scale = config.get("scale", 2)
    features = config.get("num_feat", 64)
    growth = config.get("num_grow_ch", 32)
    fold = {1: 4, 2: 2, 4: 1}[scale]
    channels = config.get("num_in_ch", 3) * fold * fold
    state = {}

    def conv(name, cin, cout):
        state[name + ".weight"] = torch.zeros(cout, cin, 3, 3)
        state[name + ".bias"] = torch.zeros(cout)

    conv("conv_first", channels, features)
    for block in range(config.get("num_block", 23)):
        for rdb in (1, 2, 3):
            for index in range(5):
                cout = features if index == 4 else growth
                conv(f"body.{block}.rdb{rdb}.conv{index + 1}", features + index * growth, cout)
    for name in ("conv_body", "conv_up1", "conv_up2", "conv_hr"):
        conv(name, features, features)
    conv("conv_last", features, config.get("num_out_ch", 3))
    return state


def rrdb(config, generator, gain):
    from spandrel import ModelLoader

    state = seeded(rrdb_state(config), generator, gain)
    # spandrel recognises the published naming and builds its own network
    # from it, which checks the names and shapes above too.
    model = ModelLoader().load_from_state_dict(state).model
    return model, state


def swinir(config, generator, gain):
    from spandrel.architectures.SwinIR import SwinIR

    model = SwinIR(**config)
    state = seeded(model.state_dict(), generator, gain)
    model.load_state_dict(state, strict=True)
    return model, state


def scunet(config, generator, gain):
    from spandrel.architectures.SCUNet import SCUNet

    model = SCUNet(**config)
    state = seeded(model.state_dict(), generator, gain)
    model.load_state_dict(state, strict=True)
    return model, state


NETWORKS = {"rrdb": rrdb, "scunet": scunet, "swinir": swinir}


def status_mib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def bench(model, image, arguments):
    import time

    torch.set_num_threads(arguments.bench_threads)
    with torch.inference_mode():
        model(image)
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        before = status_mib("VmRSS")
        times = []
        for _ in range(arguments.repeats):
            start = time.perf_counter()
            model(image)
            times.append(time.perf_counter() - start)
    times.sort()
    result = {
        "seconds": times[len(times) // 2],
        "fastest_seconds": times[0],
        "peak_increase_mib": status_mib("VmHWM") - before,
    }
    with open(os.path.join(arguments.out, "upstream_bench.json"), "w") as out:
        json.dump(result, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("network", choices=sorted(NETWORKS))
    parser.add_argument("out")
    parser.add_argument("--config", default="{}")
    parser.add_argument("--size", type=int, nargs=2, default=[32, 32])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--checkpoint", action="store_true")
    # Weights are drawn with a spread of gain / sqrt(fan-in): large enough that
    # every layer matters to the output, small enough that deep configurations
    # keep it of the order of one.
    parser.add_argument("--gain", type=float, default=1.0)
    # Times the network's forward pass too (after one untimed pass) on this
    # many threads, writing OUT/upstream_bench.json: the median and the
    # fastest seconds of --repeats passes and the rise of resident memory above what it was
    # before them, at its peak.
    parser.add_argument("--bench-threads", type=int, default=0)
    parser.add_argument("--repeats", type=int, default=3)
    arguments = parser.parse_args()

    torch.manual_seed(arguments.seed)
    torch.set_num_threads(int(os.environ.get("PALOMIR_REFERENCE_THREADS", "1")))
    generator = torch.Generator().manual_seed(arguments.seed)
    model, state = NETWORKS[arguments.network](
        json.loads(arguments.config), generator, arguments.gain
    )
    model.eval()
    height, width = arguments.size
    image = torch.rand(1, 3, height, width, generator=generator)
    with torch.inference_mode():
        output = model(image)

    os.makedirs(arguments.out, exist_ok=True)
    if arguments.bench_threads > 0:
        bench(model, image, arguments)
    contiguous = {name: tensor.contiguous() for name, tensor in state.items()}
    save_file(contiguous, os.path.join(arguments.out, "weights.safetensors"))
    if arguments.checkpoint:
        torch.save({"params_ema": contiguous}, os.path.join(arguments.out, "weights.pth"))
    save_file(
        {"input": image.contiguous(), "output": output.contiguous()},
        os.path.join(arguments.out, "reference.safetensors"),
    )


if __name__ == "__main__":
    main()
