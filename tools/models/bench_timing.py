"""The command line and the timing that the upstream sides of the network benchmarks share.

A benchmark script builds the upstream network with seeded weights and hands it to `run`,
which parses --save FILE (the weights saved as safetensors for our network to load) and
--time WIDTH HEIGHT --threads THREADS --runs RUNS (the eager forward of a seeded picture,
normalised with ImageNet's mean and deviation, timed after one warm-up; one line of JSON
printed: the median seconds, the fastest, and the process's peak resident bytes).
"""

import argparse
import json
import resource
import statistics
import time
from typing import Callable

import torch
from safetensors.torch import save_file

MEAN = torch.tensor([0.485, 0.456, 0.406]).view(1, 3, 1, 1)
STD = torch.tensor([0.229, 0.224, 0.225]).view(1, 3, 1, 1)


def run(description: str, build: Callable[[], torch.nn.Module]) -> None:
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--save")
    parser.add_argument("--time", type=int, nargs=2, metavar=("WIDTH", "HEIGHT"))
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    model = build()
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
