#!/usr/bin/env python3
"""The upstream side of the detector's benchmark (bench/ai/networks).

Builds transformers' DetrForObjectDetection (the published configuration of
facebook/detr-resnet-50, timm's ResNet-50 as its backbone) with the seeded weights of
detr_reference.py, saves them (--save FILE) for our network to load, or times its eager
forward on a seeded picture of WIDTH x HEIGHT with THREADS intra-op threads and prints one
line of JSON: the median seconds of RUNS forwards after one warm-up, the fastest, and the
process's peak resident bytes.

    python3 tools/models/detr_bench.py --save weights.safetensors
    python3 tools/models/detr_bench.py --time 1200 800 --threads 8 --runs 3
"""

import argparse
import json
import resource
import statistics
import time

import torch
from safetensors.torch import save_file

from detr_reference import MEAN, STD, build, seed_weights


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--save")
    parser.add_argument("--time", type=int, nargs=2, metavar=("WIDTH", "HEIGHT"))
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(1611)
    model = build()
    seed_weights(model, 1611)
    if args.save:
        save_file({k: v.contiguous() for k, v in model.state_dict().items()}, args.save)
    if args.time:
        width, height = args.time
        picture = torch.rand(1, 3, height, width, generator=torch.Generator().manual_seed(7))
        times = []
        with torch.inference_mode():
            model(pixel_values=(picture - MEAN) / STD)
            for _ in range(args.runs):
                start = time.perf_counter()
                model(pixel_values=(picture - MEAN) / STD)
                times.append(time.perf_counter() - start)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        print(json.dumps({"seconds": statistics.median(times), "fastest_seconds": min(times),
                          "peak_bytes": peak}))


if __name__ == "__main__":
    main()
