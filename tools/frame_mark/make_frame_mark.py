#!/usr/bin/env python3
"""Draws the picture frame's mark: a 1600 x 400 RGBA PNG, a golden sun
rising behind three ridges, anti-aliased, transparent around the shapes.
Usage: make_frame_mark.py OUTPUT.png"""
import math
import struct
import sys
import zlib

W, H = 1600, 400


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` pixels
    inside a shape's edge (negative outside)."""
    return max(0.0, min(1.0, distance + 0.5))


def ridge(x, base, amplitude, period, phase):
    return base - amplitude * (0.5 + 0.5 * math.cos(2 * math.pi * (x - phase) / period))


def pixel(x, y):
    cx, cy, r = 1000.0, 250.0, 150.0
    sun = coverage(r - math.hypot(x - cx, y - cy))
    ridges = [(330.0, 70.0, 700.0, 450.0, (196, 120, 20)),
              (355.0, 55.0, 560.0, 1150.0, (150, 84, 10)),
              (380.0, 40.0, 900.0, 820.0, (110, 58, 6))]
    # The sun: bright at the top, deeper gold below.
    t = max(0.0, min(1.0, (y - (cy - r)) / (2 * r)))
    colour = (255.0, 236 - 50 * t, 120 - 90 * t)
    alpha = sun
    rgb = [c * sun for c in colour]
    for base, amplitude, period, phase, tone in ridges:
        top = ridge(x, base, amplitude, period, phase)
        a = coverage(y - top) * coverage(396.0 - y) * coverage(min(x - 8.0, 1592.0 - x))
        rgb = [tone[k] * a + rgb[k] * (1 - a) for k in range(3)]
        alpha = a + alpha * (1 - a)
    if alpha <= 0:
        return (0, 0, 0, 0)
    return tuple(int(round(min(255.0, c / alpha))) for c in rgb) + (int(round(alpha * 255)),)


def main():
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x + 0.5, y + 0.5))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"sRGB", b"\x00") + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


main()
