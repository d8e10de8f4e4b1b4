#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# An independent count of a picture's samples at its own depth, for the
# full-depth tests:
#   full_depth.py pillow FILE    a 16-bit grey PNG, as Pillow reads it (mode I;16
#                                or I, the samples as stored)
#   full_depth.py tifffile FILE  a 16-bit TIFF, grey or colour, with tifffile
#   full_depth.py pnm FILE       a raw grey or pix map (P5, P6) of any maxval
#   full_depth.py pam -          a 16-bit PAM on standard input (ImageMagick's
#                                decode of a 16-bit PNG)
# Prints as JSON {"levels": L, "grey": B, "red": CH, "green": CH, "blue": CH}
# (grey: the same three times), CH holding pixels, mean, sd (population), min,
# max, median (lower), mode (lowest of the most frequent), at0, at_top,
# percentiles (pixel ceil(n * p / 100) of the n in order) and counts. Of a
# picture with alpha only the pixels whose alpha is above 0 count.
import json
import sys

import numpy as np

from netpbm import read_samples
from sample_figures import figures


def read(reader, path):
    """The samples as (pixels, channels) in int64, the number of levels, and alpha or None."""
    if reader == "pillow":
        from PIL import Image

        image = Image.open(path)
        if image.mode not in ("I;16", "I"):
            raise SystemExit(f"Pillow read mode {image.mode}, not 16-bit grey")
        samples = np.array(image).astype(np.int64).reshape(-1, 1)
        return samples, 65536, None
    if reader == "tifffile":
        import tifffile

        array = tifffile.imread(path)
        if array.dtype != np.uint16:
            raise SystemExit(f"tifffile read {array.dtype}, not 16 bits")
        samples = array.astype(np.int64).reshape(-1, 1 if array.ndim == 2 else array.shape[-1])
        if samples.shape[1] in (2, 4):
            return samples[:, :-1], 65536, samples[:, -1]
        return samples, 65536, None
    if reader == "pnm":
        samples, magic, maxval = read_samples(open(path, "rb").read())
        if magic == b"P7":
            raise SystemExit("a PAM, not a grey or pix map")
        return np.minimum(samples, maxval), maxval + 1, None
    if reader == "pam":
        samples, magic, maxval = read_samples(sys.stdin.buffer.read())
        if magic != b"P7" or maxval != 65535:
            raise SystemExit(f"a PAM of maxval {maxval}, not 16 bits")
        if samples.shape[1] in (2, 4):
            return samples[:, :-1], 65536, samples[:, -1]
        return samples, 65536, None
    raise SystemExit(f"unknown reader {reader}")


samples, count, alpha = read(sys.argv[1], sys.argv[2])
if alpha is not None:
    samples = samples[alpha > 0]
grey = samples.shape[1] == 1
result = {"levels": count, "grey": grey}
for i, name in enumerate(("red", "green", "blue")):
    result[name] = figures(samples[:, 0 if grey else i], count, "at_top")
print(json.dumps(result))
