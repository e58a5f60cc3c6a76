#!/usr/bin/env python3
"""The upstream side of the scene network's benchmark (bench/ai/networks).

Builds transformers' UperNet ConvNeXt-T (the published configuration) with the
seeded weights of upernet_reference.py, saves them (--save FILE) for our
network to load, or times its eager forward on a seeded picture of WIDTH x
HEIGHT with THREADS intra-op threads and prints one line of JSON: the mean
seconds of a forward after one warm-up, and the process's peak resident bytes.

    python3 tools/models/upernet_bench.py --save weights.safetensors
    python3 tools/models/upernet_bench.py --time 512 512 --threads 8 --runs 3
"""

import argparse
import json
import resource
import time

import torch
from safetensors.torch import save_file

from upernet_reference import build, seed_weights

MEAN = torch.tensor([0.485, 0.456, 0.406]).view(1, 3, 1, 1)
STD = torch.tensor([0.229, 0.224, 0.225]).view(1, 3, 1, 1)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--save")
    parser.add_argument("--time", type=int, nargs=2, metavar=("WIDTH", "HEIGHT"))
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    model = build("tiny")
    seed_weights(model, 2101)
    if args.save:
        save_file({k: v.contiguous() for k, v in model.state_dict().items()}, args.save)
    if args.time:
        width, height = args.time
        picture = torch.rand(1, 3, height, width, generator=torch.Generator().manual_seed(7))
        with torch.inference_mode():
            model(pixel_values=(picture - MEAN) / STD)
            start = time.perf_counter()
            for _ in range(args.runs):
                model(pixel_values=(picture - MEAN) / STD)
            seconds = (time.perf_counter() - start) / args.runs
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        print(json.dumps({"seconds": seconds, "peak_bytes": peak}))


if __name__ == "__main__":
    main()
