#!/usr/bin/env python3
"""The upstream side of the scene network's benchmark (bench/ai/networks).

Builds transformers' UperNet ConvNeXt-T (the published configuration) with the
seeded weights of upernet_reference.py, saves them (--save FILE) for our
network to load, or times its eager forward on a seeded picture of WIDTH x
HEIGHT with THREADS intra-op threads and prints one line of JSON: the median
seconds of a forward after one warm-up, the fastest, and the process's peak
resident bytes (bench_timing.py).

    python3 tools/models/upernet_bench.py --save weights.safetensors
    python3 tools/models/upernet_bench.py --time 512 512 --threads 8 --runs 3
"""

from bench_timing import run
from upernet_reference import build, seed_weights


def seeded():
    model = build("tiny")
    seed_weights(model, 2101)
    return model


if __name__ == "__main__":
    run(__doc__.splitlines()[0], seeded)
