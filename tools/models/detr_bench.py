#!/usr/bin/env python3
"""The upstream side of the detector's benchmark (bench/ai/networks).

Builds transformers' DetrForObjectDetection (the published configuration of
facebook/detr-resnet-50, timm's ResNet-50 as its backbone) with the seeded weights of
detr_reference.py, saves them (--save FILE) for our network to load, or times its eager
forward on a seeded picture of WIDTH x HEIGHT with THREADS intra-op threads and prints one
line of JSON: the median seconds of RUNS forwards after one warm-up, the fastest, and the
process's peak resident bytes (bench_timing.py).

    python3 tools/models/detr_bench.py --save weights.safetensors
    python3 tools/models/detr_bench.py --time 1200 800 --threads 8 --runs 3
"""

import torch

from bench_timing import run
from detr_reference import build, seed_weights


def seeded():
    torch.manual_seed(1611)
    model = build()
    seed_weights(model, 1611)
    return model


if __name__ == "__main__":
    run(__doc__.splitlines()[0], seeded)
