#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# An independent count of a picture's levels with numpy, for the statistics
# tests: reads one PNM or PAM image (8 or 16 bits a sample, grey or colour,
# with or without alpha) from standard input and prints, as JSON, for red,
# green and blue: pixels, mean, sd (population), min, max, median (lower),
# mode (lowest of the most frequent), at0, at255, the 256 counts and the
# percentiles: at 0.1, 1, 5, 25, 50, 75, 95, 99 and 99.9 %, pixel
# ceil(n * p / 100) of the n in order (the index in whole numbers: numpy's
# "inverted_cdf" computes it in floating point, one pixel off at 99.9 %).
# 16-bit samples become round(x / 257); alpha is composited over white as
# round(c * a / 255 + 255 - a), in whole numbers. With --stored, prints the
# stored values instead: {"stored": {red, green, blue}, "transparent": N,
# "alpha": figures} (the last two with alpha), the colour of the pixels whose
# alpha is above 0 as stored, unassociated.
import json
import sys

import numpy as np

from netpbm import read_samples
from sample_figures import figures


def read_image(data):
    samples, _, maxval = read_samples(data)
    depth = samples.shape[1]
    if maxval == 65535:
        samples = (samples + 128) // 257
    elif maxval != 255:
        raise SystemExit(f"unexpected maxval {maxval}")
    if depth in (2, 4):  # grey or colour, then alpha
        alpha = samples[:, -1:]
        samples = (samples[:, :-1] * alpha + 255 * (255 - alpha) + 127) // 255
    if samples.shape[1] == 1:
        samples = np.repeat(samples, 3, axis=1)
    return samples


def read_stored(data):
    """The stored samples: colour of the pixels whose alpha is above 0, and
    every pixel's alpha, each at round(x / 257) when of 16 bits."""
    samples, _, maxval = read_samples(data)
    depth = samples.shape[1]
    alpha = samples[:, -1] if depth in (2, 4) else None
    if maxval == 65535:
        samples = (samples + 128) // 257
    elif maxval != 255:
        raise SystemExit(f"unexpected maxval {maxval}")
    colour = samples[:, :-1] if alpha is not None else samples
    if colour.shape[1] == 1:
        colour = np.repeat(colour, 3, axis=1)
    result = {}
    if alpha is not None:
        kept = colour[alpha > 0]
        result["stored"] = {name: figures(kept[:, i]) for i, name in enumerate(("red", "green", "blue"))}
        result["transparent"] = int((alpha == 0).sum())
        result["alpha"] = figures(samples[:, -1])
    else:
        result["stored"] = {name: figures(colour[:, i]) for i, name in enumerate(("red", "green", "blue"))}
    return result


if sys.argv[1:] == ["--stored"]:
    print(json.dumps(read_stored(sys.stdin.buffer.read())))
else:
    samples = read_image(sys.stdin.buffer.read())
    print(json.dumps({name: figures(samples[:, i]) for i, name in enumerate(("red", "green", "blue"))}))
