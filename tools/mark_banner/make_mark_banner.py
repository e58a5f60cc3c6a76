#!/usr/bin/env python3
"""Draws the application's mark banner: a beam of warm light falling from the
top onto a low glowing horizon, on a transparent ground. Writes
app/style/core/resources/mark-banner.png (RGBA, 360 x 90 pixels) with the
standard library only, so that the picture can be made again anywhere."""

import math
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 360, 90
BEAM_X = 0.34  # the beam's centre, as a fraction of the width


def pixel(x, y):
    u = (x + 0.5) / WIDTH
    v = (y + 0.5) / HEIGHT
    # The beam: narrow and bright at the top, widening and fading downwards.
    spread = 0.012 + 0.05 * v
    beam = math.exp(-((u - BEAM_X) / spread) ** 2 / 2) * (1.0 - 0.75 * v)
    # The horizon: a thin band of light two thirds down, longest to the right.
    band = math.exp(-((v - 0.68) / 0.05) ** 2 / 2) * math.exp(-((u - 0.45) / 0.32) ** 2 / 2) * 0.7
    # A soft halo around the top of the beam.
    halo = math.exp(-(((u - BEAM_X) / 0.08) ** 2 + ((v - 0.2) / 0.3) ** 2) / 2) * 0.25
    # Every light fades out towards the top and bottom edges, so the banner
    # has no hard border wherever it is drawn.
    edge = min(1.0, v / 0.15) * min(1.0, (1 - v) / 0.15)
    light = min(1.0, beam + band + halo) * edge
    # Warm white at the core, accent amber where the light is faint.
    core = min(1.0, beam * 1.4)
    r = 242 + (255 - 242) * core
    g = 207 + (246 - 207) * core
    b = 29 + (214 - 29) * core
    a = light
    return (round(r), round(g), round(b), round(255 * a))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    root = Path(__file__).resolve().parents[2]
    out = root / "app/style/core/resources/mark-banner.png"
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    out.write_bytes(png(WIDTH, HEIGHT, rows))
    print(out)


if __name__ == "__main__":
    sys.exit(main())
