#!/usr/bin/env python3
"""Makes the reference a network's test compares with.

The upstream implementation of the network (spandrel's pure-PyTorch
architectures, installed by scripts/python-packages) is built from a
configuration with seeded weights; the weights are written, under the names
the network's published weights use, to OUT/weights.safetensors (and with
--checkpoint also to OUT/weights.pth, as `torch.save` writes the published
checkpoints: a dictionary holding them under "params_ema"), and a seeded input
with the network's output for it to OUT/reference.safetensors ("input",
"output"). With --lightning, LaMa's weights are also written as its authors
publish them: OUT/big-lama.zip holding big-lama/config.yaml and the PyTorch
Lightning checkpoint big-lama/models/best.ckpt (stored or deflated), its
"state_dict" holding the generator under "generator." beside another module of
the training, with the configuration and callback objects Lightning pickles
(stand-ins of the same names: neither Lightning nor OmegaConf is installed
here). Nothing here is committed: the tests run it each time.

    reference_network.py NETWORK OUT --config JSON --size H W [--seed N] [--gain G] [--checkpoint]
        [--lightning stored|deflated]

NETWORK is "rrdb" (Real-ESRGAN's RRDBNet), "swinir", "scunet" or "lama"
(big-lama's generator; its input is the picture and a mask, 4 channels, and its
output the picture with the masked part painted, as spandrel's LaMa gives it;
a --config of FFCResNetGenerator's arguments makes a smaller one).

With --published big-lama.zip, LaMa takes the weights its authors publish
instead of seeded ones, read from the archive's Lightning checkpoint by a
restricted unpickler (tensors, and inert stand-ins for the settings and
callback classes it names; nothing it names is imported or run), and writes
the catalogue entry's self-test tensors beside the reference: OUT/input.f32
and OUT/reference.f32, float32 values in row-major order.

    reference_network.py lama OUT --published big-lama.zip --size 128 128
"""

import argparse
import json
import math
import os
import pickle
import typing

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
        elif name.endswith(".running_var"):
            value = 0.5 + torch.rand(tensor.shape, generator=generator)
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


class MaskedInpainting(torch.nn.Module):
    """spandrel's LaMa on one 4-channel input: the picture, then the mask."""

    def __init__(self, lama):
        super().__init__()
        self.lama = lama

    def forward(self, x):
        return self.lama(x[:, :3], x[:, 3:])


def lama(config, generator, gain):
    from spandrel.architectures.LaMa import LaMa
    from spandrel.architectures.LaMa.__arch.LaMa import FFCResNetGenerator

    model = LaMa(in_nc=4, out_nc=3)
    if config:
        # A smaller generator of the same design (ngf, n_blocks, ...).
        model.model = FFCResNetGenerator(4, 3, **config)
    state = seeded(model.state_dict(), generator, gain)
    model.load_state_dict(state, strict=True)
    # The names of the training checkpoint: spandrel's "model.model.N" is the
    # generator's "model.N".
    published = {"generator." + name[len("model.") :]: tensor for name, tensor in state.items()}
    return MaskedInpainting(model), published


def lama_input(generator, height, width):
    image = torch.rand(1, 3, height, width, generator=generator)
    mask = (torch.rand(1, 1, height, width, generator=generator) > 0.9).float()
    mask[:, :, height // 4 : 3 * height // 4, width // 5 : 3 * width // 5] = 1.0
    return torch.cat([image, mask], 1)


NETWORKS = {"lama": lama, "rrdb": rrdb, "scunet": scunet, "swinir": swinir}
INPUTS = {"lama": lama_input}


def stand_in_class(module_name, name):
    """A class that pickles under `module_name`.`name`: what a Lightning
    checkpoint names, without the package that defines it."""
    import sys
    import types

    parts = module_name.split(".")
    for index in range(1, len(parts) + 1):
        sys.modules.setdefault(".".join(parts[:index]), types.ModuleType(".".join(parts[:index])))
    module = sys.modules[module_name]
    cls = type(name, (), {"__module__": module_name, "__qualname__": name})
    setattr(module, name, cls)
    return cls


class _Inert:
    """An empty record in place of a class a checkpoint names for its settings."""

    def __setstate__(self, state):
        pass


class _RestrictedUnpickler(pickle.Unpickler):
    ALLOWED = {
        ("torch._utils", "_rebuild_tensor_v2"),
        ("torch._utils", "_rebuild_parameter"),
        ("collections", "OrderedDict"),
    }
    # Protocol 2 names the built-in types as Python 2 did (int as long).
    TYPES = {
        ("builtins", "dict"): dict, ("builtins", "list"): list, ("builtins", "int"): int,
        ("__builtin__", "dict"): dict, ("__builtin__", "list"): list,
        ("__builtin__", "int"): int, ("__builtin__", "long"): int, ("typing", "Any"): typing.Any,
    }
    INERT = {
        ("omegaconf.dictconfig", "DictConfig"), ("omegaconf.listconfig", "ListConfig"),
        ("omegaconf.nodes", "AnyNode"), ("omegaconf.base", "Metadata"),
        ("omegaconf.base", "ContainerMetadata"),
        ("pytorch_lightning.callbacks.model_checkpoint", "ModelCheckpoint"),
    }

    def find_class(self, module, name):
        if (module, name) in self.ALLOWED:
            return super().find_class(module, name)
        if (module, name) in self.TYPES:
            return self.TYPES[(module, name)]
        if (module, name) == ("collections", "defaultdict"):
            return lambda factory=None: {}
        if (module, name) in self.INERT:
            return _Inert
        raise pickle.UnpicklingError(f"the checkpoint names {module}.{name}")


def published_lama(archive_path):
    """spandrel's LaMa on the generator of big-lama.zip."""
    import io
    import zipfile

    from spandrel.architectures.LaMa import LaMa

    import types
    from unittest import mock

    with zipfile.ZipFile(archive_path) as archive:
        checkpoint_bytes = archive.read("big-lama/models/best.ckpt")
    # PyTorch 1.13.0 unpickles with the pickle module whatever pickle_module
    # says, so the restricted one takes its place during the load.
    restricted = types.ModuleType("restricted_pickle")
    restricted.Unpickler = _RestrictedUnpickler
    restricted.UnpicklingError = pickle.UnpicklingError
    with mock.patch.object(torch.serialization, "pickle", restricted):
        checkpoint = torch.load(io.BytesIO(checkpoint_bytes), map_location="cpu")
    prefix = "generator."
    state = {"model." + name[len(prefix):]: tensor
             for name, tensor in checkpoint["state_dict"].items() if name.startswith(prefix)}
    model = LaMa(in_nc=4, out_nc=3)
    model.load_state_dict(state, strict=True)
    return MaskedInpainting(model)


def write_lightning_archive(state, out, compression):
    """big-lama.zip as LaMa's authors publish it, on the seeded weights."""
    import collections
    import typing
    import zipfile

    DictConfig = stand_in_class("omegaconf.dictconfig", "DictConfig")
    ListConfig = stand_in_class("omegaconf.listconfig", "ListConfig")
    AnyNode = stand_in_class("omegaconf.nodes", "AnyNode")
    Metadata = stand_in_class("omegaconf.base", "Metadata")
    ContainerMetadata = stand_in_class("omegaconf.base", "ContainerMetadata")
    ModelCheckpoint = stand_in_class("pytorch_lightning.callbacks.model_checkpoint", "ModelCheckpoint")

    def metadata(cls, object_type, key, key_type):
        record = cls()
        record.__dict__.update(
            ref_type=typing.Any, object_type=object_type, optional=True, key=key, flags={},
            resolver_cache=collections.defaultdict(dict), key_type=key_type, element_type=typing.Any,
        )
        return record

    def node(value, key, parent):
        leaf = AnyNode()
        leaf.__dict__.update(_metadata=metadata(Metadata, None, key, typing.Any), _parent=parent, _val=value)
        return leaf

    config = DictConfig()
    generator_config = DictConfig()
    blocks = ListConfig()
    blocks.__dict__.update(
        _metadata=metadata(ContainerMetadata, list, "kinds", int), _parent=generator_config,
        _content=[node("ffc_resnet", 0, None)],
    )
    generator_config.__dict__.update(
        _metadata=metadata(ContainerMetadata, dict, "generator", typing.Any), _parent=config,
        _content={"kind": node("ffc_resnet", "kind", generator_config), "n_blocks": node(18, "n_blocks", None),
                  "kinds": blocks},
    )
    config.__dict__.update(
        _metadata=metadata(ContainerMetadata, dict, None, typing.Any), _parent=None,
        _content={"generator": generator_config},
    )
    # Another module of the training, which the generator's network leaves out.
    others = {"val_evaluator.scores.ssim.weight": torch.rand(1, 1, 11, 11)}
    checkpoint = {
        "epoch": 39,
        "global_step": 1000,
        "pytorch-lightning_version": "1.2.9",
        "state_dict": collections.OrderedDict(list(state.items()) + list(others.items())),
        "callbacks": {ModelCheckpoint: {"monitor": "val_ssim_fid100_f1_total_mean", "best_model_score":
                                        torch.tensor(0.9), "best_model_path": "models/best.ckpt"}},
        "optimizer_states": [],
        "lr_schedulers": [],
        "hparams_name": "kwargs",
        "hyper_parameters": config,
        "hparams_type": DictConfig,
    }
    folder = os.path.join(out, "big-lama", "models")
    os.makedirs(folder, exist_ok=True)
    torch.save(checkpoint, os.path.join(folder, "best.ckpt"))
    method = zipfile.ZIP_STORED if compression == "stored" else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(os.path.join(out, "big-lama.zip"), "w", method) as archive:
        archive.writestr("big-lama/config.yaml", "generator:\n  kind: ffc_resnet\n")
        archive.write(os.path.join(folder, "best.ckpt"), "big-lama/models/best.ckpt")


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
    parser.add_argument("--lightning", choices=["stored", "deflated"])
    parser.add_argument("--published")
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
    if arguments.published:
        if arguments.network != "lama":
            parser.error("--published reads big-lama.zip, LaMa's published weights")
        model, state = published_lama(arguments.published), None
    else:
        model, state = NETWORKS[arguments.network](
            json.loads(arguments.config), generator, arguments.gain
        )
    model.eval()
    height, width = arguments.size
    make_input = INPUTS.get(arguments.network)
    if make_input is not None:
        image = make_input(generator, height, width)
    else:
        image = torch.rand(1, 3, height, width, generator=generator)
    with torch.inference_mode():
        output = model(image)

    os.makedirs(arguments.out, exist_ok=True)
    if state is None:
        image.contiguous().numpy().astype("<f4").tofile(os.path.join(arguments.out, "input.f32"))
        output.contiguous().numpy().astype("<f4").tofile(
            os.path.join(arguments.out, "reference.f32"))
        save_file({"input": image.contiguous(), "output": output.contiguous()},
                  os.path.join(arguments.out, "reference.safetensors"))
        return
    if arguments.bench_threads > 0:
        bench(model, image, arguments)
    contiguous = {name: tensor.contiguous() for name, tensor in state.items()}
    save_file(contiguous, os.path.join(arguments.out, "weights.safetensors"))
    if arguments.checkpoint:
        torch.save({"params_ema": contiguous}, os.path.join(arguments.out, "weights.pth"))
    if arguments.lightning:
        write_lightning_archive(contiguous, arguments.out, arguments.lightning)
    save_file(
        {"input": image.contiguous(), "output": output.contiguous()},
        os.path.join(arguments.out, "reference.safetensors"),
    )


if __name__ == "__main__":
    main()
