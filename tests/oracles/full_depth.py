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

PERCENTILES = [("0.1", 1), ("1", 10), ("5", 50), ("25", 250), ("50", 500), ("75", 750), ("95", 950),
               ("99", 990), ("99.9", 999)]


def pnm_header(data):
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    return fields, at + 1


def pam_header(data):
    at, header = data.index(b"\n") + 1, {}
    while True:
        end = data.index(b"\n", at)
        line = data[at:end].decode().strip()
        at = end + 1
        if line == "ENDHDR":
            return header, at
        key, _, value = line.partition(" ")
        header[key] = value.strip()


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
        data = open(path, "rb").read()
        (width, height, maxval), at = pnm_header(data)
        depth = 3 if data[:2] == b"P6" else 1
        dtype = np.dtype(">u2") if maxval > 255 else np.uint8
        samples = np.frombuffer(data, dtype=dtype, count=width * height * depth, offset=at)
        return np.minimum(samples.astype(np.int64), maxval).reshape(-1, depth), maxval + 1, None
    if reader == "pam":
        data = sys.stdin.buffer.read()
        header, at = pam_header(data)
        width, height, depth, maxval = (int(header[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
        if maxval != 65535:
            raise SystemExit(f"a PAM of maxval {maxval}, not 16 bits")
        samples = np.frombuffer(data, dtype=">u2", count=width * height * depth, offset=at)
        samples = samples.astype(np.int64).reshape(-1, depth)
        if depth in (2, 4):
            return samples[:, :-1], 65536, samples[:, -1]
        return samples, 65536, None
    raise SystemExit(f"unknown reader {reader}")


def figures(levels, count):
    counts = np.bincount(levels, minlength=count)
    n = int(levels.size)
    ordered = np.sort(levels)
    return {
        "pixels": n,
        "mean": float(levels.mean()),
        "sd": float(levels.std()),
        "min": int(levels.min()),
        "max": int(levels.max()),
        "median": int(ordered[(n + 1) // 2 - 1]),
        "mode": int(np.argmax(counts)),
        "at0": int(counts[0]),
        "at_top": int(counts[count - 1]),
        "percentiles": {name: int(ordered[-(-n * t // 1000) - 1]) for name, t in PERCENTILES},
        "counts": [int(c) for c in counts],
    }


samples, count, alpha = read(sys.argv[1], sys.argv[2])
if alpha is not None:
    samples = samples[alpha > 0]
grey = samples.shape[1] == 1
result = {"levels": count, "grey": grey}
for i, name in enumerate(("red", "green", "blue")):
    result[name] = figures(samples[:, 0 if grey else i], count)
print(json.dumps(result))
