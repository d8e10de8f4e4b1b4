#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Checks the files of prism-batch's "channels SPACE DIR" against scikit-image,
# colorsys and numpy, for the channel tests: channels.py PICTURE X Y W H SPACE
# DIR. The picture is decoded by djpeg -dct float (JPEG, read by Pillow) or by
# ImageMagick as 16-bit RGBA (every other format: Pillow reads 16-bit colour
# PNGs at 8 bits); the rectangle is cut from it. Each DIR/SPACE-CHANNEL.png is
# read by Pillow and compared, as levels of its own depth, with the oracle's
# channel mapped as the manual page says. Prints one JSON object: for each
# channel its file's bit depth and its largest difference in levels, and the
# names of the files DIR holds. Colour channels leave out fully transparent
# pixels (their stored colour is not kept by every reader); hue channels leave
# out greys, whose hue means nothing.
#
# With "--figures" for DIR, prints instead for each channel the figures of the
# rectangle: pixels, mean and sd (population) of the values (of a stored
# channel in levels of its depth), min, max, median (lower), mode and the
# percentiles at 0.1 ... 99.9 % as levels (round of the value mapped onto 0 to
# 255 for a stored channel of an 8-bit picture, else onto 0 to 65535), and the
# pixels at the bottom and top level.
import colorsys
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from skimage import color

picture, x, y, w, h, space, folder = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6], sys.argv[7]

if picture.lower().endswith((".jpg", ".jpeg")):
    import io
    pnm = subprocess.run(["djpeg", "-dct", "float", "-pnm", picture], check=True, capture_output=True).stdout
    image = np.asarray(Image.open(io.BytesIO(pnm)).convert("RGB"), dtype=np.float64) / 255
    rgb, alpha, deep = image, np.ones(image.shape[:2]), False
else:
    size = subprocess.run(["identify", "-format", "%w %h %z\n", picture], check=True, capture_output=True,
                          text=True).stdout.split("\n")[0].split()
    width, height, depth = int(size[0]), int(size[1]), int(size[2])
    raw = subprocess.run(["convert", picture, "-depth", "16", "-endian", "LSB", "rgba:-"], check=True,
                         capture_output=True).stdout
    samples = np.frombuffer(raw, dtype="<u2").reshape(height, width, 4).astype(np.float64) / 65535
    rgb, alpha, deep = samples[..., :3], samples[..., 3], depth > 8

rgb = rgb[y:y + h, x:x + w]
alpha = alpha[y:y + h, x:x + w]
flat = rgb.reshape(-1, 3)
image = rgb.reshape(1, -1, 3)


def hsl():
    values = np.array([colorsys.rgb_to_hls(*p) for p in flat])
    return [values[:, 0] * 360, values[:, 2], values[:, 1]]


def cmyk():
    k = 1 - flat.max(axis=1)
    white = np.where(k < 1, 1 - k, 1)
    cmy = np.where((k < 1)[:, None], (white[:, None] - flat) / white[:, None], 0)
    return [cmy[:, 0], cmy[:, 1], cmy[:, 2], k]


def ycbcr():
    v = color.rgb2ycbcr(image)[0]
    return [(v[:, 0] - 16) / 219, (v[:, 1] - 128) / 224, (v[:, 2] - 128) / 224]


hsv = lambda: [color.rgb2hsv(image)[0][:, 0] * 360, color.rgb2hsv(image)[0][:, 1], color.rgb2hsv(image)[0][:, 2]]
lab = lambda: list(color.rgb2lab(image, illuminant="D65", observer="2")[0].T)

SPACES = {
    "rgb": (["R", "G", "B"], [(0, 1)] * 3, lambda: [flat[:, 0], flat[:, 1], flat[:, 2]], True),
    "alpha": (["A"], [(0, 1)], lambda: [alpha.reshape(-1)], True),
    "luma": (["Y"], [(0, 1)], lambda: [ycbcr()[0]], False),
    "luminance": (["Y"], [(0, 1)], lambda: [color.rgb2xyz(image)[0][:, 1]], False),
    "hsv": (["H", "S", "V"], [(0, 360), (0, 1), (0, 1)], hsv, False),
    "hsl": (["H", "S", "L"], [(0, 360), (0, 1), (0, 1)], hsl, False),
    "lab": (["L", "a", "b"], [(0, 100), (-128, 127), (-128, 127)], lab, False),
    "ycbcr": (["Y", "Cb", "Cr"], [(0, 1), (-0.5, 0.5), (-0.5, 0.5)], ycbcr, False),
    "cmyk": (["C", "M", "Y", "K"], [(0, 1)] * 4, cmyk, False),
}

names, ranges, values, stored = SPACES[space]
values = values()
THOUSANDTHS = [1, 10, 50, 250, 500, 750, 950, 990, 999]
if folder == "--figures":
    out = {}
    for name, (low, high), v in zip(names, ranges, values):
        top = 255 if stored and not deep else 65535
        levels = np.sort(np.round(np.clip((v - low) / (high - low), 0, 1) * top).astype(np.int64))
        scaled = v * top if stored else v
        n = levels.size
        counts = np.bincount(levels, minlength=top + 1)
        out[name] = {"pixels": int(n), "mean": float(scaled.mean()), "sd": float(scaled.std()),
                     "min": int(levels[0]), "max": int(levels[-1]), "median": int(levels[(n - 1) // 2]),
                     "mode": int(np.argmax(counts)), "atLow": int(counts[0]), "atHigh": int(counts[top]),
                     "percentiles": [int(levels[-(-n * t // 1000) - 1]) for t in THOUSANDTHS]}
    print(json.dumps(out))
    sys.exit(0)
opaque = alpha.reshape(-1) > 0
saturation = SPACES["hsv"][2]()[1] if space in ("hsv", "hsl") else None
result = {"files": sorted(os.listdir(folder))}
for name, (low, high), expected in zip(names, ranges, values):
    written = Image.open(os.path.join(folder, f"{space}-{name}.png"))
    bits = 8 if written.mode == "L" else 16
    levels = np.asarray(written, dtype=np.float64).reshape(-1)
    top = 255 if bits == 8 else 65535
    unit = np.clip((expected - low) / (high - low), 0, 1) * top
    keep = opaque if space != "alpha" else np.ones_like(opaque)
    difference = np.abs(levels - np.round(unit))
    if name == "H":
        keep = keep & (saturation > 1e-9)
        difference = np.minimum(difference, top - difference)
    result[name] = {"bits": bits, "difference": float(difference[keep].max()) if keep.any() else 0.0,
                    "size": list(written.size)}
print(json.dumps(result))
